#pragma once
// The limits every transfer (FTP, SFTP, HTTP) is held to, so that no peer can hold the service:
// - idle: no byte moved, in either direction, for the idle limit ends the transfer;
// - speed: fewer bytes than the minimum speed times the window, over any whole window, ends it
//   (a peer that sends one byte every few seconds keeps a transfer alive but not moving);
// - cut: the service is stopping and waits no longer (a test the watch is given, TransfersCut):
//   a stop request alone does not end a transfer, which completes within the stop's grace.
// The minimum speed and the window are the settings TransferMinimumBytesPerSecond (1024) and
// TransferSpeedWindowSeconds (60) of the settings key; 0 switches the speed limit off.
#include <chrono>
#include <string>

namespace norvo {

inline constexpr const char* TransferMinimumSpeedSetting = "TransferMinimumBytesPerSecond";
inline constexpr const char* TransferSpeedWindowSetting = "TransferSpeedWindowSeconds";
inline constexpr long DefaultTransferMinimumBytesPerSecond = 1024;
inline constexpr long DefaultTransferSpeedWindowSeconds = 60;

// Why a transfer the stopping program cut ended.
inline constexpr const char* TransferCutReason = "Transfer cut: the service is stopping and waited no longer for it";

class TTransferWatch {
 public:
  // The idle limit in ms; the speed limit from the settings; ATransfersCut (may be null) tells
  // whether the program cuts its transfers.
  explicit TTransferWatch(long AIdleLimitMs, bool (*ATransfersCut)() = nullptr);

  // Called while the transfer runs with the bytes moved so far (both directions together).
  // False when the transfer must end; Reason() then says why.
  bool Check(long long AMovedBytes);
  const std::string& Reason() const { return FReason; }
  // The transfer was cut by the stopping program.
  bool Cut() const { return FCut; }

 private:
  using Clock = std::chrono::steady_clock;
  long FIdleLimitMs;
  bool (*FTransfersCut)();
  long FMinimumBytesPerSecond;
  long FWindowSeconds;
  long long FLastBytes = -1;
  Clock::time_point FLastMove = Clock::now();
  long long FWindowStartBytes = 0;
  Clock::time_point FWindowStart = Clock::now();
  std::string FReason;
  bool FCut = false;
};

}  // namespace norvo

/*
 * Decides, on each call to Check with the running byte count of a transfer, whether the transfer
 * may go on. Three checks stop it: an external cut callback, no progress for an idle limit, and
 * too few bytes within a timed window. The limits come from settings read once in the constructor.
 * After the first failure FReason is kept and every later call returns false.
 */
#include "foundation/transfer_watch.h"

#include "foundation/registry.h"

namespace norvo {

TTransferWatch::TTransferWatch(long AIdleLimitMs, bool (*ATransfersCut)())
    : FIdleLimitMs(AIdleLimitMs),
      FTransfersCut(ATransfersCut),
      FMinimumBytesPerSecond(static_cast<long>(
          ReadSettingInteger(TransferMinimumSpeedSetting, DefaultTransferMinimumBytesPerSecond))),
      FWindowSeconds(
          static_cast<long>(ReadSettingInteger(TransferSpeedWindowSetting, DefaultTransferSpeedWindowSeconds))) {}

// AMovedBytes is the total moved so far, not the amount since the last call.
bool TTransferWatch::Check(long long AMovedBytes) {
  if (!FReason.empty()) return false;
  if (FTransfersCut != nullptr && FTransfersCut()) {
    FCut = true;
    FReason = TransferCutReason;
    return false;
  }
  const auto now = Clock::now();
  if (AMovedBytes != FLastBytes) {
    // A negative FLastBytes means no count has been seen yet, so the first count becomes the
    // starting point for the speed window.
    if (FLastBytes < 0) FWindowStartBytes = AMovedBytes;
    FLastBytes = AMovedBytes;
    FLastMove = now;
  } else if (FIdleLimitMs > 0 && now - FLastMove >= std::chrono::milliseconds(FIdleLimitMs)) {
    FReason = "Read time-out: nothing was received for " + std::to_string(FIdleLimitMs) + " ms";
    return false;
  }
  if (FMinimumBytesPerSecond > 0 && FWindowSeconds > 0 && now - FWindowStart >= std::chrono::seconds(FWindowSeconds)) {
    const long long moved = AMovedBytes - FWindowStartBytes;
    // With a minimum of 1000 bytes per second and a 10 s window, 6000 bytes in the window fails
    // because fewer than 10000 were moved.
    if (moved < static_cast<long long>(FMinimumBytesPerSecond) * FWindowSeconds) {
      FReason = "Transfer too slow: " + std::to_string(moved) + " bytes in the last " + std::to_string(FWindowSeconds) +
                " s, less than the minimum of " + std::to_string(FMinimumBytesPerSecond) + " bytes per second";
      return false;
    }
    // A window that passes starts a new one from the current time and count.
    FWindowStart = now;
    FWindowStartBytes = AMovedBytes;
  }
  return true;
}

}  // namespace norvo

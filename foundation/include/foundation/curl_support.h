#pragma once
// What the libcurl transports share: the one global initialisation, owned handles and the
// limits that keep a dead or stalled peer from holding the service.
#include <curl/curl.h>

#include <chrono>
#include <istream>
#include <memory>
#include <string>

#include "foundation/transfer_watch.h"

namespace norvo::curl_support {

// The limits every connection has unless its owner sets others.
inline constexpr long kConnectTimeoutMs = 15000;   // TCP connect and TLS handshake
inline constexpr long kReadTimeoutMs = 60000;      // no byte moved for this long ends the transfer

// curl_global_init, once per process.
void EnsureInitialized();

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
void Append(Slist& list, const std::string& line);

struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// Ends a transfer that moves no byte, in either direction, for its limit (the read time-out),
// that moves too little over a window, or that the stopping service cuts.
struct IdleWatch {
  // ATransfersCut (may be null) tells whether the program cuts its transfers.
  explicit IdleWatch(long limitMs, bool (*ATransfersCut)() = nullptr)
      : limitMs(limitMs > 0 ? limitMs : kReadTimeoutMs), watch(this->limitMs, ATransfersCut) {}
  long limitMs;  // the idle limit in ms
  TTransferWatch watch;
  bool expired = false;
  // Why the transfer ended ("Read time-out: ...", "Transfer too slow: ...").
  std::string Message() const { return watch.Reason(); }
};

// Sets the connect limit and the idle limit (the watch, which must outlive the transfer) on a
// handle.
void ApplyTimeouts(CURL* curl, long connectTimeoutMs, IdleWatch& watch);

// Read callbacks over a std::istream (for uploads and mime parts); userdata is the stream.
size_t ReadFromStream(char* buffer, size_t size, size_t items, void* userdata);
int SeekStream(void* userdata, curl_off_t offset, int origin);
// Bytes from the stream's current position to its end (the position is kept); -1 when unknown.
curl_off_t RemainingBytes(std::istream& stream);

// Appends received bytes to the std::string given as userdata.
size_t AppendToString(char* data, size_t size, size_t items, void* userdata);

}  // namespace norvo::curl_support

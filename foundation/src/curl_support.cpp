/*
 * Wraps libcurl for the rest of the program. It provides a once-only global initialisation, growth
 * of a header list owned by Slist, and a connect timeout plus an idle check run from the progress
 * callback. It also has callbacks that feed an upload from a std::istream and collect a response
 * into a std::string. EnsureInitialized has to run before handles are used. ApplyTimeouts passes
 * the IdleWatch by address, so that object must outlive the transfer.
 */
#include "foundation/curl_support.h"

#include <mutex>
#include <stdexcept>

namespace norvo::curl_support {

void EnsureInitialized() {
  static std::once_flag once;
  // If the lambda throws, the flag stays unset, so a later call tries the initialisation again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
  });
}

void Append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  // On success the old head is reachable from grown, so it is released rather than freed; on
  // failure list is left as it was.
  list.release();
  list.reset(grown);
}

namespace {

// libcurl calls this at least once a second while a transfer runs.
int WatchProgress(void* userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<IdleWatch*>(userdata);
  if (watch->watch.Check(static_cast<long long>(dlnow) + static_cast<long long>(ulnow))) return 0;
  watch->expired = true;
  return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

}  // namespace

void ApplyTimeouts(CURL* curl, long connectTimeoutMs, IdleWatch& watch) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs > 0 ? connectTimeoutMs : kConnectTimeoutMs);
  // Without this libcurl never calls the transfer-info callback.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

size_t ReadFromStream(char* buffer, size_t size, size_t items, void* userdata) {
  auto* stream = static_cast<std::istream*>(userdata);
  stream->read(buffer, static_cast<std::streamsize>(size * items));
  if (stream->bad()) return CURL_READFUNC_ABORT;
  return static_cast<size_t>(stream->gcount());
}

int SeekStream(void* userdata, curl_off_t offset, int origin) {
  auto* stream = static_cast<std::istream*>(userdata);
  // A read that reached the end leaves eofbit and failbit set, which would make seekg fail.
  stream->clear();
  std::ios::seekdir dir = origin == SEEK_CUR ? std::ios::cur : origin == SEEK_END ? std::ios::end : std::ios::beg;
  stream->seekg(static_cast<std::streamoff>(offset), dir);
  return stream->fail() ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

curl_off_t RemainingBytes(std::istream& stream) {
  stream.clear();
  std::streampos here = stream.tellg();
  // Gives -1 when the stream cannot report its position; otherwise the original position is
  // restored before returning.
  if (here < 0) return -1;
  stream.seekg(0, std::ios::end);
  std::streampos end = stream.tellg();
  stream.seekg(here);
  if (end < 0) return -1;
  return static_cast<curl_off_t>(end - here);
}

size_t AppendToString(char* data, size_t size, size_t items, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * items);
  return size * items;
}

}  // namespace norvo::curl_support

#include "connector/ftp_client.h"

#include <poll.h>
#include <sys/socket.h>

#include "connector/server_temporaries.h"
#include "foundation/curl_support.h"
#include "foundation/endpoint_address.h"
#include "foundation/log_routines.h"
#include "foundation/secret_mask.h"
#include "foundation/stop_request.h"
#include "foundation/string_utils.h"
#include "transport/upload_part_name.h"

namespace norvo {

namespace cs = curl_support;

namespace {

constexpr const char* kArea = "TFTPClient";
// The limits of a request that tidies up after a failed or cut upload.
constexpr long kTidyTimeoutMs = 3000;

// Keeps the server's last reply line (FTP replies reach the header callback).
size_t KeepReply(char* data, size_t size, size_t items, void* userdata) {
  std::string line(data, size * items);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() >= 4 && isdigit(static_cast<unsigned char>(line[0])))
    *static_cast<std::string*>(userdata) = line;
  return size * items;
}

// A path escaped segment by segment for an FTP URL; a leading "/" makes it absolute ("%2F").
std::string EscapePath(CURL* curl, const std::string& path) {
  std::string out;
  for (const std::string& segment : SplitString(path, '/')) {
    if (segment.empty()) continue;
    char* e = curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size()));
    if (!out.empty()) out += "/";
    out += e ? e : "";
    curl_free(e);
  }
  if (!path.empty() && path.front() == '/') out = "%2F" + out;
  return out;
}

// Runs the request set up on curl to its end through multi, which keeps the connection for the
// next request; socket becomes the control connection left open (-1 when none). libcurl's own loop
// (curl_easy_perform) can sit out a whole second in its poll when it has handled a reply before it
// waits (seen after the reply to EPSV on a connection kept from the request before); this loop
// lets libcurl look again after kMaxWaitMs at the latest.
CURLcode RunRequest(CURLM* multi, CURL* curl, int& socket) {
  constexpr int kMaxWaitMs = 20;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  CURLMcode mc = curl_multi_perform(multi, &running);
  while (mc == CURLM_OK && running) {
    mc = curl_multi_poll(multi, nullptr, 0, kMaxWaitMs, nullptr);
    if (mc == CURLM_OK) mc = curl_multi_perform(multi, &running);
  }
  CURLcode rc = CURLE_FAILED_INIT;  // stays so when the request did not run to its end
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (mc == CURLM_OK && msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
  curl_socket_t sock = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK) sock = CURL_SOCKET_BAD;
  socket = sock == CURL_SOCKET_BAD ? -1 : static_cast<int>(sock);
  curl_multi_remove_handle(multi, curl);
  return rc;
}

// The commands as libcurl sends them, each on a line of its own. A name with a line break would
// end a command early and make its rest a command of its own (".a\r\nDELE x.csv"): such a list is
// refused whole and nothing of it is sent.
cs::Slist CommandList(const std::vector<std::string>& ACommands, const std::string& AStep) {
  cs::Slist commands;
  for (const std::string& command : ACommands) {
    if (command.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      throw EFTPError(AStep + " failed: a name holds a line break; nothing was sent");
    cs::Append(commands, command);
  }
  return commands;
}

}  // namespace

TFTPClient::TFTPClient() { cs::EnsureInitialized(); }

TFTPClient::~TFTPClient() {
  if (FMulti) curl_multi_cleanup(FMulti);  // sends QUIT on the open connection
  if (FCurl) curl_easy_cleanup(FCurl);
}

std::string TFTPClient::BaseUrl() const {
  const TEndpointAddress address = SplitHostAndPort(Trim(Host), Port);
  return "ftp://" + HostForUrl(address.Host) + ":" + std::to_string(address.Port) + "/";
}

std::string TFTPClient::FolderUrl() const {
  std::string url = BaseUrl();
  std::string dir = EscapePath(FCurl, FDir);
  if (!dir.empty()) url += dir + "/";
  return url;
}

void TFTPClient::Run(const std::string& AUrl, const std::string& AStep, bool AHeedCut) {
  char errors[CURL_ERROR_SIZE] = "";
  FLastReply.clear();
  curl_easy_setopt(FCurl, CURLOPT_URL, AUrl.c_str());
  curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, "ftp");
  // Straight to the server: a proxy named in the environment (ftp_proxy, all_proxy) is an HTTP
  // proxy to libcurl, which would be handed the login and password.
  curl_easy_setopt(FCurl, CURLOPT_PROXY, "");
  curl_easy_setopt(FCurl, CURLOPT_USERNAME, Username.c_str());
  curl_easy_setopt(FCurl, CURLOPT_PASSWORD, Password.c_str());
  curl_easy_setopt(FCurl, CURLOPT_TRANSFERTEXT, 0L);  // binary
  curl_easy_setopt(FCurl, CURLOPT_FTP_USE_EPSV, 1L);  // passive: EPSV, then PASV
  curl_easy_setopt(FCurl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
  // A request that tidies up after a cut gets short limits of its own instead of the cut.
  const long readTimeout = AHeedCut ? ReadTimeout : kTidyTimeoutMs;
  const long connectTimeout = AHeedCut ? ConnectTimeout : kTidyTimeoutMs;
  cs::IdleWatch watch(readTimeout, AHeedCut ? &TransfersCut : nullptr);
  cs::ApplyTimeouts(FCurl, connectTimeout, watch);
  long replySeconds = readTimeout > 0 ? (readTimeout + 999) / 1000 : cs::kReadTimeoutMs / 1000;
  curl_easy_setopt(FCurl, CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds);
  curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(FCurl, CURLOPT_HEADERFUNCTION, &KeepReply);
  curl_easy_setopt(FCurl, CURLOPT_HEADERDATA, &FLastReply);
  CURLcode rc = RunRequest(FMulti, FCurl, FSocket);
  FLastResult = rc;
  curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(FCurl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(FCurl, CURLOPT_NOPROGRESS, 1L);
  if (rc == CURLE_OK) return;
  const bool idle = rc == CURLE_ABORTED_BY_CALLBACK && watch.expired;
  FLastFailure = idle ? watch.Message() : errors[0] ? errors : curl_easy_strerror(rc);
  if (!FLastReply.empty()) FLastFailure += " (server: " + ShownReply() + ")";
  throw EFTPError(AStep + " failed: " + FLastFailure);
}

void TFTPClient::RunCommands(const std::vector<std::string>& ACommands, const std::string& AStep, bool AHeedCut) {
  const cs::Slist commands = CommandList(ACommands, AStep);
  // Sent after the folder is entered, on the connection of the session.
  curl_easy_setopt(FCurl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(FCurl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(FCurl, CURLOPT_POSTQUOTE, commands.get());
  try {
    Run(FolderUrl(), AStep, AHeedCut);
  } catch (...) {
    curl_easy_setopt(FCurl, CURLOPT_POSTQUOTE, nullptr);
    throw;
  }
  curl_easy_setopt(FCurl, CURLOPT_POSTQUOTE, nullptr);
}

void TFTPClient::Connect() {
  Disconnect();
  FCurl = curl_easy_init();
  FMulti = curl_multi_init();
  if (!FCurl || !FMulti) {
    Disconnect();
    throw EFTPError("libcurl could not make a handle");
  }
  FDir.clear();
  FTidiedFolders.clear();
  // Connect and log in without a transfer; libcurl keeps the connection for the next request.
  curl_easy_setopt(FCurl, CURLOPT_NOBODY, 1L);
  try {
    Run(BaseUrl(), "Connecting to " + BaseUrl());
  } catch (...) {
    Disconnect();
    throw;
  }
  FConnected = true;
  if (OnConnected) OnConnected();
}

bool TFTPClient::Connected() const {
  if (!FConnected || !FCurl || FSocket < 0) return false;
  const int sock = FSocket;
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  if (p.revents & POLLIN) {
    char c;
    if (recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
  }
  return true;
}

void TFTPClient::ChangeDir(const std::string& ADirName) {
  if (!FConnected) throw EFTPError("Not connected");
  const std::string previous = FDir;
  FDir = ADirName;
  curl_easy_setopt(FCurl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(FCurl, CURLOPT_UPLOAD, 0L);
  try {
    Run(FolderUrl(), "Changing folder to " + ADirName);
  } catch (...) {
    FDir = previous;
    throw;
  }
}

void TFTPClient::Store(std::istream& ASource, const std::string& AName, bool AAppend,
                       const std::vector<std::string>& AAfterwards) {
  const cs::Slist afterwards = CommandList(AAfterwards, "Storing " + AName);
  curl_easy_setopt(FCurl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(FCurl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(FCurl, CURLOPT_APPEND, AAppend ? 1L : 0L);
  curl_easy_setopt(FCurl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
  curl_easy_setopt(FCurl, CURLOPT_READFUNCTION, &cs::ReadFromStream);
  curl_easy_setopt(FCurl, CURLOPT_READDATA, &ASource);
  curl_easy_setopt(FCurl, CURLOPT_SEEKFUNCTION, &cs::SeekStream);
  curl_easy_setopt(FCurl, CURLOPT_SEEKDATA, &ASource);
  curl_easy_setopt(FCurl, CURLOPT_INFILESIZE_LARGE, cs::RemainingBytes(ASource));
  // Sent once the server has confirmed the whole file, in its folder.
  curl_easy_setopt(FCurl, CURLOPT_POSTQUOTE, afterwards.get());
  char* name = curl_easy_escape(FCurl, AName.c_str(), static_cast<int>(AName.size()));
  std::string url = FolderUrl() + (name ? name : "");
  curl_free(name);
  auto reset = [this] {
    curl_easy_setopt(FCurl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(FCurl, CURLOPT_APPEND, 0L);
    curl_easy_setopt(FCurl, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(FCurl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(FCurl, CURLOPT_SEEKDATA, nullptr);
  };
  try {
    Run(url, "Storing " + AName);
  } catch (...) {
    reset();
    throw;
  }
  reset();
}

std::string TFTPClient::ShownReply() const { return MaskPasswords(FLastReply, {Password}); }

bool TFTPClient::RemoveQuietly(const std::string& AName, std::string& ARefusal) {
  ARefusal.clear();
  // After a stop only a connection that still stands is used; a new one is not made for this.
  if (StopRequested() && !Connected()) return false;
  try {
    RunCommands({"DELE " + AName}, "Removing " + AName, false);
    return true;
  } catch (const std::exception&) {
    // The temporary file stays; its name keeps it out of the partner's patterns. A server may
    // refuse to remove a file it still writes (the transfer it broke off).
    if (FLastResult == CURLE_QUOTE_ERROR) ARefusal = FLastReply.empty() ? "refused" : ShownReply();
    return false;
  }
}

TServerFolder TFTPClient::ServerFolder() const {
  const TEndpointAddress address = SplitHostAndPort(Trim(Host), Port);
  return {"FTP", address.Host, address.Port, Username, FDir};
}

void TFTPClient::RemoveLeftTemporariesOnce() {
  if (!FTidiedFolders.insert(FDir).second) return;
  const TServerFolder where = ServerFolder();
  RemoveLeftTemporaries(where, [&](const std::string& AName) {
    try {
      RunCommands({"DELE " + AName}, "Removing " + AName);
      LogMsg(1, "Removed " + AName + ", the temporary file an earlier upload left on the FTP server " + Trim(Host),
             LogTagInfo, kArea);
      return true;
    } catch (const EFTPError&) {
      if (FLastResult != CURLE_QUOTE_ERROR) return false;  // tried again at the next connection
      LogMsg(1, "The FTP server " + Trim(Host) + " did not remove " + AName +
                    ", the temporary file an earlier upload left there (" + ShownReply() + "); it is not tried again",
             LogTagInfo, kArea);
      return true;
    }
  });
}

void TFTPClient::Put(std::istream& ASource, const std::string& ADestFile, bool AAppend) {
  if (!FConnected) throw EFTPError("Not connected");
  if (ADestFile.find_first_of("\r\n") != std::string::npos) throw EFTPError("Invalid file name " + ADestFile);
  if (AAppend) {
    Store(ASource, ADestFile, true, {});
    return;
  }
  // The file is stored under a temporary name in the same folder and renamed once the server has
  // all of it, so that no partner ever finds a part of it under its final name.
  const std::string temporary = UploadPartName(ADestFile);
  const std::streampos start = ASource.tellg();
  const curl_off_t size = cs::RemainingBytes(ASource);
  // What earlier uploads left in this folder goes first; this upload's temporary is recorded
  // before its first byte, so that a kill or a cut connection cannot make it unknown.
  RemoveLeftTemporariesOnce();
  TRememberedTemporary remembered(ServerFolder(), temporary);
  // Removes the temporary after a failed upload, or after the file went under its final name.
  auto removeTemporary = [&](bool AUploadFailed) {
    std::string refusal;
    if (RemoveQuietly(temporary, refusal)) remembered.Forget();
    else remembered.Stays("FTP server " + Trim(Host), temporary, AUploadFailed, refusal);
  };
  try {
    Store(ASource, temporary, false, {"RNFR " + temporary, "RNTO " + ADestFile});
    remembered.Forget();
    return;
  } catch (const EFTPError&) {
    curl_off_t sent = 0;
    if (curl_easy_getinfo(FCurl, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK) sent = -1;
    if (FLastResult == CURLE_UPLOAD_FAILED && sent == 0) {
      // The server refused to store the temporary file at all (one that takes no hidden names,
      // or lets the user write only the files that are there).
      remembered.Forget();
      LogMsg(0, "The FTP server " + Trim(Host) + " refused the temporary file " + temporary +
                    (FLastReply.empty() ? "" : " (" + ShownReply() + ")") + "; the file is sent under its final name",
             LogTagWarning, kArea);
      ASource.clear();
      ASource.seekg(start);
      Store(ASource, ADestFile, false, {});
      return;
    }
    if (FLastResult != CURLE_QUOTE_ERROR) {
      // The server confirmed the whole file (226), or took the rename's first half (350), and
      // then the answer to the rename did not come (a cut, a limit, a lost connection): the
      // rename may have happened.
      const bool whole = sent == size && (FLastReply.rfind("226", 0) == 0 || FLastReply.rfind("350", 0) == 0);
      const std::string failure = FLastFailure;
      removeTemporary(true);
      if (!whole) throw;
      throw EFTPError("All of " + ADestFile + " went through to the FTP server " + Trim(Host) + " as " + temporary +
                      ", but the answer to its rename to " + ADestFile + " is missing: " + failure +
                      "; the server may hold the file under either name");
    }
  }
  // The file is whole under the temporary name, but the rename failed. Some servers refuse to
  // rename over an existing file: the old one is deleted first and the rename tried again.
  const std::string refusal = ShownReply();
  try {
    RunCommands({"*DELE " + ADestFile, "RNFR " + temporary, "RNTO " + ADestFile}, "Renaming " + temporary);
    remembered.Forget();
    return;
  } catch (const EFTPError&) {
    if (FLastResult != CURLE_QUOTE_ERROR) {
      removeTemporary(true);
      throw;
    }
  }
  // The server does not rename: the file is sent under its final name, as servers without a
  // rename have always been served.
  LogMsg(0, "The FTP server " + Trim(Host) + " refused the rename of " + temporary + " to " + ADestFile +
                (refusal.empty() ? "" : " (" + refusal + ")") + "; the file is sent under its final name",
         LogTagWarning, kArea);
  removeTemporary(false);
  ASource.clear();
  ASource.seekg(start);
  Store(ASource, ADestFile, false, {});
}

void TFTPClient::Disconnect() {
  const bool was = FConnected;
  FConnected = false;
  if (FMulti) curl_multi_cleanup(FMulti);  // sends QUIT on the open connection
  if (FCurl) curl_easy_cleanup(FCurl);
  FMulti = nullptr;
  FCurl = nullptr;
  FSocket = -1;
  if (was && OnDisconnected) OnDisconnected();
}

}  // namespace norvo

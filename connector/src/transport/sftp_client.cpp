#include "connector/sftp_client.h"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "config/atomic_file.h"
#include "connector/server_temporaries.h"
#include "foundation/descriptor_stream.h"
#include "foundation/endpoint_address.h"
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/transfer_watch.h"
#include "transport/upload_part_name.h"

namespace norvo {

namespace {

constexpr const char* kArea = "TSFTP";
constexpr size_t kChunk = 32 * 1024;
// Bytes of an upload handed to libssh2 and not yet confirmed by the server.
constexpr size_t kWriteWindow = 1024 * 1024;

void InitLibssh2() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (libssh2_init(0) != 0) throw std::runtime_error("libssh2 could not be initialised");
  });
}

std::string SftpStatusText(unsigned long code) {
  switch (code) {
    case LIBSSH2_FX_EOF: return "end of file";
    case LIBSSH2_FX_NO_SUCH_FILE: return "no such file";
    case LIBSSH2_FX_PERMISSION_DENIED: return "permission denied";
    case LIBSSH2_FX_FAILURE: return "failure";
    case LIBSSH2_FX_BAD_MESSAGE: return "bad message";
    case LIBSSH2_FX_NO_CONNECTION: return "no connection";
    case LIBSSH2_FX_CONNECTION_LOST: return "connection lost";
    case LIBSSH2_FX_OP_UNSUPPORTED: return "operation unsupported";
    case LIBSSH2_FX_INVALID_HANDLE: return "invalid handle";
    case LIBSSH2_FX_NO_SUCH_PATH: return "no such path";
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return "file already exists";
    case LIBSSH2_FX_WRITE_PROTECT: return "write protected";
    case LIBSSH2_FX_NO_MEDIA: return "no media";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return "no space on file system";
    case LIBSSH2_FX_QUOTA_EXCEEDED: return "quota exceeded";
    case LIBSSH2_FX_DIR_NOT_EMPTY: return "directory not empty";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "not a directory";
    case LIBSSH2_FX_INVALID_FILENAME: return "invalid file name";
    case LIBSSH2_FX_LINK_LOOP: return "link loop";
    default: return "status " + std::to_string(code);
  }
}

// The known_hosts key type bits of a session's host key type.
int KnownHostKeyType(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

std::string KeyTypeName(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS: return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return "ssh-ed25519";
    default: return "unknown";
  }
}

// "SHA256:..." as OpenSSH shows a key's fingerprint (base64 without padding).
std::string Fingerprint(LIBSSH2_SESSION* session) {
  const char* hash = libssh2_hostkey_hash(session, LIBSSH2_HOSTKEY_HASH_SHA256);
  if (!hash) return "";
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* b = reinterpret_cast<const unsigned char*>(hash);
  std::string out = "SHA256:";
  for (int i = 0; i < 32; i += 3) {
    unsigned v = b[i] << 16 | (i + 1 < 32 ? b[i + 1] << 8 : 0) | (i + 2 < 32 ? b[i + 2] : 0);
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    if (i + 1 < 32) out += abc[v >> 6 & 63];
    if (i + 2 < 32) out += abc[v & 63];
  }
  return out;
}

// The name a host is recorded under: "host", or "[host]:port" off port 22 (as OpenSSH writes it).
std::string KnownHostName(const std::string& host, int port) {
  return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

// The known hosts of the file APath added to AList. The file lies in the service's folder, which
// the service's group may write: it is opened only as a regular file of its own name (a link in
// its place is refused, never followed). A missing file adds nothing; False with the reason in
// AReason (empty for a line libssh2 cannot read) when the file cannot be read.
bool ReadKnownHosts(LIBSSH2_KNOWNHOSTS* AList, const std::string& APath, std::string& AReason) {
  const int fd = OpenRegularFile(AT_FDCWD, APath, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    AReason = OpenFailureReason(APath, errno);
    return false;
  }
  TDescriptorStream in(fd);
  std::string line;
  while (std::getline(in, line)) {
    if (!in.eof()) line += '\n';  // each line as a line of the file, as libssh2 reads them
    if (libssh2_knownhost_readline(AList, line.c_str(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) return false;
  }
  if (in.bad()) {
    AReason = std::strerror(EIO);
    return false;
  }
  return true;
}

// The known hosts of AList as the lines of a known_hosts file (OpenSSH format), in AText.
bool KnownHostsText(LIBSSH2_KNOWNHOSTS* AList, std::string& AText) {
  std::vector<char> line(4096);
  libssh2_knownhost* entry = nullptr;
  libssh2_knownhost* previous = nullptr;
  int more = 0;
  while ((more = libssh2_knownhost_get(AList, &entry, previous)) == 0) {
    size_t length = 0;
    int rc = 0;
    while ((rc = libssh2_knownhost_writeline(AList, entry, line.data(), line.size(), &length,
                                             LIBSSH2_KNOWNHOST_FILE_OPENSSH)) == LIBSSH2_ERROR_BUFFER_TOO_SMALL &&
           line.size() < 1024 * 1024) {
      line.resize(line.size() * 2);
    }
    if (rc != 0) return false;
    AText.append(line.data(), length);
    previous = entry;
  }
  return more == 1;
}

// The mode a file created now gets from the umask (0666 less it), the mode known_hosts has always
// had. The umask is read from the process's status: setting it to learn it would race with the
// files other threads create meanwhile.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 0644;
}

struct KnownHosts {
  explicit KnownHosts(LIBSSH2_SESSION* session) : list(libssh2_knownhost_init(session)) {}
  ~KnownHosts() {
    if (list) libssh2_knownhost_free(list);
  }
  LIBSSH2_KNOWNHOSTS* list;
};

// Answers every keyboard-interactive prompt with the password (set as the session's abstract).
LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(AnswerWithPassword) {
  (void)name;
  (void)name_len;
  (void)instruction;
  (void)instruction_len;
  (void)prompts;
  const auto* password = static_cast<const std::string*>(*abstract);
  for (int i = 0; i < num_prompts; ++i) {
    responses[i].text = static_cast<char*>(malloc(password->size() + 1));
    if (!responses[i].text) {
      responses[i].length = 0;
      continue;
    }
    memcpy(responses[i].text, password->c_str(), password->size() + 1);
    responses[i].length = static_cast<unsigned int>(password->size());
  }
}

}  // namespace

TSFTP::TSFTP(const std::string& AHost, int APort) : FHost(AHost), FPort(APort) {
  InitLibssh2();
}

TSFTP::~TSFTP() { FreeSession(); }

std::string TSFTP::KnownHostsFile() { return AppDir + "known_hosts"; }

void TSFTP::SetIdleTimeout(int AValue) {
  FIdleTimeoutMs = AValue;
  if (FSession) libssh2_session_set_timeout(FSession, AValue > 0 ? AValue : 0);
}

void TSFTP::CopySessionError(const std::string& what) {
  char* msg = nullptr;
  int len = 0;
  int code = FSession ? libssh2_session_last_error(FSession, &msg, &len, 0) : 0;
  std::string text = what;
  if (code != 0 && msg && len > 0) text += ": " + std::string(msg, static_cast<size_t>(len));
  FLastErrorMessage = text;
}

void TSFTP::CopySftpError(const std::string& what, const std::string& path) {
  char* msg = nullptr;
  int len = 0;
  int code = libssh2_session_last_error(FSession, &msg, &len, 0);
  std::string text = what + " " + path;
  if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && FSftp)
    text += ": " + SftpStatusText(libssh2_sftp_last_error(FSftp));
  else if (code != 0 && msg && len > 0)
    text += ": " + std::string(msg, static_cast<size_t>(len));
  FLastErrorMessage = text;
}

bool TSFTP::OpenSocket(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string where = host + ":" + std::to_string(port);
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    SetError("Cannot resolve host " + host + ": " + gai_strerror(rc));
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FConnectTimeoutMs);
  std::string lastError = "no address";
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      // In slices, so that the cut of the transfers ends the wait.
      int ready = 0;
      pollfd p{fd, POLLOUT, 0};
      while (ready == 0 && !TransfersCut()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 250)));
        if (ready < 0 && errno == EINTR) ready = 0;
      }
      if (ready == 1) {
        int err = 0;
        socklen_t len = sizeof(err);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        result = err == 0 ? 0 : -1;
        errno = err;
      } else {
        result = -1;
        errno = ETIMEDOUT;
      }
    }
    if (result == 0) {
      fcntl(fd, F_SETFL, flags);
      // SSH sends many small packets that each wait for an answer: none may sit in the kernel
      // waiting for the acknowledgement of the one before.
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      FSocket = fd;
      FCutHook = std::make_unique<TTransferCutHook>([fd] { shutdown(fd, SHUT_RDWR); });
      freeaddrinfo(found);
      return true;
    }
    lastError = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  SetError("Failed to connect to " + where + ": " + lastError);
  return false;
}

bool TSFTP::CheckHostKey(const std::string& host, int port) {
  size_t keyLen = 0;
  int keyType = 0;
  const char* key = libssh2_session_hostkey(FSession, &keyLen, &keyType);
  if (!key) {
    CopySessionError("The server sent no host key");
    return false;
  }
  const std::string file = KnownHostsFile();
  const std::string name = KnownHostName(host, port);
  const std::string shown = KeyTypeName(keyType) + " " + Fingerprint(FSession);
  KnownHosts known(FSession);
  if (!known.list) {
    CopySessionError("Cannot check the host key");
    return false;
  }
  std::string unreadable;
  if (!ReadKnownHosts(known.list, file, unreadable)) {
    SetError("Cannot read the known hosts file " + file + (unreadable.empty() ? "" : ": " + unreadable) +
             "; the host key of " + name + " cannot be checked");
    return false;
  }
  const int typeBits = KnownHostKeyType(keyType);
  const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
  int check = libssh2_knownhost_checkp(known.list, host.c_str(), port, key, keyLen, mask | typeBits, nullptr);
  if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
    // A key of another type recorded for the host is a changed key as well.
    int anyType = libssh2_knownhost_checkp(known.list, host.c_str(), port, key, keyLen, mask, nullptr);
    if (anyType == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) check = anyType;
  }
  if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) return true;
  if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
    SetError("Host key verification failed: the host key of " + name + " (" + shown +
             ") differs from the key recorded for it in " + file +
             "; the connection was refused. If the server's key was changed on purpose, remove its line "
             "from that file");
    LogMsg(1, FLastErrorMessage, LogTagError, kArea);
    return false;
  }
  if (check != LIBSSH2_KNOWNHOST_CHECK_NOTFOUND || typeBits == LIBSSH2_KNOWNHOST_KEY_UNKNOWN) {
    SetError("Cannot check the host key of " + name + " (" + shown + ")");
    return false;
  }
  // First connection to this host: record its key.
  int added = libssh2_knownhost_addc(known.list, name.c_str(), nullptr, key, keyLen, nullptr, 0,
                                     mask | typeBits, nullptr);
  std::string text;
  bool recorded = added == 0 && KnownHostsText(known.list, text);
  if (recorded) {
    try {
      // A fresh temporary file renamed over the old one: no name in the folder is written through.
      WriteFileAtomically(file, text, NewFileMode(), false);
    } catch (const std::exception&) {
      recorded = false;
    }
  }
  if (recorded) {
    LogMsg(1, "First connection to " + name + ": its host key (" + shown + ") was recorded in " + file,
           LogTagInfo, kArea);
  } else {
    LogMsg(0, "First connection to " + name + ": its host key (" + shown + ") could not be recorded in " +
                  file + "; it will be accepted again on trust next time",
           LogTagWarning, kArea);
  }
  return true;
}

bool TSFTP::Authenticate(const std::string& user, const std::string& password) {
  char* methods = libssh2_userauth_list(FSession, user.c_str(), static_cast<unsigned>(user.size()));
  if (!methods && libssh2_userauth_authenticated(FSession)) return true;  // no login needed
  const std::string offered = methods ? methods : "";
  int rc;
  if (offered.find("password") == std::string::npos && offered.find("keyboard-interactive") != std::string::npos) {
    std::string answer = password;
    *libssh2_session_abstract(FSession) = &answer;
    rc = libssh2_userauth_keyboard_interactive(FSession, user.c_str(), &AnswerWithPassword);
    *libssh2_session_abstract(FSession) = nullptr;
  } else {
    rc = libssh2_userauth_password(FSession, user.c_str(), password.c_str());
  }
  if (rc == 0) return true;
  CopySessionError("Authentication failed for user " + user);
  return false;
}

bool TSFTP::Connect(const std::string& AUsername, const std::string& APassword) {
  FreeSession();
  const TEndpointAddress address = SplitHostAndPort(FHost, FPort);
  // Step 1: connect (TCP, SSH handshake, host key).
  FLastStatus = 0;
  if (!OpenSocket(address.Host, address.Port)) return false;
  FSession = libssh2_session_init();
  if (!FSession) {
    SetError("Cannot create an SSH session");
    FreeSession();
    return false;
  }
  libssh2_session_set_blocking(FSession, 1);
  libssh2_session_set_timeout(FSession, FConnectTimeoutMs > 0 ? FConnectTimeoutMs : 0);
  if (libssh2_session_handshake(FSession, FSocket) != 0) {
    CopySessionError("SSH handshake with " + address.Host + ":" + std::to_string(address.Port) + " failed");
    FreeSession();
    return false;
  }
  if (!CheckHostKey(address.Host, address.Port)) {
    FreeSession();
    return false;
  }
  libssh2_session_set_timeout(FSession, FIdleTimeoutMs > 0 ? FIdleTimeoutMs : 0);
  FLastStatus = 1;
  FLastErrorMessage.clear();
  FUser = AUsername;
  FTidiedFolders.clear();
  // Step 2: log in.
  if (!Authenticate(AUsername, APassword)) {
    FLastStatus = 0;
    return false;
  }
  // Step 3: start SFTP.
  FSftp = libssh2_sftp_init(FSession);
  if (!FSftp) {
    FLastStatus = 0;
    CopySessionError("Cannot start SFTP");
    return false;
  }
  return true;
}

void TSFTP::CloseDirHandle() {
  if (FDirHandle) libssh2_sftp_closedir(FDirHandle);
  FDirHandle = nullptr;
}

void TSFTP::FreeSession() {
  CloseDirHandle();
  if (FSftp) libssh2_sftp_shutdown(FSftp);
  FSftp = nullptr;
  if (FSession) {
    libssh2_session_disconnect(FSession, "Normal Shutdown");
    libssh2_session_free(FSession);
  }
  FSession = nullptr;
  FCutHook.reset();
  if (FSocket >= 0) close(FSocket);
  FSocket = -1;
}

void TSFTP::Disconnect() { FreeSession(); }

bool TSFTP::Connected() const {
  if (!FSession || FSocket < 0) return false;
  pollfd p{FSocket, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (p.revents & POLLIN) {
    char c;
    if (recv(FSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;  // closed by the server
  }
  return true;
}

bool TSFTP::RequireSession() {
  if (FSftp) return true;
  FLastStatus = 0;
  SetError("Not connected");
  return false;
}

bool TSFTP::ChDir(const std::string& ADirName) {
  CloseDirHandle();
  FDirName = ADirName;
  if (!FSftp) return false;
  FDirHandle = libssh2_sftp_opendir(FSftp, ADirName.c_str());
  return FDirHandle != nullptr;
}

bool TSFTP::List(std::vector<std::string>& AList) {
  AList.clear();
  if (!FDirHandle) return false;
  char name[1024];
  LIBSSH2_SFTP_ATTRIBUTES attrs;
  int n;
  while ((n = libssh2_sftp_readdir(FDirHandle, name, sizeof(name), &attrs)) > 0) {
    std::string entry(name, static_cast<size_t>(n));
    if (entry != "." && entry != "..") AList.push_back(entry);
  }
  // Open the folder again so that a later List reads it from the start.
  libssh2_sftp_closedir(FDirHandle);
  FDirHandle = libssh2_sftp_opendir(FSftp, FDirName.c_str());
  return n == 0;
}

bool TSFTP::RecordOutcome(int rc, const std::string& what, const std::string& path) {
  FLastStatus = rc == 0 ? 1 : 0;
  if (FLastStatus == 1) FLastErrorMessage.clear();
  else CopySftpError(what, path);
  return FLastStatus == 1;
}

bool TSFTP::MkDir(const std::string& ADirName) {
  if (!RequireSession()) return false;
  return RecordOutcome(libssh2_sftp_mkdir(FSftp, ADirName.c_str(), 0755), "Cannot create folder", ADirName);
}

bool TSFTP::RmDir(const std::string& ADirName) {
  if (!RequireSession()) return false;
  return RecordOutcome(libssh2_sftp_rmdir(FSftp, ADirName.c_str()), "Cannot remove folder", ADirName);
}

bool TSFTP::Delete(const std::string& ARemoteFilename) {
  if (!RequireSession()) return false;
  return RecordOutcome(libssh2_sftp_unlink(FSftp, ARemoteFilename.c_str()), "Cannot delete", ARemoteFilename);
}

bool TSFTP::Put(const std::string& ALocalPath, const std::string& ARemoteFileName) {
  if (!RequireSession()) return false;
  // The local file is opened first, so that a missing one cannot touch the remote folder. It is
  // opened once and read through its descriptor: a link in its place is refused, never followed.
  const int fd = OpenRegularFile(AT_FDCWD, ALocalPath, O_RDONLY);
  if (fd < 0) {
    const std::string reason = OpenFailureReason(ALocalPath, errno);
    FLastStatus = 0;
    SetError("Cannot open local file " + ALocalPath + ": " + reason);
    return false;
  }
  TDescriptorStream in(fd);
  return Put(in, ALocalPath, ARemoteFileName);
}

bool TSFTP::Put(std::istream& AContent, const std::string& ALocalPath, const std::string& ARemoteFileName) {
  if (!RequireSession()) return false;
  // The file goes to a temporary name in the same folder and is renamed once the server has all
  // of it, so that no partner ever finds a part of it under its final name.
  const std::string temporary = UploadPartName(ARemoteFileName);
  const std::string folder = ARemoteFileName.substr(0, ARemoteFileName.find_last_of('/') + 1);
  // What earlier uploads left in this folder goes first; this upload's temporary is recorded
  // before its first byte, so that a kill or a cut connection cannot make it unknown.
  RemoveLeftTemporariesOnce(folder);
  TRememberedTemporary remembered(ServerFolder(folder), temporary.substr(folder.size()));
  // Removes the temporary after a failed upload, or after the file went under its final name.
  auto removeTemporary = [&](bool AUploadFailed) {
    std::string refusal;
    if (RemoveQuietly(temporary, refusal)) remembered.Forget();
    else remembered.Stays("SFTP server " + FHost, temporary, AUploadFailed, refusal);
  };
  if (Upload(AContent, ALocalPath, temporary)) {
    const RenameOutcome renamed = RenameOver(temporary, ARemoteFileName);
    if (renamed == RenameOutcome::Done) {
      remembered.Forget();
      return true;
    }
    if (renamed == RenameOutcome::Failed) {
      removeTemporary(true);
      return false;
    }
    WarnSentUnderFinalName("refused the rename of " + temporary + " to " + ARemoteFileName);
    removeTemporary(false);
  } else if (FLastStatus == -2 && libssh2_session_last_errno(FSession) == LIBSSH2_ERROR_SFTP_PROTOCOL &&
             !MissingFolder()) {
    // A folder the user may not create files in (a chroot folder with one writable file, say).
    remembered.Forget();
    WarnSentUnderFinalName("refused the temporary file " + temporary);
  } else {
    // No remote file could be opened: nothing was made there.
    if (FLastStatus == -2) remembered.Forget();
    else removeTemporary(true);
    return false;
  }
  return Upload(AContent, ALocalPath, ARemoteFileName);
}

TServerFolder TSFTP::ServerFolder(const std::string& AFolder) const {
  const TEndpointAddress address = SplitHostAndPort(FHost, FPort);
  return {"SFTP", address.Host, address.Port, FUser, AFolder};
}

void TSFTP::RemoveLeftTemporariesOnce(const std::string& AFolder) {
  if (!FTidiedFolders.insert(AFolder).second) return;
  const int status = FLastStatus;
  const std::string error = FLastErrorMessage;
  RemoveLeftTemporaries(ServerFolder(AFolder), [&](const std::string& AName) {
    if (!FSftp || !Connected()) return false;
    const std::string path = AFolder + AName;
    if (libssh2_sftp_unlink(FSftp, path.c_str()) == 0) {
      LogMsg(1, "Removed " + path + ", the temporary file an earlier upload left on the SFTP server " + FHost,
             LogTagInfo, kArea);
      return true;
    }
    // The server answered: the file is not there (any more), or it will not remove it.
    if (libssh2_session_last_errno(FSession) != LIBSSH2_ERROR_SFTP_PROTOCOL) return false;
    const unsigned long code = libssh2_sftp_last_error(FSftp);
    if (code != LIBSSH2_FX_NO_SUCH_FILE && code != LIBSSH2_FX_NO_SUCH_PATH) {
      LogMsg(1, "The SFTP server " + FHost + " did not remove " + path +
                    ", the temporary file an earlier upload left there (" + SftpStatusText(code) +
                    "); it is not tried again",
             LogTagInfo, kArea);
    }
    return true;
  });
  FLastStatus = status;
  FLastErrorMessage = error;
}

void TSFTP::WarnSentUnderFinalName(const std::string& AWhat) const {
  LogMsg(0, "The SFTP server " + FHost + " " + AWhat + " (" + FLastErrorMessage +
                "); the file is sent under its final name",
         LogTagWarning, kArea);
}

bool TSFTP::MissingFolder() const {
  if (!FSftp) return false;
  const unsigned long code = libssh2_sftp_last_error(FSftp);
  return code == LIBSSH2_FX_NO_SUCH_FILE || code == LIBSSH2_FX_NO_SUCH_PATH;
}

TSFTP::RenameOutcome TSFTP::RenameOver(const std::string& AFrom, const std::string& ATo) {
  const long flags = LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
  auto rename = [&] {
    return libssh2_sftp_rename_ex(FSftp, AFrom.c_str(), static_cast<unsigned>(AFrom.size()), ATo.c_str(),
                                  static_cast<unsigned>(ATo.size()), flags);
  };
  auto refusedByServer = [&] { return libssh2_session_last_errno(FSession) == LIBSSH2_ERROR_SFTP_PROTOCOL; };
  if (rename() == 0) {
    FLastStatus = 1;
    FLastErrorMessage.clear();
    return RenameOutcome::Done;
  }
  if (refusedByServer()) {
    // Servers of SFTP version 3 (OpenSSH among them) do not rename over an existing file: it is
    // deleted first.
    CopySftpError("Cannot rename " + AFrom + " to", ATo);
    if (libssh2_sftp_unlink(FSftp, ATo.c_str()) == 0 && rename() == 0) {
      FLastStatus = 1;
      FLastErrorMessage.clear();
      return RenameOutcome::Done;
    }
    if (refusedByServer()) return RenameOutcome::Refused;
  }
  FLastStatus = 0;
  CopySftpError("Cannot rename " + AFrom + " to", ATo);
  return RenameOutcome::Failed;
}

bool TSFTP::RemoveQuietly(const std::string& ARemoteFilename, std::string& ARefusal) {
  ARefusal.clear();
  if (!FSftp || !Connected()) return false;
  const int status = FLastStatus;
  const std::string error = FLastErrorMessage;
  // Gone: removed, or the server has no such file.
  const bool removed = libssh2_sftp_unlink(FSftp, ARemoteFilename.c_str()) == 0;
  const bool answered = !removed && libssh2_session_last_errno(FSession) == LIBSSH2_ERROR_SFTP_PROTOCOL;
  const bool gone = removed || (answered && MissingFolder());
  if (answered && !gone) ARefusal = SftpStatusText(libssh2_sftp_last_error(FSftp));
  FLastStatus = status;
  FLastErrorMessage = error;
  return gone;
}

bool TSFTP::Upload(std::istream& AIn, const std::string& ALocalPath, const std::string& ARemoteFileName) {
  LIBSSH2_SFTP_HANDLE* handle =
      libssh2_sftp_open(FSftp, ARemoteFileName.c_str(),
                        LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644);
  if (!handle) {
    FLastStatus = -2;
    CopySftpError("Cannot open remote file", ARemoteFileName);
    return false;
  }
  AIn.clear();
  AIn.seekg(0);
  // libssh2 turns what it is handed into write requests (30000 bytes each) and returns once the
  // server has confirmed some of them; the bytes not yet confirmed are handed again, with more of
  // the file behind them, so that about kWriteWindow bytes stay in flight.
  FLastStatus = 1;
  TTransferWatch watch(FIdleTimeoutMs, &TransfersCut);
  long long confirmed = 0;
  std::vector<char> buffer(2 * kWriteWindow);
  size_t begin = 0;  // [begin, end): read from the file, not yet confirmed by the server
  size_t end = 0;
  bool atEnd = false;
  while (FLastStatus == 1) {
    if (!atEnd && end - begin < kWriteWindow) {
      if (begin >= kWriteWindow) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
      }
      AIn.read(buffer.data() + end, static_cast<std::streamsize>(kWriteWindow - (end - begin)));
      if (AIn.bad()) {
        FLastStatus = 0;
        SetError("Cannot read local file " + ALocalPath);
        break;
      }
      end += static_cast<size_t>(AIn.gcount());
      atEnd = !AIn;
    }
    if (begin == end) break;  // everything read has been confirmed
    ssize_t n = libssh2_sftp_write(handle, buffer.data() + begin, end - begin);
    if (n < 0) {
      FLastStatus = 0;
      CopySftpError("Upload failed to", ARemoteFileName);
      break;
    }
    begin += static_cast<size_t>(n);
    confirmed += n;
    if (!watch.Check(confirmed)) {
      // Too slow, or cut by the stopping service: the session is given up, not closed politely.
      FLastStatus = 0;
      SetError("Upload to " + ARemoteFileName + " ended: " + watch.Reason());
      shutdown(FSocket, SHUT_RDWR);
      break;
    }
  }
  // The server confirms the written data when the handle closes.
  if (libssh2_sftp_close(handle) != 0 && FLastStatus == 1) {
    FLastStatus = 0;
    CopySftpError("Upload failed to", ARemoteFileName);
  }
  if (FLastStatus == 1) FLastErrorMessage.clear();
  return FLastStatus == 1;
}

bool TSFTP::Get(const std::string& ARemoteFilename, const std::string& ALocalPath) {
  if (!RequireSession()) return false;
  LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_open(FSftp, ARemoteFilename.c_str(), LIBSSH2_FXF_READ, 0);
  if (!handle) {
    FLastStatus = -2;
    CopySftpError("Cannot open remote file", ARemoteFilename);
    return false;
  }
  FLastStatus = 1;
  bool created = false;
  {
    std::ofstream out(ALocalPath, std::ios::binary | std::ios::trunc);
    created = static_cast<bool>(out);
    if (!out) {
      FLastStatus = 0;
      SetError("Cannot create local file " + ALocalPath + ": " + std::strerror(errno));
    }
    std::string buffer(kChunk, '\0');
    while (FLastStatus == 1) {
      ssize_t n = libssh2_sftp_read(handle, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        FLastStatus = 0;
        CopySftpError("Download failed from", ARemoteFilename);
        break;
      }
      out.write(buffer.data(), n);
      if (!out) {
        FLastStatus = 0;
        SetError("Cannot write local file " + ALocalPath);
      }
    }
  }
  libssh2_sftp_close(handle);
  if (FLastStatus == 1) FLastErrorMessage.clear();
  else if (created) std::remove(ALocalPath.c_str());
  return FLastStatus == 1;
}

}  // namespace norvo

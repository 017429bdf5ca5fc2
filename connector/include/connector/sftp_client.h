#pragma once
// TSFTP: the SFTP client that uploads batch files (and serves the configurator's SFTP test and
// re-sends), over libssh2, with a password login.
//
// Usage: construct with host and port, Connect, check Connected, optionally ChDir, Put (or the
// other file operations), Disconnect, destroy. No operation raises on a failed transfer: each
// returns False and leaves its status in LastStatus (1 success, 0 failure, -2 when no remote file
// handle could be opened, Put and Get only) and the reason in LastErrorMessage.
//
// Peers are checked: the server's host key is compared with the known_hosts file in the program
// folder (AppDir + "known_hosts", OpenSSH format). The first connection to a host records its key
// there; a key that differs from the recorded one fails Connect with a message that says so.
//
// The host may carry its own port ("host:port", "[v6]:port"); it then wins over APort. Every
// network wait is bounded: ConnectTimeout for the TCP connect and the SSH handshake,
// IdleTimeout for each later exchange with the server (both 15000 ms unless changed).
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connector/server_temporaries.h"

#include "foundation/stop_request.h"

struct _LIBSSH2_SESSION;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;

namespace norvo {

class TSFTP {
 public:
  TSFTP(const std::string& AHost, int APort);
  virtual ~TSFTP();
  TSFTP(const TSFTP&) = delete;
  TSFTP& operator=(const TSFTP&) = delete;

  // Connects, checks the host key, logs in with the password (keyboard-interactive when the
  // server offers no plain password login) and starts SFTP; stops at the first step that fails,
  // whose status and error text then stand in LastStatus and LastErrorMessage.
  bool Connect(const std::string& AUsername, const std::string& APassword);
  // Ends the session (nothing recorded).
  void Disconnect();
  // Opens the remote folder for List; True when it could be opened. Status is not touched.
  bool ChDir(const std::string& ADirName);
  // The names in the folder of the last ChDir ("." and ".." left out), in the server's order;
  // False (and AList empty) when no folder is open. Status is not touched.
  bool List(std::vector<std::string>& AList);
  bool MkDir(const std::string& ADirName);
  bool RmDir(const std::string& ADirName);
  bool Delete(const std::string& ARemoteFilename);
  // Uploads the local file under the remote name exactly as given; an existing file is replaced.
  // The file goes to a hidden temporary name in the same folder (".NAME.part") and is renamed to
  // the remote name once the server has all of it; a failed upload removes the temporary file
  // while the session stands. The temporary is recorded beside the configuration while it may
  // stand on the server (server_temporaries.h), and the first Put of a session into a folder
  // removes those that earlier uploads left there. A server that refuses the temporary file or the rename gets the
  // file under the remote name directly (logged as a warning).
  bool Put(const std::string& ALocalPath, const std::string& ARemoteFileName);
  // The same for a local file the caller has opened (read from its start through AContent);
  // ALocalPath only names it in messages.
  bool Put(std::istream& AContent, const std::string& ALocalPath, const std::string& ARemoteFileName);
  // Downloads the remote file to the local path (no partial file is left on failure).
  bool Get(const std::string& ARemoteFilename, const std::string& ALocalPath);

  const std::string& Host() const { return FHost; }
  void SetHost(const std::string& AValue) { FHost = AValue; }
  int Port() const { return FPort; }
  void SetPort(int AValue) { FPort = AValue; }
  int ConnectTimeout() const { return FConnectTimeoutMs; }
  void SetConnectTimeout(int AValue) { FConnectTimeoutMs = AValue; }
  int IdleTimeout() const { return FIdleTimeoutMs; }
  void SetIdleTimeout(int AValue);
  // True while the session stands and the server has not closed the connection.
  bool Connected() const;
  int LastStatus() const { return FLastStatus; }
  const std::string& LastErrorMessage() const { return FLastErrorMessage; }

  // The known_hosts file the host keys are checked against: AppDir + "known_hosts".
  static std::string KnownHostsFile();

 private:
  bool OpenSocket(const std::string& host, int port);
  bool CheckHostKey(const std::string& host, int port);
  bool Authenticate(const std::string& user, const std::string& password);
  bool RequireSession();
  void SetError(const std::string& message) { FLastErrorMessage = message; }
  void CopySessionError(const std::string& what);
  void CopySftpError(const std::string& what, const std::string& path);
  // Status 1 for rc 0, else status 0 and the error of the step; True on success.
  bool RecordOutcome(int rc, const std::string& what, const std::string& path);
  void CloseDirHandle();
  void FreeSession();
  // Uploads the open local file, from its start, to the remote name.
  bool Upload(std::istream& AIn, const std::string& ALocalPath, const std::string& ARemoteFileName);
  enum class RenameOutcome { Done, Refused, Failed };
  // Renames AFrom to ATo, replacing ATo: Refused when the server answered no, Failed when the
  // session failed (status and error set).
  RenameOutcome RenameOver(const std::string& AFrom, const std::string& ATo);
  // Deletes the remote file while the session stands (status kept); true when it is gone
  // (removed, or the server has no such file). ARefusal: the server's refusal when it answered
  // no, else empty.
  bool RemoveQuietly(const std::string& ARemoteFilename, std::string& ARefusal);
  // This session's server and the folder (with its trailing "/"), as temporaries are recorded.
  TServerFolder ServerFolder(const std::string& AFolder) const;
  // Removes the temporaries earlier uploads left in the folder, once a session (status kept).
  void RemoveLeftTemporariesOnce(const std::string& AFolder);
  // The last refusal of the server was for a missing file or folder.
  bool MissingFolder() const;
  void WarnSentUnderFinalName(const std::string& AWhat) const;

  _LIBSSH2_SESSION* FSession = nullptr;
  _LIBSSH2_SFTP* FSftp = nullptr;
  _LIBSSH2_SFTP_HANDLE* FDirHandle = nullptr;  // the folder opened by ChDir
  std::string FDirName;
  int FSocket = -1;
  // Shuts the socket down when the stopping service cuts its transfers, so that no blocking call
  // outlasts the cut.
  std::unique_ptr<TTransferCutHook> FCutHook;
  int FLastStatus = 0;
  std::string FLastErrorMessage;
  std::string FHost;
  int FPort;
  std::string FUser;                     // the user of the last Connect
  std::set<std::string> FTidiedFolders;  // folders whose left temporaries this session removed
  int FConnectTimeoutMs = 15000;
  int FIdleTimeoutMs = 15000;
};

}  // namespace norvo

#pragma once
// TFTPClient: the plain FTP client of the batch-file transmission and the configurator's FTP test
// and re-send, over libcurl.
//
//   TFTPClient ftp;
//   ftp.Host = "ftp.example.com";        // "host:port" for a port other than 21
//   ftp.Username = user; ftp.Password = password;
//   ftp.Connect();                        // connects and logs in; raises EFTPError on failure
//   if (ftp.Connected()) { ftp.Put(stream, "C7_20240309.xml"); ftp.Disconnect(); }
//
// Transfers are binary and passive. A name is stored in the folder the server opens after login
// unless ChangeDir named another one. The credentials go to the server only in USER and PASS:
// never in a URL, an error text or a log line, not even where a reply of the server repeats the
// password (MaskPasswords). Every wait is bounded: ConnectTimeout for the
// connection, and a transfer or a server reply that moves nothing for ReadTimeout ends with an
// error.
#include <functional>
#include <istream>
#include <set>
#include <string>
#include <vector>

#include "connector/server_temporaries.h"
#include "foundation/exception.h"

typedef void CURL;
typedef void CURLM;

namespace norvo {

// Connecting, logging in, changing folder or storing failed. The message holds the reason and the
// server's last reply.
class EFTPError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EFTPError"; }
};

class TFTPClient {
 public:
  TFTPClient();
  ~TFTPClient();  // disconnects
  TFTPClient(const TFTPClient&) = delete;
  TFTPClient& operator=(const TFTPClient&) = delete;

  std::string Host;
  int Port = 21;  // used when Host names no port
  std::string Username;
  std::string Password;
  int ConnectTimeout = 15000;  // milliseconds
  int ReadTimeout = 60000;     // milliseconds
  // Called after a successful Connect and after Disconnect of a connected client.
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;

  // Connects and logs in (the login folder becomes the current folder).
  void Connect();
  // True after Connect while the control connection stands.
  bool Connected() const;
  // Changes the current folder (relative to the login folder, or absolute when it begins with
  // "/"); raises EFTPError when the server refuses it.
  void ChangeDir(const std::string& ADirName);
  // Stores the stream's content, from its current position to its end, under ADestFile in the
  // current folder; an existing file is replaced, or appended to with AAppend. Without AAppend
  // the file goes to a hidden temporary name in that folder (".NAME.part") and is renamed to
  // ADestFile once the server has all of it; a failed upload removes the temporary file where
  // the connection allows. The temporary is recorded beside the configuration while it may stand
  // on the server (server_temporaries.h), and the first Put of a connection into a folder removes
  // those that earlier uploads left there. A server that will not rename gets the file under
  // ADestFile directly (logged as a warning).
  void Put(std::istream& ASource, const std::string& ADestFile, bool AAppend = false);
  // Ends the session (QUIT) and closes the connection.
  void Disconnect();

 private:
  std::string BaseUrl() const;
  std::string FolderUrl() const;
  // Runs the request set up on the handle; raises EFTPError when it fails. Without AHeedCut the
  // cut of the transfers (TransfersCut) does not end it, and short limits of its own bound it instead.
  void Run(const std::string& AUrl, const std::string& AStep, bool AHeedCut = true);
  // Sends the commands in the current folder.
  void RunCommands(const std::vector<std::string>& ACommands, const std::string& AStep, bool AHeedCut = true);
  // Uploads the stream under AName in the current folder, then sends AAfterwards there.
  void Store(std::istream& ASource, const std::string& AName, bool AAppend, const std::vector<std::string>& AAfterwards);
  // Deletes the file, ignoring every failure; true when the server removed it. ARefusal: the
  // server's refusal when it answered no, else empty.
  bool RemoveQuietly(const std::string& AName, std::string& ARefusal);
  // The server's last reply as it is shown: the password masked where the server repeats it.
  std::string ShownReply() const;
  // This connection's server and current folder, as the temporaries of uploads are recorded.
  TServerFolder ServerFolder() const;
  // Removes the temporaries earlier uploads left in the current folder, once a connection.
  void RemoveLeftTemporariesOnce();

  CURL* FCurl = nullptr;
  CURLM* FMulti = nullptr;  // runs FCurl's requests and keeps the connection between them
  int FSocket = -1;         // the control connection after the last request; -1 when closed
  bool FConnected = false;
  std::string FDir;  // the current folder, as given to ChangeDir; "" for the login folder
  std::set<std::string> FTidiedFolders;  // folders whose left temporaries this connection removed
  std::string FLastReply;
  int FLastResult = 0;  // libcurl's result of the last request
  std::string FLastFailure;  // why the last request failed (without the step's name)
};

}  // namespace norvo

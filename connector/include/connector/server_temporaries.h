#pragma once
// The hidden temporaries (".NAME.part") that uploads put on FTP and SFTP servers, remembered
// beside the configuration until they are gone from the server, so that one an upload could not
// remove (a kill, a cut connection, a stop) is removed at the next connection to that server and
// folder.
//
//   TRememberedTemporary remembered(where, ".C7.xml.part");   // before the first byte goes up
//   ... upload, rename ...
//   remembered.Forget();                                       // renamed or removed on the server
//
//   RemoveLeftTemporaries(where, [&](const std::string& name) { ... delete it on the server ... });
//
// Each temporary is one small file beside the configuration, "NorvoConnector.xml.upload-" and 16
// hexadecimal digits, holding protocol, host, port, user name, folder and the temporary's name (no
// password; mode 0640). It is made fresh under a temporary name and renamed into place, and held
// locked (flock) while its upload runs, in this process or another (the configurator's "Push
// Last"): the removal passes over a locked one. Only names of the temporary form are ever removed,
// and only on the server, user and folder they were recorded for. The folder is one others may
// write: a record is taken only when every field is as this program writes it (no control
// character, a name ".NAME.part" without "/" or "..", protocol, host, port, user and folder those
// of the connection at hand); any other is removed unused and logged.
#include <functional>
#include <string>
#include <vector>

namespace norvo {

// A folder on a server, as an upload reaches it.
struct TServerFolder {
  std::string Protocol;  // "FTP", "SFTP"
  std::string Host;      // without port
  int Port = 0;
  std::string User;
  std::string Folder;  // as the client names it: "" for the login folder; SFTP "/out/" or "/"
};

// The folder the records are kept in (with a trailing "/"): the one set here, else the program
// folder (AppDir), where the service keeps its configuration. The configurator sets the folder of
// the configuration it edits.
void SetServerTemporariesFolder(const std::string& AFolder);
std::string ServerTemporariesFolder();

// The records in that folder (their file names), for a look from outside.
std::vector<std::string> ServerTemporaryRecords();

// One upload's temporary, recorded when the object is made and held locked while it lives. A
// record that cannot be written is logged and the upload goes on without it.
class TRememberedTemporary {
 public:
  TRememberedTemporary(const TServerFolder& AWhere, const std::string& AName);
  // Releases the record: unless Forget ran, it stays for the next connection to remove the file.
  ~TRememberedTemporary();
  TRememberedTemporary(const TRememberedTemporary&) = delete;
  TRememberedTemporary& operator=(const TRememberedTemporary&) = delete;

  // The temporary is no longer on the server (renamed, removed, never made): the record goes.
  void Forget();

  // The temporary ATemporary stays on AServer ("FTP server ftp.example.com") after an upload
  // failed (AUploadFailed) or went under the final name, because its removal got no answer (the
  // connection was lost: ARefusal empty) or the server refused it (ARefusal: its reply). A WARNING
  // line says so and what becomes of it: with no answer the record stays and the next connection
  // removes it; a refusal after a failed upload is tried once more at the next connection; a
  // server that refused the rename and then the removal of the whole file keeps it for good:
  // the record goes, and the line (at every log level) says that the partner must remove it.
  void Stays(const std::string& AServer, const std::string& ATemporary, bool AUploadFailed,
             const std::string& ARefusal);

 private:
  std::string FPath;  // the record; empty when none was written or it was forgotten
  int FLock = -1;
};

// Hands every temporary recorded for this server, user and folder whose upload no longer runs to
// ARemove, which removes it on the server: true when it is gone there (removed, or the server
// answered that it will not or need not), and the record goes; false when the connection failed,
// and the record stays for the next connection.
void RemoveLeftTemporaries(const TServerFolder& AWhere, const std::function<bool(const std::string& AName)>& ARemove);

}  // namespace norvo

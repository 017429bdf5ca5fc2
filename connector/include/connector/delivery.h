#pragma once
// DeliverFile: the one road by which a batch file reaches an endpoint of a feed, used by the
// service's transmission and by the configurator's re-send of the last files, so a re-sent file
// lands where the service puts it.
//
//   TDeliveryEndpoint to = FileServerEndpoint(feed);   // the feed's FTP or SFTP server
//   if (!to.Address.empty()) DeliverFile(to, "/opt/norvo/Batch/C7_20240309_140509.xml");
//   TDeliveryEndpoint web = HTTPEndpoint(feed);        // its HTTP endpoint (plain or "VRG")
//
// Where the file goes:
// - FTP: the file's name (without its folder) in the folder the server opens after login;
//   binary, passive.
// - SFTP (port 22 unless the host names one): "/" + Directory + "/" + name, or "/" + name when
//   Directory is empty; the server's host key is checked against the program folder's
//   known_hosts.
// - HTTP: a multipart POST with one part "file"; VRG: the "VRG" multipart body. A 2xx
//   answer or a 303, to the whole upload, is a delivery; any other status, an answer that came
//   before the whole upload went out, or no answer, is a failure.
//
// DeliverFile returns only when the file was stored or accepted; every failure, whatever the
// transport said, raises EDeliveryFailed naming the endpoint kind, where (host or URL, password
// masked), the file, what failed and the transport's reason. No password ever stands in its text.
#include <functional>
#include <iosfwd>
#include <string>

#include "connector/delivery_endpoint.h"
#include "foundation/exception.h"

namespace norvo {

// A delivery that did not happen.
class EDeliveryFailed : public Exception {
 public:
  EDeliveryFailed(TDeliveryKind AKind, std::string AWhere, std::string AFile, std::string AWhat,
                  std::string AReason);
  std::string ClassName() const override { return "EDeliveryFailed"; }

  TDeliveryKind Kind;
  std::string Where;   // the host, or the URL with its password masked
  std::string File;    // the local file's name without its folder
  std::string What;    // what failed, e.g. "Unable to connect to SFTP host"
  // The transport's own text, masked (HTTP: the error and the answer's body, each one line of at
  // most 2,000 bytes, the cut said).
  std::string Reason;
  // Set by a caller that has already sent the notifications its rules ask for.
  bool Notified = false;
};

// What a caller may follow while a delivery runs.
struct TDeliveryEvents {
  // Before each step, with its text ("connecting to SFTP server", "calling FTP Put", ...).
  std::function<void(const std::string& AStep)> OnStep;
  // Once the file is stored or accepted, before the session closes; HTTP: with the answer, one
  // line of at most 2,000 bytes (the cut said). An HTTP 303 is also logged at level 0 with where
  // it pointed.
  std::function<void(const std::string& AResponse)> OnDelivered;
};

// Delivers the local file to the endpoint, or raises EDeliveryFailed (see above).
void DeliverFile(const TDeliveryEndpoint& AEndpoint, const std::string& ALocalPath,
                 const TDeliveryEvents& AEvents = {});
// The same for a local file the caller has opened (a regular file, read from its start through
// AContent): ALocalPath names it (the endpoint gets its last part as the file's name) and is never
// opened, so what is sent is the file opened, whatever stands under its name meanwhile.
void DeliverFile(const TDeliveryEndpoint& AEndpoint, std::istream& AContent, const std::string& ALocalPath,
                 const TDeliveryEvents& AEvents = {});

}  // namespace norvo

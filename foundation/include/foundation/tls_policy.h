#pragma once
// How the HTTP transports and the mail sender treat TLS: certificates and host names are verified against the
// system's CA store, and TLS 1.2 and 1.3 are allowed. A partner endpoint whose certificate cannot
// be verified (a self-signed one, say) is reached only when the setting
//   TLSNoVerifyEndpoints  (registry key SOFTWARE\BrevikSoftware\NorvoV9\Settings)
// names it: a list separated by ";" of "host" (any port) or "host:port" entries, host names
// compared without regard to case ("partner.example.com;10.0.0.5:8443"). Every connection made
// without verification is logged as a warning.
#include <string>

typedef void CURL;

namespace norvo {

inline constexpr const char* TLSNoVerifySetting = "TLSNoVerifyEndpoints";

// True when the setting switches verification off for this host and port.
bool TlsVerificationDisabled(const std::string& AHost, int APort);

// Sets the TLS options of a curl handle for a request to AURL: TLS 1.2 or newer, peer and host
// name verified unless the setting names the URL's endpoint (then logged under AArea).
void ApplyTlsPolicy(CURL* ACurl, const std::string& AURL, const std::string& AArea);

}  // namespace norvo

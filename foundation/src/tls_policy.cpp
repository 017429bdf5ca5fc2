/*
 * Sets a curl handle's TLS options: TLS 1.2 as the minimum version, and certificate and host-name
 * checks turned on unless a setting names the URL's host. The setting is a semicolon-separated
 * host[:port] list, and a listed host without a port matches every port. ApplyTlsPolicy parses the
 * URL with libcurl's URL API, checks the list, and logs a warning when verification is switched
 * off for a scheme that uses TLS.
 */
#include "foundation/tls_policy.h"

#include <curl/curl.h>

#include "foundation/endpoint_address.h"
#include "foundation/log_routines.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

// Host and port of a URL ("" and 0 when it does not parse).
TEndpointAddress UrlEndpoint(const std::string& url) {
  TEndpointAddress out;
  CURLU* u = curl_url();
  if (!u) return out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
      out.Host = host;
      // An IPv6 host comes back in brackets, such as "[::1]", and is stored without them so it can
      // be compared with list entries.
      if (out.Host.size() > 1 && out.Host.front() == '[') out.Host = out.Host.substr(1, out.Host.size() - 2);
    }
    if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
      out.Port = std::atoi(port);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

// With the setting "build.lan; mail.lan:587", build.lan matches on any port, mail.lan only on 587,
// and host names are compared with SameText.
bool TlsVerificationDisabled(const std::string& AHost, int APort) {
  const std::string list = ReadSettingString(TLSNoVerifySetting, "");
  for (const std::string& raw : SplitString(list, ';')) {
    const std::string entry = Trim(raw);
    if (entry.empty()) continue;
    const TEndpointAddress named = SplitHostAndPort(entry, 0);
    if (!SameText(named.Host, AHost)) continue;
    // A port of 0 means the entry named no port, so it matches every port.
    if (named.Port == 0 || named.Port == APort) return true;
  }
  return false;
}

void ApplyTlsPolicy(CURL* ACurl, const std::string& AURL, const std::string& AArea) {
  curl_easy_setopt(ACurl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  const TEndpointAddress endpoint = UrlEndpoint(AURL);
  // The schemes whose connections carry TLS here (the mail sender asks for STARTTLS on smtp://).
  const bool https = AURL.size() >= 8 && (SameText(AURL.substr(0, 8), "https://") ||
                                          SameText(AURL.substr(0, 8), "smtps://"));
  const bool tls = https || (AURL.size() >= 7 && SameText(AURL.substr(0, 7), "smtp://"));
  // An empty host, from a URL that did not parse, always keeps verification on.
  if (!endpoint.Host.empty() && TlsVerificationDisabled(endpoint.Host, endpoint.Port)) {
    curl_easy_setopt(ACurl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(ACurl, CURLOPT_SSL_VERIFYHOST, 0L);
    // Verification is switched off for every scheme, but the warning is logged only for the
    // schemes that use TLS.
    if (tls)
      LogMsg(0,
             "TLS certificate verification is switched off for " + endpoint.Host + ":" +
                 std::to_string(endpoint.Port) + " by the setting " + TLSNoVerifySetting,
             LogTagWarning, AArea);
  } else {
    curl_easy_setopt(ACurl, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 requires the certificate to match the host name; level 1 would not be enough.
    curl_easy_setopt(ACurl, CURLOPT_SSL_VERIFYHOST, 2L);
  }
}

}  // namespace norvo

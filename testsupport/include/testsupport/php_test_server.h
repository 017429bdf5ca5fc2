#pragma once
// PHP's built-in web server (php -S, package php-cli) on 127.0.0.1 on a port the system picked,
// with a router that stores every uploaded file and answers "OK". It never answers
// "Expect: 100-continue", as some real servers and proxies do not.
//
//   norvo::testing::PhpTestServer php;
//   ... post a multipart upload to php.url("/upload") ...
//   auto got = php.Uploads();   // in arrival order
//
// Starts only where /usr/bin/php is installed; the constructor throws std::runtime_error otherwise.
#include <string>
#include <vector>

#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

struct PhpUpload {
  std::string field;     // the form field's name
  std::string fileName;  // the file name the client gave
  std::string content;   // the file's bytes as stored
  std::string expect;    // the request's Expect header, "" when none
};

class PhpTestServer {
 public:
  PhpTestServer();
  ~PhpTestServer() = default;
  PhpTestServer(const PhpTestServer&) = delete;
  PhpTestServer& operator=(const PhpTestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The uploads stored so far, in arrival order.
  std::vector<PhpUpload> Uploads() const;
  // The folder the uploaded files are stored in, each under "<n>.bin" (from 1).
  std::string inbox() const { return dir_.file("inbox/"); }

 private:
  TempDir dir_;
  ServerProcess process_;
  int port_ = 0;
};

}  // namespace norvo::testing

/*
 * Runs PHP's built-in web server with a router script that stores every uploaded file in an inbox
 * folder, so tests can post multipart uploads and inspect what arrived. The constructor writes the
 * router, then starts php -S on a free loopback port, passing the inbox path in the NORVO_INBOX
 * environment variable. Uploads reads the stored files back in arrival order.
 */
#include "testsupport/php_test_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvo::testing {

namespace {

constexpr const char* kPhp = "/usr/bin/php";

// Stores each file as <n>.bin beside <n>.txt: the field, the file name and the Expect header, one
// a line. The number comes from a counter file (the server serves one request at a time).
const char* const kRouter = R"(<?php
$inbox = getenv('NORVO_INBOX');
$n = (int) @file_get_contents($inbox . 'count') + 1;
foreach ($_FILES as $field => $f) {
  if ($f['error'] !== UPLOAD_ERR_OK) { http_response_code(400); echo 'upload error ' . $f['error']; return true; }
  move_uploaded_file($f['tmp_name'], $inbox . $n . '.bin');
  file_put_contents($inbox . $n . '.txt', $field . "\n" . $f['name'] . "\n" . ($_SERVER['HTTP_EXPECT'] ?? '') . "\n");
  file_put_contents($inbox . 'count', (string) $n);
  $n++;
}
echo 'OK';
)";

}  // namespace

PhpTestServer::PhpTestServer() {
  if (access(kPhp, X_OK) != 0) throw std::runtime_error(std::string(kPhp) + " is not installed (package php-cli)");
  // inbox() is joined to file names with no separator, here and in the router, so it has to end
  // with a slash.
  std::filesystem::create_directories(inbox());
  std::filesystem::create_directories(dir_.file("tmp"));
  std::ofstream(dir_.file("router.php")) << kRouter;
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = PickFreePort();
    // -n ignores any php.ini. The -d settings raise the upload and memory limits to allow large
    // files, and send temporary uploads to this server's own folder.
    process_.Start({kPhp, "-n", "-d", "upload_max_filesize=2G", "-d", "post_max_size=2G", "-d",
                    "upload_tmp_dir=" + dir_.file("tmp"), "-d", "memory_limit=1G", "-d", "variables_order=EGPCS", "-S",
                    "127.0.0.1:" + std::to_string(port), dir_.file("router.php")},
                   dir_.file("php.log"), {{"NORVO_INBOX", inbox()}});
    // Any accepted connection within 10 seconds counts as started; a process that has ended fails
    // at once.
    if (WaitForPort(port, process_, std::chrono::seconds(10)))
      port_ = port;
    else
      process_.Stop();
  }
  if (port_ == 0) throw std::runtime_error("PHP's server did not start: " + ReadWholeFile(dir_.file("php.log")));
}

// Reads numbered entries from 1 upward until the first missing .txt, so a gap ends the list. For
// example, one request with two files gives entries 1 and 2.
std::vector<PhpUpload> PhpTestServer::Uploads() const {
  std::vector<PhpUpload> out;
  for (int n = 1;; ++n) {
    const std::string base = inbox() + std::to_string(n);
    if (!std::filesystem::exists(base + ".txt")) break;
    std::istringstream info(ReadWholeFile(base + ".txt"));
    PhpUpload u;
    std::getline(info, u.field);
    std::getline(info, u.fileName);
    // The third line is empty when the request carried no Expect header.
    std::getline(info, u.expect);
    u.content = ReadWholeFile(base + ".bin");
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace norvo::testing

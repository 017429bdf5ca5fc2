// Uploads to PHP's own web server, which never answers "Expect: 100-continue": the header still
// goes out and every file arrives whole.

#include <sstream>

#include "connector/norvo_http.h"
#include "support/transport_test_support.h"
#include "testsupport/php_test_server.h"

namespace norvo::testing {
namespace {

class PhpUpload : public TransportTest {};

TEST_F(PhpUpload, FilesArriveWholeAtAServerThatNeverAnswersContinue) {
  PhpTestServer php;
  TNorvoHTTP http;  // one module for several files, as the chunks of one run
  const std::string contents[] = {"a;b;c\r\n1;2;3\r\n", BinaryBytes(70000), BinaryBytes(3 * 1000 * 1000 + 7)};
  for (size_t i = 0; i < std::size(contents); ++i) {
    std::istringstream stream(contents[i]);
    EXPECT_EQ(http.UploadFile(php.url("/upload"), "chunk" + std::to_string(i) + ".csv", &stream), "OK");
  }
  const auto got = php.Uploads();
  ASSERT_EQ(got.size(), std::size(contents));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].field, "file");
    EXPECT_EQ(got[i].fileName, "chunk" + std::to_string(i) + ".csv");
    EXPECT_EQ(got[i].expect, "100-continue");
    EXPECT_EQ(got[i].content, contents[i]);
  }
}

}  // namespace
}  // namespace norvo::testing

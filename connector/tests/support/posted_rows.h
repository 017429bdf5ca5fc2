#pragma once
// The rows that reached an HTTP receiver: the lines of the batch files it took, each with the
// client identifier its file is named after, so a test can count how often each row arrived.
#include <cstddef>
#include <string>
#include <vector>

#include "testsupport/http_test_server.h"

namespace norvo::testing {

// The rows (CR LF lines) of the files posted in requests [AFrom, ATo), each as the part of its
// file's name before the first "_" or ".", then "|", then the line. What is not a row is left
// out: an XML file's declaration line, its collection's start tag ahead of the first row and its
// end tag, and the column names a Custom SQL feed's CSV file begins with ("CUST_SID...).
inline std::vector<std::string> RowsPosted(const std::vector<HttpRecordedRequest>& ARequests, std::size_t AFrom,
                                           std::size_t ATo) {
  std::vector<std::string> rows;
  for (std::size_t i = AFrom; i < ATo && i < ARequests.size(); ++i) {
    const std::string& body = ARequests[i].body;
    // The file ends with the CR LF before the next delimiter of the multipart body.
    const std::string type = ARequests[i].Header("Content-Type");
    const auto boundary = type.find("boundary=");
    if (boundary == std::string::npos) continue;
    const std::string delimiter = "\r\n--" + type.substr(boundary + 9);
    const auto name = body.find("filename=\"");
    if (name == std::string::npos) continue;
    const auto nameEnd = body.find('"', name + 10);
    std::string file = body.substr(name + 10, nameEnd - name - 10);
    if (!file.empty() && file[0] == '\\') file.erase(0, 1);  // a "VRG" upload names it "\NAME"
    const std::string entry = file.substr(0, file.find_first_of("_.")) + "|";
    const auto start = body.find("\r\n\r\n", nameEnd);
    if (start == std::string::npos) continue;
    const auto end = body.find(delimiter, start + 4);
    const std::string text = body.substr(start + 4, end == std::string::npos ? std::string::npos : end - start - 4);
    std::size_t first = text.rfind("<?xml ", 0) == 0 ? text.find("\r\n") + 2 : 0;
    if (text.compare(first, 1, "<") == 0 && text.compare(first, 2, "</") != 0) {
      const auto close = text.find('>', first);
      if (close != std::string::npos && text.compare(close + 1, 1, "<") == 0) first = close + 1;
    }
    for (std::size_t at = first; at < text.size();) {
      auto lineEnd = text.find("\r\n", at);
      if (lineEnd == std::string::npos) lineEnd = text.size();
      if (lineEnd > at && text.compare(at, 9, "\"CUST_SID") != 0 && text.compare(at, 2, "</") != 0)
        rows.push_back(entry + text.substr(at, lineEnd - at));
      at = lineEnd + 2;
    }
  }
  return rows;
}

}  // namespace norvo::testing

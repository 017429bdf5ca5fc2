/*
 * Drives a Python fake of a support service through files in a temporary folder. The constructor
 * starts the script and reads the port it writes. SetAnswer writes the next answer to a file the
 * script reads. Received parses the script's request log into records, and WaitForRequests polls
 * it.
 */
#include "testsupport/fake_support_service.h"

#include <sstream>
#include <stdexcept>

namespace norvo::testing {

namespace {

// A backslash followed by n, r or t becomes that control character, and before any other character
// it is dropped, so "a\\tb" becomes a, tab, b. A trailing lone backslash stays.
std::string Unescape(const std::string& v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

}  // namespace

std::string SupportRequestRecord::Field(const std::string& name) const {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

FakeSupportService::FakeSupportService(const std::string& Key) {
  const std::string script = std::string(NORVO_SOURCE_DIR) + "/testsupport/servers/fake_support.py";
  const std::string log = dir_.file("server.log");
  process_.Start({"/usr/bin/python3", "-u", script, "--dir", dir_.path(), "--key", Key}, log);
  // An empty line means no port showed up within 20 seconds or the process ended; the server is
  // then stopped and its log reported.
  const std::string line = WaitForLineInFile(dir_.file("port"), process_, std::chrono::seconds(20));
  if (line.empty()) {
    process_.Stop();
    throw std::runtime_error("the fake support service did not start: " + ReadWholeFile(log));
  }
  port_ = std::stoi(line);
}

FakeSupportService::~FakeSupportService() { process_.Stop(); }

void FakeSupportService::SetAnswer(Answer answer, std::chrono::seconds slowDelay) {
  std::string text;
  switch (answer) {
    case Answer::Success: text = "success"; break;
    case Answer::Refused: text = "refused"; break;
    case Answer::EmptyBody: text = "empty"; break;
    case Answer::Garbage: text = "garbage"; break;
    case Answer::HttpError500: text = "error500"; break;
    case Answer::Slow: text = "slow " + std::to_string(slowDelay.count()); break;
    case Answer::CloseConnection: text = "close"; break;
  }
  ReplaceFileContent(dir_.file("answer"), text);
}

// The log holds records between BEGIN and END lines, each line "name<TAB>value" with escaped
// values. Lines outside a record or without a tab are ignored, and unknown names are dropped.
std::vector<SupportRequestRecord> FakeSupportService::Received() const {
  std::vector<SupportRequestRecord> out;
  std::istringstream in(ReadWholeFile(dir_.file("received.log")));
  std::string line;
  SupportRequestRecord rec;
  bool open = false;
  while (std::getline(in, line)) {
    if (line == "BEGIN") {
      // A BEGIN without a preceding END throws away the unfinished record.
      rec = SupportRequestRecord();
      open = true;
      continue;
    }
    if (line == "END") {
      if (open) out.push_back(rec);  // a record counts only once it is complete
      open = false;
      continue;
    }
    if (!open) continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string name = line.substr(0, tab);
    const std::string value = Unescape(line.substr(tab + 1));
    if (name == "method") rec.method = value;
    else if (name == "path") rec.path = value;
    else if (name == "content-type") rec.contentType = value;
    else if (name == "body") rec.body = value;
    else if (name == "answer") rec.answer = value;
    else if (name == "xml") rec.xml = value;
    else if (name == "problem") rec.problems.push_back(value);
    else if (name.rfind("field:", 0) == 0) rec.fields[name.substr(6)] = value;
  }
  return out;
}

bool FakeSupportService::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Received().size() >= count; }, timeout);
}

}  // namespace norvo::testing

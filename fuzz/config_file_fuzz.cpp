// The configuration file reader: bytes (with or without a byte-order mark, an XML declaration
// naming their encoding, comments) to the configuration model. A model that loads is logged,
// asked for its due feeds and its batch-file names, saved and loaded again:
// - the saved text always loads;
// - every text and whole number comes back as it was (the REST endpoint and the custom SQL are
//   decoded once more on every load, which stored files rely on);
// - the numbers saved with fixed decimals (sleep window, day slots, last run) are as saved after
//   one round: a second round changes nothing;
// - the file route (the bytes in the form the input was read in, or UTF-8 after a byte-order mark
//   where that form cannot hold a value) loads to the same model as the saved text.
#include <algorithm>
#include <sstream>
#include <string>

#include "connector/batch_file_name.h"
#include "connector/config_file.h"
#include "connector/config_model.h"
#include "foundation/ansi_codepage.h"
#include "foundation/logging.h"
#include "foundation/xml_readers.h"
#include "fuzz_support.h"
#include "service/due_feeds.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

// The values a load decodes once more, as the next load will see them.
void DecodeOnceMore(TConfig& AConfig) {
  for (auto& feed : AConfig.Feeds) {
    feed->RESTEndpoint = XMLUnescape(feed->RESTEndpoint);
    feed->CustomSQL = NormalizeLineEndsToCRLF(XMLUnescape(feed->CustomSQL));
  }
}

// The values saved with fixed decimals, taken from the model they were saved into.
void TakeRoundedNumbers(TConfig& AConfig, const TConfig& ASaved) {
  AConfig.SleepBegin = ASaved.SleepBegin;
  AConfig.SleepEnd = ASaved.SleepEnd;
  AConfig.LastQueryDatetime = ASaved.LastQueryDatetime;
  for (int i = 0; i < AConfig.Feeds.Count() && i < ASaved.Feeds.Count(); ++i) {
    AConfig.Feeds[i].LastRun = ASaved.Feeds[i].LastRun;
    AConfig.Feeds[i].Days = ASaved.Feeds[i].Days;
  }
}

void Load(TConfig& AConfig, const std::string& AText, const char* AWhat) {
  try {
    AConfig.LoadFromText(AText);
  } catch (const std::exception& e) {
    norvo::fuzz::PropertyBroken(std::string(AWhat) + " does not load: " + e.what() + "\n" + Shown(AText));
  }
}

void UseModel(TConfig& AConfig) {
  static TQXLogger logger("ConfigFuzz", false);
  logger.SetLogLevel(9);
  AConfig.Log(logger);

  // Due feeds now, after a long pause and just after midnight, with failed attempts on record.
  TFailedAttempts failed;
  for (const auto& feed : AConfig.Feeds) {
    TFailedAttempt attempt{45292.5, 1 + (feed->ScanInterval & 63)};
    failed[FeedIdentity(*feed)] = attempt;
    (void)NextAttemptAt(attempt, feed->ScanInterval);
  }
  for (const TDateTime now : {45292.5, 45293.0000001, 45300.99}) {
    for (const auto& due : CollectDueFeeds(AConfig, now, now - 3.0, &failed)) {
      Check(due.Feed != nullptr, "a due feed without its feed");
    }
    (void)CollectDueFeeds(AConfig, now, now - 1e-6);
  }

  // Every store entry's batch-file name is one plain file name.
  for (const auto& feed : AConfig.Feeds) {
    for (int i = 0; i < feed->ClientIDs.Count() && i < 8; ++i) {
      const std::string name =
          BuildBatchFileName(feed->FileNameSpec, feed->ClientIDs.ValueFromIndex(i), feed->Description, 45292.5);
      const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || static_cast<unsigned char>(c) < 0x20;
      });
      Check(plain, "batch-file name \"" + Shown(name) + "\" is not one plain file name");
    }
    (void)BatchFileExtension(feed->Format);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetAnsiCodePage("WINDOWS-1252");  // the file and envelope code page, whatever the machine sets
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string bytes = norvo::fuzz::InputText(AData, ASize);
  TConfig first;
  try {
    std::istringstream in(bytes);
    first.LoadFromStream(in);
  } catch (const EConfigError&) {
    return 0;  // refused with the reason: what a bad file should get
  }
  UseModel(first);

  const std::string saved = first.SaveToXML();
  TConfig second;
  Load(second, saved, "the saved configuration");

  // The file route: the bytes as the service writes them, losing no character.
  std::stringstream file;
  first.SaveToStream(file);
  TConfig fromFile;
  try {
    fromFile.LoadFromStream(file);
  } catch (const std::exception& e) {
    norvo::fuzz::PropertyBroken(std::string("the saved file does not load: ") + e.what());
  }
  Check(fromFile.SameSettings(second), "the saved file loads to another model than the saved text");

  DecodeOnceMore(first);
  TakeRoundedNumbers(first, second);
  Check(first.SameSettings(second), "the saved text loads to another model:\n" + Shown(saved));

  // After one round the saved numbers stay as they are.
  const std::string again = second.SaveToXML();
  TConfig third;
  Load(third, again, "the configuration saved twice");
  DecodeOnceMore(second);
  Check(second.SameSettings(third), "a second save and load changes the model:\n" + Shown(again));
  return 0;
}

// The main window's configuration file: loading it at start-up, showing it, and writing it back
// ("Write Config To Disk").
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "connector/config_file.h"
#include "connector/connector_common.h"
#include "forms/advanced_page.h"
#include "forms/entry_checks.h"
#include "forms/main_window.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"

namespace norvo {

namespace {

std::string UserName(uid_t AUid) {
  if (const passwd* user = getpwuid(AUid)) return user->pw_name;
  return "user " + std::to_string(AUid);
}

// Why a file could not be written, what was left as it was, and whom the file and its folder
// must let write.
QString NotWrittenText(const std::string& APath, const std::string& AReason) {
  struct stat info {};
  const std::string owner = stat(APath.c_str(), &info) == 0 ? UserName(info.st_uid) : std::string();
  const std::string folder = std::filesystem::path(APath).parent_path().string();
  return "The configuration was not saved: " + QStr(AReason) + "\nNothing was written; \"" + QStr(APath) +
         "\" is as it was.\nThe file, its \".bak\" copy and the folder \"" + QStr(folder) + "\" must be writable by " +
         QStr(UserName(geteuid())) + ", who runs the configurator" +
         (owner.empty() ? QString() : " (the file belongs to " + QStr(owner) + ")") +
         ". Change their owner or rights, or run the configurator as the file's owner, then write again.";
}

// A new configuration: no feeds, no sleep window, and otherwise the values a file without them is
// read with (from the file reader itself: log level 9, connect delay 120).
std::unique_ptr<TConfig> NewConfiguration() {
  auto config = std::make_unique<TConfig>();
  config->LoadFromText("<config><feeds/></config>");
  config->SleepBegin = -1;
  config->SleepEnd = -1;
  return config;
}

// Whether the file reads as a configuration now.
bool ConfigFileReads(const std::string& APath) {
  try {
    TConfig probe;
    probe.LoadFromFile(APath);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool TfrmNorvoConfig::LoadConfig() {
  const std::string area = "LoadConfig";
  bool result = false;
  ConfigPath = configFolder_ + ConfigFileName;
  lblConfigPath->setText("Configuration file: " + QStr(ConfigPath));
  FConfig = NewConfiguration();
  loadFailed_ = false;
  try {
    std::error_code ec;
    if (!std::filesystem::exists(ConfigPath, ec)) {
      LogMsg(1, "Config file not found", LogTagInfo, area);
    } else {
      FConfig->LoadFromFile(ConfigPath);
      FConfig->LastConfigLoad = Now();
      result = true;
    }
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    loadFailed_ = true;
    // What the window shows and a new configuration starts from: the same as without a file.
    FConfig = NewConfiguration();
    ShowError(this, "The configuration file \"" + QStr(ConfigPath) + "\" could not be read:\n" + QStr(e.what()) +
                        "\n\nIt is left as it is; saving is refused until you choose to start a new configuration. "
                        "To keep its feeds, correct the value named above in a text editor and open the configurator "
                        "again.");
  }
  loadedFeeds_.Take(*FConfig);
  ShowConfig();
  return result;
}

void TfrmNorvoConfig::ShowConfig() {
  advancedPage_->ShowFileSettings(*FConfig);
  RefreshFeedGrid();
}

bool TfrmNorvoConfig::CheckAnsiText(QWidget* AControl, const QString& AText) {
  return CheckAnsiEntry(this, AControl, AText);
}

bool TfrmNorvoConfig::ChooseNewConfiguration() {
  // Corrected since the window opened: it is read again, never replaced.
  if (ConfigFileReads(ConfigPath)) {
    ReadConfigAgain();
    return false;
  }
  const QString keep = QStr(ConfigPath + ".unreadable");
  if (!Confirm(this, "The configuration file \"" + QStr(ConfigPath) +
                         "\" could not be read when the window opened, so saving would replace it.\n\nStart a new "
                         "configuration? The unreadable file is kept as \"" + keep + "\".")) {
    return false;
  }
  if (ConfigFileReads(ConfigPath)) {
    ReadConfigAgain();
    return false;
  }
  std::error_code ec;
  if (std::filesystem::exists(ConfigPath, ec)) {
    std::string target = ConfigPath + ".unreadable";
    for (int n = 1; std::filesystem::exists(target, ec); ++n) target = ConfigPath + ".unreadable" + std::to_string(n);
    std::filesystem::copy_file(ConfigPath, target, ec);
    if (ec) {
      ShowError(this, "The unreadable configuration file could not be kept as \"" + QStr(target) + "\": " +
                          QStr(ec.message()) + "\nNothing was written. The folder must be writable by " +
                          QStr(UserName(geteuid())) + "; change its rights, or copy the file away yourself, then "
                          "write again.");
      return false;
    }
    LogMsg(1, "The unreadable configuration file is kept as " + target, LogTagWarning, "SaveConfig");
  }
  loadFailed_ = false;
  return true;
}

void TfrmNorvoConfig::btnSaveClick() {
  if (loadFailed_ && !ChooseNewConfiguration()) return;
  // The shown feed's edits reach the file only once applied: the user says whether they go too.
  if (FeedModified && CurrentFeed && Confirm(this, "Save changes to feed?")) {
    if (!ApplyFeedEdits()) return;  // refused (the user was told): nothing is written
    RefreshFeedGrid();
    ConfigModified = true;
  }
  SaveConfig();
}

void TfrmNorvoConfig::ReadConfigAgain() {
  const bool edited = ConfigModified || FeedModified;
  // The feed editor showed a feed of the configuration that is replaced now.
  if (CurrentFeed && !FeedInList(CurrentFeed)) delete CurrentFeed;
  CurrentFeed = nullptr;
  pcFeedConfig->setVisible(false);
  loading_ = true;
  const bool read = LoadConfig();
  advancedPage_->ShowSettings(*FConfig);
  loading_ = false;
  FeedModified = false;
  ConfigModified = false;
  if (!read) return;  // unreadable once more: LoadConfig told the user
  LogMsg(1, "The configuration file can be read now and was read again: " + ConfigPath, LogTagInfo, "SaveConfig");
  ShowMessage(this, "The configuration file \"" + QStr(ConfigPath) +
                        "\" can be read now (it was corrected after the window opened), so it was read again "
                        "instead of replaced. Nothing was written.\nThe window shows what the file holds; check it, "
                        "then write again." +
                        (edited ? QString("\nChanges made in the window before were not kept.") : QString()));
}

bool TfrmNorvoConfig::SaveConfig() {
  if (loadFailed_ && !ChooseNewConfiguration()) return false;
  if (!advancedPage_->CheckEntries(this)) return false;
  advancedPage_->ApplyTo(*FConfig);
  try {
    SaveConfigMerged(ConfigPath, *FConfig, loadedFeeds_, TConfigWriter::Editor);
  } catch (const std::exception& e) {
    LogExc(e, "SaveConfig", "");
    ShowError(this, NotWrittenText(ConfigPath, e.what()));
    return false;
  }
  ConfigModified = false;
  QString status = "Configuration written to " + QStr(ConfigPath);
  if (FeedModified && CurrentFeed)
    status += "\nThe shown feed's changes were not written; \"Save Feed Changes\" applies them.";
  lblStatus->setText(status);
  return true;
}

}  // namespace norvo

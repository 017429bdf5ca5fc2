// The main window's configuration file: loading it at start-up, showing it, and writing it back
// ("Write Config To Disk").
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

bool TfrmNorvoConfig::LoadConfig() {
  const std::string area = "LoadConfig";
  bool result = false;
  ConfigPath = configFolder_ + ConfigFileName;
  lblConfigPath->setText("Configuration file: " + QStr(ConfigPath));
  FConfig = std::make_unique<TConfig>();
  loadFailed_ = false;
  try {
    std::error_code ec;
    if (!std::filesystem::exists(ConfigPath, ec)) {
      LogMsg(1, "Config file not found", LogTagInfo, area);
      // A new configuration starts with the values a file without them is read with.
      FConfig->OracleDelay = 120;
      FConfig->LogLevel = 9;
      FConfig->SleepBegin = -1;
      FConfig->SleepEnd = -1;
    } else {
      FConfig->LoadFromFile(ConfigPath);
      FConfig->LastConfigLoad = Now();
      result = true;
    }
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    loadFailed_ = true;
    FConfig = std::make_unique<TConfig>();
    ShowError(this, "The configuration file \"" + QStr(ConfigPath) + "\" could not be read:\n" + QStr(e.what()) +
                        "\n\nIt is left as it is; saving is refused until you choose to start a new configuration.");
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
  const QString keep = QStr(ConfigPath + ".unreadable");
  if (!Confirm(this, "The configuration file \"" + QStr(ConfigPath) +
                         "\" could not be read when the window opened, so saving would replace it.\n\nStart a new "
                         "configuration? The unreadable file is kept as \"" + keep + "\".")) {
    return false;
  }
  std::error_code ec;
  if (std::filesystem::exists(ConfigPath, ec)) {
    std::string target = ConfigPath + ".unreadable";
    for (int n = 1; std::filesystem::exists(target, ec); ++n) target = ConfigPath + ".unreadable" + std::to_string(n);
    std::filesystem::copy_file(ConfigPath, target);
    LogMsg(1, "The unreadable configuration file is kept as " + target, LogTagWarning, "SaveConfig");
  }
  loadFailed_ = false;
  return true;
}

bool TfrmNorvoConfig::SaveConfig() {
  if (loadFailed_ && !ChooseNewConfiguration()) return false;
  if (!advancedPage_->CheckEntries(this)) return false;
  advancedPage_->ApplyTo(*FConfig);
  try {
    SaveConfigMerged(ConfigPath, *FConfig, loadedFeeds_, TConfigWriter::Editor);
  } catch (const std::exception& e) {
    LogExc(e, "SaveConfig", "");
    ShowError(this, "The configuration was not saved: " + QStr(e.what()));
    return false;
  }
  ConfigModified = false;
  lblStatus->setText("Configuration written to " + QStr(ConfigPath));
  return true;
}

}  // namespace norvo

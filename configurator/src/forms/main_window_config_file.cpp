// The main window's configuration file: loading it at start-up, showing it, and writing it back
// ("Write Config To Disk").
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "connector/config_file.h"
#include "connector/connector_common.h"
#include "forms/advanced_page.h"
#include "forms/entry_checks.h"
#include "forms/main_window.h"
#include "foundation/account_names.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/no_follow.h"
#include "grid/open_cell.h"

namespace norvo {

namespace {

// The caption of a global setting in the window, by its attribute name in the file.
QString SettingCaption(const std::string& AName) {
  static const std::map<std::string, QString> captions = {
      {"loglevel", "Logging level"},
      {"debug", "Debug"},
      {"dbhostname", "Database host name"},
      {"oracledelay", "Data connect delay"},
      {"sleep", "Sleep between"},
      {"notifyonstartup", "Send a notification to support when service restarts"},
      {"restartondatabaseissues", "Restart service when database issues are detected"},
  };
  const auto it = captions.find(AName);
  return it == captions.end() ? QStr(AName) : it->second;
}

std::string UserName(uid_t AUid) {
  if (const auto user = FindUserById(AUid)) return user->Name;
  return "user " + std::to_string(AUid);
}

// Why a file could not be written, what was left as it was, and what mends the cause the system
// reported: room on the disk, a file system that takes writes, else whom the file and its folder
// must let write.
QString NotWrittenText(const std::string& APath, const std::string& AReason) {
  struct stat info {};
  const std::string owner = stat(APath.c_str(), &info) == 0 ? UserName(info.st_uid) : std::string();
  const std::string folder = std::filesystem::path(APath).parent_path().string();
  const QString head = "The configuration was not saved: " + QStr(AReason) + "\nNothing was written; \"" +
                       QStr(APath) + "\" is as it was.\n";
  auto reported = [&AReason](int AError) { return AReason.find(std::strerror(AError)) != std::string::npos; };
  if (reported(ENOSPC) || reported(EDQUOT) || reported(EFBIG))
    return head + "There is no room for the file in the folder \"" + QStr(folder) +
           "\" (the disk is full, or the user's disk quota or file size limit is reached). Free some space there, "
           "then write again.";
  if (reported(EROFS))
    return head + "The folder \"" + QStr(folder) + "\" is on a file system mounted read-only. Mount it for writing, "
           "then write again.";
  return head + "The file, its \".bak\" copy and the folder \"" + QStr(folder) + "\" must be writable by " +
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

// Copies the regular file ASource to ATarget, a name not yet taken, through descriptors; the copy
// has the source's rights. Empty when done, else why not (a copy begun is removed).
std::string CopyToNewFile(const std::string& ASource, const std::string& ATarget) {
  TFileHandle source(OpenRegularFile(AT_FDCWD, ASource, O_RDONLY));
  struct stat st {};
  if (!source.Valid()) return OpenFailureReason(ASource, errno);
  if (fstat(source.Get(), &st) != 0) return std::strerror(errno);
  if (st.st_nlink > 1) return "\"" + ASource + "\" is not a file of its own (it has a second name)";
  TFileHandle target(CreateNewFile(AT_FDCWD, ATarget, st.st_mode & 0777));
  if (!target.Valid()) return std::strerror(errno);
  std::string failure;
  char buffer[65536];
  for (ssize_t n; failure.empty() && (n = read(source.Get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno != EINTR) failure = std::strerror(errno);
      continue;
    }
    for (ssize_t done = 0; failure.empty() && done < n;) {
      const ssize_t written = write(target.Get(), buffer + done, static_cast<std::size_t>(n - done));
      if (written >= 0) {
        done += written;
      } else if (errno != EINTR) {
        failure = std::strerror(errno);
      }
    }
  }
  if (failure.empty() && fsync(target.Get()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) unlink(ATarget.c_str());
  return failure;
}

// Keeps the configuration file APath under ATarget, a name not yet taken. The folder may be the
// service's, whose users can put a link under the file's name: a link (or a second name of
// another file) is moved aside itself and never copied (the copy would be the file it points to,
// readable by the folder's group). Empty when done, else why not.
std::string KeepAside(const std::string& APath, const std::string& ATarget) {
  struct stat st {};
  if (lstat(APath.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) return CopyToNewFile(APath, ATarget);
  if (renameat2(AT_FDCWD, APath.c_str(), AT_FDCWD, ATarget.c_str(), RENAME_NOREPLACE) == 0) return std::string();
  if (errno != EINVAL && errno != ENOSYS) return std::strerror(errno);
  // A file system without the no-replace rename: a second name for the link itself, then the first goes.
  if (linkat(AT_FDCWD, APath.c_str(), AT_FDCWD, ATarget.c_str(), 0) != 0 || unlink(APath.c_str()) != 0)
    return std::strerror(errno);
  return std::string();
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
    // The next step that fits what failed: the line the reader stopped at, the value it named, or
    // the file itself (its rights, its folder).
    const std::string reason = e.what();
    QString mend = "make the file readable for " + QStr(UserName(geteuid())) + ", who runs the configurator";
    if (const auto* syntax = dynamic_cast<const EConfigSyntaxError*>(&e))
      mend = "open \"" + QStr(ConfigPath) + "\" in a text editor and correct it" +
             (syntax->Line > 0 ? " at line " + QString::number(syntax->Line) + " (or just before it)" : QString());
    else if (dynamic_cast<const EConfigError*>(&e) && reason.find(" holds \"") != std::string::npos)
      mend = "correct the value named above in a text editor";
    else if (dynamic_cast<const EConfigError*>(&e))
      mend = "open \"" + QStr(ConfigPath) + "\" in a text editor and correct what is named above";
    ShowError(this, "The configuration file \"" + QStr(ConfigPath) + "\" could not be read:\n" + QStr(e.what()) +
                        "\n\nIt is left as it is; saving is refused until you choose to start a new configuration. "
                        "To keep its feeds, " + mend + ", then open the configurator again.");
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
  // Corrected since the window opened: never replaced. Without work of the window's it is read
  // again; else the window's work goes over it as over another window's save (the window began
  // from a configuration without feeds, so the file's feeds and settings all stay, and a setting
  // both changed is asked about).
  const auto corrected = [this] {
    if (!ConfigModified && !FeedModified) {
      ReadConfigAgain();
      return false;
    }
    LogMsg(1, "The configuration file can be read now; this window's changes are written over it: " + ConfigPath,
           LogTagInfo, "SaveConfig");
    loadFailed_ = false;
    correctedFile_ = true;
    return true;
  };
  if (ConfigFileReads(ConfigPath)) return corrected();
  const QString keep = QStr(ConfigPath + ".unreadable");
  if (!Confirm(this, "The configuration file \"" + QStr(ConfigPath) +
                         "\" could not be read when the window opened, so saving would replace it.\n\nStart a new "
                         "configuration? The unreadable file is kept as \"" + keep + "\".")) {
    return false;
  }
  if (ConfigFileReads(ConfigPath)) return corrected();
  struct stat st {};
  if (lstat(ConfigPath.c_str(), &st) == 0) {
    std::string target = ConfigPath + ".unreadable";
    for (int n = 1; lstat(target.c_str(), &st) == 0; ++n) target = ConfigPath + ".unreadable" + std::to_string(n);
    const std::string failure = KeepAside(ConfigPath, target);
    if (!failure.empty()) {
      ShowError(this, "The unreadable configuration file could not be kept as \"" + QStr(target) + "\": " +
                          QStr(failure) + "\nNothing was written. The folder must be writable by " +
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
  CommitOpenCell(this);
  if (loadFailed_ && !ChooseNewConfiguration()) return;
  // The shown feed's edits reach the file only once applied: the user says whether they go too,
  // or cancels and nothing is written.
  if (FeedModified && CurrentFeed) {
    switch (AskKeepEdits(this, "Save changes to feed?")) {
      case TKeepEdits::Stay: return;
      case TKeepEdits::Drop: break;
      case TKeepEdits::Apply:
        if (!ApplyFeedEdits()) return;  // refused (the user was told): nothing is written
        RefreshFeedGrid();
        ConfigModified = true;
        break;
    }
  }
  SaveConfig();
}

void TfrmNorvoConfig::ReadConfigAgain() {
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
                        "then write again.");
}

TMergeChoice TfrmNorvoConfig::AskMergeConflict(const TMergeConflict& AConflict) {
  QString text;
  QString mine = "Keep this window's";
  QString theirs = "Keep the file's";
  if (!AConflict.Setting.empty()) {
    text = "The setting \"" + SettingCaption(AConflict.Setting) + "\" was changed in this window to \"" +
           QStr(AConflict.MineValue) + "\", and since this window read the file another program (or another "
           "configurator window) wrote \"" + QStr(AConflict.TheirValue) + "\" to \"" + QStr(ConfigPath) +
           "\".\n\nWhich value should be written?";
  } else if (AConflict.DeletedHere) {
    text = "The feed \"" + QStr(AConflict.Feed) + "\" was deleted in this window, but since this window read the "
           "file another program (or another configurator window) changed it in \"" + QStr(ConfigPath) +
           "\".\n\nDelete it anyway, or keep the feed as the file has it now?";
    mine = "Delete it";
  } else if (AConflict.DeletedThere) {
    text = "The feed \"" + QStr(AConflict.Feed) + "\" was changed in this window, but since this window read the "
           "file another program (or another configurator window) deleted it from \"" + QStr(ConfigPath) +
           "\".\n\nKeep this window's feed, or leave it out as the file has it now?";
    theirs = "Leave it out";
  } else {
    text = "The feed \"" + QStr(AConflict.Feed) + "\" was changed in this window, and since this window read the "
           "file another program (or another configurator window) changed it too in \"" + QStr(ConfigPath) + "\"" +
           (AConflict.TheirFeed != AConflict.Feed ? " (there it is now \"" + QStr(AConflict.TheirFeed) + "\")"
                                                  : QString()) +
           ".\n\nWhich version of the feed should be written?";
  }
  text += "\n\"Cancel\" writes nothing.";
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setObjectName("MergeConflict");
  box.button(QMessageBox::Yes)->setText(mine);
  box.button(QMessageBox::No)->setText(theirs);
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  const int answer = box.exec();
  if (answer == QMessageBox::Yes) return TMergeChoice::Mine;
  if (answer == QMessageBox::No) return TMergeChoice::Theirs;
  return TMergeChoice::Cancel;
}

bool TfrmNorvoConfig::SaveConfig() {
  if (loadFailed_ && !ChooseNewConfiguration()) return false;
  if (!advancedPage_->CheckEntries(this)) return false;
  advancedPage_->ApplyTo(*FConfig);
  const bool shownInList = CurrentFeed && FeedInList(CurrentFeed);
  const std::string shownName = CurrentFeed ? CurrentFeed->Description : std::string();
  TMergeOutcome outcome;
  try {
    outcome = SaveConfigMerged(ConfigPath, *FConfig, loadedFeeds_, TConfigWriter::Editor, 30000,
                               [this](const TMergeConflict& AConflict) { return AskMergeConflict(AConflict); });
  } catch (const std::exception& e) {
    LogExc(e, "SaveConfig", "");
    ShowError(this, NotWrittenText(ConfigPath, e.what()));
    return false;
  }
  if (!outcome.Written) {
    lblStatus->setText("Nothing was written to " + QStr(ConfigPath) + ": the question about another program's "
                       "changes was cancelled.");
    return false;
  }
  ConfigModified = false;
  QString status = "Configuration written to " + QStr(ConfigPath);
  if (correctedFile_) {
    status += "\nThe file was corrected after the window opened: its feeds and settings were kept, and this "
              "window's changes were written over them.";
    correctedFile_ = false;
  }
  bool shownGone = false;
  if (shownInList) {
    for (const TFeedConfig* freed : outcome.Freed) shownGone = shownGone || freed == CurrentFeed;
  }
  if (shownGone) {
    // Deleted from the file by another program, with no change of this window's to keep.
    CurrentFeed = nullptr;
    pcFeedConfig->setVisible(false);
    status += "\nThe feed \"" + QStr(shownName) + "\" was deleted from the file by another program" +
              (FeedModified ? QString("; the changes shown for it were not written.") : QString("."));
    FeedModified = false;
  }
  if (outcome.TookTheirs) {
    // The window shows what was written, another program's changes with it.
    status += "\nChanges another program wrote to the file meanwhile were kept and are shown.";
    loading_ = true;
    advancedPage_->ShowSettings(*FConfig);
    advancedPage_->ShowFileSettings(*FConfig);
    loading_ = false;
    if (CurrentFeed && FeedInList(CurrentFeed) && !FeedModified) ShowFeed();
    RefreshFeedGrid();
    ConfigModified = false;
  }
  writtenStatus_ = status;
  if (FeedModified && CurrentFeed) status += kFeedNotWrittenStatus;
  lblStatus->setText(status);
  return true;
}

}  // namespace norvo

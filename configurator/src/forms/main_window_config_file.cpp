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
#include <string_view>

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
#include "foundation/service_account.h"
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

// The step that mends why the file AFilePath could not be read: the line the reader stopped at,
// the value it named, or the file itself (its rights, its folder).
QString UnreadableMend(const std::exception& AError, const std::string& AFilePath) {
  const std::string reason = AError.what();
  if (const auto* syntax = dynamic_cast<const EConfigSyntaxError*>(&AError))
    return "open \"" + QStr(AFilePath) + "\" in a text editor and correct it" +
           (syntax->Line > 0 ? " at line " + QString::number(syntax->Line) + " (or just before it)" : QString());
  if (dynamic_cast<const EConfigError*>(&AError) && reason.find(" holds \"") != std::string::npos)
    return "correct the value named above in a text editor";
  if (dynamic_cast<const EConfigError*>(&AError))
    return "open \"" + QStr(AFilePath) + "\" in a text editor and correct what is named above";
  return "make the file readable for " + QStr(UserName(geteuid())) + ", who runs the configurator";
}

// The first name beside the configuration file APath that is free for keeping it when it cannot
// be read: ".unreadable", else ".unreadable1", ".unreadable2"...
std::string FreeUnreadableName(const std::string& APath) {
  struct stat st {};
  std::string target = APath + ".unreadable";
  for (int n = 1; lstat(target.c_str(), &st) == 0; ++n) target = APath + ".unreadable" + std::to_string(n);
  return target;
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
// has the source's rights, and in a folder of the service's a copy root makes is the service's, as
// every file root makes there. Empty when done, else why not (a copy begun is removed).
std::string CopyToNewFile(const std::string& ASource, const std::string& ATarget) {
  TFileHandle source(OpenRegularFile(AT_FDCWD, ASource, O_RDONLY));
  struct stat st {};
  if (!source.Valid()) return OpenFailureReason(ASource, errno);
  if (fstat(source.Get(), &st) != 0) return std::strerror(errno);
  if (st.st_nlink > 1) return "\"" + ASource + "\" is not a file of its own (it has a second name)";
  // The folder's own name is the administrator's (a link there is followed); the copy is made
  // from its descriptor.
  const std::filesystem::path target(ATarget);
  TFileHandle folder(open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return std::strerror(errno);
  const std::string name = target.filename().string();
  TFileHandle copy(CreateNewFile(folder.Get(), name, st.st_mode & 0777));
  if (!copy.Valid()) return std::strerror(errno);
  std::string failure;
  if (!SetOwnerAndMode(copy.Get(), static_cast<uid_t>(-1), static_cast<gid_t>(-1), st.st_mode & 0777) ||
      !GiveNewFileToService(folder.Get(), copy.Get()))
    failure = std::strerror(errno);
  char buffer[65536];
  for (ssize_t n; failure.empty() && (n = read(source.Get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno != EINTR) failure = std::strerror(errno);
    } else if (!WriteAll(copy.Get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
      failure = std::strerror(errno);
    }
  }
  if (failure.empty() && fsync(copy.Get()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) unlinkat(folder.Get(), name.c_str(), 0);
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
  QString identitiesNotWritten;
  try {
    std::error_code ec;
    if (!std::filesystem::exists(ConfigPath, ec)) {
      LogMsg(1, "Config file not found", LogTagInfo, area);
    } else {
      // Feeds the file holds no feedid for are given one, written to the file at once: a feed
      // changed in a text editor while the window is open is still known as the same feed.
      const TIdentityLoad identities = LoadConfigGivingIdentities(ConfigPath, *FConfig);
      if (!identities.NotWritten.empty()) {
        identitiesNotWritten =
            QString::number(identities.Given) + " feeds have no feedid in \"" + QStr(ConfigPath) +
            "\", and it could not be added: " + QStr(identities.NotWritten) +
            "\nUntil it is (\"Write Config To Disk\" adds it), a feed changed in the file by a text editor while "
            "this window is open is taken for another feed.";
      }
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
                        "To keep its feeds, " + UnreadableMend(e, ConfigPath) + ", then open the configurator again.");
  }
  loadedFeeds_.Take(*FConfig);
  ShowConfig();
  if (!identitiesNotWritten.isEmpty()) lblStatus->setText(identitiesNotWritten);
  return result;
}

void TfrmNorvoConfig::ShowConfig() {
  advancedPage_->ShowFileSettings(*FConfig);
  RefreshFeedGrid();
}

bool TfrmNorvoConfig::CheckStorableText(QWidget* AControl, const QString& AText) {
  return CheckStorableEntry(this, AControl, AText);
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
  switch (AskReplaceUnreadable("The configuration file \"" + QStr(ConfigPath) +
                                   "\" could not be read when the window opened, so saving would replace it.",
                               "Start a new configuration?", QString())) {
    case TUnreadableAnswer::Keep: return false;
    case TUnreadableAnswer::Reads: return corrected();
    case TUnreadableAnswer::Replace: break;
  }
  loadFailed_ = false;
  return true;
}

TfrmNorvoConfig::TUnreadableAnswer TfrmNorvoConfig::AskReplaceUnreadable(const QString& AWhat, const QString& AAsk,
                                                                          const QString& AAfter) {
  // The name is chosen before the question, so that the question names the copy that is made.
  const std::string target = FreeUnreadableName(ConfigPath);
  if (!Confirm(this, AWhat + "\n\n" + AAsk + " The unreadable file is kept as \"" + QStr(target) + "\"." + AAfter))
    return TUnreadableAnswer::Keep;
  if (ConfigFileReads(ConfigPath)) return TUnreadableAnswer::Reads;
  struct stat st {};
  if (lstat(ConfigPath.c_str(), &st) == 0) {
    // Never under another name than the question's: a name taken meanwhile stops the save.
    const std::string failure = KeepAside(ConfigPath, target);
    if (!failure.empty()) {
      ShowError(this, "The unreadable configuration file could not be kept as \"" + QStr(target) + "\": " +
                          QStr(failure) + "\nNothing was written. The folder must be writable by " +
                          QStr(UserName(geteuid())) + "; change its rights, or copy the file away yourself, then "
                          "write again.");
      return TUnreadableAnswer::Keep;
    }
    LogMsg(1, "The unreadable configuration file is kept as " + target, LogTagWarning, "SaveConfig");
    keptUnreadable_ = QStr(target);
  }
  replaceUnreadable_ = true;
  return TUnreadableAnswer::Replace;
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
  for (;;) {
    try {
      outcome = SaveConfigMerged(ConfigPath, *FConfig, loadedFeeds_, TConfigWriter::Editor, 30000,
                                 [this](const TMergeConflict& AConflict) { return AskMergeConflict(AConflict); },
                                 replaceUnreadable_);
    } catch (const std::exception& e) {
      LogExc(e, "SaveConfig", "");
      ShowError(this, NotWrittenText(ConfigPath, e.what()));
      return false;
    }
    if (!outcome.Unreadable) break;
    // The file became unreadable after the window read it (a hand edit with a typo, say): what it
    // holds now is replaced only as at start-up, once the user agreed and it was kept aside.
    std::string reason;
    QString mend;
    try {
      std::rethrow_exception(outcome.Unreadable);
    } catch (const std::exception& e) {
      reason = e.what();
      mend = UnreadableMend(e, ConfigPath);
    }
    LogMsg(1, "The configuration file cannot be read now: " + reason, LogTagWarning, "SaveConfig");
    const TUnreadableAnswer answer = AskReplaceUnreadable(
        "The configuration file \"" + QStr(ConfigPath) + "\" was changed after the window read it and cannot be "
        "read now:\n" + QStr(reason) + "\n\nSaving would replace it with this window's configuration; what was "
        "added to the file since (by hand or by another window) would stay only in the kept file.",
        "Write this window's configuration?",
        "\n\n\"No\" writes nothing and keeps this window's changes; to keep what the file holds, " + mend +
            ", then write again.");
    if (answer == TUnreadableAnswer::Keep) {
      lblStatus->setText("Nothing was written: \"" + QStr(ConfigPath) + "\" cannot be read now and was left as it "
                         "is.\nThis window's changes are kept; write again once the file is corrected.");
      return false;
    }
  }
  if (!outcome.Written) {
    lblStatus->setText("Nothing was written to " + QStr(ConfigPath) + ": the question about another program's "
                       "changes was cancelled.");
    return false;
  }
  ConfigModified = false;
  replaceUnreadable_ = false;
  QString status = "Configuration written to " + QStr(ConfigPath);
  if (!keptUnreadable_.isEmpty()) {
    status += "\nThe file that could not be read is kept as \"" + keptUnreadable_ + "\".";
    keptUnreadable_.clear();
  }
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

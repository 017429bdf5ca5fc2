#pragma once
// A configurator window in a test: a program folder, registry and ProgramData folder in a
// temporary folder, the demo database, and the window started on them. Message boxes are
// answered by the test and their texts recorded; screenshots go to $NORVO_SCREENSHOT_DIR
// (default: the build folder's "screenshots").
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connector/config_file.h"
#include "connector/config_model.h"
#include "forms/main_window.h"
#include "foundation/ansi_codepage.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "retailpro/database_settings.h"
#include "retailpro/demo_database.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

inline std::string ScreenshotDir() {
  const char* dir = std::getenv("NORVO_SCREENSHOT_DIR");
  std::string path = dir && *dir ? dir : std::string(NORVO_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(path);
  return path + "/";
}

inline void Screenshot(QWidget* widget, const std::string& name) {
  QApplication::processEvents();
  ASSERT_TRUE(widget->grab().save(QString::fromStdString(ScreenshotDir() + name + ".png")));
}

// Lets events run until the condition holds or the time is up; the condition's last value.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (pred()) return true;
    QTest::qWait(10);
  }
  return pred();
}

// Answers the message boxes that come up, in order, and records their texts.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // The next box is answered with the button; shot: a screenshot name for it ("" for none).
  void Answer(QMessageBox::StandardButton button, const std::string& shot = "") {
    answers_.push_back({button, 0, shot});
  }
  // The next box is answered with the button after ABefore ran while the box is up (what another
  // program does while the user reads the question).
  void AnswerAfter(std::function<void()> ABefore, QMessageBox::StandardButton button, const std::string& shot = "") {
    answers_.push_back({button, 0, shot, std::move(ABefore)});
  }
  // The next box is answered with a key pressed where the box has its focus, as a user does.
  void Press(Qt::Key key, const std::string& shot = "") { answers_.push_back({QMessageBox::NoButton, key, shot}); }
  const std::vector<std::string>& Texts() const { return texts_; }
  std::string Last() const { return texts_.empty() ? std::string() : texts_.back(); }
  void Clear() { texts_.clear(); }
  // Forgets the answers not used yet.
  void DropAnswers() { answers_.clear(); }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    texts_.push_back(box->text().toStdString());
    Reply reply{QMessageBox::Ok, 0, ""};
    if (!answers_.empty()) {
      reply = answers_.front();
      answers_.pop_front();
    } else if (box->button(QMessageBox::No)) {
      reply.button = QMessageBox::No;
    }
    if (!reply.shot.empty()) Screenshot(box, reply.shot);
    if (reply.before) reply.before();
    if (reply.key) {
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus && box->isAncestorOf(focus) ? focus : box, static_cast<Qt::Key>(reply.key));
      return;
    }
    const QMessageBox::StandardButton button = reply.button;
    QAbstractButton* b = box->button(button);
    if (!b) b = box->buttons().isEmpty() ? nullptr : box->buttons().front();
    if (b) b->click();
  }

  QTimer timer_;
  struct Reply {
    QMessageBox::StandardButton button;
    int key;  // a key to press instead of the button; 0: none
    std::string shot;
    std::function<void()> before = {};
  };
  std::deque<Reply> answers_;
  std::vector<std::string> texts_;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    setenv("NORVO_REGISTRY_ROOT", (dir_.path() + "registry").c_str(), 1);
    setenv("PROGRAMDATA", (dir_.path() + "programdata").c_str(), 1);
    appDir_ = dir_.path() + "app/";
    std::filesystem::create_directories(appDir_);
    configFolder_ = appDir_;
    configPath_ = appDir_ + ConfigFileName;
    RegistryWriteString(SettingsKey, kSettingDatabaseDriver, "SQLite");
    RegistryWriteString(SettingsKey, kSettingDatabaseFile, dir_.path() + "RetailPro9.db");
    ResetAnsiCodePage();
    TDemoDatabaseOptions options;
    options.Items = 30;
    CreateDemoDatabase(dir_.path() + "RetailPro9.db", options);
  }
  ~WindowTest() override {
    window_.reset();
    unsetenv("NORVO_REGISTRY_ROOT");
    unsetenv("PROGRAMDATA");
  }

  void WriteConfig(const TConfig& config) { config.SaveToFile(configPath_); }
  // A configuration of inventory feeds with these descriptions.
  void WriteInventoryFeeds(const std::vector<std::string>& descriptions) {
    TConfig config;
    for (const std::string& description : descriptions) {
      TFeedConfig& f = config.AddFeed();
      f.Description = description;
      f.Tablename = "Inventory";
    }
    WriteConfig(config);
  }
  // Inventory feeds "Feed 1" to "Feed <count>".
  void WriteFeeds(int count) {
    std::vector<std::string> descriptions;
    for (int i = 0; i < count; ++i) descriptions.push_back("Feed " + std::to_string(i + 1));
    WriteInventoryFeeds(descriptions);
  }
  // The highlighted rows of the feed list.
  std::vector<int> Highlighted() const {
    std::vector<int> rows;
    for (const QModelIndex& index : window_->grdFeeds->selectionModel()->selectedRows()) rows.push_back(index.row());
    return rows;
  }
  std::unique_ptr<TConfig> Saved() const {
    auto config = std::make_unique<TConfig>();
    config->LoadFromFile(configPath_);
    return config;
  }

  // Opens the window and waits for its start-up to finish.
  TfrmNorvoConfig& Open() {
    window_ = std::make_unique<TfrmNorvoConfig>(configFolder_);
    window_->show();
    for (int i = 0; i < 500 && !window_->Initialised(); ++i) QTest::qWait(10);
    EXPECT_TRUE(window_->Initialised());
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }
  TfrmNorvoConfig& w() { return *window_; }

  void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    // A check box takes clicks on its box (its caption may be empty).
    const QPoint at = qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }
  // Clicks row r (0-based) of the feed list.
  void ClickFeed(int r) {
    QTableWidget* grid = w().grdFeeds;
    const QRect cell = grid->visualRect(grid->model()->index(r, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
  }
  // Replaces the text of an edit the way a user does: select all, type, leave the edit.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
      if (c.unicode() < 128)
        QTest::keyClick(edit, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
  }
  void ShowTab(QTabWidget* tabs, QWidget* page) {
    tabs->setCurrentWidget(page);
    QApplication::processEvents();
  }

  TempDir dir_;
  std::string appDir_;
  // The folder of the configuration the window edits (the program folder unless a test sets the
  // service's), and its file.
  std::string configFolder_;
  std::string configPath_;
  BoxAnswerer boxes_;
  std::unique_ptr<TfrmNorvoConfig> window_;
};

}  // namespace norvo::testing

// The service check: systemctl's answers as the dialog's states, start and stop, refusals,
// polling of pending states, all against a stub systemctl first on PATH.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "connector/service_host.h"
#include "forms/check_service_dialog.h"
#include "service/service_control.h"
#include "support/systemctl_stub.h"
#include "support/window_test.h"

namespace norvo {
namespace {

using testing::Screenshot;
using testing::SystemctlStub;
using testing::WaitUntil;

// Each case is systemctl show output and the state it must map to: reloading counts as running,
// failed as stopped and auto-restart as restarting. A unit that is not loaded, an unrecognised
// ActiveState and empty output all give unknown, and CRLF line ends are accepted.
TEST(ServiceControlTest, ShowOutputGivesTheState) {
  struct Case {
    const char* output;
    int state;
  } cases[] = {
      {"LoadState=loaded\nActiveState=active\nSubState=running\n", ssRunning},
      {"LoadState=loaded\nActiveState=reloading\nSubState=running\n", ssRunning},
      {"LoadState=loaded\nActiveState=inactive\nSubState=dead\n", ssStopped},
      {"LoadState=loaded\nActiveState=failed\nSubState=failed\n", ssStopped},
      {"LoadState=loaded\nActiveState=activating\nSubState=start\n", ssStartPending},
      {"LoadState=loaded\nActiveState=activating\nSubState=auto-restart\n", ssRestarting},
      {"LoadState=loaded\nActiveState=deactivating\nSubState=stop-sigterm\n", ssStopPending},
      {"LoadState=not-found\nActiveState=inactive\nSubState=dead\n", ssUnknown},
      {"LoadState=masked\nActiveState=inactive\nSubState=dead\n", ssUnknown},
      {"LoadState=loaded\r\nActiveState=active\r\nSubState=running\r\n", ssRunning},
      {"LoadState=loaded\nActiveState=maintenance\nSubState=x\n", ssUnknown},
      {"", ssUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseServiceStatus(c.output).State, c.state) << c.output;
}

class CheckServiceTest : public ::testing::Test {
 protected:
  // Runs the dialog's Execute in a nested loop; AInspect runs while it is open.
  void ExecuteWith(const std::function<void(TfrmCheckService&)>& AInspect) {
    dialog_ = std::make_unique<TfrmCheckService>();
    // Short delays and a 50 ms poll interval keep each test fast; all are set before Execute so
    // the first status request already uses them.
    dialog_->RefreshDelayMs = 50;
    dialog_->AfterActionDelayMs = 100;
    dialog_->Control().PollInterval = std::chrono::milliseconds(50);
    TfrmCheckService* d = dialog_.get();
    // The zero timer fires once the dialog's modal loop is running, so AInspect sees the dialog
    // open; reject then ends Execute.
    QTimer::singleShot(0, d, [d, &AInspect] {
      AInspect(*d);
      d->reject();
    });
    // Execute returns only after the dialog closes, while dialog_ keeps the closed dialog for
    // checks made afterwards.
    d->Execute(ServiceName);
  }
  QString Status() const { return dialog_->lblStatus->text(); }
  // A status line reads as the service name, a colon and the state text.
  QString Name(const char* text) const { return QString(ServiceName) + ": " + text; }

  SystemctlStub stub_;
  std::unique_ptr<TfrmCheckService> dialog_;
};

TEST_F(CheckServiceTest, EachStateShowsItsTextAndAction) {
  struct Case {
    const char* states;
    const char* text;
    const char* action;  // "" when no button is shown
    const char* shot;
  } cases[] = {
      {"loaded active running", "Running", "Stop", "service_running"},
      {"loaded inactive dead", "Stopped", "Start", "service_stopped"},
      {"loaded failed failed", "Stopped", "Start", nullptr},
      {"loaded activating auto-restart", "Restarting after a failure", "Stop", "service_restarting"},
      {"not-found inactive dead", "UNKNOWN\nsystemd knows no service of that name; install the service, then press Refresh.",
       "", "service_unknown"},
  };
  for (const Case& c : cases) {
    // Each case opens a fresh dialog, and the stub answers every show with the same single line.
    stub_.States(c.states);
    ExecuteWith([&](TfrmCheckService& d) {
      EXPECT_EQ(d.lblStatus->text(), "Requesting service status...");
      // The label first shows the request text, then the state once systemctl's answer has been
      // parsed.
      ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name(c.text); })) << d.lblStatus->text().toStdString();
      // An empty action string means the action button must be hidden.
      EXPECT_EQ(d.btnAction->isVisible(), *c.action != 0) << c.states;
      if (*c.action) {
        EXPECT_EQ(d.btnAction->text(), c.action);
      }
      EXPECT_TRUE(d.btnRefresh->isEnabled());
      if (c.shot) {
        Screenshot(&d, c.shot);
      }
    });
  }
  // Confirms the exact systemctl command line used to read the three properties.
  EXPECT_NE(stub_.Calls().find("show -p LoadState,ActiveState,SubState Norvo9Connector.service\n"), std::string::npos);
}

TEST_F(CheckServiceTest, SystemctlErrorTextIsShown) {
  stub_.Write("show-error", "Failed to connect to bus: No such file or directory");
  ExecuteWith([&](TfrmCheckService& d) {
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text().startsWith(Name("UNKNOWN")); }));
    // The state line exactly, the reason on the next line.
    EXPECT_EQ(d.lblStatus->text(), Name("UNKNOWN\nFailed to connect to bus: No such file or directory"));
    EXPECT_FALSE(d.btnAction->isVisible());
    Screenshot(&d, "service_error");
  });
}

TEST_F(CheckServiceTest, NoSystemctlAtAllIsShownNotCrashed) {
  // PATH is emptied of real folders, so neither the stub nor any systemctl can be found; it is
  // restored after the dialog closes.
  const std::string saved = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  ExecuteWith([&](TfrmCheckService& d) {
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text().startsWith(Name("UNKNOWN")); }));
    EXPECT_TRUE(d.lblStatus->text().contains("systemctl could not be run")) << d.lblStatus->text().toStdString();
  });
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(CheckServiceTest, PendingStateIsPolledUntilItSettles) {
  // Three pending answers, then running: the stub drops each answered line until only the last
  // remains.
  stub_.States("loaded activating start\nloaded activating start\nloaded activating start\nloaded active running");
  ExecuteWith([&](TfrmCheckService& d) {
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Start pending"); }));
    EXPECT_FALSE(d.btnAction->isVisible());
    Screenshot(&d, "service_start_pending");
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Running"); }));
    EXPECT_TRUE(d.btnAction->isVisible());
  });
  // Exactly four calls means each answer was fetched once and polling stopped as soon as Running
  // arrived.
  EXPECT_EQ(stub_.CallCount(), 4);
}

TEST_F(CheckServiceTest, PendingPollIsBoundedAndEndsWithTheDialog) {
  stub_.States("loaded deactivating stop-sigterm");
  ExecuteWith([&](TfrmCheckService& d) {
    d.WaitSeconds = 0;  // the first answer already ends the following
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Stop pending"); }));
    // The answer that showed the state would have set the next look going: none is due.
    EXPECT_FALSE(d.LookDue());
    // With WaitSeconds at 0, the stop-pending state is shown but not polled again, so the stub saw
    // only one call.
    EXPECT_FALSE(d.Control().Busy());
    EXPECT_EQ(stub_.CallCount(), 1);
    d.WaitSeconds = 60;
    QTest::mouseClick(d.btnRefresh, Qt::LeftButton);
    // Refresh with a 60-second wait starts the polling again; two further calls show it is still
    // running when the dialog is closed.
    ASSERT_TRUE(WaitUntil([&] { return stub_.CallCount() >= 3; }));
  });
  // Closed: nothing more runs, no call, no poll and no look due that would start one.
  EXPECT_FALSE(dialog_->LookDue());
  EXPECT_FALSE(dialog_->Control().Busy());
}

TEST_F(CheckServiceTest, StartThenStop) {
  stub_.States("loaded inactive dead");
  // The on-start file replaces the states when start is called; its first line is still stopped,
  // so the dialog must keep polling through start pending to running.
  stub_.Write("on-start", "loaded inactive dead\nloaded activating start\nloaded activating start\nloaded active running");
  stub_.Write("on-stop", "loaded deactivating stop-sigterm\nloaded inactive dead");
  ExecuteWith([&](TfrmCheckService& d) {
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Stopped"); }));
    QTest::mouseClick(d.btnAction, Qt::LeftButton);
    // The label and both buttons change as soon as the click is handled, before systemctl answers.
    EXPECT_EQ(d.lblStatus->text(), "Starting...");
    EXPECT_FALSE(d.btnAction->isEnabled());
    EXPECT_FALSE(d.btnRefresh->isEnabled());
    Screenshot(&d, "service_starting");
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Running"); }));
    EXPECT_EQ(d.btnAction->text(), "Stop");
    EXPECT_TRUE(d.btnAction->isEnabled());
    QTest::mouseClick(d.btnAction, Qt::LeftButton);
    EXPECT_EQ(d.lblStatus->text(), "Stopping...");
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Stopped"); }));
    EXPECT_EQ(d.btnAction->text(), "Start");
  });
  const std::string calls = stub_.Calls();
  EXPECT_NE(calls.find("start --no-block Norvo9Connector.service\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("stop --no-block Norvo9Connector.service\n"), std::string::npos) << calls;
  // The recorded start must come before the stop.
  EXPECT_LT(calls.find("start --no-block"), calls.find("stop --no-block"));
}

TEST_F(CheckServiceTest, RefusedStartShowsSystemctlsWords) {
  stub_.States("loaded inactive dead");
  // start-error makes the stub's start exit with status 1 and this text on standard error, which
  // the dialog must show after the service name.
  stub_.Write("start-error", "Failed to start Norvo9Connector.service: Access denied");
  ExecuteWith([&](TfrmCheckService& d) {
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() == Name("Stopped"); }));
    QTest::mouseClick(d.btnAction, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return d.lblStatus->text() != "Starting..."; }));
    EXPECT_EQ(d.lblStatus->text(), Name("Failed to start Norvo9Connector.service: Access denied"));
    EXPECT_TRUE(d.btnRefresh->isEnabled());
    Screenshot(&d, "service_start_refused");
  });
}

// The full configurator window, with the stub first on PATH for the whole test.
class CheckServiceWindowTest : public testing::WindowTest {
 protected:
  SystemctlStub stub_;
};

TEST_F(CheckServiceWindowTest, CheckServiceButtonOpensTheDialogOnTheServicesUnit) {
  stub_.States("loaded active running");
  Open();
  QString seen;
  QTimer poll;
  poll.setInterval(20);
  // Polls every 20 ms for the modal dialog, because Click stays inside the dialog's modal loop
  // until the dialog is rejected here.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = dynamic_cast<TfrmCheckService*>(QApplication::activeModalWidget());
    // Waits until the dialog shows Running before recording the label and closing the dialog.
    if (!d || !d->lblStatus->text().endsWith("Running")) return;
    poll.stop();
    seen = d->lblStatus->text();
    d->reject();
  });
  poll.start();
  ASSERT_TRUE(w().btnCheckService->isEnabled());
  Click(w().btnCheckService);
  // seen stays empty if the dialog never reached Running, so this check then fails.
  EXPECT_EQ(seen, QString(ServiceName) + ": Running");
}

}  // namespace
}  // namespace norvo

// The endpoint tests, "Push Last" and the support service's availability test, against the real
// FTP, SFTP and HTTP test servers and the fake support service.
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "connector/config_file.h"
#include "connector/norvo_http.h"
#include "connector/support_settings.h"
#include "forms/sample_sale.h"
#include "ui/visual_utils.h"
#include "foundation/registry.h"
#include "foundation/service_account.h"
#include "grid/client_id_panel.h"
#include "support/window_test.h"
#include "testsupport/fake_support_service.h"
#include "testsupport/ftp_test_server.h"
#include "testsupport/http_test_server.h"
#include "testsupport/sftp_test_server.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;
using testing::Screenshot;

TEST(ElapsedSecondsText, WholeSecondsAndMilliseconds) {
  const std::pair<long long, const char*> cases[] = {
      {61200, "61.200"}, {1200, "01.200"}, {12, "00.012"}, {0, "00.000"}, {999, "00.999"}, {125005, "125.005"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(ElapsedSecondsText(ms).toStdString(), text) << ms;
}

TEST(SampleSale, PlaceholdersFilledEverywhereInTheDescribedStructure) {
  const std::string& tmpl = SampleSaleTemplate();
  EXPECT_GT(tmpl.size(), 4500u);
  EXPECT_EQ(tmpl.rfind("<TTDRVersion>", 0), 0u);
  const std::string doc = SampleSaleDocument("2026-12-12", "23:04:05");
  EXPECT_EQ(doc.find("{0}"), std::string::npos);
  EXPECT_NE(doc.find("<MerchantNumber>482913</MerchantNumber>"), std::string::npos);
  EXPECT_NE(doc.find("<TransactionDate>2026-12-12</TransactionDate>"), std::string::npos);
  EXPECT_NE(doc.find("<TransactionTime>23:04:05</TransactionTime>"), std::string::npos);
  EXPECT_NE(doc.find(" E250=\""), std::string::npos);
  // Top-level elements in their order.
  std::size_t at = 0;
  for (const char* e : {"<TTDRVersion>", "<MerchantNumber>", "<TransactionDateTime>", "<EntryType>", "<TransId>",
                        "<TransactionLocation>", "<TransactionAssociate>", "<Recipient>", "<CustomerXML>",
                        "<TransactionData>"}) {
    const std::size_t found = doc.find(e, at);
    ASSERT_NE(found, std::string::npos) << e;
    at = found;
  }
}

// A window on a feed whose store rows 1 and 2 carry client identifiers, with a Batch folder in
// the program folder.
class EndpointTest : public testing::WindowTest {
 protected:
  EndpointTest() {
    savedAppDir_ = AppDir;
    AppDir = appDir_;
    batch_ = appDir_ + "Batch/";
    fs::create_directories(batch_);
  }
  ~EndpointTest() override {
    window_.reset();
    AppDir = savedAppDir_;
  }

  // Opens the window on one feed with the pattern and endpoint given, and types the client IDs.
  void OpenOn(const std::function<void(TFeedConfig&)>& setup, const std::vector<QString>& ids = {"C1", "C2"}) {
    TConfig config;
    TFeedConfig& f = config.AddFeed();
    f.Description = "Stock";
    f.Tablename = "Inventory";
    f.Format = etCSV;
    f.FileNameSpec = "[CLIENTID]_[DATE]_[TIME]";
    setup(f);
    WriteConfig(config);
    Open();
    ClickFeed(0);
    ShowTab(w().pcFeedConfig, w().pgFeedInventories);
    for (std::size_t i = 0; i < ids.size(); ++i)
      Type(static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(static_cast<int>(i)))->edtClientID, ids[i]);
  }
  // A batch file written `daysAgo` days and `second` seconds into that day before now.
  void Batch(const std::string& name, int daysAgo, int second = 0) {
    std::ofstream(batch_ + name) << "content of " << name;
    fs::last_write_time(batch_ + name, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo) +
                                           std::chrono::seconds(second) - std::chrono::hours(1));
  }
  // Two days of files for C1 (the newest run in two chunks) and one file for C2.
  void TwoDaysOfFiles(const std::string& ending) {
    Batch("C1_20261210_100000" + ending, 2);
    Batch("C1_20261211_100000_1" + ending, 1, 0);
    Batch("C1_20261211_100002_2" + ending, 1, 2);
    Batch("C2_20261210_090000" + ending, 2);
    Batch("C2_20261211_090000" + ending, 1);
  }
  void PushLast() {
    ShowTab(w().pcFeedConfig, w().pgSchedule);
    Click(w().btnPushLast);
  }
  QString Status() const { return window_->lblStatus->text(); }
  // The feed's file server: an FTP or SFTP test server's address and login.
  template <typename Server>
  static void Login(TFeedConfig& f, const Server& server) {
    f.FTPHost = server.hostAndPort();
    f.FTPUsername = server.user();
    f.FTPPassword = server.password();
  }

  std::string savedAppDir_;
  std::string batch_;
};

// Every text the status label is painted with, in order: what the user saw on the status line.
class StatusHistory : public QObject {
 public:
  explicit StatusHistory(QLabel* label) : label_(label) { label_->installEventFilter(this); }
  ~StatusHistory() override { label_->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != label_ || event->type() != QEvent::Paint) return false;
    const std::string text = label_->text().toStdString();
    if (!text.empty() && (texts_.empty() || texts_.back() != text)) texts_.push_back(text);
    return false;
  }
  std::vector<std::string> texts_;

 private:
  QLabel* label_;
};

TEST_F(EndpointTest, PushLastViaFTPSendsTheNewestRunOfEachClientWhereTheServiceDelivers) {
  testing::FtpTestServer ftp;
  TwoDaysOfFiles(".csv");
  Batch("C1_20261211_110000.xml", 0);  // another format
  OpenOn([&](TFeedConfig& f) {
    Login(f, ftp);
    f.FTPDirectory = "ignored-by-ftp-delivery";
    f.RESTEndpoint = "http://127.0.0.1:9/never";  // FTP wins
  });
  StatusHistory history(w().lblStatus);
  PushLast();
  // The FTP client's connect and disconnect texts, then the success, for each of the three files,
  // each shown on the status line however fast the next one follows; then the summary.
  const std::string summary = "2 client IDs processed, 3 files transmitted successfully.";
  std::vector<std::string> perFile = {"FTP connected, transmitting...", "FTP disconnected", "Transmission was successful"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), perFile.begin(), perFile.end());
  std::vector<std::string> shown = history.texts_;
  if (!shown.empty() && shown.back() == summary) shown.pop_back();  // painted once the push has ended
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Status().toStdString(), summary);
  // One "Success" for the whole push, not one per file.
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Success"});
  EXPECT_EQ(ftp.ReadFile("C1_20261211_100000_1.csv"), "content of C1_20261211_100000_1.csv");
  EXPECT_TRUE(ftp.Exists("C1_20261211_100002_2.csv"));
  EXPECT_TRUE(ftp.Exists("C2_20261211_090000.csv"));
  EXPECT_FALSE(ftp.Exists("C1_20261210_100000.csv"));
  EXPECT_FALSE(ftp.Exists("C2_20261210_090000.csv"));
  EXPECT_FALSE(ftp.Exists("C1_20261211_110000.xml"));
  Screenshot(&w(), "push_last_ftp_status");
}

// The files of a run still being exported (or of one that died) stand under temporary names in
// "Batch" until the store entry's export is whole: "Push Last" sends the newest whole set instead.
TEST_F(EndpointTest, PushLastNeverSendsTheTemporariesOfARunUnderWay) {
  testing::FtpTestServer ftp;
  TwoDaysOfFiles(".csv");
  Batch(".C1_20261212_100000_1.csv.Ab12Cd.part", 0);
  Batch(".C1_20261212_100000_2.csv.Ef34Gh.part", 0, 1);
  Batch(".C2_20261212_090000.csv.Ij56Kl.part", 0);
  OpenOn([&](TFeedConfig& f) { Login(f, ftp); });
  PushLast();
  EXPECT_EQ(Status(), "2 client IDs processed, 3 files transmitted successfully.");
  EXPECT_TRUE(ftp.Exists("C1_20261211_100000_1.csv"));
  EXPECT_TRUE(ftp.Exists("C1_20261211_100002_2.csv"));
  EXPECT_TRUE(ftp.Exists("C2_20261211_090000.csv"));
  for (const std::string name : {".C1_20261212_100000_1.csv.Ab12Cd.part", ".C1_20261212_100000_2.csv.Ef34Gh.part",
                                 ".C2_20261212_090000.csv.Ij56Kl.part", "C1_20261212_100000_1.csv"})
    EXPECT_FALSE(ftp.Exists(name)) << name;
}

TEST_F(EndpointTest, PushLastViaSFTPWithZipSendsTheArchiveIntoTheDirectory) {
  testing::SftpTestServer sftp;
  sftp.MakeDir("in");
  TwoDaysOfFiles(".csv");
  Batch("C1_20261211_100005.zip", 1, 5);
  Batch("C1_20261210_100005.zip", 2, 5);
  OpenOn([&](TFeedConfig& f) {
    Login(f, sftp);
    f.FTPDirectory = "in";
    f.SFTP = true;
    f.ZipFileBeforeTransmit = true;
  });
  PushLast();
  EXPECT_EQ(Status(), "2 client IDs processed, 1 files transmitted successfully.");
  EXPECT_EQ(sftp.ReadFile("in/C1_20261211_100005.zip"), "content of C1_20261211_100005.zip");
  EXPECT_FALSE(sftp.Exists("in/C1_20261210_100005.zip"));
  EXPECT_FALSE(sftp.Exists("in/C1_20261211_100000_1.csv"));
  // A refused login says so in the SFTP push's own words, without the password.
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Type(w().edtFTPPassword, "wrong-secret");
  boxes_.Clear();
  PushLast();
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Last().rfind("Connection failed -- check host name and credentials\n", 0), 0u) << boxes_.Last();
  EXPECT_EQ(boxes_.Last().find("wrong-secret"), std::string::npos) << boxes_.Last();
  EXPECT_EQ(Status(), "2 client IDs processed, 0 files transmitted successfully, 1 failed.");
}

TEST_F(EndpointTest, PushLastViaHTTPCountsOnlyAcceptedFiles) {
  testing::HttpTestServer http;
  TwoDaysOfFiles(".json");
  OpenOn([&](TFeedConfig& f) {
    f.Format = etJSON;
    f.RESTEndpoint = http.url("/batches");
  });
  PushLast();
  EXPECT_EQ(Status(), "2 client IDs processed, 3 files transmitted successfully.");
  ASSERT_TRUE(http.WaitForRequests(3));
  EXPECT_NE(http.Requests()[0].body.find("content of C1_20261211_100000_1.json"), std::string::npos);
  EXPECT_NE(http.Requests()[2].body.find("content of C2_20261211_090000.json"), std::string::npos);

  // A server answering 500: nothing counts as sent and the user sees why.
  http.SetResponse(500, "disk full");
  boxes_.Clear();
  PushLast();
  EXPECT_EQ(Status(), "2 client IDs processed, 0 files transmitted successfully, 3 failed.");
  ASSERT_EQ(boxes_.Texts().size(), 3u);
  // What failed with the status, where, the start of the server's answer and what to do; no
  // exception class name.
  for (const char* part : {"did not accept C1_20261211_100000_1.json (HTTP status 500)", "/batches",
                           "Server answer: disk full", "Check the URL"})
    EXPECT_NE(boxes_.Texts()[0].find(part), std::string::npos) << part << " in " << boxes_.Texts()[0];
  EXPECT_EQ(boxes_.Texts()[0].find("EDeliveryFailed"), std::string::npos) << boxes_.Texts()[0];
  Screenshot(&w(), "push_last_http_500_status");
}

TEST_F(EndpointTest, HostileClientIdentifiersMatchNothingOutsideBatch) {
  testing::FtpTestServer ftp;
  Batch("C1_20261211_100000.csv", 1);
  std::ofstream(appDir_ + "X_20261211_100000.csv") << "outside";
  OpenOn(
      [&](TFeedConfig& f) {
        Login(f, ftp);
      },
      {"*", "../X", "C?", ".."});
  PushLast();
  EXPECT_EQ(Status().toStdString(), "4 client IDs processed, but no files were found to transmit.\nNo batch file of "
                                    "this feed for these client IDs is in " + appDir_ + "Batch, where the service "
                                    "writes them when the feed runs.");
  EXPECT_FALSE(ftp.Exists("C1_20261211_100000.csv"));
  EXPECT_FALSE(ftp.Exists("X_20261211_100000.csv"));
}

TEST_F(EndpointTest, PushLastUsesTheEndpointAsShownAndTellsAFailure) {
  testing::FtpTestServer ftp;
  Batch("C1_20261211_100000.csv", 1);
  OpenOn([&](TFeedConfig& f) { f.FTPHost = "saved.invalid"; }, {"C1"});
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Type(w().edtFTPHost, QString::fromStdString(ftp.hostAndPort()));
  Type(w().edtFTPUsername, QString::fromStdString(ftp.user()));
  Type(w().edtFTPPassword, "wrong");
  PushLast();
  EXPECT_EQ(Status(), "1 client IDs processed, 0 files transmitted successfully, 1 failed.");
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0].rfind("Failed: ", 0), 0u) << boxes_.Texts()[0];
  EXPECT_EQ(boxes_.Texts()[0].find("wrong"), std::string::npos) << "password in the message";
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Type(w().edtFTPPassword, QString::fromStdString(ftp.password()));
  PushLast();
  EXPECT_EQ(Status(), "1 client IDs processed, 1 files transmitted successfully.");
  EXPECT_TRUE(ftp.Exists("C1_20261211_100000.csv"));
}

TEST_F(EndpointTest, EditsMadeWhileAPushRunsChangeNothingOfIt) {
  testing::FtpTestServer ftp;
  TwoDaysOfFiles(".csv");
  OpenOn([&](TFeedConfig& f) { Login(f, ftp); });
  // Runs once the push has begun (its "please wait" box is up): the shown endpoint changes.
  QTimer during;
  during.setInterval(1);
  QObject::connect(&during, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box->objectName() != "PleaseWait") return;
    during.stop();
    w().edtFTPHost->setText("elsewhere.invalid");
    w().edtFTPPassword->setText("changed");
    static_cast<TClientIDPanel*>(w().grdClientIDs->GetPanel(1))->edtClientID->setText("C9");
  });
  during.start();
  PushLast();
  EXPECT_EQ(w().edtFTPHost->text(), "elsewhere.invalid") << "the edit did not happen during the push";
  EXPECT_EQ(Status(), "2 client IDs processed, 3 files transmitted successfully.");
  EXPECT_TRUE(ftp.Exists("C1_20261211_100002_2.csv"));
  EXPECT_TRUE(ftp.Exists("C2_20261211_090000.csv"));
}

// An installed service writes its batch files below its data folder (ServiceDirectory), not the
// program folder: "Push Last" sends the newest set from there, and says so when that set is
// empty or missing.
TEST_F(EndpointTest, PushLastOnAnInstalledServiceSendsFromTheServicesBatchFolder) {
  testing::FtpTestServer ftp;
  const std::string data = dir_.path() + "service-data/";
  fs::create_directories(data + "Batch");
  RegistryWriteString(ServiceDirectoryKey, "ServiceDirectory", data);
  configFolder_ = ServiceConfigFolder();
  ASSERT_EQ(configFolder_, data);
  configPath_ = configFolder_ + ConfigFileName;
  // A stale empty file of a newer name in the program folder's "Batch", which the service never writes.
  std::ofstream(batch_ + "C1_20261212_100000.csv").flush();
  std::ofstream(data + "Batch/C1_20261211_100000.csv") << "rows of the service";
  fs::last_write_time(data + "Batch/C1_20261211_100000.csv", fs::file_time_type::clock::now() - std::chrono::hours(2));
  OpenOn([&](TFeedConfig& f) { Login(f, ftp); }, {"C1"});
  PushLast();
  EXPECT_EQ(Status(), "1 client IDs processed, 1 files transmitted successfully.");
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Success"});
  EXPECT_EQ(ftp.ReadFile("C1_20261211_100000.csv"), "rows of the service");
  EXPECT_FALSE(ftp.Exists("C1_20261212_100000.csv"));

  // The service's newest set is empty: sent as it is, and the user is told.
  std::ofstream(data + "Batch/C1_20261213_100000.csv").flush();
  const std::string emptyNote = "1 file was empty (0 bytes) and sent as found in " + data +
                                "Batch: C1_20261213_100000.csv.";
  boxes_.Clear();
  boxes_.Answer(QMessageBox::Ok, "push_last_empty_file_success");
  PushLast();
  EXPECT_EQ(Status().toStdString(), "1 client IDs processed, 1 files transmitted successfully.\n" + emptyNote);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Success\n" + emptyNote});
  EXPECT_TRUE(ftp.Exists("C1_20261213_100000.csv"));
  Screenshot(&w(), "push_last_empty_file_status");

  // No set at all: the folder searched is named.
  fs::remove_all(data + "Batch");
  boxes_.Clear();
  PushLast();
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
  EXPECT_EQ(Status().toStdString(), "1 client IDs processed, but no files were found to transmit.\nNo batch file "
                                    "of this feed for this client ID is in " + data + "Batch, which cannot be read "
                                    "(No such file or directory): check that the service has run the feed and that "
                                    "this user may read its folder.");
  Screenshot(&w(), "push_last_no_batch_folder_status");
}

// The endpoints of a push: the FTP, SFTP or HTTP test server, as the feed names it.
enum class TPushTo { FTP, SFTP, HTTP };

// What a push sent to one of the test servers: every file stored or posted.
struct TPushServers {
  testing::FtpTestServer ftp;
  testing::SftpTestServer sftp;
  testing::HttpTestServer http;

  void Name(TFeedConfig& f, TPushTo ATo) {
    if (ATo == TPushTo::HTTP) {
      f.RESTEndpoint = http.url("/batches");
      return;
    }
    if (ATo == TPushTo::SFTP) {
      sftp.MakeDir("in");
      f.FTPDirectory = "in";
      f.FTPHost = sftp.hostAndPort();
      f.FTPUsername = sftp.user();
      f.FTPPassword = sftp.password();
      f.SFTP = true;
    } else {
      f.FTPHost = ftp.hostAndPort();
      f.FTPUsername = ftp.user();
      f.FTPPassword = ftp.password();
    }
  }
  // Every text the servers were given.
  std::string Received() {
    std::string all;
    for (const std::string& name : ftp.List()) all += ftp.ReadFile(name) + "\n";
    for (const std::string& name : sftp.List("in")) all += sftp.ReadFile("in/" + name) + "\n";
    for (const auto& request : http.Requests()) all += request.body + "\n";
    return all;
  }
};

// Root pushes the last files while "Batch" is a link. One that another user made is not followed,
// whichever endpoint: nothing of the folder it points to (that user's private files) is sent, and
// the status line says why; the service's user is another user to root here (root would read,
// through it, what the service's user may not). A link root made (the batch files on another
// disk) is followed, as the service follows it.
TEST_F(EndpointTest, PushLastFollowsABatchFolderLinkOnlyWhenRootOrItsOwnUserMadeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links owned by other users";
  EnsureServiceAccount();
  const uid_t service = ::getpwnam(ServiceAccountName)->pw_uid;
  const std::string home = dir_.path() + "home/";
  fs::create_directories(home);
  std::ofstream(home + "C1_20240101_000000.csv") << "private rows of another user";
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown((home + "C1_20240101_000000.csv").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((home + "C1_20240101_000000.csv").c_str(), 0600), 0);
  fs::remove_all(batch_);
  const std::string link = appDir_ + "Batch";
  const std::string refused = "Nothing was sent: the batch folder " + link +
                              " is a symbolic link that another user made, and it is not followed.\nA link in place "
                              "of the batch folder is followed only when root or the user running the configurator "
                              "made it: remove the link, or have root make it, then push again.";
  const struct {
    const char* what;
    TPushTo to;
    uid_t owner;
    bool followed;
  } cases[] = {
      {"another user's link, FTP", TPushTo::FTP, 65534, false},
      {"another user's link, SFTP", TPushTo::SFTP, 65534, false},
      {"another user's link, HTTP", TPushTo::HTTP, 65534, false},
      {"the service user's link", TPushTo::FTP, service, false},
      {"root's link", TPushTo::HTTP, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPushServers servers;
    fs::remove(link);
    fs::create_directory_symlink(home, link);
    ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
    OpenOn([&](TFeedConfig& f) { servers.Name(f, c.to); }, {"C1"});
    boxes_.Clear();
    PushLast();
    if (c.followed) {
      EXPECT_EQ(Status(), "1 client IDs processed, 1 files transmitted successfully.");
      ASSERT_TRUE(servers.http.WaitForRequests(1));
      EXPECT_NE(servers.Received().find("private rows of another user"), std::string::npos);
      continue;
    }
    EXPECT_EQ(Status().toStdString(), refused);
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
    EXPECT_EQ(servers.Received(), "");
    if (c.to == TPushTo::SFTP) Screenshot(&w(), "push_last_batch_link_refused_status");
  }
}

// A link in "Batch" under a batch file's name (a newer one than the set, to a file only root may
// read) is neither followed nor sent, whichever endpoint: the newest set of regular files is, and
// the status line names the link.
TEST_F(EndpointTest, PushLastSendsNoLinkInPlaceOfABatchFileAndNamesIt) {
  const std::string secret = dir_.path() + "shadow";
  std::ofstream(secret) << "root:$6$only-root-reads-this";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  Batch("C1_20261211_100000.csv", 1);
  ASSERT_EQ(::symlink(secret.c_str(), (batch_ + "C1_20261212_100000.csv").c_str()), 0);
  for (const TPushTo to : {TPushTo::FTP, TPushTo::SFTP, TPushTo::HTTP}) {
    SCOPED_TRACE(static_cast<int>(to));
    TPushServers servers;
    OpenOn([&](TFeedConfig& f) { servers.Name(f, to); }, {"C1"});
    PushLast();
    EXPECT_EQ(Status(), "1 client IDs processed, 1 files transmitted successfully.\n1 link under a batch file's name "
                        "was neither followed nor sent (the service writes none there): C1_20261212_100000.csv.");
    const std::string received = servers.Received();
    EXPECT_NE(received.find("content of C1_20261211_100000.csv"), std::string::npos) << received;
    EXPECT_EQ(received.find("only-root-reads-this"), std::string::npos) << received;
    if (to == TPushTo::FTP) Screenshot(&w(), "push_last_link_in_batch_status");
  }
}

TEST_F(EndpointTest, PushLastWithoutEndpoints) {
  OpenOn([](TFeedConfig&) {}, {"C1"});
  PushLast();
  EXPECT_EQ(boxes_.Last(), "No end points have been set up yet.");
}

TEST_F(EndpointTest, FTPTestSuccessAndFailure) {
  testing::FtpTestServer ftp;
  ftp.WriteFile("in/", "");
  OpenOn([&](TFeedConfig& f) {
    Login(f, ftp);
    f.FTPDirectory = "in";
  });
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Screenshot(&w(), "feed_endpoint_tests");
  Click(w().btnTestFTP);
  EXPECT_EQ(boxes_.Last(), "Success");
  Type(w().edtFTPDirectory, "missing");
  Click(w().btnTestFTP);
  EXPECT_EQ(boxes_.Last().rfind("Failed: ", 0), 0u) << boxes_.Last();
  Type(w().edtFTPDirectory, "");
  Type(w().edtFTPPassword, "wrong");
  Click(w().btnTestFTP);
  EXPECT_EQ(boxes_.Last().rfind("Failed: ", 0), 0u) << boxes_.Last();
}

TEST_F(EndpointTest, SFTPTestUploadsItsTestFileAndLeavesNoLocalFile) {
  testing::SftpTestServer sftp;
  sftp.MakeDir("in");
  OpenOn([&](TFeedConfig& f) {
    Login(f, sftp);
    f.FTPDirectory = "in";
    f.SFTP = true;
  });
  const fs::path here = fs::current_path();
  const bool hadLocal = fs::exists(here / "test.txt");
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Click(w().btnTestFTP);
  EXPECT_EQ(boxes_.Last(), "Success");
  EXPECT_EQ(sftp.ReadFile("in/test.txt"), "This is a test file\r\n");
  EXPECT_EQ(fs::exists(here / "test.txt"), hadLocal);
  Type(w().edtFTPPassword, "wrong");
  Click(w().btnTestFTP);
  EXPECT_EQ(boxes_.Last().rfind("Connection failed -- check host name and credentials", 0), 0u) << boxes_.Last();
  // A one-letter password leaves the host and port of the failure as the client wrote them.
  const std::string closed = "127.0.0.1:" + std::to_string(testing::PickFreePort());
  Type(w().edtFTPHost, QString::fromStdString(closed));
  Type(w().edtFTPPassword, "1");
  Click(w().btnTestFTP);
  EXPECT_NE(boxes_.Last().find("Failed to connect to " + closed), std::string::npos) << boxes_.Last();
}

TEST_F(EndpointTest, HTTPTestAsksFirstThenPostsTheSampleAndShowsTheStatus) {
  // As the program runs it: the test takes its module from the pool and gives it back.
  CreateHTTPPool();
  struct PoolGone {
    ~PoolGone() { FreeHTTPPool(); }
  } poolGone;
  testing::HttpTestServer http;
  OpenOn([&](TFeedConfig& f) { f.RESTEndpoint = http.url("/receipts"); });
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  boxes_.Answer(QMessageBox::No);
  Click(w().btnTestHttp);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_NE(boxes_.Texts()[0].find(http.url("/receipts")), std::string::npos);

  http.SetResponse(200, "received");
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnTestHttp);
  ASSERT_TRUE(http.WaitForRequests(1));
  // The post after "Yes" is the first the server got: "No" posted nothing.
  EXPECT_EQ(http.Requests().size(), 1u);
  EXPECT_NE(http.Requests()[0].body.find("<MerchantNumber>482913</MerchantNumber>"), std::string::npos);
  EXPECT_NE(http.Requests()[0].body.find("TestFile.txt"), std::string::npos);
  EXPECT_EQ(boxes_.Last(), "Status: 200 - received");

  http.SetResponse(500, "broken");
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnTestHttp);
  EXPECT_EQ(boxes_.Last().rfind("Status: 500 - ", 0), 0u) << boxes_.Last();
  // One module served both posts: each time it went back to the pool.
  EXPECT_EQ(HTTPPool->Count(), 1);
}

// A test without a server says so, instead of what the client makes of an empty address.
TEST_F(EndpointTest, FTPTestWithAnEmptyServerSaysTheServerIsEmpty) {
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    OpenOn([&](TFeedConfig& f) { f.SFTP = sftp; }, {});
    ShowTab(w().pcFeedConfig, w().pgEndPoint);
    boxes_.Clear();
    boxes_.Answer(QMessageBox::Ok, sftp ? "" : "ftp_test_empty_server");
    Click(w().btnTestFTP);
    ASSERT_TRUE(testing::WaitUntil([&] { return !boxes_.Texts().empty(); }));
    EXPECT_EQ(boxes_.Last().rfind("\"FTP server\" on the Endpoint page is empty: there is no server to test.", 0), 0u)
        << boxes_.Last();
    EXPECT_EQ(boxes_.Last().find("ftp://"), std::string::npos) << boxes_.Last();
    EXPECT_EQ(w().pcFeedConfig->currentWidget(), w().pgEndPoint);
    window_.reset();
  }
}

// A certificate that does not verify names the setting that lets such a partner through, and
// where it lives; with the endpoint named there, the same test gets through.
TEST_F(EndpointTest, HTTPTestAgainstAnUnverifiedCertificateNamesTheSettingThatLetsItThrough) {
  testing::HttpTestServer::Options tls;
  tls.tls = true;
  testing::HttpTestServer https(tls);
  https.SetResponse(200, "received");
  OpenOn([&](TFeedConfig& f) { f.RESTEndpoint = https.url("/receipts"); }, {});
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  boxes_.Answer(QMessageBox::Yes);
  boxes_.Answer(QMessageBox::Ok, "http_test_unverified_certificate");
  Click(w().btnTestHttp);
  ASSERT_TRUE(testing::WaitUntil([&] { return boxes_.Texts().size() == 2u; }, 30000));
  const std::string text = boxes_.Last();
  EXPECT_NE(text.find("SSL certificate problem"), std::string::npos) << text;
  const std::string endpoint = "127.0.0.1:" + std::to_string(https.port());
  EXPECT_NE(text.find("the setting TLSNoVerifyEndpoints names it (\"" + endpoint + "\""), std::string::npos) << text;
  EXPECT_NE(text.find("registry key SOFTWARE\\BrevikSoftware\\NorvoV9\\Settings"), std::string::npos) << text;
  EXPECT_NE(text.find(RegistryRoot() + "/SOFTWARE/BrevikSoftware/NorvoV9/Settings/values.ini"), std::string::npos)
      << text;
  ASSERT_TRUE(RegistryWriteString(SettingsKey, "TLSNoVerifyEndpoints", endpoint));
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnTestHttp);
  ASSERT_TRUE(testing::WaitUntil([&] { return boxes_.Texts().size() == 4u; }, 30000));
  EXPECT_EQ(boxes_.Last(), "Status: 200 - received");
}

// A server whose host key changed is refused under a heading that says so, not as a login failure.
TEST_F(EndpointTest, SFTPTestAgainstAChangedHostKeySaysSo) {
  testing::SftpTestServer sftp;
  sftp.MakeDir("in");
  OpenOn([&](TFeedConfig& f) {
    Login(f, sftp);
    f.FTPDirectory = "in";
    f.SFTP = true;
  }, {});
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  Click(w().btnTestFTP);
  ASSERT_EQ(boxes_.Last(), "Success");  // the server's key is recorded
  sftp.RestartWithNewHostKey();
  boxes_.Answer(QMessageBox::Ok, "sftp_test_changed_host_key");
  Click(w().btnTestFTP);
  EXPECT_EQ(boxes_.Last().rfind("The SFTP server's host key has changed -- the connection was refused\nHost key "
                                "verification failed",
                                0),
            0u)
      << boxes_.Last();
  EXPECT_EQ(boxes_.Last().find("check host name and credentials"), std::string::npos) << boxes_.Last();
}

// A server on 127.0.0.1 that takes connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++accepted_;
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed_; });
      }
    });
  }
  std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(server_.serverPort()); }
  int accepted() const { return accepted_; }
  int closed() const { return closed_; }

 private:
  QTcpServer server_;
  int accepted_ = 0;
  int closed_ = 0;
};

// Follows a step that runs behind the wait box: counts the window's paints while the box shows,
// takes a screenshot of the box, then clicks its Cancel.
class StepWatch : public QObject {
 public:
  // ready: given the box's text, whether the step has got as far as the test wants it before the
  // user clicks Cancel.
  StepWatch(QWidget* window, std::string shot, std::function<bool(const QString&)> ready)
      : window_(window), shot_(std::move(shot)), ready_(std::move(ready)) {
    window_->installEventFilter(this);
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint && boxSeen_) ++paints_;
    return false;
  }
  bool boxSeen_ = false;
  int paints_ = 0;
  QString boxText_;
  bool cancelled_ = false;

 private:
  void Poll() {
    QWidget* box = QApplication::activeModalWidget();
    if (cancelled_ || !box || box->objectName() != "PleaseWait") return;
    boxSeen_ = true;
    // The window repaints on request while the step runs.
    window_->update();
    const QString text = box->findChild<QLabel*>("lblWaitText")->text();
    if (paints_ < 2 || !ready_(text)) return;
    boxText_ = text;
    Screenshot(box, shot_);
    cancelled_ = true;
    // A user's click on Cancel: input the box takes while the step runs.
    QTest::mouseClick(box->findChild<QPushButton*>("btnCancelWait"), Qt::LeftButton);
    // The box stays, saying that it ends, until the step has returned.
    Screenshot(box, shot_ + "_cancelling");
  }

  QWidget* window_;
  std::string shot_;
  std::function<bool(const QString&)> ready_;
  QTimer timer_;
};

TEST_F(EndpointTest, NetworkStepsLeaveTheWindowPaintingAndCancelEndsThem) {
  struct Case {
    const char* name;
    std::function<void(TFeedConfig&, const std::string&)> setup;
    std::function<void()> run;
    const char* waitText;  // the box's first line: what it waits for
    const char* detail;    // the start of its second line: what is being reached, or the step under way
  };
  auto endpointTest = [this](QPushButton* (TfrmNorvoConfig::*button)) {
    return [this, button] {
      ShowTab(w().pcFeedConfig, w().pgEndPoint);
      Click(w().*button);
    };
  };
  const Case cases[] = {
      {"ftp_test", [](TFeedConfig& f, const std::string& at) { f.FTPHost = at; },
       endpointTest(&TfrmNorvoConfig::btnTestFTP), "Testing FTP connection... please wait...", "127.0.0.1:"},
      {"sftp_test",
       [](TFeedConfig& f, const std::string& at) {
         f.FTPHost = at;
         f.SFTP = true;
       },
       endpointTest(&TfrmNorvoConfig::btnTestFTP), "Testing SFTP connection... please wait...", "127.0.0.1:"},
      {"http_test", [](TFeedConfig& f, const std::string& at) { f.RESTEndpoint = "http://" + at + "/receipts"; },
       [this, endpointTest] {
         boxes_.Answer(QMessageBox::Yes);
         endpointTest(&TfrmNorvoConfig::btnTestHttp)();
       },
       "Testing HTTP endpoint... please wait...", "http://127.0.0.1:"},
      {"push_last_ftp", [](TFeedConfig& f, const std::string& at) { f.FTPHost = at; },
       [this] { PushLast(); }, "Pushing last batch file(s), please wait...", "Sending C1_20261211_100000.csv to 127.0.0.1:"},
      {"push_last_http", [](TFeedConfig& f, const std::string& at) { f.RESTEndpoint = "http://" + at + "/in"; },
       [this] { PushLast(); }, "Pushing last batch file(s), please wait...",
       "Sending C1_20261211_100000.csv to http://127.0.0.1:"},
  };
  Batch("C1_20261211_100000.csv", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentServer silent;
    window_.reset();
    boxes_.Clear();
    OpenOn([&](TFeedConfig& f) { c.setup(f, silent.hostAndPort()); }, {"C1"});
    // Cancel is clicked once the server holds the step's connection (the step is waiting on it)
    // and the box tells that step: the box takes the step's text a moment after the step begins.
    const QString waitText = c.waitText;
    const QString detail = c.detail;
    StepWatch watch(&w(), std::string("wait_box_") + c.name, [&](const QString& boxText) {
      return silent.accepted() >= 1 && boxText.section('\n', 1, 1).startsWith(detail);
    });
    c.run();
    EXPECT_TRUE(watch.boxSeen_);
    EXPECT_GE(watch.paints_, 2) << "the window did not paint while the step ran";
    ASSERT_TRUE(watch.cancelled_);
    // The box's own text alone on the first line, what it reaches below it.
    EXPECT_EQ(watch.boxText_.section('\n', 0, 0), waitText) << watch.boxText_.toStdString();
    // The step let go of the server: the cancelled connection was closed, not left hanging.
    EXPECT_TRUE(QTest::qWaitFor([&silent] { return silent.closed() >= silent.accepted(); }, 20000))
        << silent.closed() << " of " << silent.accepted() << " connections closed";
    EXPECT_TRUE(w().lblStatus->text().contains("cancelled")) << w().lblStatus->text().toStdString();
    EXPECT_TRUE(boxes_.Texts().size() <= (std::string(c.name) == "http_test" ? 1u : 0u)) << boxes_.Last();
    Screenshot(&w(), std::string("cancelled_") + c.name);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A URL with a password in its user part: the question and the answer shown keep it masked.
TEST_F(EndpointTest, HTTPTestShowsNoPasswordOfTheEndpoint) {
  testing::HttpTestServer http;
  const std::string password = "Wr0ng-Secret";
  const std::string url = "http://norvo:" + password + "@127.0.0.1:" + std::to_string(http.port()) + "/receipts";
  OpenOn([&](TFeedConfig& f) { f.RESTEndpoint = url; });
  ShowTab(w().pcFeedConfig, w().pgEndPoint);
  http.SetResponse(500, "refused for " + password);
  boxes_.Answer(QMessageBox::Yes);
  Click(w().btnTestHttp);
  ASSERT_TRUE(http.WaitForRequests(1));
  ASSERT_EQ(boxes_.Texts().size(), 2u);
  EXPECT_NE(boxes_.Texts()[0].find("http://norvo:********@127.0.0.1:"), std::string::npos) << boxes_.Texts()[0];
  EXPECT_EQ(boxes_.Last().rfind("Status: 500 - ", 0), 0u) << boxes_.Last();
  for (const std::string& text : boxes_.Texts()) EXPECT_EQ(text.find(password), std::string::npos) << text;
}

class AvailabilityTest : public testing::WindowTest {
 protected:
  struct DisabledWatch : QObject {
    explicit DisabledWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~DisabledWatch() override { widget_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::EnabledChange && !widget_->isEnabled()) seen = true;
      return false;
    }
    QWidget* widget_;
    bool seen = false;
  };
  void PointAt(const std::string& host, int port) {
    RegistryWriteString(SettingsKey, SupportHostSetting, host);
    RegistryWriteInteger(SettingsKey, SupportPortSetting, port);
  }
  void RunTest() {
    ShowTab(w().pcPages, w().pgAdvanced);
    // A fast answer can end the test while the click's events are still processed, so the
    // button's being greyed is caught as it happens rather than looked at afterwards.
    DisabledWatch watch(w().btnTestBrevikServices);
    Click(w().btnTestBrevikServices);
    EXPECT_TRUE(watch.seen);
    testing::WaitUntil([&] { return w().btnTestBrevikServices->isEnabled(); }, 15000);
    QApplication::processEvents();
  }
};

TEST_F(AvailabilityTest, ShowsTheStatusAndTheElapsedTime) {
  testing::FakeSupportService support;
  PointAt(support.host(), support.port());
  Open();
  RunTest();
  const QString text = w().lblTestBrevikServices->text();
  EXPECT_TRUE(QRegularExpression("^200 OK  \\(\\d\\d\\.\\d{3} secs\\)$").match(text).hasMatch()) << text.toStdString();
  EXPECT_TRUE(boxes_.Texts().empty());
  Screenshot(&w(), "availability_result");
}

TEST_F(AvailabilityTest, UnreachableAndSlowServicesEndInAnErrorWithinTheLimit) {
  int closedPort = 0;
  {
    testing::HttpTestServer gone;
    closedPort = gone.port();
  }
  PointAt("127.0.0.1", closedPort);
  Open();
  RunTest();
  EXPECT_TRUE(w().lblTestBrevikServices->text().isEmpty());
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_NE(boxes_.Last().find("refused"), std::string::npos) << boxes_.Last();

  testing::HttpTestServer slow;
  slow.SetResponse(200, "", std::chrono::seconds(5));
  PointAt("127.0.0.1", slow.port());
  w().AvailabilityTimeoutMs = 500;
  const auto start = std::chrono::steady_clock::now();
  RunTest();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(w().lblTestBrevikServices->text().isEmpty());
  EXPECT_EQ(boxes_.Last(), "The support service did not answer within 0.5 seconds.");
}

}  // namespace
}  // namespace norvo

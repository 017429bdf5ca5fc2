#include "connector/ftp_client.h"

#include <sstream>
#include <thread>

#include "testsupport/ftp_test_server.h"
#include "support/transport_test_support.h"

namespace norvo::testing {
namespace {

class FtpClient : public TransportTest {
 protected:
  FtpTestServer server{"feeduser", "Pa55:w@rd/x"};  // characters a URL would have to escape

  void Configure(TFTPClient& ftp) {
    ftp.Host = server.host();
    ftp.Port = server.port();
    ftp.Username = server.user();
    ftp.Password = server.password();
  }
};

TEST_F(FtpClient, StoresBinaryBytesInTheLoginFolderAndReplaces) {
  TFTPClient ftp;
  Configure(ftp);
  int connected = 0, disconnected = 0;
  ftp.OnConnected = [&] { ++connected; };
  ftp.OnDisconnected = [&] { ++disconnected; };
  ftp.Connect();
  EXPECT_TRUE(ftp.Connected());
  EXPECT_EQ(connected, 1);

  const std::string content = BinaryBytes(200000);
  std::istringstream first(content);
  ftp.Put(first, "C7_20240309_140509.xml");
  EXPECT_EQ(server.ReadFile("C7_20240309_140509.xml"), content);

  std::istringstream second("new");
  ftp.Put(second, "C7_20240309_140509.xml");
  EXPECT_EQ(server.ReadFile("C7_20240309_140509.xml"), "new");

  std::istringstream odd("odd");
  ftp.Put(odd, "a b%20#?.csv");  // stored under exactly this name
  EXPECT_EQ(server.ReadFile("a b%20#?.csv"), "odd");

  ftp.Disconnect();
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(disconnected, 1);

  const std::string log = server.log();
  EXPECT_NE(log.find("<- TYPE I"), std::string::npos) << log;  // binary
  EXPECT_TRUE(log.find("<- EPSV") != std::string::npos || log.find("<- PASV") != std::string::npos);
  EXPECT_EQ(log.find("<- PORT"), std::string::npos);  // never active mode
  EXPECT_NE(log.find("<- QUIT"), std::string::npos);
  EXPECT_EQ(log.find(server.password()), std::string::npos);
}

TEST_F(FtpClient, ChangeDirMovesLaterStoresAndARefusedOneKeepsTheFolder) {
  server.WriteFile("out/", "");
  TFTPClient ftp;
  Configure(ftp);
  ftp.Connect();
  ftp.ChangeDir("out");
  std::istringstream a("a");
  ftp.Put(a, "a.xml");
  EXPECT_EQ(server.ReadFile("out/a.xml"), "a");

  EXPECT_THROW(ftp.ChangeDir("missing"), EFTPError);
  std::istringstream b("b");
  ftp.Put(b, "b.xml");
  EXPECT_EQ(server.ReadFile("out/b.xml"), "b");
}

TEST_F(FtpClient, ConnectedTurnsFalseWhenTheServerGoes) {
  TFTPClient ftp;
  Configure(ftp);
  ftp.Connect();
  ASSERT_TRUE(ftp.Connected());
  server.Stop();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ftp.Connected() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(ftp.Connected());
  std::istringstream data("x");
  EXPECT_THROW(ftp.Put(data, "x.txt"), EFTPError);
}

TEST_F(FtpClient, HostCanCarryItsOwnPort) {
  TFTPClient ftp;
  ftp.Host = server.hostAndPort();
  ftp.Username = server.user();
  ftp.Password = server.password();
  EXPECT_EQ(ftp.Port, 21);
  ftp.Connect();
  std::istringstream data("p");
  ftp.Put(data, "p.txt");
  EXPECT_EQ(server.ReadFile("p.txt"), "p");
}

TEST_F(FtpClient, WrongPasswordRaisesWithoutShowingIt) {
  TFTPClient ftp;
  Configure(ftp);
  ftp.Password = "wrong-secret-123";
  try {
    ftp.Connect();
    FAIL() << "no exception";
  } catch (const EFTPError& e) {
    EXPECT_NE(e.Message().find("530"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find("wrong-secret-123"), std::string::npos);
  }
  EXPECT_FALSE(ftp.Connected());
  std::istringstream data("x");
  EXPECT_THROW(ftp.Put(data, "x"), EFTPError);
  EXPECT_EQ(LogText().find("wrong-secret-123"), std::string::npos);
}

TEST_F(FtpClient, RefusedAndSilentServersRaise) {
  const int port = server.port();
  server.Stop();
  TFTPClient ftp;
  Configure(ftp);
  ftp.Port = port;
  EXPECT_THROW(ftp.Connect(), EFTPError);
  EXPECT_FALSE(ftp.Connected());

  // A listener that never greets: the connect must give up.
  testing::SilentListener silent;
  ftp.Port = silent.port();
  ftp.ConnectTimeout = 300;
  ftp.ReadTimeout = 1000;
  EXPECT_THROW(ftp.Connect(), EFTPError);
}

}  // namespace
}  // namespace norvo::testing

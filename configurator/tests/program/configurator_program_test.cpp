// The configurator as a program: its command line, its icon, where it logs, and what
// "cmake --install" puts in place for it and the service.
#include <QApplication>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "configurator/configurator_main.h"
#include "forms/config_logging.h"
#include "foundation/date_time.h"
#include "foundation/version_info.h"
#include "support/window_test.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes; a file that cannot be opened gives an empty string, because
// nothing is read from the failed stream.
std::string Slurp(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Output and exit status of a shell command line.
std::pair<std::string, int> RunShell(const std::string& ACommand) {
  std::string out;
  // Appending 2>&1 folds standard error into the captured text, so failure messages show up in the
  // assertion output.
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (p == nullptr) return {"", -1};
  char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0, so output of any length is kept whole.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = ::pclose(p);
  // A command that did not exit normally, for example one killed by a signal, reports -1, the same
  // as a failed popen.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ConfiguratorProgram, HelpAndVersionAnswerWithoutRunningTheWindow) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> exit;
    const char* begins;
  };
  // Each case gives the arguments, the exit code expected (nullopt when the program should go on
  // to its window), and the prefix the printed text must start with.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: Norvo9Configurator"},
      {{"-h"}, 0, "Usage: Norvo9Configurator"},
      {{"-loglevel:9", "--version"}, 0, "Norvo9Configurator 9."},
      {{}, std::nullopt, ""},
      {{"-loglevel:9"}, std::nullopt, ""},
      {{"-platform", "offscreen"}, std::nullopt, ""},  // Qt's own options are Qt's
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(ConfiguratorCommandLine(c.args, out), c.exit) << ::testing::PrintToString(c.args);
    // rfind at position 0 matches only at the start, so this checks a prefix; an empty prefix
    // always matches.
    EXPECT_EQ(out.str().rfind(c.begins, 0), 0u) << out.str();
    // When the program goes on to its window, nothing may have been printed.
    if (!c.exit) {
      EXPECT_EQ(out.str(), "");
    }
  }
  // The real program, with no display at all: the answer comes before any window system.
  const std::string program = std::string(NORVO_BINARY_DIR) + "/configurator/Norvo9Configurator";
  // With QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY unset there is no window system to connect
  // to, so a zero status shows --help is answered before Qt needs one.
  const auto [help, helpStatus] =
      RunShell("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " + program + " --help");
  EXPECT_EQ(helpStatus, 0) << help;
  EXPECT_EQ(help.rfind("Usage: Norvo9Configurator", 0), 0u) << help;
  const auto [version, versionStatus] = RunShell("env -u QT_QPA_PLATFORM -u DISPLAY " + program + " --version");
  EXPECT_EQ(versionStatus, 0);
  // The whole line is compared, trailing newline included, against the same version and build-time
  // functions the program reports from.
  EXPECT_EQ(version, "Norvo9Configurator " + ProgramProductVersion() + " (file version " + ProgramFileVersion() +
                         ", built " + ProgramBuildTimeUTC() + " UTC)\n");
}

// The application's icon is the program's icon file, and the main window shows it.
class ConfiguratorIconTest : public testing::WindowTest {};

TEST_F(ConfiguratorIconTest, TheMainWindowShowsTheProgramsIcon) {
  // Applies the application-wide setup that gives the main window its icon.
  SetUpConfiguratorApplication(*qApp);
  TfrmNorvoConfig& window = Open();
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  // Both images are converted to ARGB32 so their pixels compare in one format; a 128-pixel request
  // must give the file's own size, which is checked next.
  const QImage shown = icon.pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage file =
      QImage(QString(NORVO_SOURCE_DIR) + "/configurator/resources/norvo-configurator.png").convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(file.isNull());
  ASSERT_EQ(shown.size(), file.size());
  // Pixel by pixel (a colour step of rounding allowed where the pixel is partly transparent).
  int differing = 0;
  for (int y = 0; y < file.height(); ++y) {
    for (int x = 0; x < file.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = file.pixel(x, y);
      // A pixel counts as differing when any colour channel is off by more than 2 or its alpha
      // differs at all.
      if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2 ||
          qAlpha(a) != qAlpha(b))
        ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  ASSERT_TRUE(icon.pixmap(128, 128).save(QString::fromStdString(testing::ScreenshotDir() + "configurator_icon.png")));
  testing::Screenshot(&window, "configurator_main_window_with_icon");
  // Clears the application icon so that later tests sharing this QApplication do not inherit it.
  QApplication::setWindowIcon(QIcon());
}

// This process acts as the user nobody (group nogroup) while the object lives; root only.
class ActAsNobody {
 public:
  // The group is changed first, because once the effective user is no longer root the process may
  // not change its group.
  ActAsNobody() { ok_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0; }
  ~ActAsNobody() {
    // The user is restored before the group for the same reason; any failure aborts, so no later
    // test runs as nobody.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The configurator logs to the service's log folder when its user may write its log there, else
// to a folder of the user's own.
TEST(ConfiguratorLogFolder, ALogFolderTheUserMayWrite) {
  // Only root can switch the effective ids.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir dir;
  // Owner rights plus search for others: nobody can pass through the temporary folder to the paths
  // below it but cannot list it.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  setenv("PROGRAMDATA", (dir.path() + "programdata").c_str(), 1);
  const std::string common = dir.path() + "programdata/BrevikSoftware/Corvane/Logs";
  const std::string own = dir.path() + "state/norvo/Logs";
  fs::create_directories(dir.path() + "state");
  // The state folder belongs to nobody, so the user's own log folder can be created under it while
  // acting as nobody.
  ASSERT_EQ(::chown((dir.path() + "state").c_str(), 65534, 65534), 0);
  setenv("XDG_STATE_HOME", (dir.path() + "state").c_str(), 1);
  fs::create_directories(common);
  // Today's log in the common folder, named by the date in yyyymmdd form; the last case creates it
  // beforehand as root's.
  const std::string today = common + "/Norvo9Configurator_" + FormatDateTime("yyyymmdd", Now()) + ".log";

  struct Case {
    const char* what;
    bool asNobody;
    gid_t folderGroup;
    mode_t folderMode;
    bool todaysLogOfAnother;  // root's 0640 log of today, group nogroup
    std::string expected;
  };
  // 0755 with group root lets nobody read but not write the folder; 02770 with group nogroup lets
  // nobody write, and the setgid bit gives new files the folder's group.
  const Case cases[] = {
      {"root", false, 0, 0755, false, common},
      {"a user outside the folder's group", true, 0, 0755, false, own},
      {"a member of the folder's group", true, 65534, 02770, false, common},
      {"a member, today's log started by another", true, 65534, 02770, true, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without today's log, so a file left by an earlier case cannot change the
    // outcome.
    fs::remove(today);
    if (c.todaysLogOfAnother) {
      std::ofstream(today) << "started by root\n";
      // Owner root, group nogroup, mode 0640: nobody can read the file but not append to it, so
      // the own folder is expected even though the common folder is writable.
      ASSERT_EQ(::chown(today.c_str(), 0, 65534), 0);
      ASSERT_EQ(::chmod(today.c_str(), 0640), 0);
    }
    for (const std::string& folder : {dir.path() + "programdata", dir.path() + "programdata/BrevikSoftware", common}) {
      ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0);
      // Only the log folder gets the case's mode; its parents stay 0755 so they can always be
      // traversed.
      ASSERT_EQ(::chmod(folder.c_str(), folder == common ? c.folderMode : 0755), 0);
    }
    std::string got;
    if (c.asNobody) {
      // The ids are switched only around the ConfiguratorLogDir call and restored when nobody goes
      // out of scope at the end of this block.
      ActAsNobody nobody;
      ASSERT_TRUE(nobody.ok());
      got = ConfiguratorLogDir();
    } else {
      got = ConfiguratorLogDir();
    }
    EXPECT_EQ(got, c.expected);
    // The chosen folder must exist afterwards, including the own folder, which the test never
    // creates.
    EXPECT_TRUE(fs::is_directory(got));
  }
  unsetenv("XDG_STATE_HOME");
  unsetenv("PROGRAMDATA");
}

// "cmake --install" into a scratch prefix: the three programs, the service's manual page, the
// configurator's desktop entry pointing into that prefix, and its icon.
TEST(Installation, CmakeInstallPutsProgramsManualPageAndDesktopEntryInPlace) {
  testing::TempDir dir;
  const std::string prefix = dir.path() + "opt/norvo";
  // Installs from the build folder into a prefix inside the temporary folder, so the build must
  // already be complete.
  const auto [out, status] = RunShell("cmake --install " + std::string(NORVO_BINARY_DIR) + " --prefix " + prefix);
  ASSERT_EQ(status, 0) << out;
  for (const char* program : {"Norvo9Service", "Norvo9Configurator", "norvo-demo-db"}) {
    const std::string path = prefix + "/bin/" + program;
    // X_OK checks that each installed program can be executed by this process.
    EXPECT_EQ(::access(path.c_str(), X_OK), 0) << path;
  }
  // Runs the installed service rather than the build-tree copy.
  const auto [version, versionStatus] = RunShell(prefix + "/bin/Norvo9Service --version");
  EXPECT_EQ(versionStatus, 0) << version;
  EXPECT_EQ(version.rfind("Norvo9Service " + ProgramProductVersion(), 0), 0u) << version;

  const std::string page = prefix + "/share/man/man8/Norvo9Service.8";
  // The installed manual page must match the source page byte for byte.
  EXPECT_EQ(Slurp(page), Slurp(std::string(NORVO_SOURCE_DIR) + "/connector/man/man8/Norvo9Service.8"));
  // MANPATH points man at the prefix only, and -P cat prints without a pager, so the output can be
  // searched for the section headings.
  const auto [manual, manStatus] = RunShell("MANPATH=" + prefix + "/share/man man -P cat 8 Norvo9Service");
  EXPECT_EQ(manStatus, 0) << manual;
  for (const char* section : {"SYNOPSIS", "OPTIONS", "FILES", "SETTINGS", "SIGNALS", "EXIT STATUS"})
    EXPECT_NE(manual.find(section), std::string::npos) << section;

  const std::string desktop = Slurp(prefix + "/share/applications/norvo-configurator.desktop");
  EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u) << desktop;
  // Exec and Icon must each name an absolute path inside the chosen prefix, on a line of its own.
  EXPECT_NE(desktop.find("\nExec=" + prefix + "/bin/Norvo9Configurator\n"), std::string::npos) << desktop;
  const std::string iconLine = "\nIcon=" + prefix + "/share/icons/hicolor/128x128/apps/norvo-configurator.png\n";
  EXPECT_NE(desktop.find(iconLine), std::string::npos) << desktop;
  // The icon file must also exist at that path and load as an image.
  EXPECT_FALSE(QImage(QString::fromStdString(prefix + "/share/icons/hicolor/128x128/apps/norvo-configurator.png")).isNull());
}

}  // namespace
}  // namespace norvo

// Start-up values, version flags, names, the console user and the administrator test.
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/kernel.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/debugout.h"
#include "platform/win/security.h"
#include "platform/win/sysinfo.h"
#include "platform/win/wtsapi.h"
#include "testkit/system_fixture.h"
#include "platform/win/test_hooks.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using testkit::DemoMachine;

TEST(AppToolsVersion, FlagsPerWindowsRelease) {
  struct Case {
    const char* what;
    DWORD major, minor, rtlMajor, rtlMinor, rtlBuild;
    const char* productName;
    bool win8, win10, win11;
  };
  const Case cases[] = {
      {"Windows 7", 6, 1, 6, 1, 7601, "Windows 7 Professional", false, false, false},
      {"Windows 8.1", 6, 3, 6, 3, 9600, "Windows 8.1 Pro", true, false, false},
      {"6.4 preview named Windows 10", 6, 4, 6, 4, 9841, "  windows 10 Technical Preview ", true, true, false},
      {"6.4 named Windows 11", 6, 4, 6, 4, 9841, "Windows 11 Pro", true, true, true},
      {"Windows 10", 10, 0, 10, 0, 19045, "Windows 10 Pro", true, true, false},
      {"Windows 11 reports 10.0", 10, 0, 10, 0, 22631, "Windows 10 Pro", true, true, true},
      {"Windows 11 to a program told 6.2", 6, 2, 10, 0, 22631, "Windows 10 Pro", true, true, true},
      // Windows 10 to a program without a Windows 10 manifest: the true version decides.
      {"Windows 10 to a program told 6.2", 6, 2, 10, 0, 19045, "Windows 10 Pro", true, true, false},
      {"Windows 10 to a program told 6.3", 6, 3, 10, 0, 19045, "Windows 10 Pro", true, true, false},
      {"Windows 8 build above 21999 is no Windows 11", 6, 2, 6, 2, 22000, "", true, false, false},
  };
  for (const Case& c : cases) {
    const WindowsVersionFlags f =
        DetectWindowsVersion(c.major, c.minor, c.rtlMajor, c.rtlMinor, c.rtlBuild, QLatin1String(c.productName));
    EXPECT_EQ(f.win8OrLater, c.win8) << c.what;
    EXPECT_EQ(f.win10OrLater, c.win10) << c.what;
    EXPECT_EQ(f.win11, c.win11) << c.what;
  }
}

TEST(AppToolsVersion, UserTempFolderFromLocalAppData) {
  EXPECT_EQ(UserTempDirFrom(QStringLiteral("C:\\Users\\Alex\\AppData\\Local"), 10),
            QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Temp"));
  EXPECT_EQ(UserTempDirFrom(QStringLiteral("C:\\Documents and Settings\\Alex\\Local Settings\\Application Data"), 5),
            QStringLiteral("C:\\Documents and Settings\\Alex\\Local Settings\\TEMP"));
  EXPECT_EQ(UserTempDirFrom(QString(), 10), QString());
}

TEST(AppToolsStartup, ValuesOfAWindows11System) {
  testkit::DemoOptions o;
  o.release = testkit::WindowsRelease::Win11;
  DemoMachine m(o);
  ASSERT_TRUE(m.ok());
  win::SetProgramPath(QStringLiteral("C:\\Program Files (x86)\\Velmoran Quintrel 3\\quintrel.exe"));
  win::DebugCapture capture;
  Reg_Initialize();
  InitAppTools2();
  win::SetProgramPath({});
  EXPECT_EQ(AppDir, QStringLiteral("C:\\Program Files (x86)\\Velmoran Quintrel 3"));
  EXPECT_EQ(WinDir, QStringLiteral("C:\\Windows"));
  EXPECT_EQ(SysDir, QStringLiteral("C:\\Windows\\system32"));
  EXPECT_EQ(UserTempDir, QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Temp"));
  EXPECT_TRUE(Os_IsWow64);
  EXPECT_TRUE(Os_IsWin8OrLater && Os_IsWin10OrLater && Os_IsWin11);
  EXPECT_EQ(Os_MajorVersion, 10u);
  EXPECT_EQ(capture.lines(), (QStringList{"WindowsVersion=10.0", "RTL WindowsVersion=10.0",
                                          "RTL WindowsVersion Build=22631", "Windows 11 detected"}));
}

TEST(AppToolsNames, UserAndComputerName) {
  DemoMachine m(testkit::DemoOptions{}, QStringLiteral("Sam"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(GetCurrentUserName(), QStringLiteral("Sam"));
  EXPECT_EQ(GetComputerNameText(), QStringLiteral("DESKTOP-QX7DEMO"));
  testkit::UseAccounts(m, {}, QStringLiteral("Nobody"));
  EXPECT_EQ(GetCurrentUserName(), QStringLiteral("Nobody"));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastErrorText(), QStringLiteral("Access is denied.\r\n"));
  SetLastError(0x7777);
  EXPECT_EQ(GetLastErrorText(), QString());
}

// Every error text a page shows comes from the system's table, without its line end.
TEST(AppToolsNames, SystemErrorTexts) {
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {29, "The system cannot write to the specified device."},
      {30, "The system cannot read from the specified device."},
      {32, "The process cannot access the file because it is being used by another process."},
      {112, "There is not enough space on the disk."},
      {1223, "The operation was canceled by the user."},
      {0x7777, "Error 30583"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemErrorText(c.code), QString::fromLatin1(c.text)) << c.code;
}

QByteArray Sid(const char* text) { return win::SidFromText(QLatin1String(text)); }

TEST(AppToolsConsoleUser, FirstExplorerOfTheConsoleSession) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  const QByteArray alex = Sid("S-1-5-21-1-2-3-1001");
  const QByteArray sam = Sid("S-1-5-21-1-2-3-1002");
  QByteArray broken = alex;
  broken[0] = 9;  // no SID revision 9 exists: the conversion fails
  struct Case {
    const char* what;
    win::SessionSnapshot snapshot;
    const char* expected;
  };
  const Case cases[] = {
      {"explorer in another session is skipped",
       {2, {{1, 100, "explorer.exe", sam}, {2, 200, "explorer.exe", alex}}},
       "S-1-5-21-1-2-3-1001"},
      {"process id 0 is skipped", {1, {{1, 0, "explorer.exe", sam}, {1, 8, "EXPLORER.EXE", alex}}},
       "S-1-5-21-1-2-3-1001"},
      {"a failed conversion moves on", {1, {{1, 40, "explorer.exe", broken}, {1, 44, "Explorer.exe", sam}}},
       "S-1-5-21-1-2-3-1002"},
      {"an entry without SID moves on", {1, {{1, 40, "explorer.exe", {}}, {1, 44, "explorer.exe", sam}}},
       "S-1-5-21-1-2-3-1002"},
      {"the first one wins", {1, {{1, 40, "explorer.exe", sam}, {1, 44, "explorer.exe", alex}}},
       "S-1-5-21-1-2-3-1002"},
      {"no explorer", {1, {{1, 40, "explorer.exe.bak", alex}, {1, 44, "cmd.exe", sam}}}, ""},
      {"no console session", {0xFFFFFFFFu, {{1, 40, "explorer.exe", alex}}}, ""},
      {"no processes", {1, {}}, ""},
  };
  for (const Case& c : cases) {
    win::SetSessionSnapshotForTests(c.snapshot);
    EXPECT_EQ(GetConsoleUserSid(), QLatin1String(c.expected)) << c.what;
  }
  win::SetSessionSnapshotForTests(std::nullopt);
  EXPECT_EQ(GetConsoleUserSid(), testkit::DemoAccounts()[0].sid);
}

TEST(AppToolsConsoleUser, WithoutConsoleUserTheCurrentUserKeyStaysAlone) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  testkit::UseAccounts(m, QStringLiteral("Nobody"), QStringLiteral("Alex"));
  ConsoleUserSid = GetConsoleUserSid();
  EXPECT_EQ(ConsoleUserSid, QString());
  HKEY root = HKEY_CURRENT_USER;
  QString key = QStringLiteral("Software\\X");
  MapCurrentUserRoot(root, key);
  EXPECT_EQ(root, HKEY_CURRENT_USER);
  EXPECT_EQ(key, QStringLiteral("Software\\X"));
}

TEST(AppToolsAdmin, AdministratorWhoMayWriteTheHives) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(IsUserAdmin());
  // Hives nobody may write: not an administrator of that system.
  for (const QString& hive : {testkit::SoftwareHive(m.root()), testkit::SystemHive(m.root())})
    QFile::setPermissions(hive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  EXPECT_FALSE(IsUserAdmin());
  // An account that Windows does not know: its groups cannot be read.
  testkit::UseAccounts(m, {}, QStringLiteral("Nobody"));
  try {
    IsUserAdmin();
    ADD_FAILURE() << "no error raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, static_cast<DWORD>(ERROR_NO_SUCH_USER));
  }
}

}  // namespace

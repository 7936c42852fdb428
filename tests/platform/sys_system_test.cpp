// Version, names and folders of the Windows system, read from its hives.
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/shlobj.h"
#include "platform/win/sysinfo.h"
#include "testkit/hive_builder.h"
#include "testkit/system_fixture.h"

#include <QFile>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using testkit::DemoMachine;
using testkit::DemoOptions;
using testkit::WindowsRelease;

QString Text(const WCHAR* s) { return QString::fromUtf16(s); }

// Replaces the demo's SOFTWARE hive by one that a Windows 7 SP1 system has.
void MakeWindows7(const DemoMachine& m) {
  const QString hive = testkit::SoftwareHive(m.root());
  QFile::remove(hive);
  testkit::HiveBuilder h(hive);
  const QString cv = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion");
  h.setSz(cv, QStringLiteral("ProductName"), QStringLiteral("Windows 7 Professional"));
  h.setSz(cv, QStringLiteral("CurrentVersion"), QStringLiteral("6.1"));
  h.setSz(cv, QStringLiteral("CurrentBuildNumber"), QStringLiteral("7601"));
  h.setSz(cv, QStringLiteral("CSDVersion"), QStringLiteral("Service Pack 1"));
  h.setSz(cv, QStringLiteral("SystemRoot"), QStringLiteral("C:\\WINDOWS"));
  ASSERT_TRUE(h.commit()) << qPrintable(h.error());
}

TEST(SysVersion, EachReleaseReportsItsOwnVersion) {
  struct Case {
    const char* name;
    WindowsRelease release;
    bool windows7;
    DWORD major, minor, build;
    const char* csd;
  };
  const Case cases[] = {
      {"Windows 7", WindowsRelease::Win10, true, 6, 1, 7601, "Service Pack 1"},
      {"Windows 10", WindowsRelease::Win10, false, 10, 0, 19045, ""},
      {"Windows 11", WindowsRelease::Win11, false, 10, 0, 22631, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoOptions o;
    o.release = c.release;
    DemoMachine m(o);
    ASSERT_TRUE(m.ok());
    if (c.windows7) {
      MakeWindows7(m);
      testkit::UseAccounts(m, {}, {});
    }
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&ex)), STATUS_SUCCESS);
    EXPECT_EQ(ex.dwMajorVersion, c.major);
    EXPECT_EQ(ex.dwMinorVersion, c.minor);
    EXPECT_EQ(ex.dwBuildNumber, c.build);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(Text(ex.szCSDVersion), QLatin1String(c.csd));
    EXPECT_EQ(ex.wServicePackMajor, c.windows7 ? 1 : 0);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    OSVERSIONINFOW plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExW(&plain));
    EXPECT_EQ(plain.dwMajorVersion, c.major);
    EXPECT_EQ(plain.dwMinorVersion, c.minor);
  }
}

TEST(SysVersion, RecordSizeMustBeSet) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(RtlGetVersion(&info), STATUS_INVALID_PARAMETER);
}

TEST(SysNames, UserNameIsTheAccountThatRunsTheProgram) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  struct Case {
    const char* console;
    const char* process;
    const char* expected;
  };
  // Process account, else the console account, else the last logged-on user (".\Alex").
  const Case cases[] = {{"", "Sam", "Sam"}, {"Sam", "", "Sam"}, {"", "", "Alex"}};
  for (const Case& c : cases) {
    testkit::UseAccounts(m, QLatin1String(c.console), QLatin1String(c.process));
    WCHAR buf[64];
    DWORD size = 64;
    ASSERT_TRUE(GetUserNameW(buf, &size));
    EXPECT_EQ(Text(buf), QLatin1String(c.expected));
    EXPECT_EQ(size, static_cast<DWORD>(std::strlen(c.expected) + 1));  // with the terminator
  }
  DWORD small = 2;
  WCHAR two[2];
  EXPECT_FALSE(GetUserNameW(two, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small, 5u);
}

TEST(SysNames, ComputerNameComesFromTheSystemHive) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  WCHAR buf[64];
  DWORD size = 64;
  ASSERT_TRUE(GetComputerNameW(buf, &size));
  EXPECT_EQ(Text(buf), QStringLiteral("DESKTOP-QX7DEMO"));
  EXPECT_EQ(size, 15u);  // without the terminator
  DWORD small = 4;
  EXPECT_FALSE(GetComputerNameW(buf, &small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(small, 16u);
}

TEST(SysFolders, WindowsAndSystemFolderAndProgramPath) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  WCHAR buf[MAX_PATH];
  ASSERT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(Text(buf), QStringLiteral("C:\\Windows"));
  ASSERT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(Text(buf), QStringLiteral("C:\\Windows\\system32"));
  EXPECT_EQ(GetSystemDirectoryW(buf, 5), 20u);  // too small: the size it needs

  const QString program = QStringLiteral("C:\\Program Files (x86)\\Velmoran\\quintrel.exe");
  win::SetProgramPath(program);
  ASSERT_EQ(GetModuleFileNameW(nullptr, buf, MAX_PATH), static_cast<DWORD>(program.size()));
  EXPECT_EQ(Text(buf), program);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 10), 10u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Text(buf), QStringLiteral("C:\\Progra"));
  win::SetProgramPath({});
}

TEST(SysFolders, SpecialFoldersFollowTheUsersShellFolders) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  // Sam keeps his roaming data elsewhere.
  {
    testkit::HiveBuilder h(testkit::UserHive(m.root(), QStringLiteral("Sam")));
    h.setExpandSz(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"),
                  QStringLiteral("AppData"), QStringLiteral("%USERPROFILE%\\Roaming Elsewhere\\"));
    ASSERT_TRUE(h.commit());
  }
  struct Case {
    const char* account;
    int csidl;
    const char* expected;
  };
  const Case cases[] = {
      {"Alex", CSIDL_LOCAL_APPDATA, "C:\\Users\\Alex\\AppData\\Local"},
      {"Alex", CSIDL_APPDATA, "C:\\Users\\Alex\\AppData\\Roaming"},
      {"Alex", CSIDL_PROFILE, "C:\\Users\\Alex"},
      {"Alex", CSIDL_PERSONAL, "C:\\Users\\Alex\\Documents"},
      {"Alex", CSIDL_WINDOWS, "C:\\Windows"},
      {"Alex", CSIDL_PROGRAM_FILES, "C:\\Program Files (x86)"},  // a 32-bit program on 64-bit Windows
      {"Alex", CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
      {"Sam", CSIDL_APPDATA, "C:\\Users\\Sam\\Roaming Elsewhere"},
      {"Nobody", CSIDL_APPDATA, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    testkit::UseAccounts(m, {}, QLatin1String(c.account));
    PIDLIST_ABSOLUTE list = nullptr;
    const HRESULT hr = SHGetSpecialFolderLocation(nullptr, c.csidl, &list);
    if (!*c.expected) {
      EXPECT_NE(hr, S_OK);
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    WCHAR buf[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(list, buf));
    EXPECT_EQ(Text(buf), QLatin1String(c.expected));
    CoTaskMemFree(list);
  }
}

}  // namespace

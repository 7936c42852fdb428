// The environment of the Windows program and the WOW64 file-system switches.
#include "platform/win/environment.h"
#include "platform/win/kernel.h"
#include "platform/win/wow64fs.h"
#include "testkit/hive_builder.h"
#include "testkit/system_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testkit::DemoMachine;
using testkit::DemoOptions;

QString Var(const char* name) {
  const std::u16string n = QString::fromLatin1(name).toStdU16String();
  const DWORD needed = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (needed == 0)
    return QStringLiteral("<missing>");
  std::u16string buf(needed, u'\0');
  const DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), needed);
  EXPECT_EQ(got, needed - 1);
  return QString::fromStdU16String(buf.substr(0, got));
}

TEST(SysEnvironment, BlockOfA32BitProgramOn64BitWindows) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"SystemRoot", "C:\\Windows"},
      {"systemroot", "C:\\Windows"},  // names ignore letter case
      {"windir", "C:\\Windows"},
      {"SystemDrive", "C:"},
      {"ProgramFiles", "C:\\Program Files (x86)"},
      {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
      {"ProgramW6432", "C:\\Program Files"},
      {"CommonProgramFiles", "C:\\Program Files (x86)\\Common Files"},
      {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
      {"USERPROFILE", "C:\\Users\\Alex"},
      {"APPDATA", "C:\\Users\\Alex\\AppData\\Roaming"},
      {"LOCALAPPDATA", "C:\\Users\\Alex\\AppData\\Local"},
      {"TEMP", "C:\\Users\\Alex\\AppData\\Local\\Temp"},  // the user's value over the system's
      {"USERNAME", "Alex"},
      {"COMPUTERNAME", "DESKTOP-QX7DEMO"},
      {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
      {"PATH", "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem;"
               "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\"},
      {"NoSuchVariable", "<missing>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Var(c.name), QLatin1String(c.value)) << c.name;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(SysEnvironment, NativeProgramFoldersOn32BitWindowsAndTheUserPath) {
  DemoOptions o;
  o.wow64 = false;
  DemoMachine m(o);
  ASSERT_TRUE(m.ok());
  {
    testkit::HiveBuilder h(testkit::UserHive(m.root(), QStringLiteral("Alex")));
    h.setExpandSz(QStringLiteral("Environment"), QStringLiteral("Path"), QStringLiteral("%USERPROFILE%\\bin"));
    ASSERT_TRUE(h.commit());
  }
  testkit::UseAccounts(m, {}, {});
  EXPECT_EQ(Var("ProgramFiles"), QStringLiteral("C:\\Program Files"));
  EXPECT_EQ(Var("ProgramFiles(x86)"), QStringLiteral("<missing>"));
  EXPECT_TRUE(Var("Path").endsWith(QStringLiteral("PowerShell\\v1.0\\;C:\\Users\\Alex\\bin")));
}

TEST(SysEnvironment, ExpansionLeavesUnknownNamesAlone) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"%SystemRoot%\\system32", "C:\\Windows\\system32"},
      {"%systemroot%%SystemDrive%", "C:\\WindowsC:"},
      {"%NOPE%\\x", "%NOPE%\\x"},
      {"50% of %SystemDrive%", "50% of C:"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::u16string in = QString::fromLatin1(c.in).toStdU16String();
    const DWORD needed = ExpandEnvironmentStringsW(in.c_str(), nullptr, 0);
    std::u16string buf(needed, u'\0');
    ASSERT_EQ(ExpandEnvironmentStringsW(in.c_str(), buf.data(), needed), needed) << c.in;
    EXPECT_EQ(QString::fromUtf16(buf.c_str()), QLatin1String(c.out)) << c.in;
  }
}

TEST(SysWow64, RedirectionSwitchesActOnTheCallingThreadOnly) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(win::FsRedirectionActive());
  PVOID saved = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&saved));
  EXPECT_FALSE(win::FsRedirectionActive());
  bool otherThread = false;
  std::thread([&otherThread] { otherThread = win::FsRedirectionActive(); }).join();
  EXPECT_TRUE(otherThread);
  // Nested: the inner revert keeps it off, the outer one turns it on again.
  PVOID inner = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&inner));
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(inner));
  EXPECT_FALSE(win::FsRedirectionActive());
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(saved));
  EXPECT_TRUE(win::FsRedirectionActive());
  EXPECT_FALSE(Wow64RevertWow64FsRedirection(reinterpret_cast<PVOID>(77)));
  EXPECT_TRUE(Wow64EnableWow64FsRedirection(FALSE));
  EXPECT_FALSE(win::FsRedirectionActive());
  EXPECT_TRUE(Wow64EnableWow64FsRedirection(TRUE));
  EXPECT_TRUE(win::FsRedirectionActive());
}

TEST(SysWow64, SwitchesFailWithoutWow64) {
  DemoOptions o;
  o.wow64 = false;
  DemoMachine m(o);
  ASSERT_TRUE(m.ok());
  PVOID saved = nullptr;
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&saved));
  EXPECT_FALSE(Wow64RevertWow64FsRedirection(saved));
  EXPECT_FALSE(Wow64EnableWow64FsRedirection(TRUE));
  EXPECT_FALSE(win::FsRedirectionActive());
}

}  // namespace

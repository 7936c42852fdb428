// Starting programs: command-line splitting, host programs, built-in Windows programs,
// the shell's "runas".
#include "platform/win/kernel.h"
#include "platform/win/process.h"
#include "platform/win/tlhelp32.h"
#include "testkit/system_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testkit::DemoMachine;

TEST(SysCommandLine, SplitsAsWindowsDoes) {
  struct Case {
    const char* line;
    QStringList args;
  };
  const Case cases[] = {
      {"", {}},
      {"reg.exe", {"reg.exe"}},
      {"\"C:\\Program Files\\x.exe\" /a  b", {"C:\\Program Files\\x.exe", "/a", "b"}},
      {"C:\\a\\b.exe \"two words\" three", {"C:\\a\\b.exe", "two words", "three"}},
      // Backslashes count only before a quote.
      {"p a\\\\b \"c\\\\\" d\\\"e", {"p", "a\\\\b", "c\\", "d\"e"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // the program name knows no escapes
      {"p\ta\t\tb", {"p", "a", "b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win::SplitCommandLine(QString::fromLatin1(c.line)), c.args) << c.line;
  const QStringList tricky = {"C:\\Program Files\\p.exe", "a b", "", "q\"uote", "end\\", "dir\\ x\\"};
  EXPECT_EQ(win::SplitCommandLine(win::JoinCommandLine(tricky)), tricky);
}

class SysProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    ASSERT_TRUE(QDir().mkpath((m_.root() + QLatin1Char('/') + QStringLiteral("Tools"))));
  }
  // A host program in the tree, reachable as C:\Tools\<name>.
  void script(const QString& name, const QByteArray& body) {
    QFile f((m_.root() + QStringLiteral("/Tools/") + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Starts the line and waits; the exit code, or -1 with the last error when it cannot start.
  long run(const QString& line, const QString& folder = {}, DWORD* error = nullptr) {
    std::u16string l = line.toStdU16String();
    const std::u16string f = folder.toStdU16String();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, l.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.isEmpty() ? nullptr : f.c_str(),
                        &si, &pi)) {
      if (error)
        *error = GetLastError();
      return -1;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }
  DemoMachine m_;
};

TEST_F(SysProcess, HostProgramsGetTheirArgumentsAndFolder) {
  script(QStringLiteral("args.exe"), "[ \"$1\" = 'a b' ] && [ \"$2\" = '' ] && [ \"$3\" = '$HOME;x' ] && "
                                     "[ -d Tools ] && exit 3; exit 9");
  EXPECT_EQ(run(QStringLiteral("C:\\Tools\\args.exe \"a b\" \"\" $HOME;x"), QStringLiteral("C:\\")), 3);
}

TEST_F(SysProcess, StartsThatCannotHappen) {
  script(QStringLiteral("notexec.exe"), "exit 0");
  QFile::setPermissions((m_.root() + QLatin1Char('/') + QStringLiteral("Tools/notexec.exe")), QFile::ReadOwner | QFile::WriteOwner);
  QFile plain((m_.root() + QLatin1Char('/') + QStringLiteral("Tools/garbage.exe")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("MZ\x90\x00", 4);
  plain.close();
  plain.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  struct Case {
    const char* line;
    const char* folder;
    LONG error;
  };
  const Case cases[] = {
      {"C:\\Tools\\missing.exe", "", ERROR_FILE_NOT_FOUND},
      {"args.exe", "", ERROR_FILE_NOT_FOUND},            // no search through any folder
      {"Tools\\args.exe", "", ERROR_FILE_NOT_FOUND},
      {"C:\\Tools", "", ERROR_FILE_NOT_FOUND},
      {"C:\\Tools\\garbage.exe", "", ERROR_BAD_EXE_FORMAT},
      {"C:\\Tools\\notexec.exe", "C:\\NoSuchFolder", ERROR_DIRECTORY},
      {"Q:\\x.exe", "", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(run(QLatin1String(c.line), QLatin1String(c.folder), &error), -1) << c.line;
    EXPECT_EQ(error, static_cast<DWORD>(c.error)) << c.line;
  }
  if (::geteuid() != 0) {
    DWORD error = 0;
    EXPECT_EQ(run(QStringLiteral("C:\\Tools\\notexec.exe"), {}, &error), -1);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(SysProcess, BuiltinWindowsProgramsAnswerInBothSystemFolders) {
  QList<win::BuiltinCall> calls;
  win::RegisterBuiltinProgram(QStringLiteral("system32\\reg.exe"), [&calls](const win::BuiltinCall& c) {
    calls << c;
    return c.args.value(0) == QLatin1String("export") ? 0u : 1u;
  });
  EXPECT_EQ(run(QStringLiteral("C:\\Windows\\System32\\REG.EXE export \"HKLM\\SOFTWARE\\My Key\" out.reg /y"),
                QStringLiteral("C:\\Users")),
            0);
  EXPECT_EQ(run(QStringLiteral("\"C:\\Windows\\SysWOW64\\reg.exe\" query")), 1);
  // The program's own folder, where it lies outside the Windows tree, is a host folder.
  EXPECT_EQ(run(QStringLiteral("C:\\Windows\\System32\\reg.exe export HKLM\\SOFTWARE out.reg"), QDir::tempPath()), 0);
  win::UnregisterBuiltinProgram(QStringLiteral("system32\\reg.exe"));
  EXPECT_EQ(run(QStringLiteral("C:\\Windows\\System32\\reg.exe export")), -1);  // none is there now
  ASSERT_EQ(calls.size(), 3);
  EXPECT_EQ(calls[0].args, (QStringList{"export", "HKLM\\SOFTWARE\\My Key", "out.reg", "/y"}));
  EXPECT_EQ(calls[2].workingFolder, QDir::tempPath());
  EXPECT_EQ(calls[0].workingFolder, QStringLiteral("C:\\Users"));
  EXPECT_EQ(calls[1].program, QStringLiteral("C:\\Windows\\SysWOW64\\reg.exe"));
}

TEST_F(SysProcess, WaitTimesOutWhileTheProgramRuns) {
  script(QStringLiteral("slow.exe"), "sleep 0.3; exit 4");
  std::u16string line = u"C:\\Tools\\slow.exe";
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  DWORD code = 0;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 4u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(SysProcess, ShellRunsBatchFilesThroughCmdAndAsksBeforeElevating) {
  QString cmdLine;
  win::RegisterBuiltinProgram(QStringLiteral("system32\\cmd.exe"), [&cmdLine](const win::BuiltinCall& c) {
    cmdLine = c.commandLine;
    return 0u;
  });
  bool agree = false;
  int asked = 0;
  win::SetElevationPrompt([&](const QString&, const QString&) {
    ++asked;
    return agree;
  });
  auto shell = [](const char16_t* verb, const char16_t* file, const char16_t* params, DWORD* error) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = params;
    if (!ShellExecuteExW(&info)) {
      *error = GetLastError();
      return false;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    return true;
  };
  DWORD error = 0;
  EXPECT_FALSE(shell(u"runas", u"C:\\Program Files\\dns.bat", u"/flush", &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(asked, 0);
  QFile(m_.root() + QStringLiteral("/Program Files/dns.bat")).open(QIODevice::WriteOnly);
  EXPECT_FALSE(shell(u"runas", u"C:\\Program Files\\dns.bat", u"/flush", &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(cmdLine.isEmpty());
  agree = true;
  ASSERT_TRUE(shell(u"runas", u"C:\\Program Files\\dns.bat", u"/flush", &error));
  EXPECT_EQ(cmdLine, QStringLiteral("cmd.exe /c \"\"C:\\Program Files\\dns.bat\" /flush\""));
  EXPECT_EQ(asked, 2);
  QFile(m_.root() + QStringLiteral("/readme.txt")).open(QIODevice::WriteOnly);
  EXPECT_FALSE(shell(u"open", u"C:\\readme.txt", nullptr, &error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_ASSOCIATION));
  EXPECT_FALSE(shell(u"print", u"C:\\x.exe", nullptr, &error));
  win::SetElevationPrompt({});
  win::UnregisterBuiltinProgram(QStringLiteral("system32\\cmd.exe"));
}

}  // namespace

namespace {

TEST(SysProcessSnapshot, ListsOwnProcessesByExecutableName) {
  QTemporaryDir dir;
  const QString program = dir.path() + QStringLiteral("/Browser-Like");
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
  QProcess child;
  child.start(program, {QStringLiteral("30")});
  ASSERT_TRUE(child.waitForStarted(5000));

  const HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W e;
  bool found = false;
  int entries = 0;
  for (BOOL ok = Process32FirstW(h, &e); ok; ok = Process32NextW(h, &e)) {
    ++entries;
    if (e.th32ProcessID == DWORD(child.processId())) {
      found = true;
      EXPECT_EQ(QString::fromUtf16(e.szExeFile), QStringLiteral("Browser-Like"));
      EXPECT_EQ(e.th32ParentProcessID, GetCurrentProcessId());
    }
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(found);
  EXPECT_GE(entries, 2);
  EXPECT_TRUE(Process32FirstW(h, &e));   // the snapshot can be walked again
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(Process32FirstW(h, &e));

  // A snapshot is taken once: it still names a program that ended after it was taken.
  const win::ProcessSnapshot snapshot;
  child.kill();
  child.waitForFinished(5000);
  for (const char* name : {"browser-like.exe", "BROWSER-LIKE", "Browser-Like"})
    EXPECT_TRUE(snapshot.IsRunning(QLatin1String(name))) << name;
  EXPECT_FALSE(snapshot.IsRunning(QStringLiteral("browser.exe")));
  EXPECT_FALSE(win::ProcessSnapshot().IsRunning(QStringLiteral("browser-like.exe")));
  EXPECT_EQ(CreateToolhelp32Snapshot(0x8 /* modules */, 0), INVALID_HANDLE_VALUE);
}

}  // namespace

// On-disk spelling of paths (final path of a handle, long path) and indirect strings from the
// string tables of program files, on a demo system.
#include "platform/win/finalpath.h"
#include "platform/win/fileapi.h"
#include "platform/win/indirectstring.h"
#include "platform/win/kernel.h"
#include "platform/win/wow64fs.h"
#include "platform/win/winnls.h"
#include "testkit/pe_builder.h"
#include "testkit/pri_writer.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Creates the parent folders first so nested demo paths can be written. The ASSERT only returns
// from this helper, so a failed open leaves the calling test running with the file absent.
void Put(const QString& hostPath, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(hostPath).path());
  QFile f(hostPath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Opens the path with no access rights and asks for its normalized DOS final path; the default
// FILE_FLAG_BACKUP_SEMANTICS lets folders open as well as files. Returns "<no open>" when the open
// fails and "<failed>" when the call fails or the name does not fit.
QString FinalPath(const QString& path, DWORD flags = FILE_FLAG_BACKUP_SEMANTICS) {
  HANDLE h = CreateFileW(W(path), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return QStringLiteral("<no open>");
  WCHAR buf[256];
  const DWORD n = GetFinalPathNameByHandleW(h, buf, 256, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  // A successful call returns the length without the terminator, and a too-small buffer makes it
  // return the size needed, so only 0 < n < 256 means buf holds the whole name.
  return n > 0 && n < 256 ? QString::fromUtf16(buf, n) : QStringLiteral("<failed>");
}

class ShellPaths : public ::testing::Test {
 protected:
  // One demo machine is built for the whole suite and shared by all three tests, so files written
  // by one test stay for the next; it is deleted and the pointer nulled when the suite ends.
  static void SetUpTestSuite() { machine_ = new testkit::DemoMachine(); }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  static testkit::DemoMachine* machine_;
};
testkit::DemoMachine* ShellPaths::machine_ = nullptr;

TEST_F(ShellPaths, FinalPathAndLongPathGiveTheDiskSpelling) {
  const testkit::DemoMachine& m = *machine_;
  ASSERT_TRUE(m.ok());
  // The demo is a 64-bit Windows: System32 is reached with the redirection off, as the
  // product does it.
  PVOID old = nullptr;
  // Redirection stays off for the whole loop, and old carries the state that the revert at the end
  // needs.
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  Put(m.root() + QStringLiteral("/Windows/System32/notepad.exe"), "MZ");
  Put(m.root() + QStringLiteral("/Users/Alex/Documents/~$Bericht.docx"), "x");
  struct Case {
    const char* asked;
    const char* spelt;  // empty: missing
  };
  // Each asked spelling differs in case from what was written or uses a short or absent name. The
  // two cases with an empty spelling must fail both the open and the long-path lookup.
  const Case cases[] = {
      {"C:\\WINDOWS\\SYSTEM32\\NOTEPAD.EXE", "C:\\Windows\\System32\\notepad.exe"},
      {"c:\\users\\alex\\documents", "C:\\Users\\Alex\\Documents"},
      {"C:\\Users\\ALEX\\Documents\\~$BERICHT.DOCX", "C:\\Users\\Alex\\Documents\\~$Bericht.docx"},
      {"C:\\PROGRA~1\\tool.exe", ""},
      {"C:\\Windows\\System32\\missing.exe", ""},
  };
  for (const Case& c : cases) {
    const QString asked = QString::fromUtf8(c.asked);
    const QString spelt = QString::fromUtf8(c.spelt);
    EXPECT_EQ(FinalPath(asked), spelt.isEmpty() ? QStringLiteral("<no open>") : QStringLiteral("\\\\?\\") + spelt)
        << c.asked;
    WCHAR buf[MAX_PATH];
    // Clearing the last error first means the ERROR_FILE_NOT_FOUND check shows what this call set,
    // not a value left by an earlier call.
    SetLastError(0);
    const DWORD n = GetLongPathNameW(W(asked), buf, MAX_PATH);
    if (spelt.isEmpty()) {
      EXPECT_EQ(n, 0u) << c.asked;
      EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << c.asked;
    } else {
      EXPECT_EQ(QString::fromUtf16(buf, n), spelt) << c.asked;
    }
  }
  // Turns redirection back on, so the later test reaches SysWOW64 through "system32".
  Wow64RevertWow64FsRedirection(old);
}

TEST_F(ShellPaths, SmallBuffersAskForTheSizeAndOtherHandlesFail) {
  const testkit::DemoMachine& m = *machine_;
  Put(m.root() + QStringLiteral("/Windows/a.txt"), "a");
  HANDLE h = CreateFileW(W(QStringLiteral("C:\\WINDOWS\\A.TXT")), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  WCHAR small[4];
  // A 4-character buffer makes the call return the size it needs, including the terminator.
  // \\?\C:\Windows\a.txt is 20 characters, so 21 is expected; a null handle returns 0.
  EXPECT_EQ(GetFinalPathNameByHandleW(h, small, 4, 0), DWORD(QStringLiteral("\\\\?\\C:\\Windows\\a.txt").size() + 1));
  CloseHandle(h);
  EXPECT_EQ(GetFinalPathNameByHandleW(nullptr, small, 4, 0), 0u);
  WCHAR buf[8];
  // GetLongPathNameW reports the needed size the same way: C:\Windows\a.txt is 16 characters, plus
  // the terminator gives 17.
  EXPECT_EQ(GetLongPathNameW(W(QStringLiteral("C:\\Windows\\a.txt")), buf, 8), 17u);
}

TEST_F(ShellPaths, IndirectStringsComeFromStringTables) {
  const testkit::DemoMachine& m = *machine_;
  // In SysWOW64: the program is a 32-bit one on this 64-bit demo, so "system32" leads there.
  Put(m.root() + QStringLiteral("/Windows/SysWOW64/appres.dll"),
      testkit::BuildPeWithStrings({{5, QStringLiteral("Fünf")},
                                   {16, QStringLiteral("Sechzehn")},
                                   {8964, QStringLiteral("  Paint 3D  ")}}));
  Put(m.root() + QStringLiteral("/Windows/SysWOW64/broken.dll"), QByteArray("MZ") + QByteArray(100, '\x7f'));
  struct Case {
    const char* source;
    HRESULT result;
    const char* text;
  };
  // The buffer is read even after a failure, so each failing case must leave it empty. A ";v1"
  // suffix is ignored, and leading and trailing spaces of a string are kept.
  const Case cases[] = {
      {"@%SystemRoot%\\system32\\appres.dll,-5", S_OK, "Fünf"},
      {"@C:\\WINDOWS\\SYSTEM32\\APPRES.DLL,-16", S_OK, "Sechzehn"},
      {"@%SystemRoot%\\system32\\appres.dll,-8964;v1", S_OK, "  Paint 3D  "},
      {"@%SystemRoot%\\system32\\appres.dll,-6", E_FAIL, ""},      // empty slot of a block
      {"@%SystemRoot%\\system32\\appres.dll,-4000", E_FAIL, ""},   // no such block
      {"@%SystemRoot%\\system32\\missing.dll,-5", E_FAIL, ""},
      {"@%SystemRoot%\\system32\\broken.dll,-5", E_FAIL, ""},
      {"@{Microsoft.Paint_1.0?ms-resource://Microsoft.Paint/Resources/AppName}", E_FAIL, ""},   // not installed
      {"plain text", E_INVALIDARG, ""},
      {"@appres.dll,5", E_INVALIDARG, ""},
  };
  for (const Case& c : cases) {
    const QString source = QString::fromUtf8(c.source);
    WCHAR buf[2048];
    EXPECT_EQ(SHLoadIndirectString(W(source), buf, 2048, nullptr), c.result) << c.source;
    EXPECT_EQ(QString::fromUtf16(buf), QString::fromUtf8(c.text)) << c.source;
  }
  // Packaged apps: the string of their resource index, in the user's language.
  Put(m.root() + QStringLiteral("/Program Files/WindowsApps/Demo.Res_1.0.0.0_x64__abc/resources.pri"),
      testkit::BuildPri(QStringLiteral("Demo.Res"),
                        {{QStringLiteral("Resources\\AppName"),
                          {{QString(), QStringLiteral("Demo Resources")}, {QStringLiteral("de-DE"), QStringLiteral("Demo-Ressourcen")}}}}));
  Put(m.root() + QStringLiteral("/Program Files/WindowsApps/Demo.Broken_1.0.0.0_x64__abc/resources.pri"),
      QByteArray("mrm_pri2") + QByteArray(100, '\0'));
  const Case packages[] = {
      {"@{Demo.Res_1.0.0.0_x64__abc?ms-resource://Demo.Res/Resources/AppName}", S_OK, "Demo-Ressourcen"},
      {"@{Demo.Res_1.0.0.0_x64__abc?ms-resource:AppName}", S_OK, "Demo-Ressourcen"},
      {"@{Demo.Res_1.0.0.0_x64__abc?ms-resource:///Resources/AppName}", S_OK, "Demo-Ressourcen"},
      {"@{C:\\Program Files\\WindowsApps\\Demo.Res_1.0.0.0_x64__abc\\resources.pri?ms-resource:AppName}", S_OK,
       "Demo-Ressourcen"},
      {"@{Demo.Res_1.0.0.0_x64__abc?ms-resource://Demo.Res/Resources/Other}", E_FAIL, ""},
      {"@{Demo.Broken_1.0.0.0_x64__abc?ms-resource:AppName}", E_FAIL, ""},
      {"@{..\\..\\Demo.Res_1.0.0.0_x64__abc?ms-resource:AppName}", E_FAIL, ""},
      {"@{Demo.Res_1.0.0.0_x64__abc?AppName}", E_FAIL, ""},
  };
  // The package loop expects the de-DE entry under LCID 1031, and the check below expects the
  // entry with an empty language under 1033; the setting is left at 0 afterwards.
  win::SetUserDefaultLCID(1031);
  for (const Case& c : packages) {
    WCHAR buf[2048];
    EXPECT_EQ(SHLoadIndirectString(W(QString::fromUtf8(c.source)), buf, 2048, nullptr), c.result) << c.source;
    EXPECT_EQ(QString::fromUtf16(buf), QString::fromUtf8(c.text)) << c.source;
  }
  win::SetUserDefaultLCID(1033);
  WCHAR us[64];
  EXPECT_EQ(SHLoadIndirectString(u"@{Demo.Res_1.0.0.0_x64__abc?ms-resource:AppName}", us, 64, nullptr), S_OK);
  EXPECT_EQ(QString::fromUtf16(us), QStringLiteral("Demo Resources"));
  win::SetUserDefaultLCID(0);

  WCHAR tiny[4];
  // A 4-character buffer still gives S_OK, with the text cut to its first three characters plus
  // the terminator.
  EXPECT_EQ(SHLoadIndirectString(W(QStringLiteral("@C:\\Windows\\System32\\appres.dll,-16")), tiny, 4, nullptr), S_OK);
  EXPECT_EQ(QString::fromUtf16(tiny), QStringLiteral("Sec"));
}

}  // namespace

// Shell links and item ID lists: .lnk files of the test builder, read back through the shell
// link object and cross-checked with liblnk's own lnkinfo where it is installed.
#include "platform/win/shelllink.h"
#include "platform/win/shobjidl.h"
#include "testkit/lnk_builder.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testkit::LnkSpec;

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

struct Resolved {
  HRESULT load = E_FAIL;
  QString path, rawPath, fileName, arguments;
  QByteArray idList;
};

Resolved Resolve(const QString& file) {
  Resolved r;
  IShellLinkW* link = nullptr;
  EXPECT_EQ(win::CreateShellLink(&link), S_OK);
  IPersistFile* persist = nullptr;
  EXPECT_EQ(link->QueryPersistFile(&persist), S_OK);
  r.load = persist->Load(reinterpret_cast<LPCWSTR>(file.utf16()), STGM_READ);
  persist->Release();
  WCHAR buf[MAX_PATH];
  WIN32_FIND_DATAW fd;
  link->GetPath(buf, MAX_PATH, &fd, SLGP_SHORTPATH);
  r.path = QString::fromUtf16(buf);
  r.fileName = QString::fromUtf16(fd.cFileName);
  link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
  r.rawPath = QString::fromUtf16(buf);
  link->GetArguments(buf, MAX_PATH);
  r.arguments = QString::fromUtf16(buf);
  PIDLIST_ABSOLUTE pidl = nullptr;
  if (link->GetIDList(&pidl) == S_OK && pidl) {
    PWSTR name = nullptr;
    if (SHGetNameFromIDList(pidl, SIGDN_FILESYSPATH, &name) == S_OK) {
      r.idList = QString::fromUtf16(name).toUtf8();
      CoTaskMemFree(name);
    }
    CoTaskMemFree(pidl);
  }
  EXPECT_EQ(link->Release(), 0u);
  return r;
}

TEST(ShellLink, TargetsOfEveryLinkForm) {
  struct Case {
    const char* name;
    LnkSpec desc;
    const char* path;
    const char* rawPath;
    const char* fileName;
  };
  LnkSpec local;
  local.localBasePath = QStringLiteral("C:\\Users\\alex\\Documents\\");
  local.commonPathSuffix = QStringLiteral("report.docx");
  LnkSpec unicode = local;
  unicode.unicodeLinkInfo = true;
  unicode.localBasePath = QStringLiteral("C:\\Users\\alex\\Bilder\\");
  unicode.commonPathSuffix = QStringLiteral("Grüße ☃.png");
  LnkSpec network;
  network.networkShare = QStringLiteral("\\\\server\\share");
  network.commonPathSuffix = QStringLiteral("plan.xlsx");
  LnkSpec idOnly;
  idOnly.idList = testkit::IdListForPath(QStringLiteral("C:\\Program Files\\Tool\\tool.exe"));
  LnkSpec env;
  env.localBasePath = QStringLiteral("C:\\Windows\\notepad.exe");
  env.environmentTarget = QStringLiteral("%windir%\\notepad.exe");
  env.arguments = QStringLiteral("/p file.txt");
  LnkSpec nothing;
  nothing.arguments = QStringLiteral("--only-arguments");
  const Case cases[] = {
      {"local base and suffix", local, "C:\\Users\\alex\\Documents\\report.docx",
       "C:\\Users\\alex\\Documents\\report.docx", "report.docx"},
      {"Unicode link info", unicode, "C:\\Users\\alex\\Bilder\\Grüße ☃.png", "C:\\Users\\alex\\Bilder\\Grüße ☃.png",
       "Grüße ☃.png"},
      {"network share", network, "\\\\server\\share\\plan.xlsx", "\\\\server\\share\\plan.xlsx", "plan.xlsx"},
      {"item ID list only", idOnly, "C:\\Program Files\\Tool\\tool.exe", "C:\\Program Files\\Tool\\tool.exe",
       "tool.exe"},
      {"environment target", env, "C:\\Windows\\notepad.exe", "%windir%\\notepad.exe", "notepad.exe"},
      {"no path at all", nothing, "", "", ""},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    const Resolved r = Resolve(WriteFile(dir, QStringLiteral("t.lnk"), testkit::BuildLnk(c.desc)));
    ASSERT_EQ(r.load, S_OK) << c.name;
    EXPECT_EQ(r.path, QString::fromUtf8(c.path)) << c.name;
    EXPECT_EQ(r.rawPath, QString::fromUtf8(c.rawPath)) << c.name;
    EXPECT_EQ(r.fileName, QString::fromUtf8(c.fileName)) << c.name;
    EXPECT_EQ(r.arguments, c.desc.arguments) << c.name;
  }
}

TEST(ShellLink, LnkinfoReadsTheBuiltLinks) {
  const QString lnkinfo = QStandardPaths::findExecutable(QStringLiteral("lnkinfo"));
  if (lnkinfo.isEmpty())
    GTEST_SKIP() << "lnkinfo (liblnk-utils) is not installed";
  LnkSpec s;
  s.localBasePath = QStringLiteral("C:\\Users\\alex\\Documents\\");
  s.commonPathSuffix = QStringLiteral("report.docx");
  s.idList = testkit::IdListForPath(QStringLiteral("C:\\Users\\alex\\Documents\\report.docx"));
  s.arguments = QStringLiteral("/view");
  s.environmentTarget = QStringLiteral("%USERPROFILE%\\Documents\\report.docx");
  QTemporaryDir dir;
  const QString file = WriteFile(dir, QStringLiteral("r.lnk"), testkit::BuildLnk(s));
  QProcess p;
  p.start(lnkinfo, {file});
  ASSERT_TRUE(p.waitForFinished(10000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0) << qPrintable(out);
  EXPECT_TRUE(out.contains(QStringLiteral("C:\\Users\\alex\\Documents\\report.docx"))) << qPrintable(out);
  EXPECT_TRUE(out.contains(QStringLiteral("/view"))) << qPrintable(out);
  EXPECT_TRUE(out.contains(QStringLiteral("%USERPROFILE%\\Documents\\report.docx"))) << qPrintable(out);
}

TEST(ShellLink, DamagedLinksDoNotLoad) {
  LnkSpec s;
  s.localBasePath = QStringLiteral("C:\\x\\");
  s.commonPathSuffix = QStringLiteral("y.txt");
  s.idList = testkit::IdListForPath(QStringLiteral("C:\\x\\y.txt"));
  s.arguments = QStringLiteral("args");
  const QByteArray good = testkit::BuildLnk(s);
  QByteArray badClsid = good;
  badClsid[5] = 0x7F;
  QByteArray badHeaderSize = good;
  badHeaderSize[0] = 0x4D;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty file", QByteArray()},
      {"half a header", good.left(0x30)},
      {"header, item list cut", good.left(0x4C + 10)},
      {"cut inside the link info", good.left(good.indexOf("C:\\x\\") + 2)},
      {"wrong class id", badClsid},
      {"wrong header size", badHeaderSize},
  };
  QTemporaryDir dir;
  for (const Case& c : cases)
    EXPECT_NE(Resolve(WriteFile(dir, QStringLiteral("bad.lnk"), c.bytes)).load, S_OK) << c.name;
  EXPECT_NE(Resolve(dir.filePath(QStringLiteral("missing.lnk"))).load, S_OK);
}

QByteArray Terminated(const QByteArray& item) { return testkit::IdList({item}); }

TEST(ShellItems, NamesOfSingleItemsAndWholeLists) {
  struct Case {
    const char* name;
    QByteArray list;
    HRESULT displayResult;
    const char* display;
    HRESULT pathResult;
    const char* path;
  };
  const Case cases[] = {
      {"folder entry", Terminated(testkit::ShellItemEntry(QStringLiteral("Eigene Dateien"), true)), S_OK,
       "Eigene Dateien", E_FAIL, ""},
      {"drive alone", Terminated(testkit::ShellItemDrive(QLatin1Char('D'))), E_FAIL, "", S_OK, "D:\\"},
      {"computer root", Terminated(testkit::ShellItemMyComputer()), S_OK, "My Computer", E_FAIL, ""},
      {"whole path", testkit::IdListForPath(QStringLiteral("C:\\Users\\alex\\notes.txt")), S_OK, "notes.txt", S_OK,
       "C:\\Users\\alex\\notes.txt"},
      {"entry before any drive",
       testkit::IdList({testkit::ShellItemEntry(QStringLiteral("a"), true), testkit::ShellItemDrive(QLatin1Char('C'))}),
       E_FAIL, "", E_FAIL, ""},
  };
  for (const Case& c : cases) {
    PWSTR name = nullptr;
    const auto* pidl = reinterpret_cast<PCIDLIST_ABSOLUTE>(c.list.constData());
    EXPECT_EQ(SHGetNameFromIDList(pidl, SIGDN_NORMALDISPLAY, &name), c.displayResult) << c.name;
    EXPECT_EQ(name ? QString::fromUtf16(name) : QString(), QString::fromUtf8(c.display)) << c.name;
    CoTaskMemFree(name);
    name = nullptr;
    EXPECT_EQ(SHGetNameFromIDList(pidl, SIGDN_FILESYSPATH, &name), c.pathResult) << c.name;
    EXPECT_EQ(name ? QString::fromUtf16(name) : QString(), QString::fromUtf8(c.path)) << c.name;
    CoTaskMemFree(name);
    SHFILEINFOW info;
    const DWORD_PTR got = SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                                         SHGFI_PIDL | SHGFI_DISPLAYNAME);
    EXPECT_EQ(got != 0, c.displayResult == S_OK) << c.name;
    if (got) {
      EXPECT_EQ(QString::fromUtf16(info.szDisplayName), QString::fromUtf8(c.display)) << c.name;
    }
  }
}

TEST(ShellItems, DamagedListsHaveNoName) {
  // Sizes that hold together, contents that do not: a file entry of three bytes, an item that
  // claims one byte, an item of a kind that is no part of a path.
  const QByteArray stub = testkit::IdList(
      {testkit::ShellItemMyComputer(), testkit::ShellItemDrive(QLatin1Char('C')), QByteArray("\x32\x00\x01", 3)});
  const QByteArray tiny("\x01\x00\x00\x00", 4);
  const QByteArray foreign = testkit::IdList({testkit::ShellItemDrive(QLatin1Char('C')), QByteArray("\x61\x00\x00\x00", 4)});
  for (const QByteArray& list : {stub, tiny, foreign}) {
    PWSTR name = nullptr;
    EXPECT_NE(SHGetNameFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(list.constData()), SIGDN_FILESYSPATH, &name),
              S_OK);
    EXPECT_EQ(name, nullptr);
  }
}

}  // namespace

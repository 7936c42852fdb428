// The jump-list engine over the demo system: jump-list files written as compound files through
// libgsf into Alex's AutomaticDestinations folder, links of the test builder in his Recent
// folder, file types and packaged apps in his registry, program files with version blocks.
#include "activity_fixture.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "testkit/compound_file.h"
#include "testkit/demo_jumplists.h"
#include "testkit/lnk_builder.h"
#include "testkit/pe_builder.h"
#include "testkit/pri_writer.h"
#include "windows/nogui_JumpLists.h"
#include "windows/nogui_JumpLists_destlist.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <limits>

using namespace activitytest;

namespace {

// Paths here are Windows paths relative to the drive and without a drive letter; Host() maps them
// onto the host file system, and PutJumpList adds "C:\\" in front to give the path the engine
// itself reports.
const QString kRoaming = QStringLiteral("Users\\Alex\\AppData\\Roaming\\");
// The AutomaticDestinations folder sits inside the Recent folder, so the order in which SetUp and
// TearDown remove and create the two matters.
const QString kAuto = kRoaming + QStringLiteral("Microsoft\\Windows\\Recent\\AutomaticDestinations\\");
const QString kRecent = kRoaming + QStringLiteral("Microsoft\\Windows\\Recent\\");
// A jump-list file is named by its app id followed by this suffix; the test rows show the engine
// names the application from the part before it.
const QString kSuffix = QStringLiteral(".automaticDestinations-ms");
// 2024-03-01 12:00:00 UTC.
constexpr std::uint64_t kMarch = 133537680000000000ull;

// Builds one DestList entry whose float count equals its integer count, so whole counts read the
// same from version 1, which reads the float (see the test below), and from version 4; the time
// defaults to kMarch.
testkit::DestListEntry Entry(const char* path, std::uint32_t count = 1, std::uint64_t time = kMarch) {
  testkit::DestListEntry e;
  e.path = QString::fromUtf8(path);
  e.count = count;
  e.floatCount = float(count);
  e.fileTime = time;
  return e;
}

// ---- the DestList stream alone

TEST(JumpListDestList, VersionFourAndOneEntriesFollowEachOther) {
  // The second entry has an empty path and must be skipped without losing the entries after it;
  // the third carries the largest count and a zero time to check that edge values come through
  // unchanged.
  const QList<testkit::DestListEntry> entries = {Entry("C:\\a\\first.txt", 7), Entry("", 9),
                                                 Entry("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 0xFFFFFFFFu, 0),
                                                 Entry("C:\\b", 2)};
  // Both versions must give the same rows; for version 1, float(0xFFFFFFFF) is 2^32, and the
  // expected 0xFFFFFFFF relies on DestListCountFromFloat clamping it to the largest count.
  for (std::uint32_t version : {1u, 4u}) {
    const auto got = ParseDestList(testkit::BuildDestList(version, entries));
    ASSERT_EQ(got.size(), 3u) << version;  // the empty path is left out, the ones after it read
    EXPECT_EQ(got[0].Path, QStringLiteral("C:\\a\\first.txt"));
    EXPECT_EQ(got[0].AccessCount, 7u);
    EXPECT_EQ(got[0].LastAccess, kMarch);
    EXPECT_EQ(got[1].Path, QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"));
    EXPECT_EQ(got[1].AccessCount, 0xFFFFFFFFu);
    EXPECT_EQ(got[1].LastAccess, 0u);
    EXPECT_EQ(got[2].Path, QStringLiteral("C:\\b"));
    EXPECT_EQ(got[2].AccessCount, 2u);
  }
}

// ParseDestList returns only entries that lie whole inside the stream, and returns nothing for
// versions other than 1 and 4.
TEST(JumpListDestList, OtherVersionsShortStreamsAndCutEntriesGiveNothingMore) {
  const QList<testkit::DestListEntry> two = {Entry("C:\\one.txt"), Entry("C:\\two.txt")};
  QByteArray v4 = testkit::BuildDestList(4, two);
  struct Case {
    const char* name;
    QByteArray stream;
    int entries;
  };
  QByteArray exactly152 = testkit::BuildDestList(4, {Entry("C:\\x")});  // 32 + 130 + 8 + 4 = 174
  // Cutting at 152 bytes leaves only 120 of the entry's 130 fixed bytes after the 32-byte header,
  // so even the first entry can't be read.
  exactly152.truncate(152);
  // An entry with an empty path gives no row, as in the first test, so this stream yields nothing.
  QByteArray padded153 = testkit::BuildDestList(4, {Entry("")});       // 162 bytes, no path
  // "last path cut" drops the final 6 bytes, which leaves the second entry incomplete; "last fixed
  // part cut" keeps the header (32), the first entry (130 fixed bytes, 10 UTF-16 chars = 20 bytes,
  // plus 4), and only 100 of the second entry's 130 fixed bytes.
  const Case cases[] = {
      {"version 3", testkit::BuildDestList(3, two), 0},
      {"version 2", testkit::BuildDestList(2, two), 0},
      {"152 bytes", exactly152, 0},
      {"no path", padded153, 0},
      {"last path cut", v4.left(v4.size() - 6), 1},
      {"last fixed part cut", v4.left(32 + 130 + 2 * 10 + 4 + 100), 1},
      {"empty", {}, 0},
  };
  // Only the number of parsed entries is checked here; their contents are covered by the test
  // above.
  for (const Case& c : cases)
    EXPECT_EQ(int(ParseDestList(c.stream).size()), c.entries) << c.name;
}

// The table shows the version-1 conversion rounds half to even (2.5 -> 2, 3.5 -> 4) and raises
// every result below 1, including zero, negatives, -0, NaN and -infinity, to 1; +infinity and 1e20
// clamp to the maximum; 4294967040, the largest float below 2^32, passes exactly.
TEST(JumpListDestList, VersionOneCountsRoundHalfToEvenAndBadOnesStayInRange) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const struct {
    float in;
    std::uint32_t out;
  } cases[] = {{0.4f, 1},        {2.5f, 2},       {3.5f, 4},         {0.0f, 1},
               {1.49f, 1},       {-3.0f, 1},      {-0.0f, 1},        {std::nanf(""), 1},
               {INFINITY, kMax}, {-INFINITY, 1},  {1e20f, kMax},     {4294967040.0f, 4294967040u}};
  for (const auto& c : cases)
    EXPECT_EQ(DestListCountFromFloat(c.in), c.out) << c.in;
  // Entry sets count 1 and float 2.5, and the parsed count of 2 shows that a version-1 stream
  // takes its count from the float, not from the integer field.
  testkit::DestListEntry e = Entry("C:\\x.txt");
  e.floatCount = 2.5f;
  const auto got = ParseDestList(testkit::BuildDestList(1, {e}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].AccessCount, 2u);
}

// ---- hashes

std::uint64_t Crc(const char* text) { return TJumpList::CRC64_of_Path(QString::fromUtf8(text)); }

// The raw UTF-16LE bytes of "abc" and CRC64_of_Path("abc") must give the same value, so a path is
// hashed as its UTF-16 little-endian bytes; with no bytes the result is all ones.
TEST(JumpListHash, Crc64OverUtf16Bytes) {
  const char bytes[] = {'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(TJumpList::CRC64_for_JumpLists(bytes, 6), 0xFF62150419627047ull);
  EXPECT_EQ(Crc("abc"), 0xFF62150419627047ull);
  EXPECT_EQ(TJumpList::CRC64_for_JumpLists(nullptr, 0), 0xFFFFFFFFFFFFFFFFull);
}

// ---- the engine over the demo system

class JumpLists : public ActivityMachine {
 protected:
  // MESSAGE_UNKNOWN is pinned so that the "Unknown" rows don't depend on the loaded translation;
  // Recent is removed first, which also deletes the nested folder, and both are then created
  // again.
  void SetUp() override {
    ActivityMachine::SetUp();
    MESSAGE_UNKNOWN = QStringLiteral("Unknown");
    for (const QString& f : {kRecent, kAuto}) {  // the second lies inside the first
      QDir(Host(f)).removeRecursively();
      QDir().mkpath(Host(f));
    }
  }
  // Everything the helpers recorded is undone here: the folders, HKCR keys from FileType, HKCU
  // keys from PackagedApp, and files from PutRaw; ProjectMessages_Reset restores the message set
  // in SetUp.
  void TearDown() override {
    for (const QString& f : {kAuto, kRecent})
      QDir(Host(f)).removeRecursively();
    for (const QString& k : createdKeys_)
      Reg_DeleteKey(HKEY_CLASSES_ROOT, k);
    for (const QString& k : createdUserKeys_)
      Reg_DeleteKey(HKEY_CURRENT_USER, k);
    for (const QString& f : createdFiles_)
      QFile::remove(Host(f));
    ProjectMessages_Reset();
    ActivityMachine::TearDown();
  }

  QString PutJumpList(const QString& appId, std::uint32_t version, const QList<testkit::DestListEntry>& entries) {
    const QString name = appId + kSuffix;
    EXPECT_TRUE(testkit::WriteJumpListFile(Host(kAuto) + u'/' + name, version, entries));
    return QStringLiteral("C:\\") + kAuto + name;
  }
  // Creates the parent folders by cutting the host path at its last '/', and records the relative
  // path so TearDown removes the file.
  void PutRaw(const QString& relative, const QByteArray& bytes) {
    const QString host = Host(relative);
    QDir().mkpath(host.left(host.lastIndexOf(u'/')));
    QFile f(host);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    createdFiles_.append(relative);
  }
  // Splits the target at its last backslash, e.g. "C:\\b.txt" gives base "C:\\" and suffix
  // "b.txt"; the link isn't recorded, because TearDown removes the whole Recent folder.
  void PutLink(const char* name, const QString& target) {
    testkit::LnkSpec desc;
    const qsizetype slash = target.lastIndexOf(u'\\');
    desc.localBasePath = target.left(slash + 1);
    desc.commonPathSuffix = target.mid(slash + 1);
    QFile f(Host(kRecent + QString::fromUtf8(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testkit::BuildLnk(desc));
  }
  // Writes the default value of key\shell\open\command; only the top key is recorded for TearDown.
  void FileType(const QString& key, const QString& command) {
    const QString k = key + QStringLiteral("\\shell\\open\\command");
    ASSERT_TRUE(Reg_CreateKey(HKEY_CLASSES_ROOT, k));
    Reg_WriteString(HKEY_CLASSES_ROOT, k, QString(), command);
    createdKeys_.append(key);
  }
  // A packaged app of the process user; `manifest` empty writes none.
  void PackagedApp(const QString& fullName, const QString& display, const QString& executable, bool framework,
                   bool manifest = true) {
    const QString base = QStringLiteral(
        "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\");
    const QString family = fullName.left(fullName.indexOf(u'_')) + QStringLiteral("_abc");
    const QString schemas = base + QStringLiteral("SystemAppData\\") + family + QStringLiteral("\\Schemas");
    ASSERT_TRUE(Reg_CreateKey(HKEY_CURRENT_USER, schemas));
    Reg_WriteString(HKEY_CURRENT_USER, schemas, QStringLiteral("PackageFullName"), fullName);
    const QString package = base + QStringLiteral("Repository\\Packages\\") + fullName;
    ASSERT_TRUE(Reg_CreateKey(HKEY_CURRENT_USER, package));
    Reg_WriteString(HKEY_CURRENT_USER, package, QStringLiteral("DisplayName"), display);
    const QString root = QStringLiteral("Program Files\\WindowsApps\\") + fullName;
    Reg_WriteString(HKEY_CURRENT_USER, package, QStringLiteral("PackageRootFolder"), QStringLiteral("C:\\") + root);
    // Framework is stored as a 4-byte REG_DWORD; the name test shows that a package marked 1 gets
    // no entry in HashList.
    const DWORD one = framework ? 1 : 0;
    Reg_WriteValue(HKEY_CURRENT_USER, package, QStringLiteral("Framework"), &one, 4, REG_DWORD);
    // The family key is recorded rather than its Schemas subkey.
    createdUserKeys_ << base + QStringLiteral("SystemAppData\\") + family << package;
    if (manifest)
      PutRaw(root + QStringLiteral("\\AppxManifest.xml"),
             QStringLiteral("<?xml version=\"1.0\"?><Package xmlns=\"http://schemas.microsoft.com/appx/manifest/"
                            "foundation/windows10\"><Identity Name=\"x\"/><Applications><Application Id=\"App\" "
                            "Executable=\"%1\"/></Applications></Package>")
                 .arg(executable)
                 .toUtf8());
  }

  // "App|Path|count" per node, in tree order.
  static QStringList Rows(const VTreeStore& tree) {
    // Walks top-level siblings only; each node's data is read as TJumpListNodeData.
    QStringList rows;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TJumpListNodeData>(n);
      rows << d->App + u'|' + d->Path + u'|' + QString::number(d->AccessCount);
    }
    return rows;
  }

  QStringList createdKeys_, createdUserKeys_, createdFiles_;
};

// Formats as 16 lower-case, zero-padded hex digits; the test also passes one id in upper case,
// which AppIdToName must accept.
QString Hex(std::uint64_t v) { return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0')); }

TEST_F(JumpLists, NormalisedPathsReplaceTheKnownFoldersOnce) {
  // The expected normalisations below assume the demo system's Windows and System32 folders.
  ASSERT_EQ(SysDir.toUpper(), QStringLiteral("C:\\WINDOWS\\SYSTEM32"));
  ASSERT_EQ(WinDir.toUpper(), QStringLiteral("C:\\WINDOWS"));
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM32\\NOTEPAD.EXE", "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\NOTEPAD.EXE"},
      {"C:\\WINDOWS\\NOTEPAD.EXE", "{F38BF404-1D43-42F2-9305-67DE0B28FC23}\\NOTEPAD.EXE"},
      {"C:\\PROGRAM FILES\\DEMO\\C:\\PROGRAM FILES\\X.EXE", "{6D809377-6AF0-444B-8957-A3773F02200E}\\DEMO\\C:\\PROGRAM FILES\\X.EXE"},
      {"C:\\PROGRAM FILES (X86)\\COMMON FILES\\Y.EXE", "{DE974D24-D9C6-4D3E-BF91-F4455120B917}\\Y.EXE"},
      {"C:\\PROGRAM FILES (X86)\\Z.EXE", "{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}\\Z.EXE"},
      {"D:\\TOOLS\\Q.EXE", "D:\\TOOLS\\Q.EXE"},
  };
  // Only a leading known folder is replaced: the second "C:\\PROGRAM FILES" inside the first case
  // stays. Common Files under the x86 folder gets its own id rather than the x86 folder's, and a
  // path on D: is left alone.
  for (const auto& c : cases)
    EXPECT_EQ(TJumpList::App_Hashes_NormalizePath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  // The same program under the 64-bit and the 32-bit program folder: two applications.
  EXPECT_NE(TJumpList::CRC64_of_Path(TJumpList::App_Hashes_NormalizePath(QStringLiteral("C:\\PROGRAM FILES\\A\\A.EXE"))),
            TJumpList::CRC64_of_Path(
                TJumpList::App_Hashes_NormalizePath(QStringLiteral("C:\\PROGRAM FILES (X86)\\A\\A.EXE"))));
}

TEST_F(JumpLists, ApplicationNamesComeFromTheTableThenTheHashes) {
  testkit::VersionSpec desc;
  // The surrounding spaces must be trimmed, since the expected name is "Demo Editor".
  desc.strings = {{QStringLiteral("FileDescription"), QStringLiteral(" Demo Editor ")}};
  PutRaw(QStringLiteral("Program Files\\Demo\\demo.exe"), testkit::BuildPeWithVersion(desc));
  // This program has string resources but no version block, so its name stays the file-type key.
  PutRaw(QStringLiteral("Program Files (x86)\\Plain\\plain.exe"), testkit::BuildPeWithStrings({{1, QStringLiteral("x")}}));
  // The next two keys name the same program with different case and arguments, yet only one entry
  // results, named after qxdemo.doc; the ".bat" command is not a program path and adds none.
  FileType(QStringLiteral("qxdemo.doc"), QStringLiteral("\"C:\\Program Files\\Demo\\demo.exe\" \"%1\""));
  FileType(QStringLiteral("qxdemo.doc2"), QStringLiteral("\"C:\\Program Files\\Demo\\DEMO.exe\" /p \"%1\""));
  FileType(QStringLiteral("qxdemo.plain"), QStringLiteral("\"C:\\Program Files (x86)\\Plain\\plain.exe\" \"%1\""));
  FileType(QStringLiteral("qxdemo.bat"), QStringLiteral(".bat"));
  // Of the packaged apps, only the plain one with a manifest is listed: Runtime is a framework and
  // Gone has no manifest.
  PackagedApp(QStringLiteral("Demo.Writer_1.0.0.0_x64__abc"), QStringLiteral("Demo Writer"), QStringLiteral("Writer.exe"),
              false);
  PackagedApp(QStringLiteral("Demo.Runtime_1.0.0.0_x64__abc"), QStringLiteral("Runtime"), QStringLiteral("R.exe"), true);
  PackagedApp(QStringLiteral("Demo.Gone_1.0.0.0_x64__abc"), QStringLiteral("Gone"), QStringLiteral("G.exe"), false,
              false);
  // A resource name comes from the package's resource index; without one the app gets no entry.
  PackagedApp(QStringLiteral("Demo.Res_1.0.0.0_x64__abc"), QStringLiteral("ms-resource:AppName"),
              QStringLiteral("Res.exe"), false);
  PutRaw(QStringLiteral("Program Files\\WindowsApps\\Demo.Res_1.0.0.0_x64__abc\\resources.pri"),
         testkit::BuildPri(QStringLiteral("Demo.Res"),
                           {{QStringLiteral("Resources\\AppName"), {{QString(), QStringLiteral("Demo Resources")}}}}));
  PackagedApp(QStringLiteral("Demo.NoIndex_1.0.0.0_x64__abc"), QStringLiteral("ms-resource:AppName"),
              QStringLiteral("N.exe"), false);

  // App_Hashes_Init fills HashList from the file types and packaged apps.
  VTreeStore tree;
  TJumpList engine(&tree);
  engine.App_Hashes_Init();
  QStringList entries;
  // Only the entries added here are compared, since HashList also holds the system's own programs.
  for (const auto& e : engine.HashList)
    if (e->exePath.contains(QLatin1String("\\DEMO")) || e->exePath.contains(QLatin1String("\\PLAIN")))
      entries << e->exePath + u'|' + e->Description + u'|' + (e->DescriptionRead ? u'1' : u'0');
  EXPECT_EQ(entries, (QStringList{
                         "C:\\PROGRAM FILES\\WINDOWSAPPS\\DEMO.RES_1.0.0.0_X64__ABC\\RES.EXE|Demo Resources|1",
                         "C:\\PROGRAM FILES\\WINDOWSAPPS\\DEMO.WRITER_1.0.0.0_X64__ABC\\WRITER.EXE|Demo Writer|1",
                         "C:\\PROGRAM FILES\\DEMO\\DEMO.EXE|qxdemo.doc|0",
                         "C:\\PROGRAM FILES (X86)\\PLAIN\\PLAIN.EXE|qxdemo.plain|0",
                     }));
  EXPECT_EQ(engine.HashList.front()->Description, QStringLiteral("Demo Resources"));  // packaged apps first

  // An app id is the CRC-64 of the normalised, upper-cased program path, written in hex.
  const QString demoId = Hex(Crc("{6D809377-6AF0-444B-8957-A3773F02200E}\\DEMO\\DEMO.EXE"));
  const QString plainId = Hex(Crc("{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}\\PLAIN\\PLAIN.EXE"));
  const QString writerId =
      Hex(Crc("{6D809377-6AF0-444B-8957-A3773F02200E}\\WINDOWSAPPS\\DEMO.WRITER_1.0.0.0_X64__ABC\\WRITER.EXE"));
  // Ids from the built-in table are named from it before HashList is searched.
  EXPECT_EQ(engine.AppIdToName(QStringLiteral("012DC1EA8E34B5A6")), QStringLiteral("Microsoft Paint"));
  EXPECT_EQ(engine.AppIdToName(QStringLiteral("5f7b5f1e01b83767")), QStringLiteral("Quick Access"));
  EXPECT_EQ(engine.AppIdToName(demoId.toUpper()), QStringLiteral("Demo Editor"));
  EXPECT_EQ(engine.AppIdToName(plainId), QStringLiteral("qxdemo.plain"));
  EXPECT_EQ(engine.AppIdToName(writerId), QStringLiteral("Demo Writer"));
  // An id found nowhere gives MESSAGE_UNKNOWN, set in SetUp.
  EXPECT_EQ(engine.AppIdToName(QStringLiteral("1234567890abcdef")), QStringLiteral("Unknown"));
  // The description is read once and kept; a file without one keeps the key's name.
  const PHashListEntry demo = engine.App_Hashes_Find_FullPath(QStringLiteral("C:\\PROGRAM FILES\\DEMO\\DEMO.EXE"));
  ASSERT_NE(demo, nullptr);
  EXPECT_TRUE(demo->DescriptionRead);
  EXPECT_FALSE(engine.App_Hashes_Find_FullPath(QStringLiteral("C:\\PROGRAM FILES (X86)\\PLAIN\\PLAIN.EXE"))->DescriptionRead);
  // With the program gone, the cached description is still returned, so the file is read at most
  // once.
  QFile::remove(Host(QStringLiteral("Program Files\\Demo\\demo.exe")));
  EXPECT_EQ(engine.AppIdToName(demoId), QStringLiteral("Demo Editor"));
}

// Five readable jump-list files, one that is not a compound file, and two links in Recent.
class JumpListSearch : public JumpLists {
 protected:
  void SetUp() override {
    JumpLists::SetUp();
    PutJumpList(QStringLiteral("012dc1ea8e34b5a6"), 4,
                {Entry("C:\\Users\\Alex\\Pictures\\cat.png", 3), Entry("C:\\Users\\Alex\\Pictures", 1),
                 Entry("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 5), Entry("D:\\Dropbox\\x.txt", 1)});
    // Sorted after Quick Access's name: it is read before it all the same.
    PutJumpList(QStringLiteral("9b9cdc69c1c24e2b"), 4, {Entry("C:\\Users\\Alex\\Documents\\plan.docx", 2)});
    PutJumpList(QStringLiteral("5F7B5F1E01B83767"), 4,
                {Entry("C:\\Users\\Alex\\Pictures\\cat.png", 8), Entry("C:\\Users\\Alex\\Documents\\plan.docx", 1),
                 Entry("C:\\Users\\Alex\\Desktop", 4)});
    testkit::DestListEntry v1 = Entry("C:\\notes.txt");
    v1.floatCount = 2.5f;
    // The float 2.5 rounds half to even, so the expected row shows a count of 2.
    PutJumpList(QStringLiteral("a61657a5e5dfbdc"), 1, {v1});  // 15 digits: Notepad's "0a6..."
    // A zero time must come out as LastAccess 0.0.
    PutJumpList(QStringLiteral("1234567890abcdef"), 4, {Entry("C:\\x\\unknown.txt", 1, 0)});
    // 2048 bytes of 'x' are no compound file: the engine logs the failure, carries on, and still
    // counts the file.
    QFile broken(Host(kAuto) + QStringLiteral("/fedcba9876543210") + kSuffix);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(2048, 'x'));
    broken.close();
    // plan.lnk points at a file already in a jump list and is filtered out by default; song.lnk is
    // not, so it gives a "recent folder" row with count 0.
    PutLink("plan.lnk", QStringLiteral("C:\\Users\\Alex\\Documents\\plan.docx"));
    PutLink("song.lnk", QStringLiteral("C:\\Users\\Alex\\Music\\song.mp3"));
  }
};

TEST_F(JumpListSearch, FilesAreNamedByAppIdAndQuickAccessIsReadLast) {
  VTreeStore tree;
  TJumpList engine(&tree);
  win::DebugCapture debug;
  engine.Search_all(QStringLiteral("Alex"));
  // The entries of Quick Access that other lists already hold (cat.png, plan.docx) are missing
  // from the rows, which is why it has to be read after all the others.
  EXPECT_EQ(engine.LAST_SEARCH_TOTAL_FILES, 8u);  // six jump-list files and two links
  QStringList rows = Rows(tree);
  rows.sort();
  EXPECT_EQ(rows, (QStringList{
                      "Microsoft Paint|C:\\Users\\Alex\\Pictures\\cat.png|3",
                      "Microsoft Paint|C:\\Users\\Alex\\Pictures|1",
                      "Notepad (64-bit)|C:\\Users\\Alex\\Documents\\plan.docx|2",
                      "Notepad|C:\\notes.txt|2",
                      "Quick Access|C:\\Users\\Alex\\Desktop|4",
                      "Unknown|C:\\x\\unknown.txt|1",
                      "recent folder|C:\\Users\\Alex\\Music\\song.mp3|0",
                  }));
  // The failure message carries the upper-cased Windows path of the broken file.
  EXPECT_TRUE(debug.contains(QStringLiteral("*** OpenStorageEx failed = C:\\") + kAuto.toUpper() +
                             QStringLiteral("FEDCBA9876543210.AUTOMATICDESTINATIONS-MS")));
  EXPECT_TRUE(debug.contains(QStringLiteral("Folder=C:\\") + kRecent));
  // Each row carries the searched user; a jump-list row's FILETIME converts to the expected UTC
  // time, a zero FILETIME to 0.0, and a Recent row takes the link's modified time.
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TJumpListNodeData>(n);
    EXPECT_EQ(d->UserName, QStringLiteral("Alex"));
    if (d->Path == QLatin1String("C:\\x\\unknown.txt")) {
      EXPECT_EQ(d->LastAccess, 0.0);
    } else if (d->App != kRecentFolderApp) {
      EXPECT_EQ(QDateTimeFromDateTime(d->LastAccess).toUTC(), QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC))
          << d->Path.toStdString();
    } else {
      EXPECT_EQ(QDateTimeFromDateTime(d->LastAccess), GetFileModifiedTime(QStringLiteral("C:\\") + kRecent + "song.lnk"));
    }
  }
}

TEST_F(JumpListSearch, FlagsChooseTheKindsAndTheDuplicates) {
  struct Case {
    const char* name;
    bool files, folders, other, unknownOnly, filterQuick, filterRecent;
    // Each case is compared with the first case's rows, adding extra and removing missing.
    QStringList extra, missing;   // against the default result
  };
  const Case cases[] = {
      {"defaults", true, true, false, false, true, true, {}, {}},
      {"other objects", true, true, true, false, true, true,
       {"Microsoft Paint|::{20D04FE0-3AEA-1069-A2D8-08002B30309D}|5"}, {}},
      {"no folders", true, false, false, false, true, true, {},
       {"Microsoft Paint|C:\\Users\\Alex\\Pictures|1", "Quick Access|C:\\Users\\Alex\\Desktop|4"}},
      {"quick access unfiltered", true, true, false, false, false, true,
       {"Quick Access|C:\\Users\\Alex\\Pictures\\cat.png|8", "Quick Access|C:\\Users\\Alex\\Documents\\plan.docx|1"}, {}},
      {"recent unfiltered", true, true, false, false, true, false,
       {"recent folder|C:\\Users\\Alex\\Documents\\plan.docx|0"}, {}},
  };
  QStringList defaults;
  for (const Case& c : cases) {
    VTreeStore tree;
    TJumpList engine(&tree);
    engine.FLAG_SHOW_FILES = c.files;
    engine.FLAG_SHOW_FOLDERS = c.folders;
    engine.FLAG_SHOW_OTHER = c.other;
    engine.FLAG_SHOW_UNKNOWN_ONLY = c.unknownOnly;
    engine.FLAG_FILTER_QUICKACCESS = c.filterQuick;
    engine.FLAG_FILTER_RECENTFOLDER = c.filterRecent;
    engine.Search_all(QStringLiteral("Alex"));
    QStringList rows = Rows(tree);
    rows.sort();
    // The first case only records the baseline and is not checked itself.
    if (defaults.isEmpty()) {
      defaults = rows;
      continue;
    }
    QStringList expected = defaults;
    for (const QString& m : c.missing)
      expected.removeAll(m);
    expected += c.extra;
    expected.sort();
    EXPECT_EQ(rows, expected) << c.name;
  }
  // Unknown applications only (the page clears the three kinds then): no Recent links either.
  VTreeStore tree;
  TJumpList engine(&tree);
  engine.FLAG_SHOW_FILES = engine.FLAG_SHOW_FOLDERS = engine.FLAG_SHOW_OTHER = false;
  engine.FLAG_SHOW_UNKNOWN_ONLY = true;
  engine.Search_all(QStringLiteral("Alex"));
  EXPECT_EQ(Rows(tree), QStringList{"Unknown|C:\\x\\unknown.txt|1"});
}

TEST_F(JumpListSearch, RecentRowsLeaveTheTreeOnRequestAndItSorts) {
  VTreeStore tree;
  TJumpList engine(&tree);
  engine.Search_all(QStringLiteral("Alex"));
  const int before = tree.TotalCount();
  // The user name is compared without regard to case: "alex" removes the one Recent row, and a
  // second call finds none.
  EXPECT_EQ(engine.Remove_RecentFiles_from_Tree(QStringLiteral("Sam")), 0);   // another account's rows only
  EXPECT_EQ(engine.Remove_RecentFiles_from_Tree(QStringLiteral("alex")), 1);
  EXPECT_EQ(tree.TotalCount(), before - 1);
  EXPECT_EQ(engine.Remove_RecentFiles_from_Tree(QStringLiteral("Alex")), 0);

  // Column 2 sorts by count, 0 by application, 1 by path, 3 by time; path order puts
  // "C:\\notes.txt" before "C:\\Users", so it is not a plain ordinal compare, where 'U' precedes
  // 'n'.
  tree.SortTree(2, TSortDirection::sdDescending);
  EXPECT_EQ(tree.GetNodeData<TJumpListNodeData>(tree.GetFirst())->AccessCount, 4);
  tree.SortTree(0, TSortDirection::sdAscending);
  EXPECT_EQ(tree.GetNodeData<TJumpListNodeData>(tree.GetFirst())->App, QStringLiteral("Microsoft Paint"));
  tree.SortTree(1, TSortDirection::sdAscending);
  EXPECT_EQ(tree.GetNodeData<TJumpListNodeData>(tree.GetFirst())->Path, QStringLiteral("C:\\notes.txt"));
  tree.SortTree(3, TSortDirection::sdAscending);
  EXPECT_EQ(tree.GetNodeData<TJumpListNodeData>(tree.GetFirst())->LastAccess, 0.0);
}

TEST_F(JumpLists, OneItemIsShownAndASecondUserAddsToTheTree) {
  PutJumpList(QStringLiteral("012dc1ea8e34b5a6"), 4, {Entry("C:\\Users\\Alex\\Pictures\\cat.png", 3)});
  VTreeStore tree;
  TJumpList engine(&tree);
  engine.Search_all(QStringLiteral("Alex"));
  EXPECT_EQ(Rows(tree), QStringList{"Microsoft Paint|C:\\Users\\Alex\\Pictures\\cat.png|3"});
  // A second search adds to the tree, never clears it, and resets LAST_SEARCH_TOTAL_FILES to the
  // new search's count.
  engine.Search_all(QStringLiteral("Nobody"));  // no such profile: nothing more, nothing lost
  EXPECT_EQ(tree.TotalCount(), 1);
  EXPECT_EQ(engine.LAST_SEARCH_TOTAL_FILES, 0u);
}

TEST_F(JumpLists, DeleteSendsEverythingToTheRecycleBinAndCountsALockedFileOnce) {
  const QString paint = PutJumpList(QStringLiteral("012dc1ea8e34b5a6"), 4, {Entry("C:\\a.png")});
  const QString locked = PutJumpList(QStringLiteral("9b9cdc69c1c24e2b"), 4, {Entry("C:\\b.txt")});
  const QString quick = PutJumpList(QStringLiteral("5f7b5f1e01b83767"), 4, {Entry("C:\\c.txt")});
  PutLink("b.lnk", QStringLiteral("C:\\b.txt"));
  VTreeStore tree;
  TJumpList engine(&tree);
  engine.Search_all(QStringLiteral("Alex"));
  ASSERT_EQ(engine.LAST_SEARCH_TOTAL_FILES, 4u);

  const QString bin = win::HostPathFromWindows(QStringLiteral("C:\\$Recycle.Bin\\") + testkit::DemoMachine::sid());
  const auto binItems = [&] { return QDir(bin).entryList({QStringLiteral("$R*")}, QDir::Files); };
  const QStringList before = binItems();
  // Opening the file without FILE_SHARE_DELETE keeps it from being deleted, which must give
  // exactly one error.
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(locked.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  QObject progress;
  int errors = 0;
  engine.Delete_all(errors, &progress, QStringLiteral("Alex"));
  EXPECT_EQ(errors, 1);
  // The maximum counts the three lists and the link.
  EXPECT_EQ(progress.property("maximum").toInt(), 4);
  EXPECT_EQ(progress.property("value").toInt(), 4);  // three files in the first pass and the link
  EXPECT_TRUE(win::FileExists(locked));
  EXPECT_FALSE(win::FileExists(paint));
  EXPECT_FALSE(win::FileExists(quick));
  EXPECT_TRUE(QDir(Host(kRecent)).entryList({QStringLiteral("*.lnk")}).isEmpty());
  CloseHandle(h);

  // What went is in Alex's Recycle Bin, restorable.
  QStringList recycled;
  for (const QString& f : binItems())
    if (!before.contains(f))
      recycled << f.mid(8);
  recycled.sort();
  EXPECT_EQ(recycled, (QStringList{".automaticDestinations-ms", ".automaticDestinations-ms", ".lnk"}));

  errors = 0;
  // With the handle closed, a second run deletes the file with no error, and a null progress
  // object is accepted.
  engine.Delete_all(errors, nullptr, QStringLiteral("Alex"));
  EXPECT_EQ(errors, 0);
  EXPECT_FALSE(win::FileExists(locked));
}

TEST_F(JumpLists, TheDemoSystemsListsReadHereAndInOlecfinfo) {
  // Writes the demo system's four jump-list files.
  ASSERT_TRUE(testkit::BuildDemoJumpLists(machine_->root()));
  VTreeStore tree;
  TJumpList engine(&tree);
  engine.Search_all(QStringLiteral("Alex"));
  QStringList rows = Rows(tree);
  rows.sort();
  EXPECT_EQ(rows, (QStringList{
                      "Microsoft Paint|C:\\Users\\Alex\\Pictures\\holiday.png|4",
                      "Microsoft Paint|C:\\Users\\Alex\\Pictures|1",
                      "Notepad|C:\\Users\\Alex\\Documents\\notes.txt|3",
                      "Quick Access|C:\\Users\\Alex\\Downloads|3",
                      "Unknown|D:\\Projects\\budget.xlsx|2",
                      "recent folder|C:\\Users\\Alex\\Documents\\plan.txt|0",
                  }));
  // The files are compound files that libyal's own tool reads as well.
  const QStringList files = QDir(Host(kAuto)).entryList({QStringLiteral("*") + kSuffix}, QDir::Files);
  ASSERT_EQ(files.size(), 4);
  for (const QString& f : files) {
    QProcess info;
    info.start(QStringLiteral("olecfinfo"), {Host(kAuto) + u'/' + f});
    // waitForFinished is false if olecfinfo can't start, so a missing tool fails here.
    ASSERT_TRUE(info.waitForFinished(10000)) << "olecfinfo (libolecf-utils) is missing";
    EXPECT_EQ(info.exitCode(), 0) << f.toStdString();
    EXPECT_TRUE(info.readAllStandardOutput().contains("DestList")) << f.toStdString();
  }
}

}  // namespace

#include "windows/nogui_ADS.h"
#include "tools/nogui_Undeleter.h"

#include "frame/lib/ProjectMessages.h"
#include "platform/win/kernel.h"
#include "platform/win/volume.h"
#include "tests/windows/ads_fixture.h"
#include "testkit/deep_tree.h"
#include "testkit/demo_system.h"
#include "testkit/file_lock.h"
#include "testkit/ntfs_patch.h"

#include <QDir>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

using ads_test::Kind;

struct Row {
  QString path, stream;
  std::int64_t size;
  bool known;
  bool operator==(const Row&) const = default;
  friend void PrintTo(const Row& r, std::ostream* os) {
    *os << qPrintable(r.path) << ":" << qPrintable(r.stream) << " " << r.size << (r.known ? " known" : "");
  }
};
QList<Row> Rows(const VTreeStore& tree) {
  QList<Row> out;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TADSNodeData>(n);
    out.append({d->FilePath(), d->StreamName, d->Size, d->Known});
  }
  std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    return std::tie(a.path, a.stream) < std::tie(b.path, b.stream);
  });
  return out;
}
QList<Row> Expected() {
  QList<Row> out;
  for (const testkit::StreamFixtureRow& r : testkit::StreamFixtureListed())
    out.append({QStringLiteral("D:\\") + r.file, r.stream, r.data.size(), TADS_Scanner::is_Known_Stream(r.stream)});
  std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    return std::tie(a.path, a.stream) < std::tie(b.path, b.stream);
  });
  return out;
}

class AdsScan : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!ads_test::Volume(GetParam()))
      GTEST_SKIP() << "no ntfs-3g mount on this machine";
    ads_test::MapD(GetParam());
    STOP_NOW = false;
  }
  testkit::TempDrive drive;
  VTreeStore tree;
  TADS_Scanner scanner{&tree};
};

// Deleted files, the unnamed stream, folder streams, Thumbs.db, the recycle bin and
// "Directory..." folders give no rows; names keep their blanks; the known kinds are marked.
TEST_P(AdsScan, ListsTheNamedStreamsOfLiveFilesOnly) {
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("D:\\")));
  EXPECT_EQ(Rows(tree), Expected());
  EXPECT_EQ(scanner.ADS_Count_UnknownStreams(), 5);
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    EXPECT_EQ(tree.CheckType(n), TCheckType::ctCheckBox);
    EXPECT_FALSE(VTreeStore::IsChecked(tree.CheckState(n)));
  }
}

// The demo system's drive D: serves both pages: its streams here, its deleted files there.
TEST(AdsDemoDrive, HoldsTheStreamsAndDeletedFiles) {
  testkit::TempDrive drive;
  QTemporaryDir dir;
  const QString image = dir.filePath(QStringLiteral("D.img"));
  QString why;
  if (!testkit::BuildDemoDataDrive(image, &why))
    GTEST_SKIP() << qPrintable(why);
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('D'), {}, image, {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
  VTreeStore streams, deleted;
  TADS_Scanner scanner(&streams);
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("D:\\")));
  EXPECT_EQ(Rows(streams), Expected());
  TUndeleter undeleter(&deleted);
  ASSERT_TRUE(undeleter.SearchDriveLetters(QStringLiteral("D:\\")));
  QStringList paths;
  for (VNode n = deleted.GetFirst(); n; n = deleted.GetNextSibling(n))
    paths << deleted.GetNodeData<TUndeleterNodeData>(n)->Path;
  paths.sort();
  EXPECT_EQ(paths, (QStringList{QStringLiteral("D:\\Photos\\Holiday 2024\\beach.jpg"),
                                QStringLiteral("D:\\Photos\\Holiday 2024\\sunset.jpg"),
                                QStringLiteral("D:\\Users\\Anna\\Documents\\Letter to the bank.docx"),
                                QStringLiteral("D:\\Users\\Anna\\Documents\\Tax 2023.xlsx"),
                                QStringLiteral("D:\\Users\\Anna\\Documents\\old.txt")}));
}

INSTANTIATE_TEST_SUITE_P(Drives, AdsScan, ::testing::Values(Kind::Image, Kind::Mount),
                         [](const auto& info) { return std::string(ads_test::Name(info.param)); });

VNode Find(const VTreeStore& tree, const QString& fileEnd, const QString& stream) {
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TADSNodeData>(n);
    if (d->FilePath().endsWith(fileEnd) && d->StreamName == stream)
      return n;
  }
  return {};
}

// Three checked streams, the second on a file another process holds: the first and third go
// (by their raw names: "x " goes, "x" beside it stays), the second stays checked, and every
// other stream and every file's data stay byte for byte.
// A chain of 8,000 folders on an image, each below the one before as its record says: the
// scan walks it to its end and lists the stream of the file at the bottom.
TEST(AdsDeepImage, AChainOfEightThousandFoldersIsWalkedToItsEnd) {
  constexpr int kDepth = 8000;
  testkit::NtfsMount volume(64);
  if (!volume.ok())
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  // Three-letter names, made side by side in the root and chained below each other afterwards.
  auto name = [](int i) {
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    return QString(QLatin1Char(digits[i / 1296])) + QLatin1Char(digits[i / 36 % 36]) + QLatin1Char(digits[i % 36]);
  };
  for (int i = 0; i < kDepth; ++i)
    ASSERT_TRUE(QDir().mkdir(volume.root() + QLatin1Char('/') + name(i)));
  const QString bottom = volume.root() + QLatin1Char('/') + name(kDepth - 1) + QStringLiteral("/f.txt");
  ASSERT_TRUE(testkit::PutFile(bottom, "data"));
  ASSERT_EQ(::setxattr(QFile::encodeName(bottom).constData(), "user.deep", "x", 1, 0), 0);
  ASSERT_TRUE(volume.Unmount());
  {
    testkit::NtfsImagePatch patch(volume.image());
    ASSERT_TRUE(patch.ok());
    const std::map<QString, std::int64_t> records = patch.RecordsByName();
    for (int i = 1; i < kDepth; ++i)
      ASSERT_TRUE(patch.SetParent(records.at(name(i)), records.at(name(i - 1))));
  }
  win::MachineSettings m = win::Machine();
  m.drives.removeIf([](const win::DriveMapping& d) { return d.letter == QLatin1Char('D'); });
  m.drives.append(win::DriveMapping{QLatin1Char('D'), {}, volume.image(), {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
  STOP_NOW = false;
  VTreeStore tree;
  TADS_Scanner scanner(&tree);
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("D:\\")));
  QString path = QStringLiteral("D:\\");
  for (int i = 0; i < kDepth; ++i)
    path += name(i) + QLatin1Char('\\');
  EXPECT_EQ(Rows(tree), (QList<Row>{{path + QStringLiteral("f.txt"), QStringLiteral("deep"), 1, false}}));
}

TEST(AdsDelete, ThreeCheckedWithTheSecondLockedOnAMount) {
  testkit::TempDrive drive;
  testkit::NtfsMount volume(16);
  if (!testkit::WriteNtfsEntries(volume, testkit::StreamFixtureEntries()))
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('D'), volume.root(), {}, {}, {}, {}});
  win::SetMachine(m);
  auto host = [&](const QString& below) { return volume.root() + QLatin1Char('/') + QString(below).replace('\\', '/'); };
  QMap<QPair<QString, QString>, QByteArray> before;
  QMap<QString, QByteArray> data;
  for (const testkit::StreamFixtureRow& r : testkit::StreamFixtureListed()) {
    before[{r.file, r.stream}] = ads_test::Xattr(host(r.file), r.stream);
    data[r.file] = testkit::FileBytes(host(r.file));
  }

  VTreeStore tree;
  TADS_Scanner scanner(&tree);
  TUndeleterProgress progress;
  scanner.ProgressBar = &progress;
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("D")));
  tree.SortTree(2, TSortDirection::sdAscending);
  const VNode a = Find(tree, QStringLiteral("setup.exe"), QStringLiteral("foo"));
  const VNode b = Find(tree, QStringLiteral("report.doc"), QStringLiteral("{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}"));
  const VNode c = Find(tree, QStringLiteral("notes "), QStringLiteral("x "));
  ASSERT_TRUE(a && b && c);
  for (VNode n : {a, b, c})
    tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  testkit::FileLockHolder lock(host(QStringLiteral("Users\\Anna\\Documents\\report.doc")));
  ASSERT_TRUE(lock.ok());
  QStringList attempts;
  const TADSDeleteResult r = scanner.DeleteCheckedStreams([&](const TADSNodeData& d) { attempts << d.StreamName; });

  EXPECT_EQ(r.Deleted, 2);
  EXPECT_EQ(r.Failed, 2);  // the locked one is tried again after the third went
  EXPECT_EQ(progress.Position, 4);
  EXPECT_EQ(tree.TotalCount(), 6u);
  const VNode left = Find(tree, QStringLiteral("report.doc"), QStringLiteral("{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}"));
  ASSERT_TRUE(left);
  EXPECT_TRUE(VTreeStore::IsChecked(tree.CheckState(left)));
  for (const testkit::StreamFixtureRow& row : testkit::StreamFixtureListed()) {
    const bool gone = (row.file.endsWith(QLatin1String("setup.exe")) && row.stream == QLatin1String("foo")) ||
                      (row.file.endsWith(QLatin1String("notes ")) && row.stream == QLatin1String("x "));
    const QByteArray want = gone ? QByteArrayLiteral("<none>") : before.value({row.file, row.stream});
    EXPECT_EQ(ads_test::Xattr(host(row.file), row.stream), want)
        << qPrintable(row.file) << ":" << qPrintable(row.stream);
    EXPECT_EQ(testkit::FileBytes(host(row.file)), data[row.file]);
  }
  EXPECT_EQ(attempts.size(), 4);
}

// What the delete refuses, and why.
TEST(AdsDelete, RefusalsSayWhy) {
  testkit::TempDrive drive;
  ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("dir/file.txt")), "data"));
  const QByteArray host = QFile::encodeName(drive.host(QStringLiteral("dir/file.txt")));
  if (::setxattr(host.constData(), "user.tag", "t", 1, 0) != 0)
    GTEST_SKIP() << "this file system holds no user extended attributes (errno " << errno << ")";
  const win::FileIdentity seen = win::IdentityOf(QStringLiteral("C:\\dir\\file.txt"));
  ASSERT_TRUE(seen.known());
  // Another file under the same name (as after a replace since the scan).
  ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("dir/other.txt")), "other"));
  ASSERT_EQ(::setxattr(QFile::encodeName(drive.host(QStringLiteral("dir/other.txt"))).constData(), "user.tag", "o", 1, 0), 0);
  const win::FileIdentity other = win::IdentityOf(QStringLiteral("C:\\dir\\other.txt"));
  win::MachineSettings m = win::Machine();
  QTemporaryDir imageDir;
  m.drives.append(win::DriveMapping{QLatin1Char('E'), {}, imageDir.filePath(QStringLiteral("e.img")), {}, {}, {}});
  win::SetMachine(m);

  struct Case {
    const char* what;
    QString folder, file, stream;
    win::FileIdentity identity;
    DWORD error;
  } cases[] = {
      {"image drive", QStringLiteral("E:\\dir\\"), QStringLiteral("file.txt"), QStringLiteral("tag"), seen, ERROR_WRITE_PROTECT},
      {"another file now", QStringLiteral("C:\\dir\\"), QStringLiteral("other.txt"), QStringLiteral("tag"), seen, ERROR_FILE_INVALID},
      {"stream name with ..", QStringLiteral("C:\\dir\\"), QStringLiteral("file.txt"), QStringLiteral("..\\tag"), seen, ERROR_INVALID_NAME},
      {"stream name with :", QStringLiteral("C:\\dir\\"), QStringLiteral("file.txt"), QStringLiteral("tag:$DATA"), seen, ERROR_INVALID_NAME},
      {"file name with /", QStringLiteral("C:\\dir\\"), QStringLiteral("x/../file.txt"), QStringLiteral("tag"), seen, ERROR_INVALID_NAME},
      {"folder .", QStringLiteral("C:\\.\\dir\\"), QStringLiteral("file.txt"), QStringLiteral("tag"), seen, ERROR_INVALID_NAME},
      {"folder ..", QStringLiteral("C:\\dir\\..\\dir\\"), QStringLiteral("file.txt"), QStringLiteral("tag"), seen, ERROR_INVALID_NAME},
      {"stream gone", QStringLiteral("C:\\dir\\"), QStringLiteral("file.txt"), QStringLiteral("nothere"), seen, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    TADSNodeData row;
    row.Folder = c.folder;
    row.FileName = c.file;
    row.StreamName = c.stream;
    row.Identity = c.identity;
    EXPECT_FALSE(TADS_Scanner::DeleteStream(row)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(ads_test::Xattr(drive.host(QStringLiteral("dir/file.txt")), QStringLiteral("tag")), QByteArray("t"));
  EXPECT_EQ(ads_test::Xattr(drive.host(QStringLiteral("dir/other.txt")), QStringLiteral("tag")), QByteArray("o"));
  TADSNodeData ok;
  ok.Folder = QStringLiteral("C:\\dir\\");
  ok.FileName = QStringLiteral("other.txt");
  ok.StreamName = QStringLiteral("tag");
  ok.Identity = other;
  EXPECT_TRUE(TADS_Scanner::DeleteStream(ok));
  EXPECT_EQ(ads_test::Xattr(drive.host(QStringLiteral("dir/other.txt")), QStringLiteral("tag")), QByteArray("<none>"));
}

// A plain folder with user attributes: the walk lists them as streams, follows no link out of
// the drive, and the drive is not taken for NTFS.
TEST(AdsScanFolder, UserAttributesAreStreamsAndLinksAreNotFollowed) {
  testkit::TempDrive drive;
  QTemporaryDir outside;
  ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("data/a.txt")), "a"));
  ASSERT_TRUE(testkit::PutFile(outside.filePath(QStringLiteral("secret.txt")), "s"));
  const QByteArray a = QFile::encodeName(drive.host(QStringLiteral("data/a.txt")));
  if (::setxattr(a.constData(), "user.Zone.Identifier", "[ZoneTransfer]", 14, 0) != 0)
    GTEST_SKIP() << "this file system holds no user extended attributes (errno " << errno << ")";
  ASSERT_EQ(::setxattr(a.constData(), "user.mine", "", 0, 0), 0);
  ASSERT_EQ(::setxattr(QFile::encodeName(outside.filePath(QStringLiteral("secret.txt"))).constData(), "user.out", "x", 1, 0), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(drive.host(QStringLiteral("link"))).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("secret.txt"))).constData(),
                      QFile::encodeName(drive.host(QStringLiteral("data/filelink.txt"))).constData()), 0);

  VTreeStore tree;
  TADS_Scanner scanner(&tree);
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("C:\\")));
  EXPECT_EQ(Rows(tree), (QList<Row>{{QStringLiteral("C:\\data\\a.txt"), QStringLiteral("Zone.Identifier"), 14, true},
                                    {QStringLiteral("C:\\data\\a.txt"), QStringLiteral("mine"), 0, false}}));
  WCHAR fs[64] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 64));
  EXPECT_NE(QString::fromUtf16(fs), QStringLiteral("NTFS"));
}

// Two streams whose names decode to the same text (as an ntfs-3g mount lists a lone surrogate
// and three U+FFFD): each row keeps its own bytes, shows them apart and removes only its own.
TEST(AdsScanFolder, StreamsThatDecodeAlikeStayApart) {
  const struct {
    QByteArray first, second;
    QString shownFirst, shownSecond;
  } cases[] = {
      {"s\xED\xA0\x80", "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", QStringLiteral("s\\xED\\xA0\\x80"),
       QStringLiteral("s\uFFFD\uFFFD\uFFFD")},
      {"s\xFF", "s\xC3\xBF", QStringLiteral("s\\xFF"), QStringLiteral("s\u00FF")},
      {"t\xC0\xAF", "t\xEF\xBF\xBD\xEF\xBF\xBD", QStringLiteral("t\\xC0\\xAF"), QStringLiteral("t\uFFFD\uFFFD")},
  };
  for (const auto& c : cases)
    for (const bool removeFirst : {true, false}) {
      SCOPED_TRACE(c.first.toHex().toStdString() + (removeFirst ? " removed" : " kept"));
      testkit::TempDrive drive;
      const QByteArray host = QFile::encodeName(drive.host(QStringLiteral("pair.txt")));
      ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("pair.txt")), "p"));
      if (::setxattr(host.constData(), ("user." + c.first).constData(), "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system holds no such attribute name (errno " << errno << ")";
      ASSERT_EQ(::setxattr(host.constData(), ("user." + c.second).constData(), "22", 2, 0), 0);
      VTreeStore tree;
      TADS_Scanner scanner(&tree);
      ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("C:\\")));
      ASSERT_EQ(tree.TotalCount(), 2u);
      QStringList shown;
      for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
        const auto* d = tree.GetNodeData<TADSNodeData>(n);
        shown << d->ShownName();
        EXPECT_EQ(d->ShownName(), d->RawName == c.first ? c.shownFirst : c.shownSecond);
        if ((d->RawName == c.first) == removeFirst)
          tree.SetCheckState(n, TCheckState::csCheckedNormal);
      }
      EXPECT_NE(shown.value(0), shown.value(1));
      const TADSDeleteResult r = scanner.DeleteCheckedStreams();
      EXPECT_EQ(r.Deleted, 1);
      EXPECT_EQ(r.Failed, 0);
      const auto present = [&](const QByteArray& raw) { return ::lgetxattr(host.constData(), ("user." + raw).constData(), nullptr, 0) >= 0; };
      EXPECT_EQ(present(c.first), !removeFirst);
      EXPECT_EQ(present(c.second), removeFirst);
    }
}

TEST(AdsScanFolder, TwentyThousandLevelsDeep) {
  testkit::TempDrive drive;
  if (!testkit::MakeDeepChain(drive.root(), QStringLiteral("d"), 20000, QStringLiteral("deep.txt"), QStringLiteral("deep.stream")))
    GTEST_SKIP() << "this file system holds no user extended attributes (errno " << errno << ")";
  VTreeStore tree;
  TADS_Scanner scanner(&tree);
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("C:\\")));
  QString deep = QStringLiteral("C:\\");
  for (int i = 0; i < 20000; ++i)
    deep += QStringLiteral("d\\");
  ASSERT_EQ(tree.TotalCount(), 1u);
  const auto* d = tree.GetNodeData<TADSNodeData>(tree.GetFirst());
  EXPECT_EQ(d->FilePath(), deep + QStringLiteral("deep.txt"));
  EXPECT_EQ(d->StreamName, QStringLiteral("deep.stream"));
  EXPECT_TRUE(testkit::RemoveDeepChain(drive.root(), QStringLiteral("d")));
}

// Folders of this file system mounted again inside the drive (from outside it, or a folder of the
// drive itself) are not scanned.
TEST(AdsScanFolder, BindMountIsNotScanned) {
  testkit::TempDrive drive;
  QTemporaryDir outside;
  const QString secret = outside.filePath(QStringLiteral("secret.txt")), own = drive.host(QStringLiteral("own/own.txt"));
  ASSERT_TRUE(testkit::PutFile(secret, "s"));
  ASSERT_TRUE(testkit::PutFile(own, "o"));
  if (::setxattr(QFile::encodeName(own).constData(), "user.own", "o", 1, 0) != 0)
    GTEST_SKIP() << "this file system holds no user extended attributes (errno " << errno << ")";
  ASSERT_EQ(::setxattr(QFile::encodeName(secret).constData(), "user.out", "x", 1, 0), 0);
  ASSERT_TRUE(QDir().mkpath(drive.host(QStringLiteral("mnt"))));
  ASSERT_TRUE(QDir().mkpath(drive.host(QStringLiteral("again"))));
  testkit::BindMount bind(outside.path(), drive.host(QStringLiteral("mnt")));
  testkit::BindMount again(drive.host(QStringLiteral("own")), drive.host(QStringLiteral("again")));
  if (!bind.ok() || !again.ok())
    GTEST_SKIP() << qPrintable(bind.why() + again.why());
  VTreeStore tree;
  TADS_Scanner scanner(&tree);
  ASSERT_TRUE(scanner.SearchDriveLetters(QStringLiteral("C:\\")));
  EXPECT_EQ(Rows(tree), (QList<Row>{{QStringLiteral("C:\\own\\own.txt"), QStringLiteral("own"), 1, false}}));
}

// Only an image or an NTFS driver's folder counts as NTFS.
TEST(AdsFileSystem, NtfsOnlyForImagesAndNtfsMounts) {
  testkit::TempDrive drive;
  testkit::NtfsMount* mount = ads_test::Volume(Kind::Mount);
  testkit::NtfsMount* image = ads_test::Volume(Kind::Image);
  win::MachineSettings m = win::Machine();
  if (mount)
    m.drives.append(win::DriveMapping{QLatin1Char('M'), mount->root(), {}, {}, {}, {}});
  if (image)
    m.drives.append(win::DriveMapping{QLatin1Char('I'), {}, image->image(), {}, {}, {}});
  win::SetMachine(m);
  auto fs = [](const char16_t* root) {
    WCHAR name[261] = {};
    return GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, 261)
               ? QString::fromUtf16(name) : QStringLiteral("<fails>");
  };
  EXPECT_NE(fs(u"C:\\"), QStringLiteral("NTFS"));
  if (!mount || !image)
    GTEST_SKIP() << "no ntfs-3g mount on this machine: only the plain folder was checked";
  EXPECT_EQ(fs(u"M:\\"), QStringLiteral("NTFS"));
  EXPECT_EQ(fs(u"I:\\"), QStringLiteral("NTFS"));
}

TEST(AdsText, KnownNamesAndTheirDescriptions) {
  const struct {
    const char16_t* name;
    bool known;
    const QString* text;
  } cases[] = {
      {u"Zone.Identifier", true, &MESSAGEHTML_ADS_STATUS_SELECTED_ZONEIDENTIFIER},
      {u"zone.identifier", true, &MESSAGEHTML_ADS_STATUS_SELECTED_ZONEIDENTIFIER},
      {u"\u0005SummaryInformation", true, &MESSAGEHTML_ADS_STATUS_SELECTED_SUMMARYINFORMATION},
      {u"\u0005DocumentSummaryInformation", true, &MESSAGEHTML_ADS_STATUS_SELECTED_SUMMARYINFORMATION},
      {u"{4c8cc155-6c1e-11d1-8e41-00c04fb9386d}", true, &MESSAGEHTML_ADS_STATUS_SELECTED_SUMMARYINFORMATION},
      {u"favicon", true, &MESSAGEHTML_ADS_STATUS_SELECTED_FAVICON},
      {u"encryptable", true, &MESSAGEHTML_ADS_STATUS_SELECTED_ENCRYPTABLE},
      {u"KAVICHS", true, &MESSAGEHTML_ADS_STATUS_SELECTED_KAVICHS},
      {u"AFP_AfpInfo", true, &MESSAGEHTML_ADS_STATUS_SELECTED_AFP_AFPINFO},
      {u"OECustomProperty", true, &MESSAGEHTML_ADS_STATUS_SELECTED_OECUSTOMPROPERTY},
      {u"WofCompressedData", true, &MESSAGEHTML_ADS_STATUS_SELECTED_WOFCOMPRESSEDDATA},
      {u"CscBitmapStream", true, &MESSAGEHTML_ADS_STATUS_SELECTED_CSCBITMAPSTREAM},
      {u"OriginalPath", true, &MESSAGEHTML_ADS_STATUS_SELECTED_ORIGINALPATH},
      {u"Zone.Identifier2", false, &MESSAGEHTML_ADS_STATUS_SELECTED_UNKNOWN},
      {u"KAVICHS2", false, &MESSAGEHTML_ADS_STATUS_SELECTED_UNKNOWN},
      {u"foo", false, &MESSAGEHTML_ADS_STATUS_SELECTED_UNKNOWN},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromUtf16(c.name);
    EXPECT_EQ(TADS_Scanner::is_Known_Stream(name), c.known) << qPrintable(name);
    EXPECT_EQ(&TADS_Scanner::DescriptionOf(name), c.text) << qPrintable(name);
  }
}

TEST(AdsText, ShownNamesTrimAndDrawControlCharacters) {
  const struct {
    QString raw, shown;
  } cases[] = {
      {QStringLiteral("x "), QStringLiteral("x")},
      {QStringLiteral(" Zone.Identifier"), QStringLiteral("Zone.Identifier")},
      {QChar(5) + QStringLiteral("SummaryInformation"), QChar(0x2663) + QStringLiteral("SummaryInformation")},
      {QStringLiteral("a") + QChar(1) + QStringLiteral("b"), QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b")},
      // What an image's name holds that is not text, and the backslash that escapes it.
      {QStringLiteral("s") + QChar(0xD800), QStringLiteral("s\\uD800")},
      {QStringLiteral("s") + QChar(0xDC00) + QChar(0xD83D) + QChar(0xDE00), QStringLiteral("s\\uDC00\U0001F600")},
      {QStringLiteral("a\\xFF"), QStringLiteral("a\\\\xFF")},
  };
  for (const auto& c : cases) {
    TADSNodeData row;
    row.StreamName = c.raw;
    EXPECT_EQ(row.ShownName(), c.shown);
  }
}

TEST(AdsText, SizesAtTheBorders) {
  const struct {
    std::int64_t size;
    QString column;
    QString checked;  // in English number format
  } cases[] = {
      {0, QStringLiteral("0 ") + MESSAGE_BYTE, QStringLiteral("0.00 KB")},
      {10239, QStringLiteral("10239 ") + MESSAGE_BYTE, QStringLiteral("10.00 KB")},
      {10240, QStringLiteral("10 KB"), QStringLiteral("10.00 KB")},
      {1048575, QStringLiteral("1024 KB"), QStringLiteral("1,024.00 KB")},
      {1048576, QStringLiteral("1024 KB"), QStringLiteral("1.00 MB")},
      {10485759, QStringLiteral("10240 KB"), QStringLiteral("10.00 MB")},
      {10485760, QStringLiteral("10 MB"), QStringLiteral("10.00 MB")},
      {1048576000, QStringLiteral("1000 MB"), QStringLiteral("0.98 GB")},
  };
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  for (const auto& c : cases) {
    EXPECT_EQ(TADS_Scanner::SizeText(c.size), c.column) << c.size;
    EXPECT_EQ(TADS_Scanner::CheckedSizeText(c.size, english), c.checked) << c.size;
  }
}

TEST(AdsText, SearchTextAndHideKnownCombine) {
  TADSNodeData zone, foo;
  zone.Folder = foo.Folder = QStringLiteral("D:\\Users\\Anna\\");
  zone.FileName = QStringLiteral("setup.exe ");
  foo.FileName = QStringLiteral("notes.txt");
  zone.StreamName = QStringLiteral("Zone.Identifier");
  zone.Known = true;
  foo.StreamName = QStringLiteral("foo");
  const struct {
    QString filter;
    bool hide;
    bool zoneShown, fooShown;
  } cases[] = {
      {{}, false, true, true},
      {{}, true, false, true},
      {QStringLiteral("SETUP"), false, true, false},
      {QStringLiteral("SETUP"), true, false, false},
      {QStringLiteral("\\ANNA\\"), true, false, true},
      {QStringLiteral("SETUP.EXE "), false, false, false},  // the shown path has no trailing blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TADS_Scanner::Shown(zone, c.filter, c.hide), c.zoneShown) << qPrintable(c.filter) << c.hide;
    EXPECT_EQ(TADS_Scanner::Shown(foo, c.filter, c.hide), c.fooShown) << qPrintable(c.filter) << c.hide;
  }
}

}  // namespace

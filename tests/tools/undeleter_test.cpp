#include "tools/nogui_Undeleter.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "platform/volume/streams.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QByteArray Bytes(int size, quint32 seed) {
  QByteArray b(size, Qt::Uninitialized);
  QRandomGenerator g(seed);
  for (char& c : b)
    c = char(g.generate());
  return b;
}

const QByteArray kZone("[ZoneTransfer]\r\nZoneId=3\r\n");

struct Box {
  QString text;
  TUndeleterBox icon;
};

// Drive C: a temporary folder (the restore target), drive D: an NTFS image with deleted files.
class UndeleterNtfsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    volume_ = new testkit::NtfsMount(16);
    built_ = testkit::BuildNtfsImage(
        *volume_,
        {
            {QStringLiteral("docs/a.txt"), "small deleted text", {}, true},
            {QStringLiteral("docs/big.bin"), Bytes(300000, 1),
             {{QStringLiteral("Zone.Identifier"), kZone}, {QStringLiteral("KAVICHS.stream"), "scanner"}}, true},
            {QStringLiteral("docs/live.txt"), "still here", {}, false},
            {QStringLiteral("docs/Thumbs.db"), "thumbs", {}, true},
            {QStringLiteral("docs/empty.txt"), "", {}, true},
            {QStringLiteral("gone/"), {}, {}, true},
            {QStringLiteral("gone/inner.txt"), Bytes(5000, 2), {}, true},
            {QStringLiteral("$Recycle.Bin/S-1-5-21-9/$R1.txt"), "binned", {}, true},
            {QStringLiteral("System Volume Information/tracking.log"), "sys", {}, true},
        });
  }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
  }
  void SetUp() override {
    if (!built_)
      GTEST_SKIP() << "no ntfs-3g mount on this machine";
    win::MachineSettings m = win::Machine();
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume_->root(), volume_->image(), {}, {}, {}});
    win::SetMachine(m);
    STOP_NOW = false;
  }
  void TearDown() override { STOP_NOW = false; }

  QStringList Paths() const {
    QStringList out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      out << tree.GetNodeData<TUndeleterNodeData>(n)->Path;
    out.sort();
    return out;
  }
  void CheckAll() {
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  }

  static testkit::NtfsMount* volume_;
  static bool built_;
  testkit::TempDrive drive;
  VTreeStore tree;
  QList<Box> boxes;
  TUndeleter engine{&tree, [this](const QString& t, TUndeleterBox i) { boxes.append({t, i}); }};
};
testkit::NtfsMount* UndeleterNtfsTest::volume_ = nullptr;
bool UndeleterNtfsTest::built_ = false;

TEST_F(UndeleterNtfsTest, ListsTheDeletedFilesNtfsundeleteCanRecover) {
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D:\\")));
  EXPECT_EQ(Paths(), (QStringList{QStringLiteral("D:\\$Recycle.Bin\\S-1-5-21-9\\$R1.txt"), QStringLiteral("D:\\docs\\a.txt"),
                                  QStringLiteral("D:\\docs\\big.bin"), QStringLiteral("D:\\gone\\inner.txt")}));
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TUndeleterNodeData>(n);
    EXPECT_EQ(tree.CheckType(n), TCheckType::ctCheckBox);
    EXPECT_FALSE(VTreeStore::IsChecked(tree.CheckState(n)));
    if (d->Path.endsWith(QLatin1String("big.bin"))) {
      EXPECT_EQ(d->Size, 300000u + kZone.size() + 7u);  // every stream's valid size
      EXPECT_EQ(d->Extension, QStringLiteral("bin"));
    }
  }
  const QStringList theirs = testkit::NtfsUndeleteRecoverable(volume_->image());
  const QStringList ours = Paths();
  for (const QString& name : theirs) {
    if (name == QLatin1String("Thumbs.db") || name == QLatin1String("tracking.log") || name == QLatin1String("empty.txt"))
      continue;  // left out on purpose (empty files only when asked for)
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const QString& p) { return p.endsWith(QLatin1Char('\\') + name); }))
        << name.toStdString();
  }
  EXPECT_GE(theirs.size(), 4);
}

TEST_F(UndeleterNtfsTest, FiltersByFlags) {
  const struct {
    bool zeroHidden, recyclerOnly;
    int rows;
  } cases[] = {{true, false, 4}, {false, false, 5}, {true, true, 1}};
  for (const auto& c : cases) {
    engine.FLAG_DontShowZeroBytes = c.zeroHidden;
    engine.FLAG_RECYCLERFILES_ONLY = c.recyclerOnly;
    ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("d")));
    EXPECT_EQ(tree.RootNodeCount(), c.rows) << c.zeroHidden << c.recyclerOnly;
  }
}

// Every stream byte for byte, Zone.Identifier as the file's named stream, the scanner's stream dropped.
TEST_F(UndeleterNtfsTest, RestoresContentAndNamedStreams) {
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  CheckAll();
  engine.UndeleteFiles(QStringLiteral("C:\\Restore"), false);
  EXPECT_EQ(engine.Result_Files_Restored, 4u);
  EXPECT_EQ(engine.Result_Files_Failed, 0u);
  EXPECT_EQ(tree.RootNodeCount(), 0);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/docs/big.bin"))), Bytes(300000, 1));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/docs/a.txt"))), QByteArray("small deleted text"));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/gone/inner.txt"))), Bytes(5000, 2));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/$Recycle.Bin/S-1-5-21-9/$R1.txt"))), QByteArray("binned"));
  QByteArray zone;
  EXPECT_TRUE(win::ReadNamedStream(QStringLiteral("C:\\Restore\\docs\\big.bin"), QStringLiteral("Zone.Identifier"), &zone));
  EXPECT_EQ(zone, kZone);
  EXPECT_FALSE(win::ReadNamedStream(QStringLiteral("C:\\Restore\\docs\\big.bin"), QStringLiteral("KAVICHS.stream"), nullptr));
  EXPECT_EQ(QDir(drive.host(QStringLiteral("Restore/docs"))).entryList(QDir::Files),
            (QStringList{QStringLiteral("a.txt"), QStringLiteral("big.bin")}));
}

// Into a drive root, a bin level there disappears; with flat output, a second file of the same
// name asks the overwrite question, and No leaves it checked and uncounted.
TEST_F(UndeleterNtfsTest, RecycleBinRootRuleAndOverwriteQuestion) {
  QStringList asked;
  engine.AskYesNo = [&](const QString& q) {
    asked << q;
    return false;
  };
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  CheckAll();
  engine.UndeleteFiles(QStringLiteral("C:\\"), false);
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("S-1-5-21-9/$R1.txt"))), QByteArray("binned"));
  EXPECT_TRUE(asked.isEmpty());

  testkit::PutFile(drive.host(QStringLiteral("Flat/a.txt")), "the user's own a.txt");
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  CheckAll();
  engine.FLAG_IgnoreFolderStructures = true;
  engine.UndeleteFiles(QStringLiteral("C:\\Flat\\"), false);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QString(MESSAGE_UNDELETER_ASK_OVERWRITEFILE).replace(QStringLiteral("%1"), QStringLiteral("C:\\Flat\\a.txt"), Qt::CaseInsensitive));
  EXPECT_EQ(engine.Result_Files_Restored, 3u);
  EXPECT_EQ(engine.Result_Files_Failed, 0u);
  ASSERT_EQ(tree.RootNodeCount(), 1);
  EXPECT_TRUE(VTreeStore::IsChecked(tree.CheckState(tree.GetFirst())));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Flat/a.txt"))), QByteArray("the user's own a.txt"));
}

// A read failure of the disk: one box, one failed file, the user's existing file kept.
TEST_F(UndeleterNtfsTest, ReadFailureKeepsTheExistingFile) {
  static TUNDELETE_EXPORT_TABLE failing = *UndeleteDLLEntryW();
  failing.ReadStreamClusters = [](HUSTREAMREADER, void*, DWORD) -> BOOL { return FALSE; };
  SetUndeleteLibraryLoader([] { return TUndeleteLibrary{TUndeleteLoad::Loaded, &failing}; });
  {
    VTreeStore t;
    QList<Box> shown;
    TUndeleter e(&t, [&](const QString& text, TUndeleterBox i) { shown.append({text, i}); });
    e.AskYesNo = [](const QString&) { return true; };
    testkit::PutFile(drive.host(QStringLiteral("R/docs/big.bin")), "keep me");
    ASSERT_TRUE(e.SearchDriveLetters(QStringLiteral("D")));
    for (VNode n = t.GetFirst(); n; n = t.GetNextSibling(n))
      if (t.GetNodeData<TUndeleterNodeData>(n)->Path.endsWith(QLatin1String("big.bin")))
        t.WriteCheckState(n, TCheckState::csCheckedNormal);
    e.UndeleteFiles(QStringLiteral("C:\\R"), false);
    EXPECT_EQ(e.Result_Files_Failed, 1u);
    EXPECT_EQ(e.Result_Files_Restored, 0u);
    ASSERT_GE(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QLatin1String("Error while restoring file:\r\nD:\\docs\\big.bin")));
    EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("R/docs/big.bin"))), QByteArray("keep me"));
    EXPECT_EQ(QDir(drive.host(QStringLiteral("R/docs"))).entryList(QDir::Files), QStringList{QStringLiteral("big.bin")});
  }
  SetUndeleteLibraryLoader({});
}

// A stop while a file is copied removes its partial output and counts it neither way.
TEST_F(UndeleterNtfsTest, StopRemovesThePartialFile) {
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (tree.GetNodeData<TUndeleterNodeData>(n)->Path.endsWith(QLatin1String("big.bin")))
      tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  TUndeleterProgress bar;
  bar.OnChange = [](const TUndeleterProgress& p) {
    if (p.Position > 0)
      STOP_NOW = true;
  };
  engine.ProgressBar = &bar;
  engine.UndeleteFiles(QStringLiteral("C:\\S"), false);
  EXPECT_EQ(engine.Result_Files_Restored, 0u);
  EXPECT_EQ(engine.Result_Files_Failed, 0u);
  EXPECT_EQ(tree.RootNodeCount(), 4);
  EXPECT_EQ(QDir(drive.host(QStringLiteral("S/docs"))).entryList(QDir::Files), QStringList());
}

// A deleted file whose clusters a later file took is listed in poor condition; one whose
// clusters are still free is of unknown condition.
TEST(UndeleterNtfs, ReusedClustersGivePoorCondition) {
  testkit::NtfsMount volume(16);
  if (!volume.ok())
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  testkit::TempDrive c;
  const QString root = volume.root() + QLatin1Char('/');
  ASSERT_TRUE(testkit::PutFile(root + QStringLiteral("first.bin"), Bytes(400000, 3)));
  ::sync();
  ASSERT_TRUE(QFile::remove(root + QStringLiteral("first.bin")));
  ::sync();
  ASSERT_TRUE(testkit::PutFile(root + QStringLiteral("second.bin"), Bytes(400000, 4)));
  ASSERT_TRUE(testkit::PutFile(root + QStringLiteral("third.bin"), Bytes(100000, 5)));
  ::sync();
  ASSERT_TRUE(QFile::remove(root + QStringLiteral("third.bin")));
  ASSERT_TRUE(volume.Unmount());
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('D'), volume.root(), volume.image(), {}, {}, {}});
  win::SetMachine(m);
  VTreeStore tree;
  TUndeleter engine(&tree);
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  QMap<QString, int> states;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    states[tree.GetNodeData<TUndeleterNodeData>(n)->Path] = tree.GetNodeData<TUndeleterNodeData>(n)->State;
  EXPECT_EQ(states, (QMap<QString, int>{{QStringLiteral("D:\\first.bin"), 3}, {QStringLiteral("D:\\third.bin"), 0}}));
}

TEST(Undeleter, TargetPathRules) {
  VTreeStore tree;
  TUndeleter e(&tree);
  const struct {
    QString path, folder;
    bool flat;
    QString target;
  } cases[] = {
      {QStringLiteral("C:\\$RECYCLE.BIN\\S-1-5-21-x\\$R1.txt"), QStringLiteral("E:\\"), false, QStringLiteral("E:\\S-1-5-21-x\\$R1.txt")},
      {QStringLiteral("C:\\$RECYCLE.BIN\\S-1-5-21-x\\$R1.txt"), QStringLiteral("E:\\Saved\\"), false,
       QStringLiteral("E:\\Saved\\$RECYCLE.BIN\\S-1-5-21-x\\$R1.txt")},
      {QStringLiteral("C:\\RECYCLER\\S-1\\Dc1.txt"), QStringLiteral(" E: "), false, QStringLiteral("E:\\S-1\\Dc1.txt")},
      {QStringLiteral("C:\\a\\b.txt"), QStringLiteral("E:\\Saved"), true, QStringLiteral("E:\\Saved\\b.txt")},
      // Paths whose names came from a crafted disk never leave the folder.
      {QStringLiteral("C:\\a\\..\\..\\evil.txt"), QStringLiteral("E:\\Saved"), false, QString()},
      {QStringLiteral("C:\\a\\x:stream"), QStringLiteral("E:\\Saved"), false, QString()},
      {QStringLiteral("C:\\a\\CON"), QStringLiteral("E:\\Saved"), false, QString()},
      {QStringLiteral("C:\\a\\\\b"), QStringLiteral("E:\\Saved"), false, QString()},
      {QStringLiteral("C:\\$Recycle.Bin\\x\\f.txt"), QStringLiteral("E:\\$Recycle.Bin\\"), false,
       QStringLiteral("E:\\$Recycle.Bin\\x\\f.txt")},
      {QStringLiteral("C:\\f.txt"), QStringLiteral("E:\\$Recycle.Bin\\"), false, QString()},  // would land in the root
  };
  for (const auto& c : cases) {
    e.FLAG_IgnoreFolderStructures = c.flat;
    EXPECT_EQ(e.TargetPathOf(c.path, c.folder), c.target) << c.path.toStdString() << " -> " << c.folder.toStdString();
  }
}

// Names from the disk with separators or dot names become plain components in the list.
TEST(Undeleter, CraftedNamesStayOneComponent) {
  VTreeStore tree;
  TUndeleter e(&tree);
  TFILE_NAME dirName{QStringLiteral(".."), {}, 0, nullptr}, fileName{QStringLiteral("..\\..\\evil.txt"), {}, 0, nullptr};
  TDATA_STREAM data;
  data.Size = data.ValidSize = 10;
  TFILE_RECORD file;
  file.Flags = FILE_RECORD_FLAG_DELETED;
  file.FileNames = &fileName;
  file.Streams = &data;
  TDIR_ITEM inner{&fileName, &file};
  TFILE_RECORD dir;
  dir.IsDir = TRUE;
  dir.FileNames = &dirName;
  dir.DirItems = &inner;
  dir.NumDirItems = 1;
  TDIR_ITEM items[] = {{&dirName, &dir}, {nullptr, &file}, {&fileName, nullptr}};
  TFILE_RECORD root;
  root.IsDir = TRUE;
  root.DirItems = items;
  root.NumDirItems = 3;
  e.Add_DeletedFiles_ToTree(&root, QStringLiteral("D:\\"));
  ASSERT_EQ(tree.RootNodeCount(), 1);
  const QString path = tree.GetNodeData<TUndeleterNodeData>(tree.GetFirst())->Path;
  EXPECT_EQ(path, QStringLiteral("D:\\_\\.._.._evil.txt"));
  EXPECT_EQ(e.TargetPathOf(path, QStringLiteral("C:\\R")), QStringLiteral("C:\\R\\_\\.._.._evil.txt"));
}

TEST(Undeleter, DriveLettersAndProgress) {
  testkit::TempDrive c;
  QTemporaryDir d, e;
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('D'), d.path(), {}, {}, {}, {}});
  m.drives.append(win::DriveMapping{QLatin1Char('E'), e.path(), {}, {}, {}, {}});
  win::SetMachine(m);
  VTreeStore tree;
  TUndeleter engine(&tree);
  TUndeleterProgress bar;
  QList<std::int64_t> starts;
  std::int64_t max = 0;
  bar.OnChange = [&](const TUndeleterProgress& p) {
    if (p.Visible && p.Position % 1000 == 0 && !starts.contains(p.Position))
      starts << p.Position;
    max = p.Max;
  };
  engine.ProgressBar = &bar;
  EXPECT_TRUE(engine.SearchDriveLetters(QStringLiteral("CDE")));
  EXPECT_EQ(starts.mid(0, 3), (QList<std::int64_t>{0, 1000, 2000}));
  EXPECT_EQ(max, 3000);
  starts.clear();
  EXPECT_TRUE(engine.SearchDriveLetters(QStringLiteral("c:\\")));
  EXPECT_EQ(starts.value(0), 0);
  EXPECT_EQ(max, 1000);
  EXPECT_FALSE(engine.SearchDriveLetters(QString()));
  EXPECT_EQ(TUndeleter::StateOf(FILE_RECORD_FLAG_DELETED | FILE_RECORD_FLAG_LOST | 1), 4);
  EXPECT_EQ(TUndeleter::StateOf(2), 3);
  EXPECT_EQ(TUndeleter::StateOf(0), 0);
}

TEST(Undeleter, LoadFailuresShowTheirBoxAndFindNothing) {
  testkit::TempDrive c;
  const struct {
    TUndeleteLoad state;
    QString box;
  } cases[] = {{TUndeleteLoad::NotLoadable, QStringLiteral("Error loading Undelete-DLL! Handle=0 ?")},
               {TUndeleteLoad::EntryMissing, QStringLiteral("Error in accessing Undelete.dll!")}};
  for (const auto& k : cases) {
    const TUndeleteLoad state = k.state;
    SetUndeleteLibraryLoader([state] { return TUndeleteLibrary{state, nullptr}; });
    VTreeStore tree;
    QStringList shown;
    TUndeleter engine(&tree, [&](const QString& t, TUndeleterBox) { shown << t; });
    EXPECT_EQ(shown, QStringList{k.box});
    EXPECT_FALSE(engine.SearchDriveLetters(QStringLiteral("C")));
  }
  SetUndeleteLibraryLoader({});
}

TEST(Undeleter, SizeTexts) {
  const struct {
    std::uint64_t size;
    const char* text;
  } cases[] = {{0, "0"},          {10239, "10239"},        {10240, "10 KB"},         {11776, "12 KB"},
               {10752, "10 KB"},  {10485759, "10240 KB"},  {10485760, "10 MB"},      {11010048, "10 MB"}};
  for (const auto& c : cases)
    EXPECT_EQ(TUndeleter::SizeText(c.size), QString::fromLatin1(c.text)) << c.size;
}

}  // namespace

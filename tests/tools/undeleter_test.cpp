/*
 * Exercises TUndeleter end to end against an NTFS image that holds deleted files and is mapped as
 * drive D:, with a temporary C: drive as the restore target. SearchDriveLetters fills the
 * VTreeStore with TUndeleterNodeData rows. Tests check rows with WriteCheckState, and
 * UndeleteFiles then restores the checked rows into a folder and reports through the Result_
 * counters and the box callback. Hooks replace parts of the engine: progress bars, AskYesNo,
 * OnRestorePhase, DriveFreeSpace, Efs, and the library table installed through
 * SetUndeleteLibraryLoader. Tests that install a table reset the loader to its default with an
 * empty loader afterwards.
 */
#include "tools/nogui_Undeleter.h"

#include "frame/lib/ProjectMessages.h"
#include "tests/tools/undeleter_fixture.h"
#include "frame/lib/RunFlags.h"
#include "platform/volume/streams.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <csignal>

#include <unistd.h>

namespace {

using undeleter_test::Box;
using undeleter_test::Bytes;
using undeleter_test::kZone;

// Drive C: a temporary folder (the restore target), drive D: an NTFS image with deleted files.
class UndeleterNtfsTest : public undeleter_test::NtfsImageTest {
 protected:
  // live.txt is the only entry left undeleted. Thumbs.db, empty.txt, the System Volume Information
  // log and the gone/ folder are deleted but are expected to stay out of the list. big.bin carries
  // a Zone.Identifier stream and a scanner stream.
  static void SetUpTestSuite() {
    Build({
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
  // The base SetUp runs first, so a machine without a mount skips the test before D: is mapped to
  // the suite's image.
  void SetUp() override {
    NtfsImageTest::SetUp();
    win::MachineSettings m = win::Machine();
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume_->root(), volume_->image(), {}, {}, {}});
    win::SetMachine(m);
  }

  // Paths are sorted, so comparisons do not depend on the order in which rows were added.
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

  testkit::TempDrive drive;
  VTreeStore tree;
  QList<Box> boxes;
  // engine is declared after tree and boxes, so both already exist when its constructor may show a
  // box.
  TUndeleter engine{&tree, [this](const QString& t, TUndeleterBox i) { boxes.append({t, i}); }};
};

// Of the deleted files only four are listed. Thumbs.db, the System Volume Information log and the
// zero-byte empty.txt are left out, and live.txt was never deleted.
TEST_F(UndeleterNtfsTest, ListsTheDeletedFilesNtfsundeleteCanRecover) {
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D:\\")));
  EXPECT_EQ(Paths(), (QStringList{QStringLiteral("D:\\$Recycle.Bin\\S-1-5-21-9\\$R1.txt"), QStringLiteral("D:\\docs\\a.txt"),
                                  QStringLiteral("D:\\docs\\big.bin"), QStringLiteral("D:\\gone\\inner.txt")}));
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TUndeleterNodeData>(n);
    EXPECT_EQ(tree.CheckType(n), TCheckType::ctCheckBox);
    EXPECT_FALSE(VTreeStore::IsChecked(tree.CheckState(n)));
    if (d->Path.endsWith(QLatin1String("big.bin"))) {
      // The listed size adds the valid size of every stream: 300000 data bytes, the
      // Zone.Identifier text, and the 7 bytes of "scanner".
      EXPECT_EQ(d->Size, 300000u + kZone.size() + 7u);  // every stream's valid size
      EXPECT_EQ(d->Extension, QStringLiteral("bin"));
    }
  }
  // Each name that ntfsundelete reports as recoverable must end one of our paths, except for the
  // three names this engine leaves out on purpose.
  const QStringList theirs = testkit::NtfsUndeleteRecoverable(volume_->image());
  const QStringList ours = Paths();
  for (const QString& name : theirs) {
    if (name == QLatin1String("Thumbs.db") || name == QLatin1String("tracking.log") || name == QLatin1String("empty.txt"))
      continue;  // left out on purpose (empty files only when asked for)
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const QString& p) { return p.endsWith(QLatin1Char('\\') + name); }))
        << name.toStdString();
  }
  // At least four names are required, so an empty list from ntfsundelete cannot pass the loop
  // above without checking anything.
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
    // A lowercase drive letter without a colon is accepted as well.
    ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("d")));
    EXPECT_EQ(tree.RootNodeCount(), c.rows) << c.zeroHidden << c.recyclerOnly;
  }
}

// Column 0 sorts by name, column 1 by extension and column 2 by size.
TEST_F(UndeleterNtfsTest, SortsByEachColumn) {
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  auto column = [&](int c) {
    tree.SortTree(c, TSortDirection::sdAscending);
    QStringList out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TUndeleterNodeData>(n);
      out << (c == 2 ? QString::number(d->Size) : d->Path.section(QLatin1Char('\\'), -1));
    }
    return out;
  };
  EXPECT_EQ(column(0), (QStringList{QStringLiteral("$R1.txt"), QStringLiteral("a.txt"), QStringLiteral("big.bin"),
                                    QStringLiteral("inner.txt")}));
  // Sizes sort as numbers, not as text; as text, "18" and the big.bin size would come before
  // "5000" and "6".
  EXPECT_EQ(column(2), (QStringList{QStringLiteral("6"), QStringLiteral("18"), QStringLiteral("5000"),
                                    QString::number(300000 + kZone.size() + 7)}));
  // Sorting by extension puts "bin" before "txt", so big.bin, the only .bin row, comes first.
  EXPECT_EQ(column(1).first(), QStringLiteral("big.bin"));  // "bin" before "txt"
}

// Every stream byte for byte, Zone.Identifier as the file's named stream, the scanner's stream dropped.
TEST_F(UndeleterNtfsTest, RestoresContentAndNamedStreams) {
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  CheckAll();
  // Every checked row comes from D:, so D is the only drive reported.
  EXPECT_EQ(engine.GetDrivesUndeleterWillUndeleteFrom(), QStringLiteral("D"));
  std::int64_t items = 0, bytes = 0;
  engine.GetCurrent_Checked_Values(items, bytes);
  EXPECT_EQ(items, 4);
  TUndeleterProgress bar;
  std::int64_t max = 0;
  bar.OnChange = [&](const TUndeleterProgress& p) { max = p.Max; };
  engine.ProgressBar = &bar;
  engine.UndeleteFiles(QStringLiteral("C:\\Restore"), false);
  // The progress maximum is 100 steps per checked file plus one: 4 files give 401.
  EXPECT_EQ(max, 4 * 100 + 1);
  EXPECT_EQ(engine.Result_Files_Restored, 4u);
  EXPECT_EQ(engine.Result_Files_Failed, 0u);
  // Restored rows are removed from the list, so a full restore leaves it empty.
  EXPECT_EQ(tree.RootNodeCount(), 0);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/docs/big.bin"))), Bytes(300000, 1));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/docs/a.txt"))), QByteArray("small deleted text"));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/gone/inner.txt"))), Bytes(5000, 2));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Restore/$Recycle.Bin/S-1-5-21-9/$R1.txt"))), QByteArray("binned"));
  QByteArray zone;
  EXPECT_TRUE(win::ReadNamedStream(QStringLiteral("C:\\Restore\\docs\\big.bin"), QStringLiteral("Zone.Identifier"), &zone));
  EXPECT_EQ(zone, kZone);
  // The scanner's stream must not appear on the restored file at all.
  EXPECT_FALSE(win::ReadNamedStream(QStringLiteral("C:\\Restore\\docs\\big.bin"), QStringLiteral("KAVICHS.stream"), nullptr));
  // docs holds only the two restored files: no temporaries and none of the files that were left
  // out of the list.
  EXPECT_EQ(QDir(drive.host(QStringLiteral("Restore/docs"))).entryList(QDir::Files),
            (QStringList{QStringLiteral("a.txt"), QStringLiteral("big.bin")}));
}

// Into a drive root, a bin level there disappears; with flat output, a second file of the same
// name asks the overwrite question, and No leaves it checked and uncounted.
TEST_F(UndeleterNtfsTest, RecycleBinRootRuleAndOverwriteQuestion) {
  QStringList asked;
  // Every question is recorded and answered No.
  engine.AskYesNo = [&](const QString& q) {
    asked << q;
    return false;
  };
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  CheckAll();
  // Restoring into a drive root drops the $Recycle.Bin level, so $R1.txt lands under S-1-5-21-9
  // directly in the root, and no question is asked.
  engine.UndeleteFiles(QStringLiteral("C:\\"), false);
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("S-1-5-21-9/$R1.txt"))), QByteArray("binned"));
  EXPECT_TRUE(asked.isEmpty());

  // This existing file is the one the flat restore of docs\a.txt runs into.
  testkit::PutFile(drive.host(QStringLiteral("Flat/a.txt")), "the user's own a.txt");
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  CheckAll();
  // With folder structures ignored, all four files go straight into Flat, so a.txt collides with
  // the user's file.
  engine.FLAG_IgnoreFolderStructures = true;
  engine.UndeleteFiles(QStringLiteral("C:\\Flat\\"), false);
  ASSERT_EQ(asked.size(), 1);
  // The question is the message with %1, matched case-insensitively, replaced by the full target
  // path.
  EXPECT_EQ(asked[0], QString(MESSAGE_UNDELETER_ASK_OVERWRITEFILE).replace(QStringLiteral("%1"), QStringLiteral("C:\\Flat\\a.txt"), Qt::CaseInsensitive));
  // Answering No counts a.txt as neither restored nor failed. It stays checked as the only row
  // left, and the user's file keeps its bytes.
  EXPECT_EQ(engine.Result_Files_Restored, 3u);
  EXPECT_EQ(engine.Result_Files_Failed, 0u);
  ASSERT_EQ(tree.RootNodeCount(), 1);
  EXPECT_TRUE(VTreeStore::IsChecked(tree.CheckState(tree.GetFirst())));
  EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("Flat/a.txt"))), QByteArray("the user's own a.txt"));
}

// A read failure of the disk: one box, one failed file, the user's existing file kept.
TEST_F(UndeleterNtfsTest, ReadFailureKeepsTheExistingFile) {
  // The copy of the real table is static, so the loader lambda, which captures nothing, can return
  // its address. Only ReadStreamClusters is replaced, and it always fails.
  static TUNDELETE_EXPORT_TABLE failing = *UndeleteDLLEntryW();
  failing.ReadStreamClusters = [](HUSTREAMREADER, void*, DWORD) -> BOOL { return FALSE; };
  SetUndeleteLibraryLoader([] { return TUndeleteLibrary{TUndeleteLoad::Loaded, &failing}; });
  {
    VTreeStore t;
    QList<Box> shown;
    TUndeleter e(&t, [&](const QString& text, TUndeleterBox i) { shown.append({text, i}); });
    // Overwrites are answered Yes, so the existing file is kept only because the failed read stops
    // the replacement.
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
    // The first box names the failing source file after a fixed error heading.
    EXPECT_TRUE(shown[0].text.startsWith(QLatin1String("Error while restoring file:\r\nD:\\docs\\big.bin")));
    EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("R/docs/big.bin"))), QByteArray("keep me"));
    // Only the user's file remains in docs; the failed restore leaves no temporary next to it.
    EXPECT_EQ(QDir(drive.host(QStringLiteral("R/docs"))).entryList(QDir::Files), QStringList{QStringLiteral("big.bin")});
  }
  SetUndeleteLibraryLoader({});
}

// A restore killed at each of its steps leaves whole files under their own names and the rest
// under temporary names in its staging folder only; the next restore into the folder removes
// that folder. Nothing is called restored before the names are synced.
TEST_F(UndeleterNtfsTest, AKillAtEveryStepLeavesWholeFilesOrTemporariesOnly) {
  using Phase = TUndeleter::TRestorePhase;
  // These are the files a complete restore leaves, keyed by their paths relative to the target
  // folder.
  const QMap<QString, QByteArray> whole = {{QStringLiteral("$Recycle.Bin/S-1-5-21-9/$R1.txt"), "binned"},
                                           {QStringLiteral("docs/a.txt"), "small deleted text"},
                                           {QStringLiteral("docs/big.bin"), Bytes(300000, 1)},
                                           {QStringLiteral("gone/inner.txt"), Bytes(5000, 2)}};
  // files returns every file under a C:-relative folder, hidden and system files included, keyed
  // by its path relative to that folder.
  auto files = [&](const QString& folder) {
    QMap<QString, QByteArray> out;
    const QString root = drive.host(folder);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out.insert(path.mid(root.size() + 1), testkit::FileBytes(path));
    }
    return out;
  };
  // An ASSERT failure inside search returns from the lambda only; the test carries on.
  auto search = [&] {
    ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
    CheckAll();
  };
  {
    SCOPED_TRACE("a restore that runs through");
    search();
    QList<std::pair<Phase, std::uint32_t>> seen;
    // OnRestorePhase is called once per phase. Recording Result_Files_Restored at each one shows
    // that no file is counted until all six phases are past.
    engine.OnRestorePhase = [&](Phase p) { seen.append({p, engine.Result_Files_Restored}); };
    engine.UndeleteFiles(QStringLiteral("C:\\K"), false);
    engine.OnRestorePhase = {};
    ASSERT_EQ(seen.size(), 6);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(seen[k].first, Phase(k));
      EXPECT_EQ(seen[k].second, 0u);
    }
    EXPECT_EQ(engine.Result_Files_Restored, 4u);
    EXPECT_EQ(files(QStringLiteral("K")), whole);
  }
  engine.AskYesNo = [](const QString&) { return true; };  // the next restore replaces what it finds
  const struct {
    Phase phase;
    int named, temporaries;  // left by the kill
  } cases[] = {
      {Phase::Writing, 0, 1},  {Phase::Written, 0, 4}, {Phase::DataSynced, 0, 4},
      {Phase::Renaming, 1, 3}, {Phase::Renamed, 4, 0}, {Phase::NamesSynced, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.phase));
    const QString folder = QStringLiteral("P%1").arg(int(c.phase));
    search();
    const Phase at = c.phase;
    // Raising SIGKILL at the chosen phase kills the process. EXPECT_EXIT runs the restore in a
    // child process, so only the child dies and the test inspects the folder the child left
    // behind.
    engine.OnRestorePhase = [at](Phase p) {
      if (p == at)
        ::raise(SIGKILL);
    };
    EXPECT_EXIT(engine.UndeleteFiles(QStringLiteral("C:\\") + folder, false), ::testing::KilledBySignal(SIGKILL), "");
    engine.OnRestorePhase = {};
    int named = 0, temporaries = 0;
    // Paths starting with ~qx-restore- lie in the staging folder and must be .part files; every
    // other file must hold its complete bytes under its final name.
    for (auto [path, bytes] : files(folder).asKeyValueRange()) {
      if (path.startsWith(QLatin1String("~qx-restore-"))) {
        ++temporaries;
        EXPECT_TRUE(path.endsWith(QLatin1String(".part"))) << path.toStdString();
      } else {
        ++named;
        // A named file missing from whole is compared with "not restored" and fails.
        EXPECT_EQ(bytes, whole.value(path, "not restored")) << path.toStdString();
      }
    }
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(temporaries, c.temporaries);
    // The next restore into the folder: the staging folder gone, every file whole.
    search();
    engine.UndeleteFiles(QStringLiteral("C:\\") + folder, false);
    EXPECT_EQ(engine.Result_Files_Restored, 4u);
    EXPECT_EQ(files(folder), whole);
    // After the next restore, no ~qx entry of any kind remains in the folder.
    EXPECT_EQ(QDir(drive.host(folder)).entryList({QStringLiteral("~qx*")}, QDir::AllEntries | QDir::Hidden), QStringList());
  }
}

// A stop while a file is copied removes its partial output and counts it neither way.
TEST_F(UndeleterNtfsTest, StopRemovesThePartialFile) {
  // Only big.bin is checked, so the stop lands while a multi-cluster file is being copied.
  ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (tree.GetNodeData<TUndeleterNodeData>(n)->Path.endsWith(QLatin1String("big.bin")))
      tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  TUndeleterProgress bar;
  // The stop is raised at the first progress step after the start.
  bar.OnChange = [](const TUndeleterProgress& p) {
    if (p.Position > 0)
      STOP_NOW = true;
  };
  engine.ProgressBar = &bar;
  engine.UndeleteFiles(QStringLiteral("C:\\S"), false);
  EXPECT_EQ(engine.Result_Files_Restored, 0u);
  EXPECT_EQ(engine.Result_Files_Failed, 0u);
  // All four rows stay in the list, since nothing was restored.
  EXPECT_EQ(tree.RootNodeCount(), 4);
  EXPECT_EQ(QDir(drive.host(QStringLiteral("S/docs"))).entryList(QDir::Files), QStringList());
  // Neither the partial file nor a staging folder is left in S.
  EXPECT_EQ(QDir(drive.host(QStringLiteral("S"))).entryList({QStringLiteral("~qx*")}, QDir::AllEntries | QDir::Hidden),
            QStringList());
}

// A table over the real reader that records the release calls and fails where a test asks.
struct Recording {
  // calls logs the hooked calls in order. failOpen and failSnapshot name the drive letter to fail.
  // lastOpen holds the letter most recently opened, because NewSnapshot receives only the volume.
  // encryptA turns on MarkEncrypted.
  static inline QStringList calls;
  static inline QChar failOpen, failSnapshot, lastOpen;
  static inline bool encryptA = false;
  static const TUNDELETE_EXPORT_TABLE* Real() { return UndeleteDLLEntryW(); }
  // The hooks are lambdas without captures, so they convert to the table's function pointers. That
  // is why all of their state lives in static members.
  static TUNDELETE_EXPORT_TABLE Table() {
    TUNDELETE_EXPORT_TABLE t = *Real();
    t.OpenVolume = [](HUVOLUME v, LPCWSTR root) -> BOOL {
      const QChar letter = QString::fromUtf16(root).at(0);
      calls << QStringLiteral("OpenVolume ") + letter;
      lastOpen = letter;
      // For the letter to fail, the hook answers FALSE without calling the real OpenVolume.
      return letter == failOpen ? FALSE : Real()->OpenVolume(v, root);
    };
    t.NewSnapshot = [](HUVOLUME v) -> HUSNAPSHOT {
      calls << QStringLiteral("NewSnapshot");
      // For the letter to fail, the hook returns no snapshot and never calls the real NewSnapshot.
      return failSnapshot == lastOpen ? nullptr : Real()->NewSnapshot(v);
    };
    t.UpdateSnapshot = [](HUSNAPSHOT s, DWORD f, TFILE_RECORD** root, TUpdateProgressCallback cb, void* ctx,
                          void* r) -> BOOL {
      const BOOL ok = Real()->UpdateSnapshot(s, f, root, cb, ctx, r);
      if (encryptA && *root)  // no file system here keeps encrypted files: mark one as such
        MarkEncrypted(*root);
      return ok;
    };
    t.FreeSnapshot = [](HUSNAPSHOT s) {
      calls << QStringLiteral("FreeSnapshot");
      Real()->FreeSnapshot(s);
    };
    t.CloseVolume = [](HUVOLUME v) {
      calls << QStringLiteral("CloseVolume");
      Real()->CloseVolume(v);
    };
    t.FreeVolume = [](HUVOLUME v) {
      calls << QStringLiteral("FreeVolume");
      Real()->FreeVolume(v);
    };
    return t;
  }
  // MarkEncrypted walks the directory tree and flags every item named a.txt as encrypted. The r !=
  // dir check keeps a directory that lists itself from recursing forever.
  static void MarkEncrypted(TFILE_RECORD* dir) {
    for (DWORD i = 0; i < dir->NumDirItems; ++i) {
      TFILE_RECORD* r = dir->DirItems[i].aRecord;
      if (r && dir->DirItems[i].FileName && dir->DirItems[i].FileName->Name == QLatin1String("a.txt"))
        r->Attr |= FILE_ATTRIBUTE_ENCRYPTED_RECORD;
      if (r && r->IsDir && r != dir)
        MarkEncrypted(r);
    }
  }
  // The constructor resets all static state and installs the hooked table. The table is static, so
  // it outlives the loader; the destructor restores the default loader.
  Recording() {
    calls.clear();
    failOpen = failSnapshot = lastOpen = QChar();
    encryptA = false;
    static TUNDELETE_EXPORT_TABLE table;
    table = Table();
    SetUndeleteLibraryLoader([] { return TUndeleteLibrary{TUndeleteLoad::Loaded, &table}; });
  }
  ~Recording() { SetUndeleteLibraryLoader({}); }
};

// A failing volume step ends the search over the remaining letters; rows found stay. Volumes are
// released snapshot first, then closed, then freed.
TEST_F(UndeleterNtfsTest, VolumeFailuresStopTheSearchAndReleaseInOrder) {
  // E: maps to a plain folder without an image behind it.
  QTemporaryDir e;
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('E'), e.path(), {}, {}, {}, {}});
  win::SetMachine(m);
  const struct {
    QString fail;
    TUndeleterBox icon;
    QString box;
  } cases[] = {{QStringLiteral("open"), TUndeleterBox::Warning, MESSAGE_UNDELETER_DRIVEFAILED},
               {QStringLiteral("snapshot"), TUndeleterBox::Warning, MESSAGE_UNDELETER_DRIVEFAILED}};
  for (const auto& c : cases) {
    Recording rec;
    VTreeStore t;
    QList<Box> shown;
    QStringList atEnd;
    {
      TUndeleter engine(&t, [&](const QString& text, TUndeleterBox i) { shown.append({text, i}); });
      (c.fail == QLatin1String("open") ? Recording::failOpen : Recording::failSnapshot) = QLatin1Char('E');
      // The search still returns true, keeps D's four rows and shows one warning box, and F is
      // never opened.
      EXPECT_TRUE(engine.SearchDriveLetters(QStringLiteral("DEF")));
      EXPECT_EQ(t.RootNodeCount(), 4);  // D's rows stay
      ASSERT_EQ(shown.size(), 1);
      EXPECT_EQ(shown[0].text, c.box);
      EXPECT_EQ(shown[0].icon, c.icon);
      EXPECT_FALSE(Recording::calls.contains(QStringLiteral("OpenVolume F")));
      // When the snapshot fails, E's volume is closed and freed right away, without a
      // FreeSnapshot.
      if (c.fail == QLatin1String("snapshot")) {
        EXPECT_EQ(Recording::calls.mid(Recording::calls.size() - 3),
                  (QStringList{QStringLiteral("NewSnapshot"), QStringLiteral("CloseVolume"), QStringLiteral("FreeVolume")}));
      }
      // calls is cleared here, so the list checked below holds only what destroying the engine
      // releases.
      Recording::calls.clear();
    }
    // Destroying the engine frees D's snapshot, then closes and frees D's volume. When the open
    // failed, a further close and free of E's volume follows at that point.
    QStringList release{QStringLiteral("FreeSnapshot"), QStringLiteral("CloseVolume"), QStringLiteral("FreeVolume")};
    if (c.fail == QLatin1String("open"))
      release << QStringLiteral("CloseVolume") << QStringLiteral("FreeVolume");
    EXPECT_EQ(Recording::calls, release);
  }
}

TEST_F(UndeleterNtfsTest, ScanCallbackCommands) {
  TUndeleterProgress bar;
  engine.ProgressBar = &bar;
  const struct {
    DWORD command;
    bool stop;
    BOOL answer;
  } cases[] = {{0, false, FALSE}, {0, true, TRUE}, {1, false, TRUE}, {2, false, FALSE}, {3, false, TRUE}, {4, false, FALSE}};
  for (const auto& c : cases) {
    STOP_NOW = c.stop;
    EXPECT_EQ(TUndeleter::Undeleter_Scan_Progress(c.command, 500, &engine), c.answer) << c.command << c.stop;
  }
  STOP_NOW = false;
  // After the calls, the bar's position holds the 500 passed in.
  EXPECT_EQ(bar.Position, 500);
}

// A stop during the first drive's scan ends the search: the next drive is not scanned.
TEST_F(UndeleterNtfsTest, StopEndsAMultiDriveSearch) {
  // The Recording table logs which volumes are opened.
  Recording rec;
  VTreeStore t;
  TUndeleter engine2(&t);
  TUndeleterProgress bar;
  bar.OnChange = [](const TUndeleterProgress& p) {
    if (p.Position > 0)
      STOP_NOW = true;
  };
  engine2.ProgressBar = &bar;
  // D is searched before C; the stop raised during D's scan must keep C from being opened.
  engine2.SearchDriveLetters(QStringLiteral("DC"));
  EXPECT_TRUE(Recording::calls.contains(QStringLiteral("OpenVolume D")));
  EXPECT_FALSE(Recording::calls.contains(QStringLiteral("OpenVolume C")));
}

// Encrypted rows: no encryption on the target fails without a box; a missing system library
// gives its box; a working raw import gets the record's bytes.
TEST_F(UndeleterNtfsTest, EncryptedRowsGoThroughTheRawImport) {
  const struct {
    bool supported, loaded;
    std::uint32_t restored, failed;
    int boxes;
  } cases[] = {{false, true, 0, 1, 0}, {true, false, 0, 1, 1}, {true, true, 1, 0, 0}};
  for (const auto& c : cases) {
    Recording rec;
    Recording::encryptA = true;
    VTreeStore t;
    QList<Box> shown;
    TUndeleter e(&t, [&](const QString& text, TUndeleterBox i) { shown.append({text, i}); });
    e.Efs.Loaded = c.loaded;
    // The import handle is a heap copy of the target path, and Close deletes it.
    e.Efs.OpenForImport = [](const QString& target, void** raw) -> DWORD {
      *raw = new QString(target);
      return 0;
    };
    // The hook reads through the engine's callback with a 7-byte buffer, so a record needs many
    // reads. A nonzero read result is returned unchanged, a zero count ends the data, and 29 is
    // returned if the host file cannot be written.
    e.Efs.WriteRaw = [](DWORD (*read)(BYTE*, void*, ULONG*), void* context, void* raw) -> DWORD {
      QByteArray all;
      BYTE buf[7];
      for (;;) {
        ULONG n = sizeof buf;
        if (const DWORD r = read(buf, context, &n))
          return r;
        if (n == 0)
          break;
        all.append(reinterpret_cast<const char*>(buf), qsizetype(n));
      }
      return testkit::PutFile(win::HostPathOf(*static_cast<QString*>(raw)), all) ? 0 : 29;
    };
    e.Efs.Close = [](void* raw) { delete static_cast<QString*>(raw); };
    ASSERT_TRUE(e.SearchDriveLetters(QStringLiteral("D")));
    for (VNode n = t.GetFirst(); n; n = t.GetNextSibling(n))
      if (t.GetNodeData<TUndeleterNodeData>(n)->Path.endsWith(QLatin1String("a.txt")))
        t.WriteCheckState(n, TCheckState::csCheckedNormal);
    // The second argument tells UndeleteFiles whether the target supports encryption.
    e.UndeleteFiles(QStringLiteral("C:\\E"), c.supported);
    EXPECT_EQ(e.Result_Files_Restored, c.restored) << c.supported << c.loaded;
    EXPECT_EQ(e.Result_Files_Failed, c.failed);
    EXPECT_EQ(shown.size(), c.boxes);
    if (c.restored) {
      EXPECT_EQ(testkit::FileBytes(drive.host(QStringLiteral("E/docs/a.txt"))), QByteArray("small deleted text"));
    }
  }
}

// A deleted file whose clusters a later file took is listed in poor condition; one whose
// clusters are still free is of unknown condition.
TEST(UndeleterNtfs, ReusedClustersGivePoorCondition) {
  // This test writes to and deletes from a live mount, so it builds its own volume instead of the
  // suite's image.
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
  // Unmounting flushes every change to the image before it is scanned as D:.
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
  // first.bin is listed in state 3 and third.bin in state 0. second.bin is still live and is not
  // listed.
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
  // dirName is a dot name and fileName contains backslashes. Both reach the tree as they would
  // from a disk record.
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
  // The root lists the .. directory, an item with no name and an item with no record. Only the
  // file reached through the directory becomes a row.
  TDIR_ITEM items[] = {{&dirName, &dir}, {nullptr, &file}, {&fileName, nullptr}};
  TFILE_RECORD root;
  root.IsDir = TRUE;
  root.DirItems = items;
  root.NumDirItems = 3;
  e.Add_DeletedFiles_ToTree(&root, QStringLiteral("D:\\"));
  ASSERT_EQ(tree.RootNodeCount(), 1);
  const QString path = tree.GetNodeData<TUndeleterNodeData>(tree.GetFirst())->Path;
  // The dot-name directory becomes "_" and each backslash inside the file name becomes "_", so
  // each disk name stays a single path component.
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
  // Each drive takes 1000 progress steps, so three drives start at 0, 1000 and 2000 and the
  // maximum becomes 3000. One drive gives a maximum of 1000, and an empty letter list returns
  // false.
  EXPECT_EQ(starts.mid(0, 3), (QList<std::int64_t>{0, 1000, 2000}));
  EXPECT_EQ(max, 3000);
  starts.clear();
  EXPECT_TRUE(engine.SearchDriveLetters(QStringLiteral("c:\\")));
  EXPECT_EQ(starts.value(0), 0);
  EXPECT_EQ(max, 1000);
  EXPECT_FALSE(engine.SearchDriveLetters(QString()));
  // StateOf maps these record flags to the listed states: the deleted, lost and 1 bits give 4, 2
  // gives 3, and 0 gives 0.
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
    // The box comes from the TUndeleter constructor, and the search afterwards still returns
    // false.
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

// Names whose folder order and path order differ ("folder1\\…" after "folder10\\…", a file
// beside a folder of its stem, case mixed): the rows come out as the tree's sort by path puts
// them, whether the search runs on the owning thread or on a worker.
class UndeleterPathOrderTest : public undeleter_test::NtfsImageTest {
 protected:
  static void SetUpTestSuite() {
    QList<testkit::NtfsEntry> entries;
    // These names put a file beside a folder of the same stem, folders that share a prefix, and
    // mixed case side by side.
    for (const char* p : {"folder1/file2.txt", "folder1/file10.txt", "folder1/File1.txt", "folder10/a.txt",
                          "Folder1.txt", "folder1-x.txt", "b/deep/er/z.txt", "B.txt", "b-c.txt", "a/A.txt", "Zed.txt"})
      entries.append({QString::fromLatin1(p), "some bytes", {}, true});
    Build(entries);
  }
  void SetUp() override {
    NtfsImageTest::SetUp();
    win::MachineSettings m = win::Machine();
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume_->root(), volume_->image(), {}, {}, {}});
    win::SetMachine(m);
    // The columns and the sort column give the tree a sort by path that the listed order can be
    // compared with.
    tree.SetColumns({{QStringLiteral("File/Folder"), 100}, {QStringLiteral("Extension"), 50},
                     {QStringLiteral("Size"), 50}, {QStringLiteral("Condition"), 50}});
    tree.SetSortColumn(0);
  }
  // Listed keeps the tree's own order, unlike Paths in the suite above, which sorts.
  QStringList Listed() const {
    QStringList out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      out << tree.GetNodeData<TUndeleterNodeData>(n)->Path;
    return out;
  }

  testkit::TempDrive drive;
  VTreeStore tree;
  TUndeleter engine{&tree, [](const QString&, TUndeleterBox) {}};
};

TEST_F(UndeleterPathOrderTest, RowsListedInTheOrderOfTheSortByPath) {
  for (const bool worker : {false, true}) {
    if (worker) {
      // The worker path needs this order: BeginSearch on the owning thread, ScanDrives on the
      // worker, and EndSearch only after join.
      engine.BeginSearch();
      std::thread t([&] { (void)engine.ScanDrives(QStringLiteral("D")); });
      t.join();
      engine.EndSearch();
    } else {
      ASSERT_TRUE(engine.SearchDriveLetters(QStringLiteral("D")));
    }
    const QStringList listed = Listed();
    ASSERT_EQ(listed.size(), 11) << worker;
    // Sorting again by path must leave the order unchanged.
    tree.SortTree(0, TSortDirection::sdAscending);
    EXPECT_EQ(listed, Listed()) << worker;
    // '0' and '-' sort before the backslash, so folder10\a.txt comes before folder1\File1.txt, and
    // b-c.txt comes before b\deep\er\z.txt.
    EXPECT_LT(listed.indexOf(QStringLiteral("D:\\folder10\\a.txt")), listed.indexOf(QStringLiteral("D:\\folder1\\File1.txt")));
    EXPECT_LT(listed.indexOf(QStringLiteral("D:\\b-c.txt")), listed.indexOf(QStringLiteral("D:\\b\\deep\\er\\z.txt")));
  }
}

}  // namespace

// The undeleter page as a person uses it, on a copy of the demo system as C: and an NTFS image
// with deleted files as D:; only the person at the keyboard (boxes, folder picker, the choice in
// the drive dialog) is scripted.
#include "tools/ui/FormUNDELETE.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/volume/streams.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"
#include "testkit/ntfs_mount.h"
#include "testkit/ntfs_patch.h"
#include "tests/test_program.h"
#include "tests/tools/undeleter_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using undeleter_test::Bytes;
using undeleter_test::kZone;

// One box the page raised through its ShowBox hook, kept in the order shown so a test can compare
// both the message text and the icon.
struct Shown {
  QString text;
  TUndeleterBox icon;
};

// The NTFS image and a pristine demo system are built once per suite; each test gets its own copy
// of the demo system as C:, the shared image as D:, and empty folders standing for a CD-ROM (E:)
// and a network drive (F:).
class UndeletePage : public ::testing::Test {
 protected:
  // Entries whose last field is true become the search results; docs/live.txt, the only one with
  // false, never appears among the rows, and the folder entry gone/ yields a row only for its file
  // inner.txt.
  static void SetUpTestSuite() {
    volume_ = new testkit::NtfsMount(16);
    // A false result here is not an error: SetUp skips every test of the suite instead.
    built_ = testkit::BuildNtfsImage(
        *volume_, {
                      {QStringLiteral("docs/a.txt"), "small deleted text", {}, true},
                      {QStringLiteral("docs/big.bin"), Bytes(300000, 1), {{QStringLiteral("Zone.Identifier"), kZone}}, true},
                      {QStringLiteral("docs/live.txt"), "still here", {}, false},
                      {QStringLiteral("gone/"), {}, {}, true},
                      {QStringLiteral("gone/inner.txt"), Bytes(5000, 2), {}, true},
                      {QStringLiteral("$Recycle.Bin/S-1-5-21-9/$R1.txt"), "binned", {}, true},
                  });
    // Kept untouched; SetUp copies it per test, so files restored into C: by one test are never
    // seen by the next.
    pristine_ = new QTemporaryDir;
    demo_ = testkit::BuildDemoSystem(pristine_->path());
  }
  // Only the owned objects are freed; built_ and demo_ keep their values.
  static void TearDownTestSuite() {
    delete volume_;
    delete pristine_;
    volume_ = nullptr;
    pristine_ = nullptr;
  }

  // The order matters: the skip comes before anything else, the global flags are reset because a
  // test may leave PROGRAM_IS_CLOSING set, the registry is closed before the machine changes and
  // reopened by Reg_Initialize after SetMachine.
  void SetUp() override {
    if (!built_)
      GTEST_SKIP() << "no ntfs-3g mount on this machine";
    ASSERT_TRUE(demo_);
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    // The trailing "/." copies the folder's contents, hidden entries included, into copy_; cp -a
    // keeps attributes, and a nonzero exit code fails the test.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine_->path() + QStringLiteral("/."), copy_.path()}), 0);
    win::RegCloseAll();
    win::MachineSettings m = win::MachineForFolder(copy_.path(), {}, QStringLiteral("Alex"));
    QDir().mkpath(other_.path() + QStringLiteral("/cd"));
    QDir().mkpath(other_.path() + QStringLiteral("/net"));
    // D: carries both the mounted folder and its raw image, labelled Data; the first test expects
    // only C and D offered, so the cdrom and remote kinds given to E: and F: are left out of the
    // drive dialog.
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume_->root(), volume_->image(), {}, {}, QStringLiteral("Data")});
    m.drives.append(win::DriveMapping{QLatin1Char('E'), other_.path() + QStringLiteral("/cd"), {}, QStringLiteral("cdrom"), {}, {}});
    m.drives.append(win::DriveMapping{QLatin1Char('F'), other_.path() + QStringLiteral("/net"), {}, QStringLiteral("remote"), {}, {}});
    win::SetMachine(m);
    InitAppTools2();
    Reg_Initialize();
    BuildUserList();
    appFolder_ = std::make_unique<TTestAppFolder>();
    ASSERT_TRUE(appFolder_->ok());
  }
  // The page is destroyed first, while the app folder and machine it was built on still exist; the
  // flags are reset again so no later suite inherits a stop or close request.
  void TearDown() override {
    page_.reset();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    appFolder_.reset();
    win::RegCloseAll();
    win::SetMachine({});
  }

  // The page with the person's answers: the drive dialog chooses `choose` by clicking OK.
  TForm_UNDELETE& Page() {
    // Any former page is destroyed here, so a test that calls Page() twice works on a fresh page
    // and fresh hooks each time.
    page_ = std::make_unique<TForm_UNDELETE>();
    TForm_UNDELETE& p = *page_;
    p.resize(1000, 640);
    // The hooks replace every modal prompt: boxes are recorded, questions are recorded and
    // answered with `yes`, the folder picker returns `folder` (an empty string acts as a cancel).
    p.ShowBox = [this](const QString& t, TUndeleterBox i) { shown << Shown{t, i}; };
    p.AskYesNo = [this](const QString& t) {
      asked << t;
      return yes;
    };
    p.PickFolder = [this](const QString&, const QString&) { return folder; };
    // Records the letters the dialog offers, lets whileDialog act while the page waits on the
    // dialog, and returns false for a null `choose` as a cancel would; otherwise the combo box is
    // set and OK is clicked, so the dialog's own handler decides d.OK.
    p.RunDriveDialog = [this](TForm_DriveSelect& d) {
      ++dialogs;
      offered.clear();
      for (int i = 0; i < d.DriveComboBoxEx1->count(); ++i)
        offered << d.DriveComboBoxEx1->itemData(i).toString();
      if (whileDialog)
        whileDialog();
      if (choose.isNull())
        return false;
      // indexOf gives -1 for a letter not offered, which leaves the combo box with no current
      // item.
      d.DriveComboBoxEx1->setCurrentIndex(int(offered.indexOf(QString(choose))));
      d.show();
      QTest::mouseClick(d.ToskButton_Ok, Qt::LeftButton);
      return d.OK;
    };
    p.FirstArgument = [this] { return argument; };
    return p;
  }
  // Shows the page and waits for the search it starts by itself.
  void ShowAndSearch(TForm_UNDELETE& p) {
    // onShow is called explicitly after show(); the wait ends once the drive dialog has run and
    // the search it led to has finished, or fails after 30 seconds.
    p.show();
    p.onShow();
    QTRY_VERIFY_WITH_TIMEOUT(dialogs > 0 && !p.Running(), 30000);
  }

  VTreeStore& Store() { return page_->VirtualDrawTree_Undeleter->Store(); }
  // Walks top-level siblings only, so each row's full path stands for the file; sorting makes
  // comparisons independent of the tree's order. With visibleOnly, rows hidden by the filter are
  // left out.
  QStringList Paths(bool visibleOnly = false) {
    QStringList out;
    for (VNode n = Store().GetFirst(); n; n = Store().GetNextSibling(n))
      if (!visibleOnly || Store().IsVisible(n))
        out << Store().GetNodeData<TUndeleterNodeData>(n)->Path;
    out.sort();
    return out;
  }
  // Returns a null node when no top-level row has that path.
  VNode Row(const QString& path) {
    for (VNode n = Store().GetFirst(); n; n = Store().GetNextSibling(n))
      if (Store().GetNodeData<TUndeleterNodeData>(n)->Path == path)
        return n;
    return {};
  }
  // A click on the row's check box, as the mouse gives it.
  void ClickCheck(VNode n) {
    // Scrolling first keeps the display rect on screen; the point lies 4 pixels past the margin in
    // column 0, where the check box is drawn, at the row's vertical centre.
    TVirtualDrawTree* t = page_->VirtualDrawTree_Undeleter;
    t->ScrollIntoView(n, false);
    const QRect r = t->GetDisplayRect(n, 0);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.left() + t->Margin + 4, r.center().y()));
  }
  // Maps a path relative to C: onto the host folder that backs it.
  QString C(const QString& relative) const { return copy_.path() + QLatin1Char('/') + relative; }
  // Every file below a folder of C:, relative to it.
  QStringList FilesBelow(const QString& relative) const {
    // Hidden files are included and folders are not, so an empty folder never appears; each entry
    // loses the base path and its slash, e.g. "R/docs/a.txt" under "R" becomes "docs/a.txt".
    QStringList out;
    QDirIterator it(C(relative), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      out << it.next().mid(C(relative).size() + 1);
    out.sort();
    return out;
  }
  // Every row is set, so checks left from an earlier case are cleared as well.
  void CheckOnly(const QStringList& paths) {
    for (VNode n = Store().GetFirst(); n; n = Store().GetNextSibling(n))
      Store().SetCheckState(n, paths.contains(Store().GetNodeData<TUndeleterNodeData>(n)->Path)
                                   ? TCheckState::csCheckedNormal
                                   : TCheckState::csUncheckedNormal);
  }
  QString Done(const QString& text, int restored, int failed) const {
    // Restored count, target "C:\R" and failed count are the three arguments; Done(text, 1, 1) is
    // the expected box after one row restored and one failed.
    return FormatMessageText(text, {QString::number(restored), QStringLiteral("C:\\R"), QString::number(failed)});
  }
  static std::int64_t Undeleted() {
    // A machine that never restored anything has no value yet, which counts as zero.
    return Reg_ValueExists(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("Files_undeleted"))
               ? Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStatsKey, QStringLiteral("Files_undeleted"))
               : 0;
  }

  // Shared by every test of the suite and set only in SetUpTestSuite.
  static inline testkit::NtfsMount* volume_ = nullptr;
  static inline bool built_ = false;
  static inline QTemporaryDir* pristine_ = nullptr;
  static inline bool demo_ = false;

  QTemporaryDir copy_;
  std::unique_ptr<TTestAppFolder> appFolder_;
  // Holds the CD-ROM and network folders and, in the encryption test, a patched copy of the image.
  QTemporaryDir other_;
  std::unique_ptr<TForm_UNDELETE> page_;

  // State the page's hooks read and write: recorded boxes and questions, the answers to give, the
  // drive dialog's choice and what it offered.
  QList<Shown> shown;
  QStringList asked;
  bool yes = true;
  // Lower-case drive and a doubled trailing backslash; the first test's result box names
  // "C:\Restored", so the page normalises both.
  QString folder = QStringLiteral("c:\\Restored\\\\");
  QChar choose = QLatin1Char('D');
  QString argument;
  int dialogs = 0;
  QStringList offered;
  std::function<void()> whileDialog;
};

TEST_F(UndeletePage, APersonFindsChecksFiltersAndRestoresIntoAFolderOnC) {
  // The target folder exists before the restore starts.
  ASSERT_TRUE(QDir().mkpath(C(QStringLiteral("Restored"))));
  TForm_UNDELETE& p = Page();
  QElapsedTimer clock;
  clock.start();
  qint64 dialogAfter = -1;
  // The clock starts before the page is shown; the check below requires the automatic search to
  // open its dialog no sooner than 140 ms later.
  whileDialog = [&] { dialogAfter = clock.elapsed(); };
  ShowAndSearch(p);
  EXPECT_GE(dialogAfter, 140);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(offered, (QStringList{QStringLiteral("C"), QStringLiteral("D")}));  // no CD-ROM, no network drive
  EXPECT_TRUE(shown.isEmpty());
  // Four deleted files; the live file is absent, and gone/ has no row of its own.
  const QStringList found = Paths();
  EXPECT_EQ(found, (QStringList{QStringLiteral("D:\\$Recycle.Bin\\S-1-5-21-9\\$R1.txt"), QStringLiteral("D:\\docs\\a.txt"),
                                QStringLiteral("D:\\docs\\big.bin"), QStringLiteral("D:\\gone\\inner.txt")}));
  // Each name the image tool calls recoverable must match exactly one row when preceded by a
  // backslash.
  for (const QString& name : testkit::NtfsUndeleteRecoverable(volume_->image()))
    EXPECT_TRUE(found.filter(QLatin1Char('\\') + name).size() == 1) << name.toStdString();
  EXPECT_TRUE(p.AdvDirectoryEdit_Filter->isEnabled());
  // Nothing is checked yet, so Undelete stays off although rows exist.
  EXPECT_FALSE(p.ToskButton_Undelete->isEnabled());
  EXPECT_EQ(p.Label_Status_Total->text(), QStringLiteral("4"));

  // A check by mouse: the count follows at once, before any repaint.
  const VNode inner = Row(QStringLiteral("D:\\gone\\inner.txt"));
  // A second click on the same box unchecks it and the count returns to zero.
  ClickCheck(inner);
  EXPECT_TRUE(VTreeStore::IsChecked(Store().CheckState(inner)));
  EXPECT_EQ(p.Label_Status_Selected->text(), QStringLiteral("1"));
  EXPECT_TRUE(p.ToskButton_Undelete->isEnabled());
  ClickCheck(inner);
  EXPECT_EQ(p.Label_Status_Selected->text(), QStringLiteral("0"));

  // The folder of a row as the filter, then every visible row marked.
  Store().ClearSelection();
  Store().SetSelected(Row(QStringLiteral("D:\\docs\\a.txt")), true);
  // The popup handler runs first so the menu commands are enabled for the selected row.
  p.AdvPopupMenu_UndeletePopup();
  ASSERT_TRUE(p.PopUp_SetAsFilter->isEnabled());
  p.PopUp_SetAsFilter->trigger();
  EXPECT_EQ(p.AdvDirectoryEdit_Filter->text(), QStringLiteral("D:\\docs\\"));
  EXPECT_EQ(Paths(true), (QStringList{QStringLiteral("D:\\docs\\a.txt"), QStringLiteral("D:\\docs\\big.bin")}));
  EXPECT_EQ(p.Label_Status_Visible->text(), QStringLiteral("2"));
  // Mark All only checks rows the filter leaves visible: two of the four.
  p.PopUp_MarkAll->trigger();
  EXPECT_EQ(p.Label_Status_Selected->text(), QStringLiteral("2"));
  // 18 is the length of "small deleted text"; the Zone.Identifier stream adds its own size, so
  // streams count toward the checked total.
  EXPECT_EQ(p.Label_Status_SelectedMB->text(), TForm_UNDELETE::CheckedSizeText(18 + 300000 + kZone.size()));

  const std::int64_t before = Undeleted();
  p.ToskButton_Undelete->OnClick(p.ToskButton_Undelete);
  // No question is asked because the target C: differs from the searched drive D:.
  EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
  ASSERT_EQ(shown.size(), 1);
  // A restore without errors ends with the Question icon and the normalised target folder.
  EXPECT_EQ(shown[0].icon, TUndeleterBox::Question);
  EXPECT_EQ(shown[0].text, FormatMessageText(MESSAGE_UNDELETER_DONE_NOERRORS, {QStringLiteral("2"), QStringLiteral("C:\\Restored")}));
  EXPECT_EQ(Undeleted(), before + 2);
  EXPECT_EQ(testkit::FileBytes(C(QStringLiteral("Restored/docs/a.txt"))), QByteArray("small deleted text"));
  EXPECT_EQ(testkit::FileBytes(C(QStringLiteral("Restored/docs/big.bin"))), Bytes(300000, 1));
  QByteArray zone;
  // The stream is read back through the Windows-style path, so it arrived with the file.
  EXPECT_TRUE(win::ReadNamedStream(QStringLiteral("C:\\Restored\\docs\\big.bin"), QStringLiteral("Zone.Identifier"), &zone));
  EXPECT_EQ(zone, kZone);
  // inner.txt was hidden by the filter and never checked, so no gone folder is made.
  EXPECT_FALSE(QFileInfo::exists(C(QStringLiteral("Restored/gone"))));
  // Restored rows leave the list; the two unchecked rows remain.
  EXPECT_EQ(Paths(), (QStringList{QStringLiteral("D:\\$Recycle.Bin\\S-1-5-21-9\\$R1.txt"), QStringLiteral("D:\\gone\\inner.txt")}));
  EXPECT_TRUE(p.ToskButton_Search->isEnabled());
  EXPECT_FALSE(p.ToskButton_Stop->isEnabled());
}

// Each guard ends the restore before anything is written, in the order the page asks them.
TEST_F(UndeletePage, RestoreGuardsWriteNothing) {
  // One guard per case: whether rows are checked, the picker's result, the answer to a question, a
  // forced free space, and the exact questions and boxes expected.
  struct Case {
    const char* name;
    bool check;
    QString folder;
    bool yes;
    std::int64_t freeBytes;  // -1: as the drive has
    QStringList asked;
    QStringList shown;
  };
  const QList<Case> cases = {
      {"nothing checked", false, QStringLiteral("C:\\R"), true, -1, {}, {}},
      {"folder picker cancelled", true, QString(), true, -1, {}, {}},
      {"onto the searched drive, answered No", true, QStringLiteral("d:\\back"), false, -1,
       {MESSAGE_UNDELETER_SURE_SAMEDRIVE}, {}},
      {"too little free space", true, QStringLiteral("C:\\R"), true, 1000, {}, {MESSAGE_UNDELETER_NOTENOUGHSPACE}},
      {"outside every drive", true, QStringLiteral("Q:\\R"), true, -1, {},
       {FormatMessageText(MESSAGE_UNDELETER_TARGET_OUTSIDE, {QStringLiteral("Q:\\R")})}},
      {"a file where a folder would be", true, QStringLiteral("C:\\blocker\\R"), true, -1, {},
       {FormatMessageText(MESSAGE_UNDELETER_TARGET_READONLY, {QStringLiteral("C:\\blocker\\R")})}},
  };
  // A plain file named blocker stands where the target needs a folder.
  ASSERT_TRUE(testkit::PutFile(C(QStringLiteral("blocker")), "a file"));
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  ASSERT_EQ(Store().TotalCount(), 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    asked.clear();
    folder = c.folder;
    yes = c.yes;
    // An empty function leaves the page to query the drive; otherwise the drive reports
    // c.freeBytes free out of 1 GiB total.
    p.Undeleter->DriveFreeSpace = c.freeBytes < 0 ? std::function<bool(QChar, std::int64_t&, std::int64_t&)>()
                                                  : [&c](QChar, std::int64_t& f, std::int64_t& t) {
                                                      f = c.freeBytes;
                                                      t = 1 << 30;
                                                      return true;
                                                    };
    // Mark None then Mark All resets the checks at the start of each case.
    p.PopUp_MarkNone->trigger();
    if (c.check)
      p.PopUp_MarkAll->trigger();
    p.AdvToolBarButton_UndeleteClick();
    EXPECT_EQ(asked, c.asked);
    QStringList texts;
    for (const Shown& s : shown)
      texts << s.text;
    EXPECT_EQ(texts, c.shown);
    // Every guard leaves all four rows, and nothing appears on C: or on the searched D:.
    EXPECT_EQ(Store().TotalCount(), 4);
    EXPECT_FALSE(QFileInfo::exists(C(QStringLiteral("R"))));
    EXPECT_EQ(QDir(volume_->root() + QStringLiteral("/back")).exists(), false);
  }
  // No case restored a file, so the counter of the fresh machine copy is still zero.
  EXPECT_EQ(Undeleted(), 0);
}

// With the context command both timers click Search right after the first show; whichever
// runs first opens the one dialog, and the search after OK lists recycle-bin files only.
TEST_F(UndeletePage, ContextRecycleSearchInBothTimerOrders) {
  // contextFirst decides which timer is fired directly and which fires from within the drive
  // dialog, while the page is already busy.
  for (const bool contextFirst : {true, false}) {
    SCOPED_TRACE(contextFirst);
    dialogs = 0;
    shown.clear();
    argument = QStringLiteral("-contextundeleterecycle");
    TForm_UNDELETE& p = Page();
    // Fires the other timer while the first one's dialog is open.
    whileDialog = [&] {
      if (contextFirst)
        p.ToskThreadTimer1Timer();
      else
        p.ToskThreadTimer_ContextCheckTimer();
    };
    p.show();
    p.ONSHOW_DONE = false;
    p.onShow();  // fills the drive list; its own timers are overtaken below
    if (contextFirst)
      p.ToskThreadTimer_ContextCheckTimer();
    else
      p.ToskThreadTimer1Timer();
    // At least one dialog must have run and the search ended.
    QTRY_VERIFY_WITH_TIMEOUT(dialogs >= 1 && !p.Running(), 30000);
    QTest::qWait(300);  // the page's own timers find it idle or busy, never a second recycle search
    QTRY_VERIFY_WITH_TIMEOUT(!p.Running(), 30000);
    // The recycle mode is spent after its search.
    EXPECT_FALSE(p.SPECIAL_RECYCLER_MODE);
    EXPECT_TRUE(Paths().contains(QStringLiteral("D:\\$Recycle.Bin\\S-1-5-21-9\\$R1.txt")));
  }
}

// Without the context command the first search is a plain one; a cancelled dialog searches nothing.
TEST_F(UndeletePage, CancelledDialogSearchesNothingAndKeepsThePendingRecycleSearch) {
  // A null choice makes the drive dialog hook return false, as Cancel would.
  choose = QChar();
  TForm_UNDELETE& p = Page();
  // Set before the first show; a cancelled dialog must leave it set for a later search.
  p.SPECIAL_RECYCLER_MODE = true;
  ShowAndSearch(p);
  EXPECT_EQ(Store().TotalCount(), 0);
  EXPECT_TRUE(p.SPECIAL_RECYCLER_MODE);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(p.ToskButton_Search->isEnabled());
}

// While a restore runs the page is busy: a check, Search and Undelete do nothing; Stop ends it.
TEST_F(UndeletePage, BusyRestoreRefusesChecksAndStopsOnStop) {
  ASSERT_TRUE(QDir().mkpath(C(QStringLiteral("R"))));
  folder = QStringLiteral("C:\\R");
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  // Three rows are checked: all four, minus the recycle-bin file.
  p.PopUp_MarkAll->trigger();
  const VNode bin = Row(QStringLiteral("D:\\$Recycle.Bin\\S-1-5-21-9\\$R1.txt"));
  Store().SetCheckState(bin, TCheckState::csUncheckedNormal);
  bool checked = true, undeleteOn = true, searchOn = true;
  int dialogsBefore = dialogs;
  // This queued call runs while the restore below is still working, which is what the expectations
  // on checked and the buttons show.
  QTimer::singleShot(0, &p, [&] {
    Store().SetCheckState(bin, TCheckState::csCheckedNormal);
    checked = VTreeStore::IsChecked(Store().CheckState(bin));
    undeleteOn = p.ToskButton_Undelete->isEnabled();
    searchOn = p.ToskButton_Search->isEnabled();
    // A refresh attempt during the restore; dialogs staying unchanged proves it did nothing.
    p.AdvToolBarButton_RefreshClick();
    // Stop once the engine has begun its rows.
    QTimer::singleShot(0, &p, [&] { p.ToskButton_Stop->OnClick(p.ToskButton_Stop); });
  });
  p.AdvToolBarButton_UndeleteClick();
  EXPECT_FALSE(checked);
  EXPECT_FALSE(undeleteOn);
  EXPECT_FALSE(searchOn);
  EXPECT_EQ(dialogs, dialogsBefore);
  // The stop request is cleared again once the restore has ended.
  EXPECT_FALSE(STOP_NOW);
  EXPECT_FALSE(p.Running());
  // Three rows were checked, so fewer than three restored means Stop ended the restore early.
  EXPECT_LT(p.Undeleter ? p.Undeleter->Result_Files_Restored : 0u, 3u);
  EXPECT_TRUE(p.ToskButton_Search->isEnabled());
}

// A close while the search runs: Stop is pressed, nothing on screen is touched after the
// engine returns, and closing frees the rows before the engine.
TEST_F(UndeletePage, CloseDuringASearchIsSafe) {
  TForm_UNDELETE& p = Page();
  // Queued from inside the dialog, so it runs once the search is under way.
  whileDialog = [&] {
    QTimer::singleShot(0, &p, [&] {
      EXPECT_TRUE(p.IsBusy());
      p.pressStop();
      PROGRAM_IS_CLOSING = true;
    });
  };
  ShowAndSearch(p);
  // The status still shows the searching text, so nothing on screen was updated after the engine
  // returned.
  EXPECT_EQ(p.HTMLabel_Status->HTMLText(), MESSAGEHTML_UNDELETER_SEARCHING_ZV15);
  EXPECT_TRUE(shown.isEmpty());
  // Closing frees the rows and then the engine.
  p.onClose();
  EXPECT_EQ(Store().TotalCount(), 0);
  EXPECT_EQ(p.Undeleter, nullptr);
  // Painting and a refresh after the close must neither fail nor open a second dialog.
  p.repaint();
  p.AdvToolBarButton_RefreshClick();
  EXPECT_EQ(dialogs, 1);
}

// A drive that gives no rows says so once: the engine's own box when it could not read the
// drive, else "nothing found".
TEST_F(UndeletePage, AnEmptySearchShowsOneBox) {
  // C: is the demo system copy, not an NTFS image, so the search finds nothing.
  choose = QLatin1Char('C');
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  EXPECT_EQ(Store().TotalCount(), 0);
  // Exactly one box, whichever of the two the page picked.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(p.HTMLabel_Status->HTMLText(), MESSAGEHTML_UNDELETER_STARTED_ZV15);
  EXPECT_FALSE(p.AdvDirectoryEdit_Filter->isEnabled());
  EXPECT_FALSE(p.ToskButton_Undelete->isEnabled());
}

// A Stop or a close while the engine works on the worker. A stopped search says nothing and
// the next one finds everything; a close in a restore frees the rows and the engine once the
// worker ended, and leaves whole restored files only, no part files.
TEST_F(UndeletePage, StopInASearchAndCloseInARestore) {
  ASSERT_TRUE(QDir().mkpath(C(QStringLiteral("R"))));
  folder = QStringLiteral("C:\\R");
  {
    SCOPED_TRACE("stop in a search");
    TForm_UNDELETE& p = Page();
    bool busy = false;
    whileDialog = [&] {
      QTimer::singleShot(0, &p, [&] {
        // Recorded during the search: the page must be busy with Stop enabled.
        busy = p.IsBusy() && p.ToskButton_Stop->isEnabled();
        p.ToskButton_Stop->OnClick(p.ToskButton_Stop);
      });
    };
    ShowAndSearch(p);
    EXPECT_TRUE(busy);
    // The stopped search lists nothing and raises no box.
    EXPECT_EQ(Store().TotalCount(), 0);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(p.HTMLabel_Status->HTMLText(), MESSAGEHTML_UNDELETER_STARTED_ZV15);
    EXPECT_TRUE(p.ToskButton_Search->isEnabled());
    EXPECT_FALSE(p.ToskButton_Stop->isEnabled());
    EXPECT_FALSE(STOP_NOW);
    // Cleared so the next search is not stopped too.
    whileDialog = {};
    p.AdvToolBarButton_RefreshClick();
    // Checked right after the call, so the refresh returns only after its search has ended.
    EXPECT_EQ(Store().TotalCount(), 4);
    EXPECT_TRUE(shown.isEmpty());
  }
  {
    SCOPED_TRACE("close in a restore");
    // A new page; counting dialogs again from zero.
    dialogs = 0;
    TForm_UNDELETE& p = Page();
    ShowAndSearch(p);
    p.PopUp_MarkAll->trigger();
    const std::int64_t before = Undeleted();
    bool closedWhileBusy = false;
    // The first progress the worker's run shows.
    QObject::connect(p.ProgressBar1, &QProgressBar::valueChanged, &p, [&](int value) {
      if (value > 0 && !closedWhileBusy && p.IsBusy()) {
        closedWhileBusy = true;
        p.onClose();
        // The close must not free the engine while the worker still uses it.
        EXPECT_NE(p.Undeleter, nullptr);  // the worker still reads it
      }
    });
    p.AdvToolBarButton_UndeleteClick();
    EXPECT_TRUE(closedWhileBusy);
    // Once the restore call returns, the engine is gone.
    EXPECT_EQ(p.Undeleter, nullptr);
    EXPECT_EQ(Store().TotalCount(), 0);
    EXPECT_TRUE(shown.isEmpty());
    const QMap<QString, QByteArray> whole = {{QStringLiteral("$Recycle.Bin/S-1-5-21-9/$R1.txt"), "binned"},
                                             {QStringLiteral("docs/a.txt"), "small deleted text"},
                                             {QStringLiteral("docs/big.bin"), Bytes(300000, 1)},
                                             {QStringLiteral("gone/inner.txt"), Bytes(5000, 2)}};
    const QStringList files = FilesBelow(QStringLiteral("R"));
    for (const QString& f : files)
      EXPECT_EQ(testkit::FileBytes(C(QStringLiteral("R/") + f)), whole.value(f, "not restored")) << f.toStdString();
    // The counter grows by exactly the number of files left on disk.
    EXPECT_EQ(Undeleted(), before + files.size());
    p.repaint();
    p.AdvToolBarButton_RefreshClick();
    EXPECT_EQ(dialogs, 1);
    QDir(C(QStringLiteral("R"))).removeRecursively();
  }
}

// The result box follows the rows: some failed (a file stands where a folder must be made)
// is a warning with both counts, all failed an error; the engine's box names each failure.
TEST_F(UndeletePage, ResultBoxesBySomeOrAllRowsFailed) {
  ASSERT_TRUE(QDir().mkpath(C(QStringLiteral("R"))));
  // A file at R/docs stops every restore that needs the folder docs.
  ASSERT_TRUE(testkit::PutFile(C(QStringLiteral("R/docs")), "a file, no folder"));
  folder = QStringLiteral("C:\\R");
  const struct {
    const char* name;
    QStringList rows;
    TUndeleterBox icon;
    QString text;
    QStringList restored;
  } cases[] = {
      {"some failed", {QStringLiteral("D:\\docs\\a.txt"), QStringLiteral("D:\\gone\\inner.txt")}, TUndeleterBox::Warning,
       Done(MESSAGE_UNDELETER_DONE_SOMEERRORS, 1, 1), {QStringLiteral("docs"), QStringLiteral("gone/inner.txt")}},
      {"all failed", {QStringLiteral("D:\\docs\\a.txt"), QStringLiteral("D:\\docs\\big.bin")}, TUndeleterBox::Error,
       MESSAGE_UNDELETER_DONE_ALLERRORS, {QStringLiteral("docs"), QStringLiteral("gone/inner.txt")}},
  };
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    const std::int64_t before = Undeleted();
    CheckOnly(c.rows);
    p.AdvToolBarButton_UndeleteClick();
    // One error box per failed row comes before the result box.
    const qsizetype failed = c.icon == TUndeleterBox::Warning ? 1 : 2;
    ASSERT_EQ(shown.size(), failed + 1);
    for (qsizetype i = 0; i < failed; ++i) {
      EXPECT_EQ(shown[i].icon, TUndeleterBox::Error);
      // Each failure box names the target path under docs.
      EXPECT_TRUE(shown[i].text.contains(QStringLiteral("C:\\R\\docs\\"))) << shown[i].text.toStdString();
    }
    EXPECT_EQ(shown.last().icon, c.icon);
    EXPECT_EQ(shown.last().text, c.text);
    EXPECT_EQ(FilesBelow(QStringLiteral("R")), c.restored);
    EXPECT_EQ(testkit::FileBytes(C(QStringLiteral("R/docs"))), QByteArray("a file, no folder"));
    // Only the first case restores a file.
    EXPECT_EQ(Undeleted(), before + (c.icon == TUndeleterBox::Warning ? 1 : 0));
    // A failed row stays in the list.
    EXPECT_TRUE(Paths().contains(QStringLiteral("D:\\docs\\a.txt")));  // a failed row stays
  }
}

// Encrypted rows cannot be restored here: one question names them with their count; Yes
// restores the others and the result names them again, No writes nothing.
TEST_F(UndeletePage, EncryptedRowsAreAskedForOnceAndNamedInTheResult) {
  const QString image = other_.path() + QStringLiteral("/encrypted.img");
  // A copy, so the patch never touches the image the suite shares.
  ASSERT_TRUE(QFile::copy(volume_->image(), image));
  {
    // The patch lives in its own scope and is gone before the page reads the image.
    testkit::NtfsImagePatch patch(image);
    ASSERT_TRUE(patch.ok());
    ASSERT_TRUE(patch.AddFileAttributes(patch.FindRecord(QStringLiteral("a.txt")), FILE_ATTRIBUTE_ENCRYPTED_RECORD));
  }
  // Only D:'s raw image is redirected; its mounted folder stays the suite's.
  win::MachineSettings m = win::Machine();
  for (win::DriveMapping& d : m.drives)
    if (d.letter == QLatin1Char('D'))
      d.rawImage = image;
  win::SetMachine(m);
  ASSERT_TRUE(QDir().mkpath(C(QStringLiteral("R"))));
  folder = QStringLiteral("C:\\R");
  // The list appended to the question and the result: a blank line, the count "1:" and the
  // encrypted row's path.
  const QString named = QStringLiteral("\r\n\r\n1:\r\nD:\\docs\\a.txt");
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  // No comes first: it writes nothing and keeps the rows, so the Yes round finds both rows again.
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    shown.clear();
    asked.clear();
    yes = answer;
    CheckOnly({QStringLiteral("D:\\docs\\a.txt"), QStringLiteral("D:\\gone\\inner.txt")});
    p.AdvToolBarButton_UndeleteClick();
    EXPECT_EQ(asked, QStringList{MESSAGE_UNDELETER_CANT_RESTORE_ENCRYPTEDHERE + named});
    if (!answer) {
      EXPECT_TRUE(shown.isEmpty());
      EXPECT_TRUE(FilesBelow(QStringLiteral("R")).isEmpty());
      continue;
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, TUndeleterBox::Warning);
    // The encrypted row counts as one failure beside the one restored.
    EXPECT_EQ(shown[0].text, Done(MESSAGE_UNDELETER_DONE_SOMEERRORS, 1, 1) + named);
    EXPECT_EQ(FilesBelow(QStringLiteral("R")), QStringList{QStringLiteral("gone/inner.txt")});
    EXPECT_TRUE(Paths().contains(QStringLiteral("D:\\docs\\a.txt")));
  }
}

// A stream larger than the target keeps beside a file (ext4 holds about 4 KiB per extended
// attribute): the file is restored and counted so, its row goes, and the result names the stream.
TEST_F(UndeletePage, AStreamTheTargetCannotKeepCostsTheStreamNotTheFile) {
  ASSERT_TRUE(QDir().mkpath(C(QStringLiteral("R"))));
  {
    // Only where the target refuses such a stream does the case arise.
    ASSERT_TRUE(testkit::PutFile(C(QStringLiteral("probe")), "p"));
    // A 5,000-byte stream is tried on C:; where it is kept the case cannot arise and the test is
    // skipped.
    const bool kept = win::WriteNamedStream(QStringLiteral("C:\\probe"), QStringLiteral("big"), Bytes(5000, 4));
    QFile::remove(C(QStringLiteral("probe")));
    if (kept)
      GTEST_SKIP() << "C: keeps a 5,000-byte stream";
  }
  testkit::NtfsMount ntfs(8);
  ASSERT_TRUE(testkit::BuildNtfsImage(
      ntfs, {{QStringLiteral("zone/marked.txt"), "downloaded", {{QStringLiteral("Zone.Identifier"), Bytes(5000, 3)}}, true}}));
  win::MachineSettings m = win::Machine();
  for (win::DriveMapping& d : m.drives)
    if (d.letter == QLatin1Char('D')) {
      // Both the mounted folder and the raw image of D: are switched to this volume.
      d.hostRoot = ntfs.root();
      d.rawImage = ntfs.image();
    }
  win::SetMachine(m);
  folder = QStringLiteral("C:\\R");
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  ASSERT_EQ(Paths(), QStringList{QStringLiteral("D:\\zone\\marked.txt")});
  const std::int64_t before = Undeleted();
  p.PopUp_MarkAll->trigger();
  p.AdvToolBarButton_UndeleteClick();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].icon, TUndeleterBox::Warning);
  // The lost stream makes the box a warning although the file counts as restored without errors;
  // the list names the target file and the stream.
  EXPECT_EQ(shown[0].text, Done(MESSAGE_UNDELETER_DONE_NOERRORS, 1, 0) + QStringLiteral("\r\n\r\n") +
                               MESSAGE_UNDELETER_STREAMS_NOTKEPT +
                               QStringLiteral("\r\n\r\n1:\r\nC:\\R\\zone\\marked.txt:Zone.Identifier"));
  EXPECT_EQ(testkit::FileBytes(C(QStringLiteral("R/zone/marked.txt"))), QByteArray("downloaded"));
  EXPECT_EQ(Undeleted(), before + 1);
  // The file's row is removed, as for any restored file.
  EXPECT_EQ(Paths(), QStringList());
}

TEST_F(UndeletePage, FilterIsASubstringTestAndNothingMatchingKeepsTheTotal) {
  TForm_UNDELETE& p = Page();
  ShowAndSearch(p);
  const struct {
    const char* filter;
    int visible;
  } cases[] = {{"", 4}, {"docs", 2}, {"D:\\GONE\\", 1}, {"\\$r1", 1}, {"nowhere", 0}, {".TXT", 3}};
  for (const auto& c : cases) {
    p.AdvDirectoryEdit_Filter->setText(QLatin1String(c.filter));
    EXPECT_EQ(Paths(true).size(), c.visible) << c.filter;
    EXPECT_EQ(p.Label_Status_Visible->text(), QString::number(c.visible)) << c.filter;
    EXPECT_EQ(p.Label_Status_Total->text(), QStringLiteral("4"));
  }
}

TEST(UndeletePageText, CheckedSizeAtTheBordersInTwoLocales) {
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  const struct {
    std::int64_t bytes;
    const char* english;
    const char* german;
  } cases[] = {
      {0, "0.0 KB", "0,0 KB"},
      {1048575, "1,024.0 KB", "1.024,0 KB"},
      {1048576, "1.00 MB", "1,00 MB"},
      {1048575999, "1,000.00 MB", "1.000,00 MB"},
      {1048576000, "0.98 GB", "0,98 GB"},
      {5368709120, "5.00 GB", "5,00 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TForm_UNDELETE::CheckedSizeText(c.bytes, en), QLatin1String(c.english)) << c.bytes;
    EXPECT_EQ(TForm_UNDELETE::CheckedSizeText(c.bytes, de), QLatin1String(c.german)) << c.bytes;
  }
}

TEST(UndeleteDriveDialog, WithoutADriveOkStaysOff) {
  // No drives: OK stays off, a click on it leaves OK false, and no drive is chosen.
  TForm_DriveSelect none(nullptr, {}, 0);
  EXPECT_FALSE(none.ToskButton_Ok->isEnabled());
  none.ToskButton_OkClick();
  EXPECT_FALSE(none.OK);
  EXPECT_TRUE(none.Drive().isNull());
  // Two drives with index 1 preselect D:; the dialog stays above other windows.
  TForm_DriveSelect two(nullptr, {{QLatin1Char('C'), {}, QStringLiteral("fixed"), false}, {QLatin1Char('D'), QStringLiteral("Data"), QStringLiteral("removable"), true}}, 1);
  EXPECT_TRUE(two.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(two.Drive(), QLatin1Char('D'));
  two.ToskButton_OkClick();
  EXPECT_TRUE(two.OK);
}

}  // namespace

// The data-stream page as a person uses it: C: a plain folder (not NTFS), D: the stream fixture
// as a live ntfs-3g mount or as an unmounted image; only the person at the keyboard (boxes, the
// choice in the drive dialog, the web browser) is scripted.
#include "windows/ui/FormADS2.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "testkit/file_lock.h"
#include "tests/test_program.h"
#include "tests/windows/ads_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh app folder, a plain folder as C: and a page from ShowAndScan. Every
// dialog, box and browser call on that page is replaced by a lambda that records its text, so the
// test reads afterwards what the person would have seen.
class AdsPage : public ::testing::Test {
 protected:
  // Both global flags are cleared before anything is built, so no test starts with a stop or
  // closing state that an earlier test left set.
  void SetUp() override {
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    appFolder_ = std::make_unique<TTestAppFolder>();
    ASSERT_TRUE(appFolder_->ok());
  }
  // The page is destroyed before the app folder, so it never outlives the folder it was made in.
  // STOP_NOW is cleared again in between.
  void TearDown() override {
    page_.reset();
    STOP_NOW = false;
    appFolder_.reset();
  }
  // Appends a D: mapping to the current machine settings and keeps the drives already listed. The
  // tests pass a mount root with no image for a live mount, or an empty folder with an image path
  // for an unmounted image.
  void MapD(const QString& folder, const QString& image) {
    win::MachineSettings m = win::Machine();
    m.drives.append(win::DriveMapping{QLatin1Char('D'), folder, image, {}, {}, QStringLiteral("Data")});
    win::SetMachine(m);
  }

  // The page with the person's answers; the drive dialog takes the next of `choices` (none left:
  // Cancel) and clicks OK.
  void ShowAndScan() {
    page_ = std::make_unique<TForm_ADS2>();
    TForm_ADS2& p = *page_;
    p.resize(1000, 640);
    // These callbacks only record their text in order. AskYesNo always answers yes, so any removal
    // the page asks about goes ahead.
    p.ShowBox = [this](const QString& t, TUndeleterBox) { boxes << t; };
    p.ShowWarning = [this](const QString& t) { warnings << t; };
    p.AskYesNo = [this](const QString& t) {
      asked << t;
      return true;
    };
    p.OpenAddress = [this](const QString& a) { opened << a; };
    // Counts every opening and keeps the last prompt, so a test can see that a refused drive made
    // the dialog come back. The drive is picked by its letter, looked up as item data of the combo
    // box.
    p.RunDriveDialog = [this](TForm_DriveSelect& d) {
      ++dialogs;
      prompt = d.HTMLabel_SelectDrive->HTMLText();
      if (choices.isEmpty())
        return false;
      d.DriveComboBoxEx1->setCurrentIndex(d.DriveComboBoxEx1->findData(QString(choices.takeFirst())));
      d.show();
      QTest::mouseClick(d.ToskButton_Ok, Qt::LeftButton);
      // Returns the dialog's own OK flag after the real OK click, so the page sees the same
      // outcome a person's click would give.
      return d.OK;
    };
    p.show();
    // onShow is called by hand after show to start the flow. The wait ends once the dialog has
    // opened at least once and no scan is running, for up to 30 seconds.
    p.onShow();
    QTRY_VERIFY_WITH_TIMEOUT(dialogs > 0 && !p.Running(), 30000);
  }
  VTreeStore& Store() { return page_->VirtualDrawTree_ADS->Store(); }
  // Walks the top-level rows only, matching the end of the file path and the exact stream name. A
  // null node means no match, which the tests check with ASSERT_TRUE before they use it.
  VNode Row(const QString& fileEnd, const QString& stream) {
    for (VNode n = Store().GetFirst(); n; n = Store().GetNextSibling(n)) {
      const auto* d = Store().GetNodeData<TADSNodeData>(n);
      if (d->FilePath().endsWith(fileEnd) && d->StreamName == stream)
        return n;
    }
    return {};
  }
  // A click on the row's check box, as the mouse gives it.
  void ClickCheck(VNode n) {
    TVirtualDrawTree* t = page_->VirtualDrawTree_ADS;
    t->ScrollIntoView(n, false);
    // The row is scrolled into view first so its display rect lies on the viewport. The click
    // lands 4 pixels past the tree's margin in column 0, at the row's vertical centre, where the
    // check box is drawn.
    const QRect r = t->GetDisplayRect(n, 0);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.left() + t->Margin + 4, r.center().y()));
  }

  testkit::TempDrive drive;  // C:, a plain folder
  std::unique_ptr<TTestAppFolder> appFolder_;
  std::unique_ptr<TForm_ADS2> page_;
  QStringList boxes, warnings, asked, opened;
  // Drive letters the dialog takes in order. Once the list is empty, each further opening is
  // cancelled.
  QList<QChar> choices;
  int dialogs = 0;
  QString prompt;
};

// This stream name is used both to find a row and as the search term whose braces must be
// percent-encoded.
const QString kGuidName = QStringLiteral("{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}");

TEST_F(AdsPage, APersonScansAMountHidesKnownStreamsReadsOneAndRemovesThreeWithTheSecondLocked) {
  testkit::NtfsMount volume(16);
  if (!testkit::WriteNtfsEntries(volume, testkit::StreamFixtureEntries()))
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  MapD(volume.root(), {});
  // Turns a fixture path written with backslashes into the same path under the mount root.
  auto host = [&](const QString& below) { return volume.root() + QLatin1Char('/') + QString(below).replace('\\', '/'); };
  // C: comes first and is refused with one warning, then the dialog reopens and D: is scanned, so
  // the dialog opens twice.
  choices = {QLatin1Char('C'), QLatin1Char('D')};
  ShowAndScan();
  TForm_ADS2& p = *page_;

  // The plain folder is refused and the dialog comes back.
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(warnings, QStringList{MESSAGEHTML_ADS_NO_NTFS});
  EXPECT_EQ(prompt, MESSAGEHTML_DRIVESELECT_ADS);
  EXPECT_FALSE(p.NothingDoneShown());
  EXPECT_EQ(Store().TotalCount(), 8u);
  EXPECT_EQ(p.Label_Total->text(), QStringLiteral("8 data streams"));
  EXPECT_EQ(p.Label_Status_Unknown->text(), QStringLiteral("5"));
  EXPECT_EQ(p.HTMLabel_Status->HTMLText(), MESSAGEHTML_ADS_DONE);

  // Hiding known streams leaves 5 of the 8 rows, the same count as the unknown label. The text
  // filter then narrows those 5 to 3.
  p.MenuItem_Filter_HideKnown->trigger();
  EXPECT_EQ(p.VisibleCount(), 5);
  EXPECT_EQ(p.Label_Total->text(), QStringLiteral("8 data streams (5 shown)"));
  p.CurvyEdit_Filter->setText(QStringLiteral("notes"));
  EXPECT_EQ(p.VisibleCount(), 3);
  p.CurvyEdit_Filter->clear();
  p.MenuItem_Filter_HideKnown->trigger();
  EXPECT_EQ(p.VisibleCount(), 8);

  // One selected stream is described.
  Store().SetSelected(Row(QStringLiteral("setup.exe"), QStringLiteral("Zone.Identifier")), true);
  EXPECT_EQ(p.HTMLabel_Status->HTMLText(), MESSAGEHTML_ADS_STATUS_SELECTED_ZONEIDENTIFIER);
  Store().SetSelected(Row(QStringLiteral("report.doc"), kGuidName), true);
  EXPECT_EQ(p.HTMLabel_Status->HTMLText(), MESSAGEHTML_ADS_DONE);
  Store().ClearSelection();

  // Each listed stream's bytes are read before the removal, so every stream that should stay can
  // be compared byte for byte afterwards.
  QMap<QPair<QString, QString>, QByteArray> before;
  for (const testkit::StreamFixtureRow& r : testkit::StreamFixtureListed())
    before[{r.file, r.stream}] = ads_test::Xattr(host(r.file), r.stream);
  for (VNode n : {Row(QStringLiteral("setup.exe"), QStringLiteral("foo")), Row(QStringLiteral("report.doc"), kGuidName),
                  Row(QStringLiteral("notes "), QStringLiteral("x "))})
    ClickCheck(n);
  EXPECT_EQ(p.Label_Status_Selected->text(), QStringLiteral("3"));
  ASSERT_TRUE(p.ToskButton_Delete->isEnabled());
  // report.doc stays locked for the rest of the test, so its stream is the one of the three that
  // cannot be removed.
  testkit::FileLockHolder lock(host(QStringLiteral("Users\\Anna\\Documents\\report.doc")));
  ASSERT_TRUE(lock.ok());
  // A check while the removal runs is refused and leaves Remove off.
  bool checkedMidRun = true, deleteOnMidRun = true;
  // Queued before the click, this runs on the first event-loop turn while the removal is running.
  // It records whether a check made then sticks and whether Remove is enabled at that moment.
  QTimer::singleShot(0, &p, [&] {
    const VNode other = Row(QStringLiteral("setup.exe"), QStringLiteral("empty"));
    Store().SetCheckState(other, TCheckState::csCheckedNormal);
    checkedMidRun = VTreeStore::IsChecked(Store().CheckState(other));
    deleteOnMidRun = p.ToskButton_Delete->isEnabled();
  });
  QTest::mouseClick(p.ToskButton_Delete, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!p.Running(), 30000);

  EXPECT_EQ(asked, QStringList{MESSAGEHTML_ADS_SURE_TO_REMOVE_STREAMS});
  EXPECT_FALSE(checkedMidRun);
  EXPECT_FALSE(deleteOnMidRun);
  // Of the 8 rows, the 2 removed are gone, leaving 6. The locked row stays listed and checked, so
  // the selected count is 1 and Remove is enabled again.
  EXPECT_EQ(Store().TotalCount(), 6u);
  const VNode left = Row(QStringLiteral("report.doc"), kGuidName);
  ASSERT_TRUE(left);
  EXPECT_TRUE(VTreeStore::IsChecked(Store().CheckState(left)));
  EXPECT_EQ(p.Label_Status_Selected->text(), QStringLiteral("1"));
  EXPECT_TRUE(p.ToskButton_Delete->isEnabled());
  for (const testkit::StreamFixtureRow& r : testkit::StreamFixtureListed()) {
    const bool gone = (r.file.endsWith(QLatin1String("setup.exe")) && r.stream == QLatin1String("foo")) ||
                      (r.file.endsWith(QLatin1String("notes ")) && r.stream == QLatin1String("x "));
    const QByteArray want = gone ? QByteArrayLiteral("<none>") : before.value({r.file, r.stream});
    EXPECT_EQ(ads_test::Xattr(host(r.file), r.stream), want) << qPrintable(r.file) << ":" << qPrintable(r.stream);
  }
}

TEST_F(AdsPage, AnImageListsItsStreamsButRefusesTheRemovalSayingWhy) {
  testkit::NtfsMount* image = ads_test::Volume(ads_test::Kind::Image);
  if (!image)
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  MapD({}, image->image());
  // The whole image is read before the attempt, so the comparison afterwards proves the refused
  // removal wrote nothing into it.
  QFile file(image->image());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  choices = {QLatin1Char('D')};
  ShowAndScan();
  TForm_ADS2& p = *page_;
  ASSERT_EQ(Store().TotalCount(), 8u);
  ClickCheck(Row(QStringLiteral("setup.exe"), QStringLiteral("Zone.Identifier")));
  QTest::mouseClick(p.ToskButton_Delete, Qt::LeftButton);
  // The refusal comes as a box before any yes/no question, and all 8 rows stay listed.
  EXPECT_EQ(boxes, QStringList{MESSAGE_ADS_IMAGE_NODELETE});
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(Store().TotalCount(), 8u);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll() == bytes);

  // A second search cancelled in its dialog: the header counts the rows still listed.
  QTest::mouseClick(p.ToskButton_Search, Qt::LeftButton);
  EXPECT_FALSE(p.Running());
  EXPECT_EQ(p.Label_Total->text(), QStringLiteral("8 data streams"));
}

// With no choices the first dialog is cancelled. Nothing is scanned, the nothing-done panel stays,
// Search stays usable, Remove stays off and the header is empty.
TEST_F(AdsPage, CancelledDialogScansNothingAndTheNothingDonePanelStays) {
  choices = {};
  ShowAndScan();
  TForm_ADS2& p = *page_;
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(p.NothingDoneShown());
  EXPECT_EQ(Store().TotalCount(), 0u);
  EXPECT_TRUE(p.ToskButton_Search->isEnabled());
  EXPECT_FALSE(p.ToskButton_Delete->isEnabled());
  EXPECT_EQ(p.Label_Total->text(), QString());   // nothing runs, nothing was searched
}

TEST_F(AdsPage, SearchOnlineEncodesTheName) {
  testkit::NtfsMount* image = ads_test::Volume(ads_test::Kind::Image);
  if (!image)
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  MapD({}, image->image());
  choices = {QLatin1Char('D')};
  ShowAndScan();
  TForm_ADS2& p = *page_;
  Store().SetSelected(Row(QStringLiteral("report.doc"), kGuidName), true);
  // The popup handler is called first because it sets whether the search action is enabled for the
  // current selection.
  p.AdvPopupMenu_ADSPopup();
  ASSERT_TRUE(p.PopUp_SearchOnline->isEnabled());
  p.PopUp_SearchOnline->trigger();
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.google.com/search?q=%7B4C8CC155-6C1E-11D1-8E41-00C04FB9386D%7D")});
  // The cases show the encoding: '&', '=' and '#' are escaped, '%' becomes %25, an inner blank
  // becomes %20 while the trailing blank is dropped, and control character 5 becomes %05.
  const struct {
    QString name, query;
  } cases[] = {
      {QStringLiteral("a&b=c#d"), QStringLiteral("a%26b%3Dc%23d")},
      {QStringLiteral("100% x "), QStringLiteral("100%25%20x")},
      {QChar(5) + QStringLiteral("SummaryInformation"), QStringLiteral("%05SummaryInformation")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TForm_ADS2::SearchAddress(c.name), QStringLiteral("https://www.google.com/search?q=") + c.query);
}

}  // namespace

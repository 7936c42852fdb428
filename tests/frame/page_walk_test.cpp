// One main window on a copy of the demo system with its data drive, walked as the gallery walks
// it: the first scan, then every breadcrumb entry by its click in the breadcrumb's order, each
// page's own run to its end; then a restore of the undeleter and a wipe, after which the pages
// run again and the next entries open. Nothing may stay busy, locked or set on the way.
#include "browsers/ui/FormIC.h"
#include "frame/Form_Start.h"
#include "frame/PageRegistry.h"
#include "frame/ProgramStart.h"
#include "frame/Unit1.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_Dashboards.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormDriveSelect.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "tests/frame/program_on_demo.h"
#include "testkit/demo_system.h"
#include "testkit/drive_fixture.h"
#include "testkit/inet_recorder.h"
#include "testkit/registry_fixture.h"
#include "tools/ui/FormFW.h"
#include "tools/ui/FormFWAsk.h"
#include "tools/ui/FormUNDELETE.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <memory>

namespace {

constexpr int kBound = 240000;  // ms for a page's run on a loaded machine

class PageWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_ && machine_->ok());
    if (!drive_)
      GTEST_SKIP() << "no ntfs-3g mount here for the data drive";
    win::MachineSettings m = win::Machine();
    m.drives.append(win::DriveMapping{QLatin1Char('D'), {}, image_->filePath(QStringLiteral("D.img")), {}, {}, QStringLiteral("Data")});
    win::SetMachine(m);
    program_.emplace(QStringLiteral("default"), TScreenMetrics{1280, 1024});
    // Boxes answered as a person who goes on does; drive dialogs take D:.
    SetBoxDriver([](TForm_YesNo& b) { (b.Button_Ja->isVisible() ? b.Button_Ja : b.Button_Ok)->Click(); });
    TForm_FW_Ask::Driver = [](TForm_FW_Ask& a) { a.Button_Yes->Click(); };
    QObject::connect(&dialogs_, &QTimer::timeout, [] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* d = qobject_cast<TForm_DriveSelect*>(modal)) {
        d->DriveComboBoxEx1->setCurrentIndex(d->DriveComboBoxEx1->findData(QStringLiteral("D")));
        d->ToskButton_OkClick();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->accept();  // the tool pages' notes (a restore's result)
      }
    });
    dialogs_.start(20);
  }
  void TearDown() override {
    dialogs_.stop();
    SetBoxDriver({});
    TForm_FW_Ask::Driver = nullptr;
    TForm_FW::FilesDialog = nullptr;
    delete window_.data();
    program_.reset();
  }
  static void SetUpTestSuite() {
    machine_ = std::make_unique<testkit::DemoMachine>();
    image_ = std::make_unique<QTemporaryDir>();
    drive_ = testkit::BuildDemoDataDrive(image_->filePath(QStringLiteral("D.img")));
  }
  static void TearDownTestSuite() {
    machine_.reset();
    image_.reset();
  }

  // The entry by its click; the page it opened once its own run (if any) has ended.
  TModulePage* Open(int number) {
    QTest::mouseClick(window_->BreadNaviLabel(number), Qt::LeftButton, {}, QPoint(60, 19));
    TModulePage* page = window_->CurrentModuleForm();
    const QString formClass = QLatin1String(BreadNaviEntry(number)->formClass);
    EXPECT_TRUE(page && page->FormClass() == formClass) << "entry " << number << " did not open " << qPrintable(formClass);
    if (!page || page->FormClass() != formClass)
      return nullptr;
    QTest::qWait(300);  // the page's timers that start its own run
    Settled(page, formClass);
    return page;
  }
  // Nothing left running, locked or set once the page's run is over.
  void Settled(TModulePage* page, const QString& what) {
    QPointer<TModulePage> p(page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p || !p->IsBusy(); }, kBound)) << qPrintable(what) << " stays busy";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Modulwechsel_Enabled(); }, 5000)) << qPrintable(what) << " keeps the navigation locked";
    EXPECT_FALSE(PROGRAM_IS_CLOSING) << qPrintable(what);
  }

  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  static inline std::unique_ptr<QTemporaryDir> image_;
  static inline bool drive_ = false;
  std::optional<TProgramOnDemo> program_;
  QPointer<TForm_ZV7> window_;
  QTimer dialogs_;
};

TEST_F(PageWalk, EveryEntryByItsClickThenARestoreAndAWipeLeaveTheNextPagesFree) {
  window_ = new TForm_ZV7;
  window_->Perform_EveryThingAfterOnCreate();
  window_->setGeometry(0, 0, 1280, 800);
  window_->show();
  QTest::mouseClick(window_->BreadNaviLabel(1), Qt::LeftButton, {}, QPoint(60, 19));
  QPointer<TForm_QX_Start> start = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
  ASSERT_TRUE(start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return start && start->FIRST_SCAN_DONE && !start->Scanning(); }, kBound));
  for (const TBreadNaviEntry& e : BreadNaviEntries())
    Open(e.number);

  // The internet-trace page's search and its filter, as the gallery shows them.
  auto* ic = qobject_cast<TForm_IC*>(Open(10));
  ASSERT_TRUE(ic);
  EXPECT_GT(ic->VirtualDrawTree_IC->Store().TotalCount(), 0) << "the search found nothing or never ended";
  QTest::keyClicks(ic->CurvyEdit_Filter, QStringLiteral("example"));
  ic->CurvyEdit_Filter->clear();

  // A restore of every deleted file found on D:, then a new search of the same page.
  auto* undelete = qobject_cast<TForm_UNDELETE*>(Open(12));
  ASSERT_TRUE(undelete);
  ASSERT_GT(undelete->VirtualDrawTree_Undeleter->Store().TotalCount(), 0) << "the search found nothing or never ended";
  QDir().mkpath(machine_->root() + QStringLiteral("/Restored"));
  undelete->PickFolder = [](const QString&, const QString&) { return QStringLiteral("C:\\Restored"); };
  undelete->AskYesNo = [](const QString&) { return true; };
  undelete->PopUp_MarkAll->trigger();
  undelete->ToskButton_Undelete->Click();
  Settled(undelete, QStringLiteral("the restore"));
  EXPECT_FALSE(undelete->Running());
  EXPECT_FALSE(QDir(machine_->root() + QStringLiteral("/Restored")).isEmpty()) << "nothing was restored";
  undelete->ToskButton_Search->Click();
  Settled(undelete, QStringLiteral("the search after the restore"));
  EXPECT_GT(undelete->VirtualDrawTree_Undeleter->Store().TotalCount(), 0) << "the search after the restore found nothing";

  // A wipe of one file, then the pages after it in the breadcrumb.
  const QString victim = machine_->root() + QStringLiteral("/Users/Alex/Desktop/walk-wipe.txt");
  testkit::PutFile(victim, QByteArray(20000, 'x'));
  TForm_FW::FilesDialog = [victim](const QString&) { return QStringList{victim}; };
  auto* fw = qobject_cast<TForm_FW*>(Open(11));
  ASSERT_TRUE(fw);
  fw->MenuItem_AddFiles->trigger();
  ASSERT_GT(fw->VirtualDrawTree_FW->Store().TotalCount(), 0);
  fw->StartClick();
  Settled(fw, QStringLiteral("the wipe"));
  EXPECT_FALSE(fw->Wiping());
  EXPECT_FALSE(QFile::exists(victim)) << "the wipe left the file";
  for (int number : {15, 17, 1})
    Open(number);
}

}  // namespace

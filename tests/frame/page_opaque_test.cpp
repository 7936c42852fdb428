// Every breadcrumb entry opened by its click in the main window on a copy of the demo system,
// after the first scan, with the kept pages beneath: the hosted page shows only its own pixels
// (its picture in the window equals its picture drawn alone), in both skins, and the keys stay
// with the shown page, never in one beneath it.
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
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/timage.h"
#include "tests/frame/program_on_demo.h"
#include "testkit/demo_system.h"
#include "testkit/inet_recorder.h"
#include "testkit/registry_fixture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <memory>

namespace {

class PageOpaque : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_ && machine_->ok());
    program_.emplace(QLatin1String(GetParam()), TScreenMetrics{1040, 1080});
  }
  void TearDown() override {
    delete window_.data();
    program_.reset();
  }
  static void SetUpTestSuite() { machine_ = std::make_unique<testkit::DemoMachine>(); }
  static void TearDownTestSuite() { machine_.reset(); }
  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  std::optional<TProgramOnDemo> program_;
  QPointer<TForm_ZV7> window_;
};

bool Inside(const QWidget* widget, const QWidget* page) { return widget == page || page->isAncestorOf(widget); }

TEST_P(PageOpaque, EveryEntryOverTheKeptPagesShowsOnlyItsOwnPixelsAndHoldsTheKeys) {
  TScriptedBoxes boxes;   // first-use notes are answered, never waited for
  window_ = new TForm_ZV7;
  window_->Perform_EveryThingAfterOnCreate();
  window_->resize(1280, 800);
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  window_->BreadNaviClick(1);
  QPointer<TForm_QX_Start> start = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
  ASSERT_TRUE(start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return start && start->FIRST_SCAN_DONE && !start->Scanning(); }, 240000));

  for (const TBreadNaviEntry& e : BreadNaviEntries()) {
    const QString formClass = QString::fromLatin1(e.formClass);
    window_->BreadNaviClick(e.number);
    QPointer<TModulePage> page = window_->CurrentModuleForm();
    ASSERT_TRUE(page && page->FormClass() == formClass) << e.formClass;
    ASSERT_TRUE(QTest::qWaitFor([&] { return page && !page->IsBusy() && window_->Modulwechsel_Enabled(); }, 60000))
        << e.formClass;

    // Drawn alone the page has nothing beneath it: any difference in the window is another page's.
    const QImage inWindow =
        window_->grab(QRect(page->mapTo(window_.data(), QPoint(0, 0)), page->size())).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage alone = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(inWindow.size(), alone.size()) << e.formClass;
    // The window's own size grip lies over the page's corner.
    const TImage* grip = window_->Image_SizeGrip();
    const QRect gripRect = grip && grip->isVisible()
                               ? QRect(page->mapFrom(window_.data(), grip->mapTo(window_.data(), QPoint(0, 0))), grip->size())
                               : QRect();
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < alone.height(); ++y)
      for (int x = 0; x < alone.width(); ++x)
        if (!gripRect.contains(x, y) && inWindow.pixel(x, y) != alone.pixel(x, y) && differing++ == 0)
          first = QPoint(x, y);
    EXPECT_EQ(differing, 0) << e.formClass << " first at " << first.x() << "," << first.y();

    // The keys are with the shown page; no page kept beneath holds them.
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && Inside(focus, page)) << e.formClass << " focus "
                                              << (focus ? focus->objectName().toStdString() : "none");
    for (const TBreadNaviEntry& other : BreadNaviEntries()) {
      const QPointer<TModulePage> kept = window_->LoadedPage(QString::fromLatin1(other.formClass));
      if (kept && kept != page && focus) {
        EXPECT_FALSE(Inside(focus, kept)) << e.formClass << " left the keys in " << other.formClass;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Skins, PageOpaque, ::testing::Values("default", "light"));

}  // namespace

// The visited-pages page on a copy of the demo system whose first profile got referrer chains:
// the list, the tree with its chains open, the profile combo of several users, a read under
// way, the nothing-found panel, and the list in German.
#include "gallery.h"

#include "browsers/ui/FormWebVisits.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormOptions.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"
#include "testkit/browser_visits.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A page over a fresh demo copy; `visits` more visits go into the first profile before its
// first read (the starter reads 200 ms after creation).
std::unique_ptr<TForm_WebVisits> Page(int visits = 0) {
  gallery::FreshDemoSystem();
  auto page = std::make_unique<TForm_WebVisits>();
  if (const std::optional<TBrowserProfile> p = page->SelectedProfile()) {
    const bool firefox = p->Browser == browser_FireFox;
    const auto family = firefox ? testkit::SchemaFamily::Firefox : testkit::SchemaFamily::Chromium;
    const QString db = win::HostPathOf(p->FullFolder + (firefox ? QStringLiteral("\\places.sqlite") : QStringLiteral("\\History")));
    testkit::AddVisits(db, family, firefox ? testkit::FirefoxVisitCases() : testkit::ChromiumVisitCases());
    if (visits > 0)
      testkit::AddVisits(db, family, testkit::ManyVisits(family, visits, visits / 2));
  }
  page->resize(1060, 600);
  page->move(40, 40);
  page->show();
  return page;
}

void WaitForRead(TForm_WebVisits& page) {
  for (int i = 0; i < 400 && (page.IsBusy() || page.Label_Total->text() == MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT); ++i)
    gallery::Wait(50);
  gallery::Wait(300);
}

QImage List() {
  auto page = Page();
  WaitForRead(*page);
  return page->grab().toImage();
}

}  // namespace

GALLERY_SHOT(QStringLiteral("webvisits")) {
  return List();
}

GALLERY_SHOT(QStringLiteral("webvisits-tree")) {
  auto page = Page();
  WaitForRead(*page);
  page->MenuItem_Filter_Tree->trigger();
  WaitForRead(*page);
  VTreeStore& store = page->Tree->Store();
  store.FullExpand();
  // The chain 1000 -> 1001 -> 1002 at the top of the view.
  for (VNode n = store.GetFirst(); n; n = store.GetNext(n))
    if (store.GetNodeData<TWebVisitNodeData>(n)->VisitID == 1000) {
      page->Tree->UpdateLayout();
      page->Tree->ScrollIntoView(store.GetLastChild({}), false);
      page->Tree->ScrollIntoView(n, false);
      break;
    }
  gallery::Wait(200);
  return page->grab().toImage();
}

GALLERY_SHOT(QStringLiteral("webvisits-users")) {
  gallery::FreshDemoSystem();
  std::unique_ptr<TForm_Options> options(Create_Form_Options(nullptr));
  Form_Options->CheckBox_MultiUser_WebVisits->setChecked(true);
  Form_Options->CheckBox_Other_Info_WebVisits->setChecked(false);
  QImage picture;
  {
    auto page = Page();
    WaitForRead(*page);
    // Opened once the grab has placed and raised the page.
    QTimer::singleShot(300, page->ComboBox_MultiUser, [combo = page->ComboBox_MultiUser] { combo->showPopup(); });
    picture = gallery::GrabScreen(page.get());
    page->ComboBox_MultiUser->hidePopup();
  }
  options.reset();
  Form_Options = nullptr;
  return picture;
}

GALLERY_SHOT(QStringLiteral("webvisits-reading")) {
  auto page = Page(200000);
  QImage during;
  QTimer poll;
  poll.setInterval(10);
  int busyTurns = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QProgressBar* bar = page->ProgressBar1;
    // The bar's first step, or a few turns into the read (a fast read may end before one).
    if (during.isNull() && page->IsBusy() && bar->isVisible() && ((bar->maximum() > 0 && bar->value() > 0) || ++busyTurns > 4))
      during = page->grab().toImage();
  });
  poll.start();
  WaitForRead(*page);
  return during.isNull() ? page->grab().toImage() : during;
}

GALLERY_SHOT(QStringLiteral("webvisits-nothingfound")) {
  auto page = Page();
  WaitForRead(*page);
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("no such page"));
  gallery::Wait(200);
  return page->grab().toImage();
}

GALLERY_SHOT(QStringLiteral("webvisits-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), List);
}

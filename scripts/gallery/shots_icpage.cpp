// The internet-trace page on a copy of the demo system: after a search with everything open,
// during a search, the deleted view after a delete, a filtered list, the found list in German, and
// the context menu over a selected cookie.
#include "gallery.h"

#include "browsers/ui/FormIC.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "testkit/demo_system.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

std::unique_ptr<TForm_IC> Page() {
  gallery::FreshDemoMachine();
  TICPageLinks links = DefaultICPageLinks();
  links.AskBrowsersOpen = [](QWidget*, TBrowserSet, const QString&) { return false; };
  links.SaveTrustList = [](const QStringList&) { return true; };
  links.StatsAdd = [](const QString&, std::int64_t) {};
  links.OpenFile = [](const QString&, QString*) { return true; };
  links.ShowMessage = [](QWidget*, const QString&) {};
  auto page = std::make_unique<TForm_IC>(nullptr, links);
  page->AutoStartSearch = false;
  page->resize(960, 680);
  page->move(40, 40);
  page->show();
  gallery::Wait(100);
  return page;
}

// A search to its end: the list holds what was found.
void Search(TForm_IC& page, const QString& shot) {
  page.ToskButton_Search->Click();
  gallery::ExpectIdle(&page, shot);
  gallery::ExpectRows(page.VirtualDrawTree_IC, shot);
}

QImage Settle(TForm_IC& page) {
  gallery::Wait(300);
  return page.grab().toImage();
}

GALLERY_SHOT(QStringLiteral("icpage-found")) {
  auto page = Page();
  Search(*page, QStringLiteral("icpage-found"));
  page->VirtualDrawTree_IC->Store().FullExpand();
  return Settle(*page);
}

GALLERY_SHOT(QStringLiteral("icpage-searching")) {
  auto page = Page();
  QImage during;
  TForm_IC* p = page.get();
  const auto step = page->IC->OnProgressStep;
  page->IC->OnProgressStep = [&, p, step] {
    step();
    if (during.isNull()) {
      gallery::Wait(150);
      during = p->grab().toImage();
    }
  };
  page->ToskButton_Search->Click();
  gallery::Expect(!during.isNull(), QStringLiteral("icpage-searching: no step of the search was seen"));
  gallery::ExpectIdle(page.get(), QStringLiteral("icpage-searching"));
  return during;
}

GALLERY_SHOT(QStringLiteral("icpage-deleted")) {
  auto page = Page();
  Search(*page, QStringLiteral("icpage-deleted"));
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  // Edge is kept, everything else goes.
  const VNode edge = TInternetCleaner2::Find_RootNode_ForBrowser(found, bt_EdgeChrome, bo_Any);
  if (edge)
    found.SetCheckState(edge, TCheckState::csUncheckedNormal);
  page->ToskButton_Delete->Click();
  gallery::ExpectIdle(page.get(), QStringLiteral("icpage-deleted"));
  page->Show_DeletedObjects();
  gallery::ExpectRows(page->VirtualDrawTree_Deleted, QStringLiteral("icpage-deleted"));
  page->VirtualDrawTree_Deleted->Store().FullExpand();
  return Settle(*page);
}

// After "Report of the found traces": the line under the list says where the report went.
GALLERY_SHOT(QStringLiteral("icpage-report")) {
  const QString home = QDir::tempPath() + QStringLiteral("/quintrel-gallery/home/alex");
  QDir(home).removeRecursively();
  QDir().mkpath(home + QStringLiteral("/Documents"));
  auto page = Page();
  page->Links.ReportPlace = [home] {
    TReportPlace place;
    place.Folder = home + QStringLiteral("/Documents");
    place.CanOpen = true;
    return place;
  };
  Search(*page, QStringLiteral("icpage-report"));
  page->AdvPopupMenu_ICPopup();
  page->MenuItem_Report_ZV27->trigger();
  const QImage picture = Settle(*page);
  QDir(QDir::tempPath() + QStringLiteral("/quintrel-gallery")).removeRecursively();
  return picture;
}

GALLERY_SHOT(QStringLiteral("icpage-filter")) {
  auto page = Page();
  Search(*page, QStringLiteral("icpage-filter"));
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("example"));
  return Settle(*page);
}

GALLERY_SHOT(QStringLiteral("icpage-menu")) {
  auto page = Page();
  Search(*page, QStringLiteral("icpage-menu"));
  VTreeStore& found = page->VirtualDrawTree_IC->Store();
  const VNode cookies = TInternetCleaner2::Find_RootNode_ForBrowser(found, bt_FireFox, bo_Cookie);
  if (cookies) {
    found.SetExpanded(found.GetParent(cookies), true);
    found.SetExpanded(cookies, true);
    if (const VNode first = found.GetFirstChild(cookies))
      found.SetSelected(first, true);
  }
  gallery::Wait(200);
  QMenu* menu = page->AdvPopupMenu_IC;
  QTimer::singleShot(0, menu, [&] { menu->popup(page->mapToGlobal(QPoint(300, 200))); });
  const QImage shot = gallery::GrabScreen(page.get());
  menu->hide();
  return shot;
}

// The found list with the page's texts in German; English again afterwards.
GALLERY_SHOT(QStringLiteral("icpage-found-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] {
    auto page = Page();
    Search(*page, QStringLiteral("icpage-found-de"));
    VTreeStore& found = page->VirtualDrawTree_IC->Store();
    found.FullExpand();
    // Firefox's categories open, the others closed, so the bottom of the page shows as well.
    for (TBrowserType b : {bt_Chrome, bt_EdgeChrome})
      if (const VNode n = TInternetCleaner2::Find_RootNode_ForBrowser(found, b, bo_Any))
        found.FullCollapse(n);
    return Settle(*page);
  });
}

}  // namespace

// The browser data pages on a copy of the demo system: web sites and search terms (the compact
// view, the filter menu, the nothing-found panel, the running-browsers dialog after a delete
// while Chrome holds its history), downloads (with the opened-in-browser column) and form data
// (with its first-use box), and the pages in German.
#include "gallery.h"

#include "browsers/ui/FormWebDownloads.h"
#include "browsers/ui/FormWebFormData.h"
#include "browsers/ui/FormWebLogIns.h"
#include "browsers/ui/FormWebSearch.h"
#include "browsers/ui/FormWebSites.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/file_lock.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

template <class Page>
std::unique_ptr<Page> Shown() {
  gallery::FreshDemoSystem();
  auto page = std::make_unique<Page>();
  page->resize(960, 600);
  page->move(40, 40);
  page->show();
  // The starter's first refresh.
  for (int i = 0; i < 200 && (page->IsBusy() || page->Label_Total->text() == MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT); ++i)
    gallery::Wait(50);
  return page;
}

QImage Settle(QWidget& page) {
  gallery::Wait(300);
  return page.grab().toImage();
}

// Runs `take` with the German texts, English again afterwards.
QImage German(const std::function<QImage()>& take) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("de-de");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  const QImage picture = take();
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

QImage SitesFull() {
  auto page = Shown<TForm_Websites>();
  page->MenuItem_Filter_CompactView->trigger();
  return Settle(*page);
}

QImage SearchTerms() {
  auto page = Shown<TForm_WebSearch>();
  return Settle(*page);
}

// The page with its filter menu open.
template <class Page>
QImage FilterMenu() {
  auto page = Shown<Page>();
  QImage picture;
  QTimer::singleShot(400, [&] {
    picture = gallery::GrabScreen(page.get(), 0);
    page->AdvPopupMenu_Filter->close();
  });
  page->ToskButton_FilterClick();
  for (int i = 0; i < 60 && picture.isNull(); ++i)
    gallery::Wait(50);
  return picture;
}

QImage Downloads(bool openedColumn) {
  auto page = Shown<TForm_WebDownloads>();
  if (openedColumn)
    page->MenuItem_Filter_ShowOpenedInBrowser->trigger();
  return Settle(*page);
}

QImage FormData() {
  auto page = Shown<TForm_WebFormData>();
  return Settle(*page);
}

// The box the page shows on its first showing, over the page.
QImage FormDataFirstUse() {
  auto page = Shown<TForm_WebFormData>();
  const QString caption =
      Lang_Instance ? Lang_Instance->Get_StringW(QStringLiteral("Form_ZV7"), QStringLiteral("Label_BreadNavi_Big13_QX")) : QString();
  TForm_BrowsersOpen dialog(page.get());
  Setup_FirstUse_Info(dialog, caption, MESSAGEHTML_WEBFORMDATA_TUTORIAL);
  return gallery::GrabScreen(&dialog);
}

QImage LogIns() {
  auto page = Shown<TForm_WebLogIns>();
  page->Tree->Store().SetCheckState(page->Tree->Store().GetFirst(), TCheckState::csCheckedNormal);
  return Settle(*page);
}

// The list's menu at a right click on its first row.
QImage LogInsMenu() {
  auto page = Shown<TForm_WebLogIns>();
  const VNode first = page->Tree->Store().GetFirst();
  if (!first)
    return Settle(*page);
  page->Tree->Store().SetSelected(first, true);
  QImage picture;
  QTimer::singleShot(400, [&] {
    picture = gallery::GrabScreen(page.get(), 0);
    page->AdvPopupMenu_LogIns->close();
  });
  page->AdvPopupMenu_LogIns->popup(page->Tree->viewport()->mapToGlobal(page->Tree->GetDisplayRect(first).center()));
  for (int i = 0; i < 60 && picture.isNull(); ++i)
    gallery::Wait(50);
  return picture;
}

}  // namespace

GALLERY_SHOT(QStringLiteral("logins")) {
  return LogIns();
}

GALLERY_SHOT(QStringLiteral("logins-menu")) {
  return LogInsMenu();
}

GALLERY_SHOT(QStringLiteral("logins-de")) {
  return German(LogIns);
}

GALLERY_SHOT(QStringLiteral("websites")) {
  return SitesFull();
}

GALLERY_SHOT(QStringLiteral("websites-compact")) {
  auto page = Shown<TForm_Websites>();
  return Settle(*page);
}

GALLERY_SHOT(QStringLiteral("websites-filtermenu")) {
  return FilterMenu<TForm_Websites>();
}

GALLERY_SHOT(QStringLiteral("websites-nothingfound")) {
  auto page = Shown<TForm_Websites>();
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("no such site"));
  return Settle(*page);
}

// The dialog that a delete shows while Chrome holds the history.
GALLERY_SHOT(QStringLiteral("websites-browsersopen")) {
  auto page = Shown<TForm_Websites>();
  testkit::DatabaseHolder chrome(gallery::DemoSystemRoot() +
                                 QStringLiteral("/Users/Alex/AppData/Local/Google/Chrome/User Data/Default/History"));
  QImage picture;
  page->RetryHooks.Ask = [&](TBrowserSet set, const QString&) {
    TForm_BrowsersOpen dialog(page.get());
    dialog.ShowBrowsers(set);
    picture = gallery::GrabScreen(&dialog);
    return false;
  };
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kYes);
  page->ToskButton_DeleteClick();
  return picture;
}

GALLERY_SHOT(QStringLiteral("websites-de")) {
  return German(SitesFull);
}

GALLERY_SHOT(QStringLiteral("websearch")) {
  return SearchTerms();
}

GALLERY_SHOT(QStringLiteral("websearch-de")) {
  return German(SearchTerms);
}

GALLERY_SHOT(QStringLiteral("downloads")) {
  return Downloads(false);
}

GALLERY_SHOT(QStringLiteral("downloads-openedcolumn")) {
  return Downloads(true);
}

GALLERY_SHOT(QStringLiteral("downloads-filtermenu")) {
  return FilterMenu<TForm_WebDownloads>();
}

GALLERY_SHOT(QStringLiteral("downloads-de")) {
  return German([] { return Downloads(true); });
}

GALLERY_SHOT(QStringLiteral("formdata")) {
  return FormData();
}

GALLERY_SHOT(QStringLiteral("formdata-de")) {
  return German(FormData);
}

GALLERY_SHOT(QStringLiteral("formdata-firstuse")) {
  return FormDataFirstUse();
}

GALLERY_SHOT(QStringLiteral("formdata-firstuse-de")) {
  return German(FormDataFirstUse);
}

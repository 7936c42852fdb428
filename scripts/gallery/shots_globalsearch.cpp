// The global search in the main window on a copy of the demo system: the search form, the hits
// of every source page and of drive C:, the hits filtered with the filter menu open, and the
// hits in German.
#include "gallery.h"

#include "browsers/ui/FormIC.h"
#include "browsers/ui/FormWebData.h"
#include "search/ui/FormGlobalSearch.h"
#include "frame/PageRegistry.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "windows/ui/FormActivity.h"
#include "windows/ui/FormJumpLists.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

void UseLanguage(const QString& language) {
  ProjectMessages_Reset();
  UI_LanguageName = language;
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), language);
}

// The window with every source page searched and the global search open, showing its form.
TForm_GlobalSearch* Prepared(TForm_ZV7& window, bool searchSources) {
  window.Perform_EveryThingAfterOnCreate();
  window.resize(1122, 737);
  window.move(40, 40);
  window.show();
  if (searchSources) {
    for (int n : {8, 14, 2, 4, 5, 6, 13, 10})
      window.LoadPage(n);
    LoadedPageOf<TForm_JumpLists>(QStringLiteral("TForm_JumpLists"))->ToskButton_RefreshClick();
    LoadedPageOf<TForm_Activity>(QStringLiteral("TForm_Activity"))->ToskButton_RefreshClick();
    LoadedPageOf<TForm_IC>(QStringLiteral("TForm_IC"))->AdvToolBarButton_IC_SearchClick();
    for (const char* cls : {"TForm_Websites", "TForm_WebDownloads", "TForm_WebSearch", "TForm_WebLogIns", "TForm_WebFormData"})
      LoadedPageOf<TForm_WebData>(QString::fromLatin1(cls))->MenuItem_RefreshClick();
  }
  window.BreadNaviClick(16);
  gallery::Wait(300);
  auto* page = qobject_cast<TForm_GlobalSearch*>(window.CurrentModuleForm());
  gallery::Expect(page, QStringLiteral("the global search is not shown"));
  return page;
}

void Search(TForm_GlobalSearch* page, const QString& text, bool drive) {
  page->CheckBox_SearchDrive->setChecked(drive);
  QTest::keyClicks(page->CurvyEdit_Filter, text);
  QTest::keyClick(page->CurvyEdit_Filter, Qt::Key_Return);
  gallery::ExpectIdle(page, QStringLiteral("the search"));
  gallery::ExpectRows(page->VirtualDrawTree_GlobalSearch, QStringLiteral("the search"));
  gallery::Wait(300);
}

QImage Shot(const QString& language, bool searchSources, const std::function<void(TForm_GlobalSearch*)>& work,
            int extraBelow = 0) {
  gallery::FreshDemoMachine();
  UseLanguage(language);
  ClearPageRegistrations();
  RegisterAllPages();
  QImage shot;
  {
    TForm_ZV7 window;
    TForm_GlobalSearch* page = Prepared(window, searchSources);
    if (page)
      work(page);
    shot = gallery::GrabScreen(&window, extraBelow);
    if (page)
      page->AdvPopupMenu_Filter->hide();
    window.close();
  }
  ClearPageRegistrations();
  UseLanguage(QStringLiteral("en-us"));
  return shot;
}

}  // namespace

GALLERY_SHOT(QStringLiteral("globalsearch-form")) {
  return Shot(QStringLiteral("en-us"), false, [](TForm_GlobalSearch* page) {
    page->CheckBox_SearchDrive->setChecked(true);
    QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("example"));
  });
}

GALLERY_SHOT(QStringLiteral("globalsearch-hits")) {
  return Shot(QStringLiteral("en-us"), true, [](TForm_GlobalSearch* page) {
    Search(page, QStringLiteral("example"), false);
    // Sorted by source page, as a click on that header does: every page's hits in view.
    VTreeStore& store = page->VirtualDrawTree_GlobalSearch->Store();
    store.SetSortColumn(2);
    store.SetSortDirection(TSortDirection::sdAscending);
    store.SortTree(2, TSortDirection::sdAscending);
    QWidget* view = page->VirtualDrawTree_GlobalSearch;
    view->update();
  });
}

GALLERY_SHOT(QStringLiteral("globalsearch-drive")) {
  return Shot(QStringLiteral("en-us"), false, [](TForm_GlobalSearch* page) { Search(page, QStringLiteral("Desktop"), true); });
}

GALLERY_SHOT(QStringLiteral("globalsearch-filtered")) {
  return Shot(QStringLiteral("en-us"), true, [](TForm_GlobalSearch* page) {
    Search(page, QStringLiteral("example"), false);
    page->MenuItem_Filter_Modules[std::size_t(TGlobalSearchSource::LogIns)]->trigger();
    for (QAction* a : page->AdvPopupMenu_Filter->actions())
      if (a->isCheckable() && a->data().toString() == QLatin1String("Alex"))
        a->trigger();
    // Right-aligned to the button, so that the whole menu lies inside the grabbed window.
    QTimer::singleShot(0, page, [page] {
      QMenu* menu = page->AdvPopupMenu_Filter;
      TToskButton2* button = page->ToskButton_Filter;
      menu->popup(button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height())));
    });
  });
}

GALLERY_SHOT(QStringLiteral("globalsearch-de")) {
  return Shot(QStringLiteral("de-de"), true, [](TForm_GlobalSearch* page) { Search(page, QStringLiteral("example"), true); });
}

GALLERY_SHOT(QStringLiteral("globalsearch-form-de")) {
  return Shot(QStringLiteral("de-de"), false, [](TForm_GlobalSearch*) {});
}

// The activity and jump-list pages on a copy of the demo system: the timeline, a filtered
// timeline, the delete dialog, one and both accounts' jump lists, the nothing-found panel, and
// the timeline in German.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "windows/ui/FormActivity.h"
#include "windows/ui/FormJumpLists.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

template <class Page>
std::unique_ptr<Page> Searched() {
  gallery::FreshDemoSystem();
  auto page = std::make_unique<Page>();
  page->resize(1060, 600);
  page->move(40, 40);
  page->show();
  page->ToskThreadTimer_StarterTimer();   // returns when the search has ended
  gallery::Wait(300);
  return page;
}

QImage Timeline() {
  auto page = Searched<TForm_Activity>();
  return page->grab().toImage();
}

}  // namespace

GALLERY_SHOT(QStringLiteral("activity")) {
  return Timeline();
}

GALLERY_SHOT(QStringLiteral("activity-filtered")) {
  auto page = Searched<TForm_Activity>();
  page->MenuItem_Filter_Kind.at(0)->trigger();
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("txt"));
  gallery::Wait(200);
  return page->grab().toImage();
}

GALLERY_SHOT(QStringLiteral("activity-nothingfound")) {
  auto page = Searched<TForm_Activity>();
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("no such trace"));
  gallery::Wait(200);
  return page->grab().toImage();
}

GALLERY_SHOT(QStringLiteral("activity-delete")) {
  auto page = Searched<TForm_Activity>();
  TForm_ActivityDelete dialog(page.get(), [&](TActivity_Typ t) { return page->Activity->Count_Activity_of(t); });
  return gallery::GrabScreen(&dialog);
}

GALLERY_SHOT(QStringLiteral("activity-de")) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("de-de");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  const QImage picture = Timeline();
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

GALLERY_SHOT(QStringLiteral("jumplists")) {
  auto page = Searched<TForm_JumpLists>();
  return page->grab().toImage();
}

GALLERY_SHOT(QStringLiteral("jumplists-users")) {
  // Every account's lists with the user column: the multi-user option is read at creation.
  gallery::FreshDemoSystem();
  std::unique_ptr<TForm_Options> options(Create_Form_Options(nullptr));
  Form_Options->CheckBox_MultiUser_JumpLists->setChecked(true);
  Form_Options->CheckBox_Other_Info_JumpLists->setChecked(false);
  QImage picture;
  {
    auto page = std::make_unique<TForm_JumpLists>();
    page->resize(1060, 600);
    page->move(40, 40);
    page->show();
    page->ToskThreadTimer_StarterTimer();
    gallery::Wait(300);
    picture = page->grab().toImage();
  }
  options.reset();
  Form_Options = nullptr;
  return picture;
}

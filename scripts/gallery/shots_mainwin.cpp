// The main window in each language, and every breadcrumb entry, normal and selected.
#include "gallery.h"

#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"

#include <QLabel>

namespace {

// Switches the store and the two message texts the window shows to a language.
void UseLanguage(const QString& language) {
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), language);
  UI_LanguageName = language;
  if (Lang_Instance) {
    MESSAGE_MAINMENU_QX_START = Lang_Instance->Get_StringW(QStringLiteral("MESSAGES"), QStringLiteral("MESSAGE_MAINMENU_QX_START"));
    MESSAGE_MAINMENU_QX_WEBSITES =
        Lang_Instance->Get_StringW(QStringLiteral("MESSAGES"), QStringLiteral("MESSAGE_MAINMENU_QX_WEBSITES"));
  }
}

QImage Window(const QString& language, int entry) {
  UseLanguage(language);
  QImage shot;
  {
    TForm_ZV7 window;
    window.Perform_EveryThingAfterOnCreate();
    window.show();
    window.BreadNaviClick(entry);
    window.resize(1122, 737);
    shot = gallery::GrabScreen(&window);
    window.close();
  }
  UseLanguage(QStringLiteral("en-us"));
  return shot;
}

QImage Entries(const QString& language, const QString& title) {
  UseLanguage(language);
  gallery::Sheet sheet(title, QColor(0x20, 0x20, 0x20), Qt::white);
  {
    TForm_ZV7 window;
    window.Perform_EveryThingAfterOnCreate();
    window.resize(1122, 737);
    const auto row = [&window](int number) {
      const QLabel* label = window.BreadNaviLabel(number);
      QWidget* panel = label->parentWidget();
      return panel->grab(label->geometry()).toImage();
    };
    sheet.Row(QStringLiteral("normal"));
    for (const TBreadNaviEntry& e : BreadNaviEntries())
      sheet.Cell(QStringLiteral("Big%1").arg(e.number), row(e.number));
    sheet.Row(QStringLiteral("selected"));
    for (const TBreadNaviEntry& e : BreadNaviEntries()) {
      window.BreadNavi_SetBig(window.BreadNaviLabel(e.number));
      sheet.Cell(QStringLiteral("Big%1").arg(e.number), row(e.number));
    }
  }
  UseLanguage(QStringLiteral("en-us"));
  return sheet.Finish();
}

}  // namespace

GALLERY_SHOT(QStringLiteral("mainwin-window-en")) { return Window(QStringLiteral("en-us"), 1); }
GALLERY_SHOT(QStringLiteral("mainwin-window-de")) { return Window(QStringLiteral("de-de"), 10); }
GALLERY_SHOT(QStringLiteral("mainwin-entries-en")) {
  return Entries(QStringLiteral("en-us"), QStringLiteral("Breadcrumb entries (English)"));
}
GALLERY_SHOT(QStringLiteral("mainwin-entries-de")) {
  return Entries(QStringLiteral("de-de"), QStringLiteral("Breadcrumb entries (German)"));
}

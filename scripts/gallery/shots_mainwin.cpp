// The main window in each language with a real page, and every breadcrumb entry, normal and
// selected.
#include "gallery.h"

#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"

#include <QLabel>

#include <algorithm>
#include <vector>

namespace {

// The window with the entry's real page (the start page after its first scan).
QImage Window(int entry) {
  QImage shot;
  {
    const gallery::RealPages pages;
    TForm_ZV7 window;
    window.Perform_EveryThingAfterOnCreate();
    window.show();
    window.BreadNaviClick(entry);
    window.resize(1122, 737);
    if (entry == 1)
      gallery::WaitForFirstScan(&window);
    gallery::ExpectIdle(window.CurrentModuleForm(), QStringLiteral("the page"));
    shot = gallery::GrabScreen(&window);
    window.close();
  }
  return shot;
}

QImage Entries(const QString& title) {
  gallery::Sheet sheet(title, QColor(0x20, 0x20, 0x20), Qt::white);
  {
    TForm_ZV7 window;
    window.Perform_EveryThingAfterOnCreate();
    window.resize(1122, 737);
    // Laid out only once shown: a hidden window's panel has no size to grab rows from.
    window.show();
    gallery::Wait(100);
    const auto row = [&window](int number) {
      const QLabel* label = window.BreadNaviLabel(number);
      QWidget* panel = label->parentWidget();
      return panel->grab(label->geometry()).toImage();
    };
    // Every normal row before the first selection (the selection picture reaches 2 px into
    // its neighbours); then six entries a line, normal above selected.
    const std::vector<TBreadNaviEntry>& entries = BreadNaviEntries();
    std::vector<QImage> normal, selected;
    for (const TBreadNaviEntry& e : entries)
      normal.push_back(row(e.number));
    for (const TBreadNaviEntry& e : entries) {
      window.BreadNavi_SetBig(window.BreadNaviLabel(e.number));
      selected.push_back(row(e.number));
    }
    for (size_t first = 0; first < entries.size(); first += 6) {
      const size_t end = std::min(entries.size(), first + 6);
      const QString span = QStringLiteral(" (rows %1-%2)").arg(first + 1).arg(end);
      sheet.Row(QStringLiteral("normal") + span);
      for (size_t i = first; i < end; ++i)
        sheet.Cell(QStringLiteral("Big%1").arg(entries[i].number), normal[i]);
      sheet.Row(QStringLiteral("selected") + span);
      for (size_t i = first; i < end; ++i)
        sheet.Cell(QStringLiteral("Big%1").arg(entries[i].number), selected[i]);
    }
  }
  return sheet.Finish();
}

}  // namespace

// Every message of the language, as the program loads it: the pages' own texts come from it too.
GALLERY_SHOT(QStringLiteral("mainwin-window-en")) { return Window(1); }
GALLERY_SHOT(QStringLiteral("mainwin-window-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] { return Window(9); });
}
GALLERY_SHOT(QStringLiteral("mainwin-entries-en")) { return Entries(QStringLiteral("Breadcrumb entries (English)")); }
GALLERY_SHOT(QStringLiteral("mainwin-entries-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] { return Entries(QStringLiteral("Breadcrumb entries (German)")); });
}

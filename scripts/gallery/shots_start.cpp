// The start page on a copy of the demo system with the real pages: during the first scan, the
// dashboard at 1280 and 1500 px, the header when nothing is found, and in German.
#include "gallery.h"

#include "frame/Form_Start.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/PageHost.h"
#include "platform/ui/vtree_view.h"

#include <QLabel>
#include <QTimer>

#include <functional>

namespace {

// The window with the start page, shown at `page` client size; `during` grabs while it scans.
QImage Dashboard(QSize page, const std::function<void(TForm_QX_Start&)>& after = {}, bool duringScan = false) {
  QImage shot;
  {
    const gallery::RealPages pages;
    TForm_ZV7 window;
    window.Perform_EveryThingAfterOnCreate();
    window.resize(page + QSize(kBreadNaviWidth, kTitleBarHeight));
    window.move(0, 0);
    window.show();
    window.BreadNaviClick(1);
    QPointer<TForm_QX_Start> start = qobject_cast<TForm_QX_Start*>(window.CurrentModuleForm());
    QTimer grabber;
    if (duringScan && start) {
      // Grabbed while the web-sites step reads on its worker.
      QObject::connect(&grabber, &QTimer::timeout, [&] {
        if (shot.isNull() && start && start->Label_Animation->text() == MESSAGE_QX_STARTPAGE_STATUS_WEBSITES)
          shot = window.grab().toImage();
      });
      grabber.start(5);
    }
    gallery::WaitForFirstScan(&window);
    grabber.stop();
    if (start && !duringScan) {
      if (after)
        after(*start);
      gallery::Wait(300);
      shot = window.grab().toImage();
    }
    window.close();
  }
  return shot;
}

GALLERY_SHOT(QStringLiteral("start-scan")) { return Dashboard(QSize(1052, 860), {}, true); }
GALLERY_SHOT(QStringLiteral("start-1280")) { return Dashboard(QSize(1280, 900)); }
GALLERY_SHOT(QStringLiteral("start-1500")) { return Dashboard(QSize(1500, 1000)); }

GALLERY_SHOT(QStringLiteral("start-none")) {
  // Every page emptied (as after deleting everything): the header says nothing was found.
  return Dashboard(QSize(1052, 860), [](TForm_QX_Start& start) {
    for (const auto& s : TForm_QX_Start::Steps())
      if (QPointer<TModulePage> p = MainForm_Ref->LoadedPage(QLatin1String(s.FormClass)))
        for (TVirtualDrawTree* tree : p->findChildren<TVirtualDrawTree*>())
          tree->Store().Clear();
    start.Repaint_All();
  });
}

GALLERY_SHOT(QStringLiteral("start-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] { return Dashboard(QSize(1280, 900)); });
}

}  // namespace

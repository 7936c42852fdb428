#pragma once
// The program as a page benchmark runs it: the offscreen platform unless one is named, this
// source tree as the program's folder, its default skin and the English texts.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"

#include <QApplication>

class TPageBenchApp final {
 public:
  TPageBenchApp(int& argc, char** argv) : platform_(OffscreenUnlessNamed()), app_(argc, argv) {
    InitAppTools2();
    AppDir = QStringLiteral(QX_SOURCE_DIR);
    SkinFolder = AppDir + QStringLiteral("/skins/default");
    LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), QStringLiteral("en-us"));
  }

 private:
  static bool OffscreenUnlessNamed() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
      qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
  }
  bool platform_;
  QApplication app_;
};

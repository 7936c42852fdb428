// The machine and the language of a shot.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"

#include <QProcess>
#include <QTemporaryDir>

namespace gallery {

void UseFreshCopy(const QString& pristine) {
  static QTemporaryDir* copy = nullptr;
  win::RegCloseAll();
  win::SetMachine({});
  delete copy;
  copy = new QTemporaryDir;
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine + QStringLiteral("/."), copy->path()});
  win::SetMachine(win::MachineForFolder(copy->path(), {}, QStringLiteral("Alex")));
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  AppDir = app;
}

QImage InLanguage(const QString& language, const std::function<QImage()>& take) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = language;
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  const QImage picture = take();
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

}  // namespace gallery

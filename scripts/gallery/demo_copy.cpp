// The demo system the page shots run on: built once, copied afresh for every shot.
#include "gallery.h"

#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace gallery {
namespace {
std::unique_ptr<QTemporaryDir>& Copy() {
  static std::unique_ptr<QTemporaryDir> copy;
  return copy;
}
}  // namespace

QString FreshDemoSystem() {
  static QTemporaryDir pristine;
  static const bool built = testkit::BuildDemoSystem(pristine.path());
  win::RegCloseAll();
  win::SetMachine({});
  Copy() = std::make_unique<QTemporaryDir>();
  if (!built)
    return {};
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine.path() + QStringLiteral("/."), Copy()->path()});
  win::SetMachine(win::MachineForFolder(Copy()->path(), QStringLiteral("Alex"), QStringLiteral("Alex")));
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  ConsoleUserSid = testkit::DemoAccounts().first().sid;
  AppDir = app;
  return Copy()->path();
}

QString DemoSystemRoot() { return Copy() ? Copy()->path() : QString(); }

}  // namespace gallery

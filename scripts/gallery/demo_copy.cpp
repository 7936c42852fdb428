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

QString UseFreshCopy(const QString& pristine, const QString& consoleAccount) {
  win::RegCloseAll();
  win::SetMachine({});
  Copy() = std::make_unique<QTemporaryDir>();
  if (pristine.isEmpty())
    return {};
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine + QStringLiteral("/."), Copy()->path()});
  win::SetMachine(testkit::DemoMachineSettings(Copy()->path(), consoleAccount, QStringLiteral("Alex")));
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  AppDir = app;
  return Copy()->path();
}

QString FreshDemoSystem(const QString& consoleAccount) {
  static QTemporaryDir pristine;
  static const bool built = testkit::BuildDemoSystem(pristine.path());
  const QString root = UseFreshCopy(built ? pristine.path() : QString(), consoleAccount);
  if (!root.isEmpty())
    ConsoleUserSid = testkit::DemoAccounts().first().sid;
  return root;
}

QString DemoSystemRoot() { return Copy() ? Copy()->path() : QString(); }

}  // namespace gallery

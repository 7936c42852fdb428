#include "testkit/system_fixture.h"

#include "platform/win/environment.h"
#include "platform/win/machine.h"

namespace testkit {

DemoMachine::DemoMachine(const DemoOptions& options, const QString& consoleAccount, const QString& processAccount) {
  ok_ = dir_.isValid() && BuildDemoSystem(dir_.path(), options, &error_);
  if (ok_)
    setAccounts(consoleAccount, processAccount);
}

DemoMachine::~DemoMachine() {
  //REGMERGE win::RegCloseAll();
  win::SetMachine(win::MachineSettings{});
  win::ResetEnvironment();
}

QString DemoMachine::host(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

void DemoMachine::setAccounts(const QString& consoleAccount, const QString& processAccount) {
  win::SetMachine(win::MachineForFolder(dir_.path(), consoleAccount, processAccount));
  win::ResetEnvironment();
}

}  // namespace testkit

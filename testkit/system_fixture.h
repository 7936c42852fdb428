#pragma once
// Switching the accounts of a demo machine (tests of the system routines).
#include "platform/win/environment.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/registry_fixture.h"

namespace testkit {

// Makes the demo machine current again with other console and process accounts; hives
// changed on disk since are read afresh.
inline void UseAccounts(const DemoMachine& m, const QString& consoleAccount, const QString& processAccount) {
  win::RegCloseAll();
  win::SetMachine(win::MachineForFolder(m.root(), consoleAccount, processAccount));
  win::ResetEnvironment();
}

}  // namespace testkit

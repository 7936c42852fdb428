#pragma once
// Switching the accounts of a demo machine (tests of the system routines).
#include "platform/win/environment.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/registry_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace testkit {

// Makes the demo machine current again with other console and process accounts; hives
// changed on disk since are read afresh.
inline void UseAccounts(const DemoMachine& m, const QString& consoleAccount, const QString& processAccount) {
  win::RegCloseAll();
  win::SetMachine(win::MachineForFolder(m.root(), consoleAccount, processAccount));
  win::ResetEnvironment();
}

// A runtime folder of its own ($XDG_RUNTIME_DIR) while it lives: locks and window sockets
// of one test meet no others.
class ScopedRuntimeFolder final {
 public:
  ScopedRuntimeFolder() : old_(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path())); }
  ~ScopedRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", old_); }
  ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
  ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;
  bool ok() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
};

}  // namespace testkit

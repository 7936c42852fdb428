#pragma once
// A demo Windows system in a temporary folder, made the process's machine while it lives.
#include "testkit/demo_system.h"

#include <QString>
#include <QTemporaryDir>

namespace testkit {

class DemoMachine final {
 public:
  explicit DemoMachine(const DemoOptions& options = {}, const QString& consoleAccount = {},
                       const QString& processAccount = {});
  ~DemoMachine();
  DemoMachine(const DemoMachine&) = delete;
  DemoMachine& operator=(const DemoMachine&) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  QString root() const { return dir_.path(); }
  // Host path below the system drive ("Windows/System32/x").
  QString host(const QString& relative) const;
  // Makes the machine current again with other accounts.
  void setAccounts(const QString& consoleAccount, const QString& processAccount);

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
  QString error_;
};

}  // namespace testkit

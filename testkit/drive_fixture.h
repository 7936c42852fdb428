#pragma once
// A temporary folder as drive C: of the machine (or beside a demo system), with small helpers
// for writing and reading files by their path below the drive.
#include "platform/win/machine.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testkit {

class TempDrive final {
 public:
  // Makes the folder drive C: and restores the previous machine when destroyed.
  TempDrive();
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const QString& root() const { return root_; }
  // Host path of a "/"-separated path below the drive.
  QString host(const QString& rel) const { return root_ + QLatin1Char('/') + rel; }

 private:
  QTemporaryDir dir_;
  QString root_;
  win::MachineSettings saved_;
};

// Writes `data` to the host path (folders made as needed); false when that failed.
bool PutFile(const QString& hostPath, const QByteArray& data = {});
// The file's bytes, or "<missing>".
QByteArray FileBytes(const QString& hostPath);

}  // namespace testkit

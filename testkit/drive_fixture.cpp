/*
 * Points drive C: of the machine at a fresh temporary folder for the object's lifetime, and writes
 * or reads files below it by host path.
 */
#include "testkit/drive_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testkit {

// Members initialize in declaration order, so dir_ exists before root_ reads its path, and the
// previous machine is saved before it is replaced.
TempDrive::TempDrive() : root_(dir_.path()), saved_(win::Machine()) {
  win::SetMachine(win::MachineForFolder(root_));
}

TempDrive::~TempDrive() { win::SetMachine(saved_); }

bool PutFile(const QString& hostPath, const QByteArray& data) {
  QDir().mkpath(QFileInfo(hostPath).path());
  QFile f(hostPath);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray FileBytes(const QString& hostPath) {
  QFile f(hostPath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace testkit

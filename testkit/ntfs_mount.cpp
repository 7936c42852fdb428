#include "testkit/ntfs_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testkit {
namespace {
bool Run(const QString& program, const QStringList& args) {
  if (!QFileInfo(program).isExecutable())
    return false;
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

NtfsMount::NtfsMount(int megabytes) {
  if (!dir_.isValid() || !QDir().mkpath(root()))
    return;
  QFile img(image());
  if (!img.open(QIODevice::WriteOnly) || !img.resize(qint64(megabytes) << 20))
    return;
  img.close();
  mounted_ = Run(QStringLiteral("/usr/sbin/mkntfs"), {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-f"), image()}) &&
             Run(QStringLiteral("/usr/bin/ntfs-3g"), {image(), root()});
}

NtfsMount::~NtfsMount() { Unmount(); }

bool NtfsMount::Unmount() {
  if (!mounted_)
    return false;
  mounted_ = !Run(QStringLiteral("/usr/bin/fusermount"), {QStringLiteral("-u"), root()}) &&
             !Run(QStringLiteral("/usr/bin/umount"), {root()});
  return !mounted_;
}

}  // namespace testkit

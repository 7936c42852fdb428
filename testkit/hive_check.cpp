#include "testkit/hive_check.h"

#include "platform/win/registry_check.h"

#include <QFile>
#include <QProcess>

namespace testkit {

QString HiveFaults(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read %1").arg(path);
  const QByteArray image = f.readAll();
  return win::reg::CheckHiveImage(image.constData(), image.size(), win::reg::HiveCheck::Strict);
}

namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000))
    return program + QStringLiteral(" cannot be started");
  p.closeWriteChannel();
  if (!p.waitForFinished(60000))
    return program + QStringLiteral(" did not finish");
  const QByteArray err = p.readAllStandardError();
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return program + QStringLiteral(" refused the file: ") + QString::fromLocal8Bit(err).trimmed();
  return {};
}

}  // namespace

QString ExternalReaderFaults(const QString& path) {
  QString out = Run(QStringLiteral("regfinfo"), {path});
  if (out.isEmpty())
    out = Run(QStringLiteral("hivexml"), {path});
  return out;
}

QString AllHiveFaults(const QString& path) {
  const QString own = HiveFaults(path);
  return own.isEmpty() ? ExternalReaderFaults(path) : own;
}

std::string Diff(const QByteArray& got, const QByteArray& want) {
  if (got == want)
    return {};
  qsizetype i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i])
    ++i;
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at 0x" +
         QByteArray::number(qlonglong(i), 16).toStdString();
}

}  // namespace testkit

/*
 * Builds a byte array from a text fixture: "size" starts a zero-filled buffer, "base" starts from
 * another fixture's bytes, and every other line patches hex bytes, or a "copy" slice of another
 * fixture, at a hex offset. Nested fixtures resolve relative to this file's folder and recurse
 * through the same function.
 */
#include "testkit/hex_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace testkit {

QByteArray HexFixture(const QString& path, QString* error) {
  const auto fail = [&](const QString& why) {
    // Only the first failure is kept, so an error from a nested fixture is not replaced by the one
    // its empty result causes here.
    if (error && error->isEmpty())
      *error = QFileInfo(path).fileName() + QStringLiteral(": ") + why;
    return QByteArray();
  };
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return fail(QStringLiteral("no such fixture"));
  const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
  QByteArray out;
  // Text from two spaces onward is a comment, so hex bytes on a line must be separated by single
  // spaces.
  const QRegularExpression comment(QStringLiteral("  .*$"));
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed().remove(comment);
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
      return fail(QStringLiteral("a line without bytes: ") + line);
    if (parts[0] == QLatin1String("size")) {
      // The size is decimal while offsets and copy ranges are hex; a later size or base line
      // replaces every byte written so far.
      out = QByteArray(parts[1].toInt(), '\0');
      continue;
    }
    if (parts[0] == QLatin1String("base")) {
      out = HexFixture(folder + parts[1], error);
      continue;
    }
    const qsizetype at = parts[0].toLongLong(nullptr, 16);
    QByteArray bytes;
    if (parts[1] == QLatin1String("copy") && parts.size() == 5)
      bytes = HexFixture(folder + parts[2], error)
                  .mid(parts[3].toLongLong(nullptr, 16), parts[4].toLongLong(nullptr, 16));
    else
      bytes = QByteArray::fromHex(parts.mid(1).join(QString()).toLatin1());
    // e.g. "1a0 de ad be ef" writes 4 bytes at 0x1A0 and needs a buffer of at least 0x1A4 bytes.
    if (at + bytes.size() > out.size())
      return fail(QStringLiteral("bytes past the end at %1").arg(at, 0, 16));
    std::memcpy(out.data() + at, bytes.constData(), size_t(bytes.size()));
  }
  return out;
}

}  // namespace testkit

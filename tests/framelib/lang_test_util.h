#pragma once
// Small helpers of the translation tests: raw file bytes and UTF-16 translation files.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace langtest {

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A translation file as the program writes it: FF FE, UTF-16LE, CR LF after every line.
inline QByteArray Utf16File(const QStringList& lines) {
  QByteArray out("\xFF\xFE", 2);
  for (const QString& line : lines) {
    const QString l = line + QStringLiteral("\r\n");
    for (const QChar c : l) {
      out.append(static_cast<char>(c.unicode() & 0xFF));
      out.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  return out;
}

// An index file in the ANSI code page (plain ASCII).
inline QByteArray AnsiFile(const QStringList& lines) {
  QByteArray out;
  for (const QString& line : lines)
    out += line.toLatin1() + "\r\n";
  return out;
}

}  // namespace langtest

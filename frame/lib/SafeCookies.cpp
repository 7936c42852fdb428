/*
 * Loads and saves the trusted-sites list under AppDir\data, dropping empty lines on load and
 * sorting case-insensitively on both load and save. Saving keeps the encoding of an existing file
 * and otherwise writes UTF-8 with a byte-order mark.
 */
#include "frame/lib/SafeCookies.h"

#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QDir>

#include <algorithm>

QString SafeCookies_FileName() { return AppDir + QStringLiteral("\\data\\SafeCookies.txt"); }

void SafeCookies_EnsureDataFolder() {
  // The path is mapped to a host path; when there is none, no folder is created.
  const QString host = win::HostPathOf(AppDir + QStringLiteral("\\data"));
  if (!host.isEmpty())
    QDir().mkpath(host);
}

void SafeCookies_Sort(QStringList& list) {
  // The stable sort keeps entries that differ only in case in their previous order, so "A.com"
  // stays before "a.com" if it came first.
  std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
}

QStringList Load_SafeCookies() { return Load_SafeCookies(SafeCookies_FileName()); }

QStringList Load_SafeCookies(const QString& fileName) {
  QStringList list;
  // A missing file and an unreadable file both give an empty list.
  if (!win::FileExists(fileName))
    return list;
  const auto file = ReadTextFileLines(fileName);
  if (!file)
    return list;
  for (const QString& line : file->lines)
    if (!line.isEmpty())
      list.append(line);
  SafeCookies_Sort(list);
  return list;
}

bool Save_SafeCookies(const QStringList& list) {
  SafeCookies_EnsureDataFolder();
  return Save_SafeCookies(SafeCookies_FileName(), list);
}

bool Save_SafeCookies(const QString& fileName, const QStringList& list) {
  // A new file is UTF-8: in the ANSI code page a character it lacks would turn into "?",
  // which the matcher reads as "any character".
  TTextFileLines content{list, TTextEncoding::Utf8Bom};
  // An existing file that cannot be read leaves the UTF-8 default in place.
  if (win::FileExists(fileName))
    if (const auto old = ReadTextFileLines(fileName))
      content.encoding = old->encoding;
  SafeCookies_Sort(content.lines);
  QString error;
  if (WriteTextFileLines(fileName, content, &error))
    return true;
  win::DebugLine(QStringLiteral("*** Save_SafeCookies: ") + error);
  return false;
}

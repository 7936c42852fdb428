#pragma once
// The trusted-sites list AppDir\data\SafeCookies.txt: one host or "*"/"?" pattern a line,
// no header, kept in case-insensitive sorted order.
#include <QString>
#include <QStringList>

// AppDir + "\data\SafeCookies.txt".
QString SafeCookies_FileName();
// Creates AppDir\data when it is missing.
void SafeCookies_EnsureDataFolder();
// The file's lines without empty ones, sorted without regard to case; an empty list when the
// file is missing or cannot be read. A byte-order mark decides the encoding, else the ANSI code page.
QStringList Load_SafeCookies();
QStringList Load_SafeCookies(const QString& fileName);
// Writes the list (sorted without regard to case) through a temporary file beside the old one,
// in the old file's encoding; a new file is UTF-8 with a byte-order mark. On failure the old
// file stays as it was and false is returned.
bool Save_SafeCookies(const QStringList& list);
bool Save_SafeCookies(const QString& fileName, const QStringList& list);
// Sorts like the options' list box: case-insensitive.
void SafeCookies_Sort(QStringList& list);

#pragma once
// File access of the skin units: product paths ("...\skins\default\skin.ini") to host paths,
// the skins folder's subfolders, and the skin's display texts.
#include <QString>
#include <QStringList>

// A drive path goes through the Windows layer; any other path is a host path written with
// backslashes. Names match without regard to case.
QString SkinHostPath(const QString& productPath);
bool SkinFileExists(const QString& productPath);
// Names of the subfolders of `productFolder`, in the listing's stable order.
QStringList SkinSubfolders(const QString& productFolder);
// The text of `key` in `section` of an INI file; `fallback` when the file or the key is missing.
QString SkinIniString(const QString& productPath, const QString& section, const QString& key,
                      const QString& fallback);

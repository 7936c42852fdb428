#pragma once
// Environment texts and command lines.
#include <QString>
#include <QStringList>

#include <functional>

// The folders of PATH, filled at start-up by Build_PathFolderList.
extern QStringList Path_Folders;

// Upper case as the product compares texts: only the ASCII letters a-z are folded.
QString UpperCase_Ascii(QString text);

bool Expand_EnvironmentStrings(QString& text);
bool Get_EnvironmentVariable(const QString& name, QString& value, bool expand);
void Build_PathFolderList();
// The PATH text split into folders (";;" folded once, trimmed, one trailing backslash off,
// empty entries dropped).
QStringList Split_PathFolders(const QString& pathText);
// The program file a command line starts; the cleaned text when no file is found.
QString Resolve_CommandLine_ToFile(const QString& commandLine);
// The path as the disk spells it, "~1" short names replaced by their long names
// (GetLongPathNameW); the path as it was when it names nothing.
QString Expand_LongPathName(const QString& path);

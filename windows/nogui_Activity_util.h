#pragma once
// Small pieces the activity sources share.
#include <QString>

#include <cstdint>

// FileName := the text after the last "\"; when that is not empty, Path := the text before
// that "\". Both stay as they are when the text has no "\" after which something follows.
void Activity_SplitFileNamePath(const QString& text, QString& fileName, QString& path);
// A FILETIME (UTC, 100 ns since 1601) as local date-time in days since 1899-12-30; 0 for 0.
double Activity_FileTimeToLocal(std::int64_t fileTime);

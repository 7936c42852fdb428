#pragma once
// Drive and file routines: facts about drives and files, listings, removal of empty folders,
// deleting with retries or into the Recycle Bin. None raises; failures give neutral results.
// Paths are Windows paths (or host paths); listed paths keep the caller's folder spelling.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

bool GetDriveFreeSpace(QChar driveLetter, std::int64_t& freeBytes, std::int64_t& totalBytes);
QString GetFixedDriveLetters();
// False for a missing file; else true when it cannot be opened for reading and writing
// without sharing (in use, locked by another program, read-only or not accessible).
bool IsFileLocked(const QString& file);
bool IsFileLocked_NoExistsCheck(const QString& file);
std::int64_t GetFileSize64(const QString& path);   // -1 for a missing path or a folder
// Local time at two-second precision; an invalid date-time (the "0" result) on failure.
QDateTime GetFileModifiedTime(const QString& file);
QDateTime GetFileAccessTime(const QString& file);
QString GetVolumeSerialText(const QString& root);
QString VolumePrefetchID_per_DriveLetter(const QString& path);

void ListFolders(const QString& folder, QStringList& list);
void ListFiles(const QString& folder, const QString& mask, QStringList& list);
// Links and junctions are listed as entries but never entered.
void ListFilesRecursive(const QString& folder, const QString& mask, QStringList& list);
void ListFilesFast(const QString& folder, const QString& mask, QStringList& list);
void ListFilesFastUpper(const QString& folder, const QString& mask, QStringList& list);

// Only folders found empty lose their attributes and are removed; drive roots and the
// Windows folders are refused; links are never followed.
void RemoveEmptyFolders(const QString& folder, int depth);
void RemoveEmptyFolderTree(const QString& folder);

// Creates a folder with every missing parent. False for an empty name, when a part of the
// path is a file or a link (a link is never followed, so nothing is made where it points) or
// when a folder cannot be made.
bool ForceDirectories(const QString& folder);

// False for a missing file, a path longer than 254 characters, one with "*" or "?", or a drive
// without a Recycle Bin.
bool RecycleFile(const QString& file);
bool RecycleFile_NoErrorUI(const QString& file);
bool RecycleFile_Silent(const QString& file);

enum class [[nodiscard]] TDeleteResult { Deleted, InUse, Failed };
// Deleted only when the file is gone (or recycled). InUse: with lockedCountsAsDone set, an
// attempt refused because another handle or program holds the file; the file still exists and
// the caller counts it apart. A read-only or inaccessible file is Failed.
TDeleteResult DeleteFileRetry(const QString& file, bool toRecycleBin, bool clearReadOnly,
                              bool lockedCountsAsDone, int retries, int sleepMs);

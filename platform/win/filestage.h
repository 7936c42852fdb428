#pragma once
// Many new files made durable at once (the undeleter's restore). Each file is written under a
// temporary name `<n>.part` in one staging folder `~qx-restore-<pid>-<n>.tmp` of the target
// folder, with no sync of its own; SyncData makes all their bytes durable with one syncfs,
// Commit renames each onto its name, SyncNames makes the names durable with a second one.
// A run that ends early (stopped, killed, cut off) leaves files only in the staging folder, and
// a file under its own name was whole and synced before it got that name. Remove, and the next
// Begin into the same folder, remove staging folders: only plain files named `<n>.part` in them
// and a folder they leave empty, nothing followed. Paths are full Windows paths. One thread.
#include "platform/win/unique_fd.h"
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace win {

class FileCreateRun;
class HostEntry;

class FileStagingRun final {
 public:
  // `names` answers whether a target name is taken (letter case ignored).
  explicit FileStagingRun(FileCreateRun& names);
  ~FileStagingRun();
  FileStagingRun(const FileStagingRun&) = delete;
  FileStagingRun& operator=(const FileStagingRun&) = delete;

  // Removes what earlier runs left in `windowsFolder` and makes the staging folder there; false
  // when the folder cannot hold one.
  bool Begin(const QString& windowsFolder);
  // A new, empty file in the staging folder, open for writing (a handle of CreateFileW's kind);
  // `temporary` is its full path. INVALID_HANDLE_VALUE with the last error set on failure.
  HANDLE Create(QString* temporary);
  bool SyncData();
  // Renames a temporary onto `path`. With `replace`, an existing entry of that name is replaced
  // (through MoveFileExW's checks); without, an entry of that name refuses it
  // (ERROR_ALREADY_EXISTS).
  BOOL Commit(const QString& temporary, const QString& path, bool replace);
  // False when the file system reported a failed write-back.
  bool SyncNames();
  // The staging folder with what was not named.
  void Remove();

  // The staging folders of earlier runs in `windowsFolder`, removed as above; how many.
  static int RemoveLeft(const QString& windowsFolder);

 private:
  FileCreateRun& names_;
  UniqueFd stagingFd_;  // the staging folder, and the folder that holds it
  UniqueFd parentFd_;
  QByteArray stagingName_;
  QString stagingWindows_, stagingHost_, parentHost_;
  std::uint32_t next_ = 0;
  std::unique_ptr<HostEntry> held_;  // the folder of the last commit
  QString heldWindows_, heldHost_;
};

}  // namespace win

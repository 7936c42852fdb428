#pragma once
// One wipe of the wiper page's list, without widgets: the drives of the list that keep old
// copies of blocks, the accounts whose Recycle Bins go, the engine's run on a copy of the list
// (so the shown list is never touched off the owning thread), the protocol of that run alone,
// and the shown list brought in line with what the run left.
#include "tools/nogui_FileWiper.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The host file system behind a drive of the Windows system.
struct TFWDriveFs {
  QString HostRoot;      // the drive's folder; empty when the drive is not mapped
  QString MountPoint;    // root of the file system it lies on
  QString FsType;        // "ext4", "btrfs", "fuseblk", ...
  bool OwnRoot = false;  // the drive's folder is that file system's root
  bool CopyOnWrite = false;
  std::int64_t FreeBytes = 0;
};
TFWDriveFs FW_DriveFs(QChar drive);

// Which box ends a wipe.
enum class TFWResultBox { None, Abort, Errors, AllDone };
TFWResultBox FW_ResultBox(bool stopped, std::uint32_t errors, std::uint32_t deleted);

// What one wipe did, for "Show protocol".
struct TWipeProtocol {
  std::int64_t StartTime = 0;   // ms since the epoch
  std::int64_t Duration_ms = 0;
  QString Methode;
  QStringList Files, Folders, Others;
  QList<TWipeError> Errors;
  // Told in the protocol's first table: copy-on-write drives, leftovers removed, dot folders.
  QStringList Notes;
  bool IsEmpty() const { return Files.isEmpty() && Folders.isEmpty() && Others.isEmpty() && Errors.isEmpty(); }
};

class TWipeSession final {
 public:
  // Takes the rows of the shown list (not kept).
  explicit TWipeSession(const VTreeStore& list);
  TWipeSession(const TWipeSession&) = delete;
  TWipeSession& operator=(const TWipeSession&) = delete;

  // How a drive's file system is told copy-on-write; FW_DriveFs unless replaced.
  std::function<bool(QChar drive)> IsCopyOnWrite;
  // Free and total bytes of a drive, handed to the engine (its own when empty).
  std::function<bool(QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes)> DriveFreeSpace;

  // The drives ("C:") of the listed rows on copy-on-write file systems, in letter order; a bin
  // row stands for the drives its files lie on. Found at the first call.
  QStringList CopyOnWriteDrives() const;
  // The accounts whose bins the wipe empties: their names, or the SID where none is known;
  // empty without a bin row.
  QStringList BinAccounts() const;

  // Any thread: counts, then wipes with the engine method (0..3). `prepared` runs once counting
  // is done; progress and the dummies' events go to `bar` and the two callbacks.
  void Run(int method, TWipeProgress& bar, const std::function<void()>& prepared = {},
           std::function<void(int count)> dummiesDeleting = {}, std::function<void()> dummiesDone = {});
  std::uint32_t Errors() const { return errors_; }
  std::uint32_t Deleted() const { return deleted_; }

  // The protocol of this run (its method caption, start and duration given by the page).
  TWipeProtocol Protocol(const QString& methode, std::int64_t startTime, std::int64_t durationMs) const;
  // Removes the rows of `list` the run wiped completely; the others stay. The number removed.
  int Reconcile(VTreeStore& list) const;

 private:
  VTreeStore copy_;
  TFileWiper wiper_;
  QStringList files_, folders_, others_;
  QList<TWipeError> failures_;
  mutable QStringList cowDrives_;   // found once: the question and the protocol tell the same
  mutable bool cowKnown_ = false;
  std::uint32_t errors_ = 0, deleted_ = 0;
};

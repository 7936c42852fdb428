#pragma once
// The search steps the drive scanners share (deleted files, data streams): the volume reader
// loaded once, the drive letters of a search parsed, one volume and snapshot per letter kept
// open until the next search, 1000 progress steps per volume, and the boxes of a drive that
// cannot be read. The drive loop (ScanDrives) runs on any thread: its boxes and progress go
// through the hooks below, which a page running it on a worker routes to the owning thread;
// the reader's callback pumps and stops on STOP_NOW.
#include "platform/model/vtree_store.h"
#include "platform/volume/undelete.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

enum class TUndeleterBox { Error, Warning, Question };

// The page's progress bar, seen from the engine.
struct TUndeleterProgress {
  std::int64_t Position = 0;
  std::int64_t Max = 0;
  bool Visible = false;
  std::function<void(const TUndeleterProgress&)> OnChange;
  void Changed() const {
    if (OnChange)
      OnChange(*this);
  }
};

class TVolumeScan final {
 public:
  // Loads the reader; a missing reader is said through `box`.
  explicit TVolumeScan(std::function<void(const QString&, TUndeleterBox)> box);
  ~TVolumeScan();
  TVolumeScan(const TVolumeScan&) = delete;
  TVolumeScan& operator=(const TVolumeScan&) = delete;

  TUndeleterProgress* ProgressBar = nullptr;
  // Where the drive loop's progress goes; unset, straight onto ProgressBar.
  std::function<void(std::int64_t position)> OnPosition;
  std::function<void(std::int64_t max, bool visible)> OnShape;

  const TUNDELETE_EXPORT_TABLE* Table() const { return table_; }
  // The open volume of a drive of the last search; null when none.
  HUVOLUME Volume(QChar letter) const;
  void Close_All_Volumes();
  void SetProgress(std::int64_t position);
  // Clears `tree`, closes the volumes, and scans each drive of `letters` ("D:\" means D; else
  // every character is a letter) with the reader's `flags`, handing each root record and its
  // path ("D:\") to `each` inside one tree update; sorts by the tree's sort column after. True
  // when at least one volume was scanned.
  bool Search(VTreeStore* tree, const QString& letters, DWORD flags,
              const std::function<void(TFILE_RECORD* root, const QString& rootPath)>& each);
  // Any thread: the drive loop of a search whose volumes were closed and STOP_NOW cleared;
  // stops at the first drive that fails (its box said) and on STOP_NOW.
  bool ScanDrives(const QString& letters, DWORD flags,
                  const std::function<void(TFILE_RECORD* root, const QString& rootPath)>& each);
  // The letters a search names: "D:\" means D; else every character is a letter.
  static QString DriveLetters(const QString& letters);
  // The reader's scan callback (user data: the scan).
  static BOOL Scan_Progress(DWORD command, DWORD progress, void* scan);

 private:
  void Box(const QString& text, TUndeleterBox icon);
  void SetShape(std::int64_t max, bool visible);
  std::function<void(const QString&, TUndeleterBox)> box_;
  const TUNDELETE_EXPORT_TABLE* table_ = nullptr;
  std::array<HUVOLUME, 26> volumes_{};
  std::array<HUSNAPSHOT, 26> snapshots_{};
  std::int64_t Progress_CurrentStartPosition = 0;
};

#pragma once
// The file wiper: a list of targets (files, folders, the Recycle Bin's content, the free space
// of a drive) kept in the page's tree; every target file is overwritten by the passes of one of
// four methods, renamed to a random name and deleted; free space is filled with zeroed dummy
// files that are then overwritten and deleted. Runs on the owning (main) thread, pumps events
// and stops when STOP_NOW is set.
#include "platform/ui/vtree_store.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Row kinds of the wiper's list.
enum TFileWiperKind : std::int32_t { fwkFile = 0, fwkFolder = 1, fwkRecycleBin = 2, fwkFreeSpace = 3 };

struct TFileWiperNodeData {
  std::int32_t Kind = fwkFile;
  bool Done = false;   // wiped completely
  QString Path;        // full path of a file or folder; display text of the special rows
  QChar Drive;         // drive letter of a free-space row
};

// The page's progress bar, seen from the engine.
struct TWipeProgress {
  std::int64_t Position = 0;
  std::int64_t Max = 0;
  std::function<void(const TWipeProgress&)> OnChange;
  void StepIt();
  void Set(std::int64_t position, std::int64_t max);
};

// One overwrite pass: a pattern byte, or the engine's random content.
struct TWipePass {
  bool Random = false;
  std::uint8_t Pattern = 0;
  friend bool operator==(const TWipePass&, const TWipePass&) = default;
};
// The passes of a method (0..3), without the leading 0x00 pass of methods 0-2 when
// `skipFirstNull` is set (a free-space dummy was zeroed when it was made).
std::vector<TWipePass> WipePasses(int method, bool skipFirstNull);

class TFileWiper final {
 public:
  static constexpr std::int64_t kBlock = 4194304;  // bytes per write and per progress step

  // `tree` (not owned; may be null) gets the wiper's record type.
  explicit TFileWiper(VTreeStore* tree, std::uint32_t randomSeed = 0);
  ~TFileWiper();
  TFileWiper(const TFileWiper&) = delete;
  TFileWiper& operator=(const TFileWiper&) = delete;

  QString FLastAddedFolder;
  bool FLAG_IGNOREICON = false;
  int USE_WIPE_METHOD = 0;
  QString STRING_FREEDISKSPACE_TEXT;
  // What was wiped, for the report (the page's lists, or null).
  QStringList* Protocol_Files = nullptr;
  QStringList* Protocol_Folders = nullptr;
  QStringList* Protocol_Others = nullptr;
  // Before and after the free-space dummies are deleted.
  std::function<void(TFileWiper*, int count)> OnDeleteDummyCrappyFiles;
  std::function<void(TFileWiper*, int count)> OnDeleteDummyCrappyFilesDone;
  // The folder picker without new-folder button (title, preselected folder → folder, empty when
  // cancelled) and the open-file dialog; the page installs both (engines have no widgets).
  std::function<QString(const QString& title, const QString& preselected)> FolderPicker;
  // The open-file dialog (several files, hidden ones shown); the page installs it. Returns the
  // chosen files' paths, empty when cancelled.
  std::function<QStringList(const QString& folder)> FilesPicker;
  // Free and total bytes of a drive; GetDriveFreeSpace unless replaced.
  std::function<bool(QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes)> DriveFreeSpace;
  // Called after every pass that was written and flushed to the file.
  std::function<void(const QString& path, const TWipePass& pass)> OnPassWritten;

  VTreeStore* Tree() const { return tree_; }

  VNode Add_File(const QString& fullPath);
  VNode Add_Folder(const QString& fullPath);
  VNode Add_RecycleBin(const QString& displayText);
  VNode Add_FreeDiskSpace(QChar drive, const QString& displayText);
  VNode Exists(const QString& fullPath, int typ) const;
  void Count_Items(int& files, int& folders) const;

  int Ask_Folder();
  int Ask_Files();

  bool Prepare_CountFiles_and_TotalSize(std::uint32_t& totalfiles, std::int64_t& totalsize,
                                        std::uint32_t& totalblocksToWipe);
  // Wipes every row; Errors counts each failed file once. Rows wiped completely are removed.
  bool Wipe(TWipeProgress& bar, std::uint32_t& Errors, std::uint32_t& FilesDeleted);
  // True only when every pass was written and flushed and the file was renamed and deleted.
  bool Wipe_File(const QString& fullPath, TWipeProgress& bar, std::uint32_t& Errors);
  bool Wipe_Folder(const QString& dir, TWipeProgress& bar, std::uint32_t& Errors, std::uint32_t& FilesDeleted);

  // The files of the console user's Recycle Bin on every fixed drive.
  void RecycleBin_GetFiles(QStringList& list) const;
  std::uint32_t RecycleBin_GetFileCount() const;
  bool RecycleBin_EmptyNow();

  // The random content of the random passes (1,048,576 little-endian words, 0..2^31-2).
  const std::uint8_t* RandomContent() const { return random_.get(); }
  // The name prefix of free-space dummies in a drive's root.
  static QString DummyName(QChar drive, int n);

 private:
  struct FreeBuffer {
    void operator()(std::uint8_t* p) const;
  };
  using Buffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

  VNode AddRow(std::int32_t kind, const QString& path, QChar drive);
  void Count_File(const QString& path, std::uint32_t& files, std::int64_t& size, std::uint32_t& blocks) const;
  void Count_Folder(const QString& dir, std::uint32_t& files, std::int64_t& size, std::uint32_t& blocks) const;
  // 1 written and flushed, 0 stopped, -1 failed.
  int Wipe_Pass(const QString& path, TWipeProgress& bar, std::int64_t size, const TWipePass& pass);
  bool RenameAndDelete(const QString& path);
  bool Wipe_FreeSpace(TFileWiperNodeData& row, TWipeProgress& bar, std::uint32_t& Errors);
  bool GetFreeSpace(QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes) const;
  void CleanUp();

  VTreeStore* tree_;
  Buffer work_, zeros_, ones_, random_;
  std::uint32_t seed_;
  std::uint64_t nameState_;
  // Set only while a free-space row's dummies are wiped: their first zero pass is left out and
  // they are deleted by the free-space routine, not renamed.
  bool FSpecialMode_SkipFirstNullStep = false;
  bool countStats_ = true;
};

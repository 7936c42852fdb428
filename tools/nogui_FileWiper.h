#pragma once
// The file wiper: a list of targets (files, folders, the Recycle Bin's content, the free space
// of a drive) kept in the page's tree; every target file is overwritten by the passes of one of
// four methods, renamed to a random name and deleted; free space is filled with zeroed dummy
// files that are then overwritten and deleted. Runs on the owning (main) thread, pumps events
// and stops when STOP_NOW is set.
#include "platform/model/vtree_store.h"
#include "platform/win/fileapi.h"

#include <QChar>
#include <QHash>
#include <QList>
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
// Why a file or an entry was not wiped.
enum class TWipeFailure : std::int32_t {
  NotAFile,               // missing, a folder or a link
  Locked,                 // in use, or it cannot be opened for writing
  MoreThanOneName,        // hard links: the content lives on under another name, maybe someone else's
  ChangedSinceListed,     // another file stands under the name now
  HolesUnknown,           // its holes cannot be told from its data: writing it all would make it grow
  WriteFailed,
  RenameFailed,
  DeleteFailed,
  NameWindowsCannotHold,  // an entry of a chosen folder that no Windows path can name
  LinkNotRemoved,
};
struct TWipeError {
  QString Path;   // for a name Windows cannot hold: its folder and the name with "%XX" escapes
  TWipeFailure Reason;
  friend bool operator==(const TWipeError&, const TWipeError&) = default;
};
// An English text of the reason, for diagnostic lines.
QString WipeFailureText(TWipeFailure reason);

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
  // Every file or entry that counted as an error, with its reason (the page's list, or null).
  QList<TWipeError>* Protocol_Errors = nullptr;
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

  // The files of every Recycle Bin folder on every fixed drive, every account's; `accounts`
  // gets the SIDs of the accounts whose bin holds files (the shared bin of old systems has none).
  void RecycleBin_GetFiles(QStringList& list, QStringList* accounts = nullptr) const;
  // The bins' entry folders emptied by a wipe (the bin and account folders stay).
  void RecycleBin_RemoveEmptiedEntries() const;
  std::uint32_t RecycleBin_GetFileCount() const;
  bool RecycleBin_EmptyNow();

  // The random content of the random passes (1,048,576 little-endian words, 0..2^31-2).
  const std::uint8_t* RandomContent() const;
  // The name prefix of free-space dummies in a drive's root.
  static QString DummyName(QChar drive, int n);
  // The record of the dummies made and not yet deleted, in the program's data folder: each
  // dummy's identity is written there before any byte goes into it, so that dummies left by a
  // run that was killed are found and removed by the next free-space wipe (never a file of the
  // same name that is not the one recorded).
  static QString FillJournalName();
  // How many dummies of earlier runs the last Wipe removed.
  int LeftoverDummiesRemoved() const { return leftoversRemoved_; }
  // How many folders whose names begin with "." the last Wipe wiped inside chosen folders: a
  // chosen folder goes whole, though elsewhere such folders are passed over.
  int DotFoldersWiped() const { return dotFoldersWiped_; }

 private:
  struct FreeBuffer {
    void operator()(std::uint8_t* p) const;
  };
  using Buffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

  VNode AddRow(std::int32_t kind, const QString& path, QChar drive);
  struct DataRange {
    std::int64_t from, to;
  };
  void Count_File(const QString& path, std::uint32_t& files, std::int64_t& size, std::uint32_t& blocks) const;
  void Count_Folder(const QString& dir, std::uint32_t& files, std::int64_t& size, std::uint32_t& blocks) const;
  // One file: opened once, checked (a regular file with one name, and the file the listing saw
  // when `seen` is known), every pass written through that handle. `attributes` as listed, or
  // INVALID_FILE_ATTRIBUTES to read them.
  bool WipeOne(const QString& path, const win::FileIdentity& seen, DWORD attributes, TWipeProgress& bar,
               std::uint32_t& Errors);
  // 1 written and flushed, 0 stopped, -1 failed.
  int Wipe_Pass(HANDLE file, const QString& path, TWipeProgress& bar, std::int64_t size,
                const std::vector<DataRange>& data, const TWipePass& pass);
  bool RenameAndDelete(const QString& path, const win::FileIdentity& identity, std::uint32_t& Errors);
  bool Failed(const QString& path, TWipeFailure reason, std::uint32_t& Errors);
  bool Wipe_FreeSpace(TFileWiperNodeData& row, TWipeProgress& bar, std::uint32_t& Errors);
  // Deletes the recorded dummies of the drive that still have their identity and keeps the
  // record of the others (of other drives, or not deleted); the number deleted.
  int SweepFillJournal(QChar drive);
  bool RecordDummy(HANDLE dummy, const QString& path, const win::FileIdentity& identity);
  void FlushStats();
  bool GetFreeSpace(QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes) const;
  void CleanUp();
  // The buffer, made at its first use: filled with `fill`, or with the random words when -1.
  const std::uint8_t* PassBuffer(Buffer& buffer, int fill) const;
  static QString RowKey(int kind, const QString& path);

  VTreeStore* tree_;
  mutable Buffer work_, zeros_, ones_, random_;
  mutable QHash<QString, VNode> index_;
  mutable std::uint64_t indexShape_ = ~std::uint64_t(0);
  std::uint32_t seed_;
  std::uint64_t nameState_;
  // Set only while a free-space row's dummies are wiped: their first zero pass is left out and
  // they are deleted by the free-space routine, not renamed.
  bool FSpecialMode_SkipFirstNullStep = false;
  bool inWipe_ = false;
  std::int64_t pendingFiles_ = 0, pendingBytes_ = 0;   // added to the usage counters once per run
  int leftoversRemoved_ = 0;
  int dotFoldersWiped_ = 0;
};

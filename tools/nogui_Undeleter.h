#pragma once
// The undeleter: searches drives through the volume reader for deleted files, lists them in
// the page's tree (one unchecked row per file) and restores the checked rows into a folder,
// named streams included. Stops on STOP_NOW.
//
// On the owning thread SearchDriveLetters and UndeleteFiles do everything and pump events. A
// page runs the long middle part on a worker: BeginSearch, ScanDrives (worker; rows go through
// `Found`), EndSearch; PrepareRestore, RestoreRows (worker; restored rows go through
// `Restored`), FinishRestore. The owning thread drains both queues and calls PumpProgress;
// boxes and questions of the worker are shown on the owning thread while the worker waits.
#include "frame/lib/HandOver.h"
#include "platform/model/vtree_store.h"
#include "platform/volume/undelete.h"
#include "tools/nogui_VolumeScan.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace win {
class FileCreateRun;
class FileStagingRun;
}

struct TUndeleterNodeData {
  bool IsDir = false;
  QString Path;       // folder + trimmed name, beginning with the drive letter
  QString Extension;  // lower case
  std::uint64_t Size = 0;  // sum of the streams' valid sizes
  std::int32_t State = 0;  // condition 0..4
  std::int32_t ImageIndex = -2;
  TFILE_RECORD* Record = nullptr;
  bool Restored = false;
};

// The raw import of encrypted files; the platform has none, tests can give one.
struct TEfsRawImport {
  bool Loaded = false;  // the system library with all three functions is there
  std::function<DWORD(const QString& target, void** raw)> OpenForImport;
  std::function<DWORD(DWORD (*read)(BYTE*, void*, ULONG*), void* context, void* raw)> WriteRaw;
  std::function<void(void* raw)> Close;
};

class TUndeleter final {
 public:
  // Sets up `tree` (not owned) and loads the volume reader.
  explicit TUndeleter(VTreeStore* tree, std::function<void(const QString&, TUndeleterBox)> showBox = {});
  ~TUndeleter();
  TUndeleter(const TUndeleter&) = delete;
  TUndeleter& operator=(const TUndeleter&) = delete;

  bool FLAG_DontShowZeroBytes = true;
  bool FLAG_DontShowLost = true;
  bool FLAG_DontShowIcon = false;
  bool FLAG_IgnoreFolderStructures = false;
  bool FLAG_RECYCLERFILES_ONLY = false;
  QString FLastAddedFolder;
  TUndeleterProgress* ProgressBar = nullptr;
  std::uint32_t Result_Files_Failed = 0;
  std::uint32_t Result_Files_Restored = 0;

  // Plain message boxes and the Yes/No question; without them boxes go to the debug output and
  // questions are answered No.
  std::function<void(const QString& text, TUndeleterBox icon)> ShowBox;
  std::function<bool(const QString& text)> AskYesNo;
  TEfsRawImport Efs;
  // Free and total bytes of a drive; GetDriveFreeSpace unless replaced. A restore that would
  // write more than the target drive has free does not start.
  std::function<bool(QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes)> DriveFreeSpace;
  // The folder picker with a new-folder button (title, preselected folder → folder, empty when
  // cancelled); the page installs it (engines have no widgets).
  std::function<QString(const QString& title, const QString& preselected)> FolderPicker;

  // Encrypted rows left out of the last restore because the target cannot hold them.
  QStringList Result_Encrypted_Skipped;
  // Named streams of restored files that the target could not keep ("file:stream"); their
  // files count as restored.
  QStringList Result_Streams_NotKept;

  // A restore writes every file under a temporary name first, makes their bytes durable with
  // one sync, gives them their names, makes the names durable with a second sync, and only then
  // counts them restored. The steps, each reached once in a restore that wrote a file (tests).
  enum class TRestorePhase { Writing, Written, DataSynced, Renaming, Renamed, NamesSynced };
  std::function<void(TRestorePhase)> OnRestorePhase;

  bool HasReader() const { return table_ != nullptr; }
  bool SearchDriveLetters(const QString& SearchOnThisDrives);
  // Owning thread: clears the tree and the volumes, STOP_NOW and opens the tree's update.
  void BeginSearch();
  // Any thread: scans the drives and hands their rows over.
  bool ScanDrives(const QString& SearchOnThisDrives);
  // Owning thread, after the worker: applies what is left, closes the update and sorts.
  void EndSearch();
  THandOverQueue<TUndeleterNodeData> Found;
  void ApplyFound(TUndeleterNodeData& row);
  // Owning thread: the position a worker reached, onto the progress bar.
  void PumpProgress();
  void GetCurrent_Checked_Values(std::int64_t& checkedItems, std::int64_t& checkedBytes) const;
  QString Ask_Folder(const QString& TitleCaption);
  void UndeleteFiles(const QString& TargetFolder, bool Target_supports_Encryption);
  // Owning thread: takes the checked rows; false (with the warning) when they do not fit.
  bool PrepareRestore(const QString& TargetFolder);
  // Any thread: restores the rows taken; the restored ones are handed over.
  void RestoreRows(const QString& TargetFolder, bool Target_supports_Encryption);
  // Owning thread: applies what is left and removes the restored rows from the tree.
  void FinishRestore();
  THandOverQueue<VNode> Restored;
  void ApplyRestored(VNode node);
  QString GetDrivesUndeleterWillUndeleteFrom() const;
  void Delete_ItemsFromTree_RemovedFlagSet();
  void Close_All_Volumes();
  void Add_DeletedFiles_ToTree(TFILE_RECORD* directory, const QString& folder);

  // The restore target of a row's path, by the folder rules; empty when the path cannot be
  // placed safely below the target folder.
  QString TargetPathOf(const QString& path, const QString& targetFolder) const;
  // Condition 0..4 of a record's flags.
  static std::int32_t StateOf(DWORD flags);
  // The size column's text.
  static QString SizeText(std::uint64_t size);
  static QString Get_SystemErrorText(DWORD code);

  // Scan and import callbacks (user data: the engine).
  static BOOL Undeleter_Scan_Progress(DWORD command, DWORD progress, void* engine);
  static BOOL EncryptedImport_Progress(ULONGLONG delta, void* engine);

 private:
  // Partial: the file's data is restored, some of its named streams could not be stored
  // (it counts as restored; the streams are named in Result_Streams_NotKept).
  enum class Outcome { Restored, Partial, Failed, Stopped, Skipped };
  struct Job {
    VNode node;
    TUndeleterNodeData row;
  };
  bool OnOwningThread() const { return std::this_thread::get_id() == owner_; }
  // Runs `fn` on the owning thread; from a worker it waits until it ran there.
  void OnOwner(const std::function<void()>& fn);
  void Post(TUndeleterNodeData&& row);
  void Box(const QString& text, TUndeleterBox icon);
  bool Ask(const QString& text);
  void SetProgressShape(std::int64_t max, bool visible);
  // A file written under a temporary name, waiting for its name.
  struct Staged {
    std::size_t job = 0;
    QString temporary, target;
    bool replace = false;
    Outcome outcome = Outcome::Restored;
  };
  // With `staged`, a file kept is left under its temporary name, described there; without, it
  // is synced and named at once.
  Outcome RestoreRow(TUndeleterNodeData& row, const QString& target, bool encryptionSupported, Staged* staged);
  void Phase(TRestorePhase phase);
  Outcome CopyStreams(TUndeleterNodeData& row, HUVOLUME volume, HANDLE output, const QString& target,
                      std::vector<char>& buffer);
  Outcome ImportEncrypted(TUndeleterNodeData& row, HUVOLUME volume, const QString& output, bool supported,
                          std::vector<char>& buffer);
  void SetProgress(std::int64_t position);
  bool EnoughSpaceFor(const QString& targetFolder, std::uint64_t bytes);

  VTreeStore* tree_;
  // The tree's update from BeginSearch to EndSearch; ended also when the engine goes first.
  std::optional<VTreeUpdate> searchUpdate_;
  std::thread::id owner_;
  std::vector<Job> jobs_;  // the rows of the restore under way
  // A search into a tree sorted by path lists its rows in that order; rowsInOrder_ stays set
  // while they all were, and the tree's own sort is left out.
  bool pathOrder_ = false;
  bool rowsInOrder_ = false;
  bool checkNextRow_ = false;
  QString lastRowPath_;
  // What a worker's run set on the progress bar, for PumpProgress.
  std::atomic<std::int64_t> workerPosition_{-1}, workerMax_{-1};
  std::atomic<int> workerVisible_{-1};
  TVolumeScan scan_;  // the reader, the volumes of the last search and its drive loop
  const TUNDELETE_EXPORT_TABLE* table_ = nullptr;
  std::int64_t EncryptedFile_TotalSize = 0;
  std::int64_t EncryptedFile_Written = 0;
  std::uint32_t FCurrentRestore_FilesProcessed = 0;
  std::unique_ptr<win::FileCreateRun> run_;  // during a restore
  std::unique_ptr<win::FileStagingRun> stage_;
  bool staging_ = false;                     // the run writes its files into a staging folder
  QSet<QString> stagedTargets_;              // upper-cased targets of the files staged so far
  QString lastFolderMade_;
  std::vector<char> buffer_;
};

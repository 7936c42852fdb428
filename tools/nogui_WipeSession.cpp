/*
 * Runs one wipe on the session's own copy of a list, so this class only reads the shown list at
 * construction and changes it only in Reconcile. The constructor hands each top-level row to a
 * TFileWiper built over copy_ and points the wiper's protocol lists at this session's members,
 * which Protocol copies out. CopyOnWriteDrives and BinAccounts feed the question before Run;
 * Errors, Deleted, Protocol and Reconcile read what Run left.
 */
#include "tools/nogui_WipeSession.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "platform/win/accounts.h"
#include "platform/win/paths.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <set>

TFWDriveFs FW_DriveFs(QChar drive) {
  TFWDriveFs fs;
  // An unmapped drive, or one whose storage info is invalid, returns with CopyOnWrite false and
  // FreeBytes 0.
  fs.HostRoot = win::HostPathFromWindows(QString(drive) + QStringLiteral(":\\"));
  if (fs.HostRoot.isEmpty())
    return fs;
  const QStorageInfo info(fs.HostRoot);
  if (!info.isValid())
    return fs;
  fs.MountPoint = info.rootPath();
  fs.FsType = QString::fromLatin1(info.fileSystemType());
  // True only when the drive's folder resolves to the mount point itself: a folder /mnt/d mounted
  // there is true, a folder inside the root file system is false.
  fs.OwnRoot = QFileInfo(fs.HostRoot).canonicalFilePath() == QFileInfo(fs.MountPoint).canonicalFilePath();
  fs.CopyOnWrite = fs.FsType == QLatin1String("btrfs") || fs.FsType == QLatin1String("zfs") ||
                   fs.FsType == QLatin1String("overlay") || fs.FsType == QLatin1String("bcachefs");
  fs.FreeBytes = info.bytesFree();
  return fs;
}

TFWResultBox FW_ResultBox(bool stopped, std::uint32_t errors, std::uint32_t deleted) {
  // Stopping outranks errors, and errors outrank deletions: stopped with 3 errors gives Abort; no
  // errors and nothing deleted gives None.
  if (stopped)
    return TFWResultBox::Abort;
  if (errors > 0)
    return TFWResultBox::Errors;
  if (deleted > 0)
    return TFWResultBox::AllDone;
  return TFWResultBox::None;
}

// copy_ is declared before wiper_, so it exists when its address is handed over.
TWipeSession::TWipeSession(const VTreeStore& list) : wiper_(&copy_) {
  // Only top-level rows are walked; rows without data or of another kind are skipped.
  for (VNode n = list.GetFirst(); n; n = list.GetNextSibling(n)) {
    const auto* d = list.GetNodeData<TFileWiperNodeData>(n);
    if (!d)
      continue;
    switch (d->Kind) {
      case fwkFile: wiper_.Add_File(d->Path); break;
      case fwkFolder: wiper_.Add_Folder(d->Path); break;
      case fwkRecycleBin: wiper_.Add_RecycleBin(d->Path); break;
      case fwkFreeSpace: wiper_.Add_FreeDiskSpace(d->Drive, d->Path); break;
      default: break;
    }
  }
  wiper_.Protocol_Files = &files_;
  wiper_.Protocol_Folders = &folders_;
  wiper_.Protocol_Others = &others_;
  wiper_.Protocol_Errors = &failures_;
}

QStringList TWipeSession::CopyOnWriteDrives() const {
  if (cowKnown_)
    return cowDrives_;
  std::set<QChar> drives;
  for (VNode n = copy_.GetFirst(); n; n = copy_.GetNextSibling(n)) {
    const auto* d = copy_.GetNodeData<TFileWiperNodeData>(n);
    if (d->Kind == fwkFreeSpace) {
      drives.insert(d->Drive.toUpper());
    } else if (d->Kind == fwkRecycleBin) {
      QStringList files;
      // A bin row stands for every drive its files lie on, taken from each path's first character.
      wiper_.RecycleBin_GetFiles(files);
      for (const QString& f : files)
        drives.insert(f.at(0).toUpper());
    } else if (!d->Path.isEmpty()) {
      drives.insert(d->Path.at(0).toUpper());
    }
  }
  cowDrives_.clear();
  for (const QChar drive : drives)
    if (IsCopyOnWrite ? IsCopyOnWrite(drive) : FW_DriveFs(drive).CopyOnWrite)
      cowDrives_ << QString(drive) + QLatin1Char(':');
  cowKnown_ = true;
  return cowDrives_;
}

QStringList TWipeSession::BinAccounts() const {
  if (!wiper_.Exists(QString(), fwkRecycleBin))
    return {};
  QStringList files, sids;
  wiper_.RecycleBin_GetFiles(files, &sids);
  QStringList out;
  // Deduplicated and sorted without regard to case; an unresolved SID is shown as it is.
  for (const QString& sid : sids) {
    const QString name = win::AccountNameOfSid(sid);
    const QString shown = name.isEmpty() ? sid : name;
    if (!out.contains(shown, Qt::CaseInsensitive))
      out << shown;
  }
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return out;
}

void TWipeSession::Run(int method, TWipeProgress& bar, const std::function<void()>& prepared,
                       std::function<void(int count)> dummiesDeleting, std::function<void()> dummiesDone) {
  (void)CopyOnWriteDrives();   // as the question told them, for the protocol
  wiper_.USE_WIPE_METHOD = method;
  if (DriveFreeSpace)
    wiper_.DriveFreeSpace = DriveFreeSpace;
  if (dummiesDeleting)
    wiper_.OnDeleteDummyCrappyFiles = [f = std::move(dummiesDeleting)](TFileWiper*, int count) { f(count); };
  if (dummiesDone)
    wiper_.OnDeleteDummyCrappyFilesDone = [f = std::move(dummiesDone)](TFileWiper*, int) { f(); };
  std::uint32_t totalFiles = 0, blocks = 0;
  std::int64_t totalSize = 0;
  wiper_.Prepare_CountFiles_and_TotalSize(totalFiles, totalSize, blocks);
  // At least 1, so an empty list still gives the bar a valid range: 0 blocks becomes 0 to 1.
  bar.Set(0, std::max<std::int64_t>(1, blocks));
  if (prepared)
    prepared();
  // A stop during counting or in prepared skips the wipe, leaving errors_ and deleted_ as they
  // were.
  if (!STOP_NOW)
    wiper_.Wipe(bar, errors_, deleted_);
}

TWipeProtocol TWipeSession::Protocol(const QString& methode, std::int64_t startTime, std::int64_t durationMs) const {
  TWipeProtocol p;
  p.Methode = methode;
  p.StartTime = startTime;
  p.Duration_ms = durationMs;
  p.Files = files_;
  p.Folders = folders_;
  p.Others = others_;
  p.Errors = failures_;
  // Notes appear only when there is something to tell: a copy-on-write drive, removed leftovers or
  // wiped dot folders.
  if (!cowDrives_.isEmpty())
    p.Notes << FormatMessageText(MESSAGE_FW_PROTOCOL_COPYONWRITE, {cowDrives_.join(QStringLiteral(", "))});
  if (wiper_.LeftoverDummiesRemoved() > 0)
    p.Notes << FormatMessageText(MESSAGE_FW_PROTOCOL_LEFTOVERS, {QString::number(wiper_.LeftoverDummiesRemoved())});
  if (wiper_.DotFoldersWiped() > 0)
    p.Notes << FormatMessageText(MESSAGE_FW_PROTOCOL_DOTFOLDERS, {QString::number(wiper_.DotFoldersWiped())});
  return p;
}

int TWipeSession::Reconcile(VTreeStore& list) const {
  // The copy's rows carry the same paths and display texts as the shown ones; what the copy
  // still holds was not wiped completely and stays.
  QList<VNode> gone;
  // Rows are collected first and deleted afterwards, so deleting never breaks the sibling walk;
  // rows without data stay.
  for (VNode n = list.GetFirst(); n; n = list.GetNextSibling(n)) {
    const auto* d = list.GetNodeData<TFileWiperNodeData>(n);
    if (d && !wiper_.Exists(d->Path, d->Kind))
      gone << n;
  }
  const VTreeUpdate update(list);
  for (VNode n : gone)
    list.DeleteNode(n);
  return int(gone.size());
}

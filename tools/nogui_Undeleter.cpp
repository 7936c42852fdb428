#include "tools/nogui_Undeleter.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_strings.h"
#include "platform/volume/streams.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/filestage.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/unique.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr std::size_t kBufferSize = 262144;
constexpr std::int64_t kMaxNamedStream = 64 << 20;  // named streams are held whole in memory
constexpr std::uint64_t kTargetBlock = 4096;

bool Stopped() { return STOP_NOW.load(); }

// Sizes come from the disk: sums of them saturate instead of wrapping.
std::uint64_t AddSize(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
std::int64_t AsInt64(std::uint64_t v) {
  return v > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                     : std::int64_t(v);
}

bool IsDeviceName(const QString& component) {
  QString base = UpperCase_Ascii(component.section(QLatin1Char('.'), 0, 0)).trimmed();
  static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                    QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
  if (fixed.contains(base))
    return true;
  return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
         base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

bool BadCharacter(QChar c) {
  return c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') ||
         c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
         c == QLatin1Char('>') || c == QLatin1Char('|');
}

// A name read from the disk as one safe path component: separators, stream colons and other
// characters Windows cannot hold become "_", as do empty, "." and ".." names; device names get
// a leading "_".
QString SafeComponent(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("_");
  QString out = name;
  for (QChar& c : out)
    if (BadCharacter(c))
      c = QLatin1Char('_');
  if (IsDeviceName(out))
    out.prepend(QLatin1Char('_'));
  return out;
}

bool SafeComponentAlready(const QString& c) { return !c.isEmpty() && SafeComponent(c) == c && c.trimmed() == c; }

double Ratio(double part, double whole) { return whole > 0 ? part / whole : 0; }

// The order of UpperCase_Ascii(a) and UpperCase_Ascii(b), without making either (a sort of
// many rows would spend its time on the copies).
int CompareUpperAscii(const QString& a, const QString& b) {
  const auto up = [](QChar q) {
    const char16_t c = q.unicode();
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
  };
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  for (qsizetype i = 0, n = std::min(a.size(), b.size()); i < n; ++i)
    if (up(x[i]) != up(y[i]))
      return up(x[i]) < up(y[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : b.size() < a.size() ? 1 : 0;
}

}  // namespace

TUndeleter::TUndeleter(VTreeStore* tree, std::function<void(const QString&, TUndeleterBox)> showBox)
    : ShowBox(std::move(showBox)),
      tree_(tree),
      owner_(std::this_thread::get_id()),
      scan_([this](const QString& text, TUndeleterBox icon) { Box(text, icon); }) {
  if (tree_) {
    tree_->SetRecordType<TUndeleterNodeData>();
    tree_->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
      const auto* x = t.GetNodeData<TUndeleterNodeData>(a);
      const auto* y = t.GetNodeData<TUndeleterNodeData>(b);
      auto cmp = [](const auto& l, const auto& r) { return l < r ? -1 : r < l ? 1 : 0; };
      switch (column) {
        case 0: return CompareUpperAscii(x->Path, y->Path);
        case 1: return CompareUpperAscii(x->Extension, y->Extension);
        case 2: return cmp(x->Size, y->Size);
        case 3: return cmp(x->State, y->State);
        default: return 0;
      }
    };
  }
  table_ = scan_.Table();
  scan_.OnPosition = [this](std::int64_t position) { SetProgress(position); };
  scan_.OnShape = [this](std::int64_t max, bool visible) { SetProgressShape(max, visible); };
}

TUndeleter::~TUndeleter() { Close_All_Volumes(); }

void TUndeleter::OnOwner(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (OnOwningThread() || !app || app->thread() == QThread::currentThread()) {
    fn();
    return;
  }
  // The owning thread pumps its events while a worker runs (the pumped worker's loop).
  QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void TUndeleter::Box(const QString& text, TUndeleterBox icon) {
  if (!ShowBox) {
    win::DebugLine(QStringLiteral("***Undeleter: ") + text);
    return;
  }
  OnOwner([&] { ShowBox(text, icon); });
}

bool TUndeleter::Ask(const QString& text) {
  bool yes = false;
  if (AskYesNo)
    OnOwner([&] { yes = AskYesNo(text); });
  return yes;
}

void TUndeleter::SetProgress(std::int64_t position) {
  if (!ProgressBar)
    return;
  if (!OnOwningThread()) {
    workerPosition_ = position;
    return;
  }
  ProgressBar->Position = position;
  ProgressBar->Changed();
}

void TUndeleter::SetProgressShape(std::int64_t max, bool visible) {
  if (!ProgressBar)
    return;
  if (!OnOwningThread()) {
    workerMax_ = max;
    workerVisible_ = visible ? 1 : 0;
    return;
  }
  ProgressBar->Max = max;
  ProgressBar->Visible = visible;
}

void TUndeleter::PumpProgress() {
  if (!ProgressBar || !OnOwningThread())
    return;
  const std::int64_t max = workerMax_.exchange(-1), position = workerPosition_.exchange(-1);
  const int visible = workerVisible_.exchange(-1);
  if (max < 0 && position < 0 && visible < 0)
    return;
  if (max >= 0)
    ProgressBar->Max = max;
  if (visible >= 0)
    ProgressBar->Visible = visible != 0;
  if (position >= 0)
    ProgressBar->Position = position;
  ProgressBar->Changed();
}

std::int32_t TUndeleter::StateOf(DWORD flags) {
  if (flags & FILE_RECORD_FLAG_LOST)
    return 4;
  return (flags & FILE_RECORD_FLAG_CONDITION) ? 3 : 0;
}

QString TUndeleter::SizeText(std::uint64_t size) {
  if (size < 10240)
    return QString::number(size);
  if (size < 10ull * 1048576)
    return QString::number(std::int64_t(std::nearbyint(double(size) / 1024.0))) + QStringLiteral(" KB");
  return QString::number(std::int64_t(std::nearbyint(double(size) / 1048576.0))) + QStringLiteral(" MB");
}

QString TUndeleter::Get_SystemErrorText(DWORD code) { return SystemErrorText(code); }

BOOL TUndeleter::Undeleter_Scan_Progress(DWORD command, DWORD progress, void* engine) {
  auto* self = static_cast<TUndeleter*>(engine);
  return TVolumeScan::Scan_Progress(command, progress, self ? &self->scan_ : nullptr);
}

BOOL TUndeleter::EncryptedImport_Progress(ULONGLONG delta, void* engine) {
  auto* self = static_cast<TUndeleter*>(engine);
  if (self) {
    self->EncryptedFile_Written = AsInt64(AddSize(std::uint64_t(self->EncryptedFile_Written), delta));
    self->SetProgress(std::int64_t(self->FCurrentRestore_FilesProcessed) * 100 +
                      std::llround(100 * Ratio(double(self->EncryptedFile_Written), double(self->EncryptedFile_TotalSize))));
  }
  ProcessEventsOnMainThread();
  return Stopped();
}

// ---- search

void TUndeleter::Close_All_Volumes() { scan_.Close_All_Volumes(); }

bool TUndeleter::SearchDriveLetters(const QString& SearchOnThisDrives) {
  BeginSearch();
  const bool result = ScanDrives(SearchOnThisDrives);
  EndSearch();
  return result;
}

void TUndeleter::BeginSearch() {
  if (tree_) {
    const VTreeUpdate update(*tree_);
    tree_->Clear();
  }
  Found.DrainAll([](TUndeleterNodeData&) {});
  // The rows pointing into the snapshots went with the tree.
  Close_All_Volumes();
  // Cleared once: a Stop ends the search over every drive, not only the current one.
  STOP_NOW = false;
  pathOrder_ = tree_ && tree_->SortColumn() == 0 && tree_->SortDirection() == TSortDirection::sdAscending;
  rowsInOrder_ = pathOrder_;
  lastRowPath_.clear();
  if (tree_)
    searchUpdate_.emplace(*tree_);
}

void TUndeleter::EndSearch() {
  Found.DrainAll([this](TUndeleterNodeData& row) { ApplyFound(row); });
  searchUpdate_.reset();
  if (!tree_)
    return;
  const bool inOrder = rowsInOrder_ && tree_->SortColumn() == 0 && tree_->SortDirection() == TSortDirection::sdAscending;
  if (tree_->SortColumn() != NoColumn && !inOrder)
    tree_->SortTree(tree_->SortColumn(), tree_->SortDirection());
  PumpProgress();
  if (ProgressBar) {
    ProgressBar->Visible = false;
    ProgressBar->Changed();
  }
}

bool TUndeleter::ScanDrives(const QString& SearchOnThisDrives) {
  if (!tree_)
    return false;
  const bool result = scan_.ScanDrives(SearchOnThisDrives, UNDELETE_SCAN_UNDELETER,
                                       [this](TFILE_RECORD* root, const QString& path) {
                                         // Another root: its first row is checked against the last.
                                         checkNextRow_ = true;
                                         Add_DeletedFiles_ToTree(root, path);
                                       });
  Found.Flush();
  return result;
}

void TUndeleter::Post(TUndeleterNodeData&& row) {
  if (OnOwningThread())
    ApplyFound(row);
  else
    Found.Post(std::move(row));
}

void TUndeleter::ApplyFound(TUndeleterNodeData& row) {
  if (!tree_)
    return;
  const VNode n = tree_->AddChild();
  tree_->SetCheckType(n, TCheckType::ctCheckBox);
  *tree_->GetNodeData<TUndeleterNodeData>(n) = std::move(row);
}

void TUndeleter::Add_DeletedFiles_ToTree(TFILE_RECORD* directory, const QString& folder) {
  if (Stopped() || !directory || !directory->DirItems || !tree_)
    return;
  const QString upperFolder = UpperCase_Ascii(folder);
  const bool skippedFolder = upperFolder.contains(QLatin1String("{ALL DELETED FILES}")) ||
                             upperFolder.contains(QLatin1String("SYSTEM VOLUME INFORMATION")) ||
                             upperFolder.contains(QLatin1String("TEMPORARY INTERNET FILES"));
  const bool recycler =
      upperFolder.contains(QLatin1String(":\\RECYCLE")) || upperFolder.contains(QLatin1String(":\\$RECYCLE"));
  // A row for each deleted file, the folder below for each sub-folder (its key ends in "\\").
  struct Entry {
    QString Key;
    TUndeleterNodeData Row;
    TFILE_RECORD* Folder = nullptr;
  };
  std::vector<Entry> entries;
  for (DWORD k = 0; k < directory->NumDirItems; ++k) {
    const TDIR_ITEM& item = directory->DirItems[k];
    if (!item.FileName || !item.aRecord)
      continue;
    TFILE_RECORD* record = item.aRecord;
    if (record->Flags & FILE_RECORD_FLAG_DELETED) {
      const QString name = item.FileName->Name.trimmed();
      std::uint64_t size = 0;
      for (const TDATA_STREAM* s = record->Streams; s; s = s->Next)
        size = AddSize(size, s->ValidSize);
      if (UpperCase_Ascii(name) != QLatin1String("THUMBS.DB") && !skippedFolder && !record->IsDir &&
          (size > 0 || !FLAG_DontShowZeroBytes) && (!(record->Flags & FILE_RECORD_FLAG_LOST) || !FLAG_DontShowLost) &&
          (!FLAG_RECYCLERFILES_ONLY || recycler)) {
        Entry e;
        e.Key = SafeComponent(name);
        e.Row.Path = folder + e.Key;
        e.Row.Extension = TextAfterLast(name, QStringLiteral(".")).toLower();
        e.Row.Size = size;
        e.Row.State = StateOf(record->Flags);
        e.Row.Record = record;
        entries.push_back(std::move(e));
      }
    }
    if (record->IsDir && record != directory) {
      Entry e;
      e.Key = SafeComponent(item.FileName->Name) + QLatin1Char('\\');
      e.Folder = record;
      entries.push_back(std::move(e));
    }
  }
  // Listed by path, the rows leave in the order of the tree's sort by path, which then has
  // nothing to do; two sub-folders of one name mix their rows, and the tree sorts after all.
  if (pathOrder_) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return CompareUpperAscii(a.Key, b.Key) < 0; });
    for (std::size_t k = 1; k < entries.size(); ++k)
      if (entries[k].Folder && entries[k - 1].Folder && CompareUpperAscii(entries[k].Key, entries[k - 1].Key) == 0)
        rowsInOrder_ = false;
  }
  for (Entry& e : entries) {
    if (e.Folder) {
      Add_DeletedFiles_ToTree(e.Folder, folder + e.Key);
      continue;
    }
    if (checkNextRow_ && !lastRowPath_.isEmpty() && CompareUpperAscii(e.Row.Path, lastRowPath_) < 0)
      rowsInOrder_ = false;
    checkNextRow_ = false;
    lastRowPath_ = e.Row.Path;
    Post(std::move(e.Row));
  }
}

void TUndeleter::GetCurrent_Checked_Values(std::int64_t& checkedItems, std::int64_t& checkedBytes) const {
  checkedItems = checkedBytes = 0;
  if (!tree_)
    return;
  std::uint64_t bytes = 0;
  for (VNode n = tree_->GetFirst(); n; n = tree_->GetNextSibling(n))
    if (VTreeStore::IsChecked(tree_->CheckState(n))) {
      ++checkedItems;
      bytes = AddSize(bytes, tree_->GetNodeData<TUndeleterNodeData>(n)->Size);
    }
  checkedBytes = AsInt64(bytes);
}

QString TUndeleter::Ask_Folder(const QString& TitleCaption) {
  const QString folder = FolderPicker ? FolderPicker(TitleCaption, FLastAddedFolder) : QString();
  if (folder.trimmed().isEmpty())
    return {};
  FLastAddedFolder = folder;
  return folder;
}

QString TUndeleter::GetDrivesUndeleterWillUndeleteFrom() const {
  QString out;
  if (!tree_)
    return out;
  for (VNode n = tree_->GetFirst(); n; n = tree_->GetNextSibling(n)) {
    const auto* d = tree_->GetNodeData<TUndeleterNodeData>(n);
    if (!VTreeStore::IsChecked(tree_->CheckState(n)) || d->Path.isEmpty())
      continue;
    const QChar c = UpperCase_Ascii(d->Path.left(1)).at(0);
    if (!out.contains(c))
      out.append(c);
  }
  return out;
}

void TUndeleter::Delete_ItemsFromTree_RemovedFlagSet() {
  if (!tree_)
    return;
  const VTreeUpdate update(*tree_);
  for (const VNode n : tree_->Nodes())
    if (tree_->GetNodeData<TUndeleterNodeData>(n)->Restored)
      tree_->DeleteNode(n);
}

// ---- restore

QString TUndeleter::TargetPathOf(const QString& path, const QString& targetFolder) const {
  const QString folder = win::WithBackslash(targetFolder.trimmed());
  if (folder.size() < 3 || path.size() < 4)
    return {};
  QString target;
  if (FLAG_IgnoreFolderStructures) {
    target = folder + path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
  } else {
    target = folder + path.mid(3);
    const QString up = UpperCase_Ascii(target);
    if (up.contains(QLatin1String(":\\RECYCLER\\")) || up.contains(QLatin1String(":\\RECYCLED\\")))
      target.remove(2, 9);
    if (UpperCase_Ascii(target).contains(QLatin1String(":\\$RECYCLE.BIN\\")))
      target.remove(2, 13);
  }
  // What the disk added must be plain names, and the result must stay below the chosen folder
  // (the recycle-bin rule only ever lifts a bin level directly below a drive root).
  if (!UpperCase_Ascii(target).startsWith(UpperCase_Ascii(folder)) || win::FullPathName(target) != target)
    return {};
  for (const QString& c : target.mid(folder.size()).split(QLatin1Char('\\')))
    if (!SafeComponentAlready(c))
      return {};
  return target;
}

TUndeleter::Outcome TUndeleter::CopyStreams(TUndeleterNodeData& row, HUVOLUME volume, HANDLE output,
                                            const QString& target, std::vector<char>& buffer) {
  const DWORD cluster = table_->GetVolumeClusterSize(volume);
  const std::uint64_t perBuffer = buffer.size() / cluster;
  const double rowClusters = double(row.Size) / double(cluster);
  bool failed = false;
  QStringList notStored;  // named streams the target cannot keep
  for (TDATA_STREAM* s = row.Record->Streams; s; s = s->Next) {
    if (Stopped())
      return Outcome::Stopped;
    if (s->NameUnreadable) {
      win::DebugLine(QStringLiteral("Undeleter 5-CRASH"));
      failed = true;  // the file would lack data: not restored
      break;
    }
    if (UpperCase_Ascii(s->Name).contains(QLatin1String("KAVICHS")) || s->Size == 0)
      continue;
    const bool named = !s->Name.isEmpty();
    const QString shown = named ? target + QLatin1Char(':') + s->Name : target;
    if (named && (SafeComponent(s->Name) != s->Name || s->Size > std::uint64_t(kMaxNamedStream))) {
      notStored << shown;
      continue;
    }
    HUSTREAMREADER reader = table_->NewStreamReader(volume, s);
    if (!reader) {
      Box(QStringLiteral("Error allocating StreamReader! Not enough memory?"), TUndeleterBox::Error);
      failed = true;
      break;
    }
    HANDLE h = named ? INVALID_HANDLE_VALUE : output;
    QByteArray streamData;
    std::uint64_t clustersLeft = (s->Size - 1) / cluster + 1, bytesLeft = s->Size;
    bool ok = true;
    while (bytesLeft > 0) {
      if (Stopped()) {
        table_->FreeStreamReader(reader);
        return Outcome::Stopped;
      }
      const std::uint64_t n = std::min(clustersLeft, perBuffer);
      const std::uint64_t count = std::min(n * cluster, bytesLeft);
      if (!table_->ReadStreamClusters(reader, buffer.data(), DWORD(n))) {
        Box(QStringLiteral("Error while restoring file:\r\n") + row.Path + (named ? QLatin1Char(':') + s->Name : QString()),
            TUndeleterBox::Error);
        ok = false;
        break;
      }
      DWORD written = 0;
      if (named) {
        streamData.append(buffer.data(), qsizetype(count));
        written = DWORD(count);
      } else if (!WriteFile(h, buffer.data(), DWORD(count), &written, nullptr)) {
        written = 0;
      }
      if (written != count) {
        Box(QStringLiteral("Error while writing to targetfile (Write):\r\n") + shown, TUndeleterBox::Error);
        ok = false;
        break;
      }
      clustersLeft -= n;
      bytesLeft -= count;
      SetProgress(std::int64_t(FCurrentRestore_FilesProcessed) * 100 +
                  std::llround(100 * Ratio(rowClusters - double(clustersLeft), rowClusters)));
      if (bytesLeft > 0)  // after the last piece the row's end pumps them (one pass per small file)
        ProcessEventsOnMainThread();
    }
    table_->FreeStreamReader(reader);
    // A stream the target's file system cannot keep (too large for its extended attributes,
    // or none at all) costs that stream, not the file's data.
    if (ok && named && !win::WriteNamedStream(output, s->Name, streamData))
      notStored << shown;
    failed = failed || !ok;  // the next stream is still tried; the file counts once
  }
  // A staged file is synced with all the others at once.
  if (!failed && !staging_ && !FlushFileBuffers(output)) {
    Box(QStringLiteral("Error while writing to targetfile (Write):\r\n") + target, TUndeleterBox::Error);
    failed = true;
  }
  if (failed)
    return Outcome::Failed;
  if (!notStored.isEmpty()) {
    // Named in the result once the restore is over, not in a box per file.
    Result_Streams_NotKept += notStored;
    return Outcome::Partial;
  }
  return Outcome::Restored;
}

TUndeleter::Outcome TUndeleter::ImportEncrypted(TUndeleterNodeData& row, HUVOLUME volume, const QString& output,
                                                bool supported, std::vector<char>& buffer) {
  EncryptedFile_TotalSize = AsInt64(row.Size);
  EncryptedFile_Written = 0;
  if (!supported)
    return Outcome::Failed;
  if (!Efs.Loaded) {
    Box(QStringLiteral("Error loading advapi32.dll ! Encrypted NTFS-File will be skipped..."), TUndeleterBox::Error);
    return Outcome::Failed;
  }
  if (!Efs.OpenForImport || !Efs.WriteRaw || !Efs.Close) {
    Box(QStringLiteral("Advapi32.dll does not contain all needed API-functions to restore encrypted NTFS-Files(?). "
                       "File will be skipped..."),
        TUndeleterBox::Error);
    return Outcome::Failed;
  }
  void* raw = nullptr;
  if (Efs.OpenForImport(output, &raw) != 0) {
    Box(QStringLiteral("Error in OpenEncryptedFileRawA! File will be skipped..."), TUndeleterBox::Error);
    return Outcome::Failed;
  }
  HUIMPORTCONTEXT context = table_->NewImportContext(volume, row.Record->Streams, buffer.data(), DWORD(kBufferSize),
                                                     &TUndeleter::EncryptedImport_Progress, this);
  if (!context) {
    Efs.Close(raw);
    Box(QStringLiteral("NewImportContext for encrypted NTFS-File failed! File will be skipped..."), TUndeleterBox::Error);
    return Outcome::Failed;
  }
  const DWORD r = Efs.WriteRaw(table_->EncryptedFileImportCallback, context, raw);
  table_->FreeImportContext(context);
  Efs.Close(raw);
  if (Stopped())
    return Outcome::Stopped;
  if (r != 0) {
    Box(QStringLiteral("WriteEncryptedFileRaw for encrypted NTFS-File failed! File will be skipped...\r\n") +
            Get_SystemErrorText(r),
        TUndeleterBox::Error);
    return Outcome::Failed;
  }
  return Outcome::Restored;
}

TUndeleter::Outcome TUndeleter::RestoreRow(TUndeleterNodeData& row, const QString& targetFolder, bool encryption,
                                           Staged* staged) {
  const QString first = UpperCase_Ascii(row.Path.left(1));
  const QChar letter = first.isEmpty() ? QChar() : first.at(0);
  if (letter < QLatin1Char('A') || letter > QLatin1Char('Z') || !row.Record)
    return Outcome::Failed;
  HUVOLUME volume = scan_.Volume(letter);
  const DWORD cluster = volume ? table_->GetVolumeClusterSize(volume) : 0;
  if (cluster == 0) {
    Box(QStringLiteral("Error while restoring file:\r\n") + row.Path, TUndeleterBox::Error);
    return Outcome::Failed;
  }
  // One buffer for the whole restore (a restore of many small files would otherwise spend its
  // time taking and clearing buffers).
  try {
    if (buffer_.size() < std::max<std::size_t>(kBufferSize, cluster))
      buffer_.resize(std::max<std::size_t>(kBufferSize, cluster));
  } catch (const std::bad_alloc&) {
    Box(QStringLiteral("Error allocating buffer! Not enough memory?"), TUndeleterBox::Error);
    return Outcome::Failed;
  }
  const QString target = TargetPathOf(row.Path, targetFolder);
  if (target.isEmpty()) {
    Box(QStringLiteral("Error while writing to targetfile (Create):\r\n") + row.Path, TUndeleterBox::Error);
    return Outcome::Failed;
  }
  // Events were pumped at the end of the row before (RestoreRows).
  SetProgress(std::int64_t(FCurrentRestore_FilesProcessed) * 100);
  const bool encrypted = row.Size > 0 && (row.Record->Attr & FILE_ATTRIBUTE_ENCRYPTED_RECORD);
  if (encrypted && !encryption) {
    Result_Encrypted_Skipped << row.Path;  // nothing made, no question asked
    return Outcome::Failed;
  }
  // A file staged earlier in this run stands where it will be named.
  const bool exists = run_->Exists(target) || (staged && stagedTargets_.contains(target.toUpper()));
  if (exists) {
    QString question = MESSAGE_UNDELETER_ASK_OVERWRITEFILE;
    question.replace(QStringLiteral("%1"), target, Qt::CaseInsensitive);
    if (!Ask(question))
      return Outcome::Skipped;
  }
  // The folders are made once for a run of files in one folder; a folder gone since is made
  // again.
  const QString folder = target.left(target.lastIndexOf(QLatin1Char('\\')));
  QString part;
  win::UniqueHandle out;
  for (int attempt = 0; attempt < 2 && !out; ++attempt) {
    const bool made = folder.size() <= 3 || (attempt == 0 && folder == lastFolderMade_) || ForceDirectories(folder);
    lastFolderMade_ = made ? folder : QString();
    if (made && staged)
      out.reset(stage_->Create(&part));
    else if (made)
      out.reset(run_->CreateTemporary(target, &part, !encrypted));  // the raw import opens it by name
  }
  if (!out) {
    Box(QString::fromLatin1(row.Size == 0 ? "Error while writing to targetfile(Empty File):\r\n"
                                          : "Error while writing to targetfile (Create):\r\n") +
            target,
        TUndeleterBox::Error);
    return Outcome::Failed;
  }
  Outcome o = Outcome::Restored;
  if (encrypted) {
    out.reset();
    o = ImportEncrypted(row, volume, part, encryption, buffer_);
  } else if (row.Size > 0) {
    o = CopyStreams(row, volume, out.get(), target, buffer_);
  }
  out.reset();
  const bool kept = o == Outcome::Restored || o == Outcome::Partial;
  if (kept && staged) {
    staged->temporary = part;
    staged->target = target;
    staged->replace = exists;
    staged->outcome = o;
    return o;
  }
  if (kept && !run_->Commit(part, target, exists)) {
    Box(QStringLiteral("Error while writing to targetfile (Create):\r\n") + target, TUndeleterBox::Error);
    o = Outcome::Failed;
  }
  // A staged file not kept stays in the staging folder, which goes at the end of the run.
  if (o != Outcome::Restored && o != Outcome::Partial && !staged)
    run_->Discard(part);
  return o;
}

bool TUndeleter::EnoughSpaceFor(const QString& targetFolder, std::uint64_t bytes) {
  const QString full = win::FullPathName(targetFolder.trimmed());
  if (full.size() < 2 || full.at(1) != QLatin1Char(':'))
    return true;
  std::int64_t freeBytes = 0, totalBytes = 0;
  const QChar drive = full.at(0).toUpper();
  const bool known = DriveFreeSpace ? DriveFreeSpace(drive, freeBytes, totalBytes)
                                    : GetDriveFreeSpace(drive, freeBytes, totalBytes);
  return !known || freeBytes < 0 || bytes <= std::uint64_t(freeBytes);
}

void TUndeleter::UndeleteFiles(const QString& TargetFolder, bool Target_supports_Encryption) {
  if (PrepareRestore(TargetFolder))
    RestoreRows(TargetFolder, Target_supports_Encryption);
  FinishRestore();
}

bool TUndeleter::PrepareRestore(const QString& TargetFolder) {
  Result_Files_Failed = Result_Files_Restored = 0;
  Result_Encrypted_Skipped.clear();
  Result_Streams_NotKept.clear();
  FCurrentRestore_FilesProcessed = 0;
  jobs_.clear();
  Restored.DrainAll([](VNode) {});
  STOP_NOW = false;
  if (!tree_ || !table_)
    return false;
  // What the restore will write, each file rounded up to whole blocks of the target.
  std::uint64_t needed = 0;
  for (const VNode n : tree_->Nodes()) {
    if (!VTreeStore::IsChecked(tree_->CheckState(n)))
      continue;
    const TUndeleterNodeData& row = *tree_->GetNodeData<TUndeleterNodeData>(n);
    needed = AddSize(needed, AddSize(row.Size, kTargetBlock - 1) / kTargetBlock * kTargetBlock);
    jobs_.push_back({n, row});
  }
  const std::int64_t checked = std::int64_t(jobs_.size());
  if (!EnoughSpaceFor(TargetFolder, needed)) {
    Box(MESSAGE_UNDELETER_NOTENOUGHSPACE, TUndeleterBox::Warning);
    Result_Files_Failed = std::uint32_t(std::min<std::int64_t>(checked, std::numeric_limits<std::uint32_t>::max()));
    jobs_.clear();
    return false;
  }
  if (ProgressBar) {
    ProgressBar->Max = checked * 100 + 1;
    SetProgress(0);
  }
  ProcessEventsOnMainThread();
  return true;
}

void TUndeleter::Phase(TRestorePhase phase) {
  if (OnRestorePhase)
    OnRestorePhase(phase);
}

void TUndeleter::RestoreRows(const QString& TargetFolder, bool Target_supports_Encryption) {
  if (!table_)
    return;
  run_ = std::make_unique<win::FileCreateRun>();
  lastFolderMade_.clear();
  stagedTargets_.clear();
  // The staging folder goes into the chosen folder (made first when it is new); where it cannot,
  // each file is synced and named on its own.
  QString root = win::WithBackslash(TargetFolder.trimmed());
  if (root.size() > 3)
    root.chop(1);
  stage_ = std::make_unique<win::FileStagingRun>(*run_);
  staging_ = root.size() >= 3 && (root.size() == 3 || ForceDirectories(root)) && stage_->Begin(root);
  std::vector<Staged> staged;
  struct Kept {
    std::size_t job;
    Outcome outcome;
  };
  std::vector<Kept> kept;  // under their names, not yet durable
  for (std::size_t k = 0; k < jobs_.size(); ++k) {
    if (Stopped())
      break;
    TUndeleterNodeData& row = jobs_[k].row;
    win::DebugLine(QStringLiteral("Undeleting=") + row.Path);
    Staged file;
    const Outcome o = RestoreRow(row, TargetFolder, Target_supports_Encryption, staging_ ? &file : nullptr);
    if (o == Outcome::Skipped)
      continue;
    if (o == Outcome::Restored || o == Outcome::Partial) {
      if (staging_) {
        file.job = k;
        stagedTargets_.insert(file.target.toUpper());
        staged.push_back(std::move(file));
        if (staged.size() == 1)
          Phase(TRestorePhase::Writing);
      } else {
        kept.push_back({k, o});
      }
    } else if (o == Outcome::Failed) {
      ++Result_Files_Failed;
    }
    ++FCurrentRestore_FilesProcessed;
    SetProgress(std::int64_t(FCurrentRestore_FilesProcessed) * 100);
    ProcessEventsOnMainThread();
  }
  // A stop ends the writing; the files written whole still get their names. Until the first
  // sync has returned, none does.
  if (!staged.empty()) {
    Phase(TRestorePhase::Written);
    if (!stage_->SyncData()) {
      Box(QStringLiteral("Error while writing to targetfile (Write):\r\n") + root, TUndeleterBox::Error);
      Result_Files_Failed += std::uint32_t(staged.size());
      staged.clear();
    }
  }
  if (!staged.empty()) {
    Phase(TRestorePhase::DataSynced);
    for (std::size_t i = 0; i < staged.size(); ++i) {
      const Staged& f = staged[i];
      if (stage_->Commit(f.temporary, f.target, f.replace)) {
        kept.push_back({f.job, f.outcome});
      } else {
        Box(QStringLiteral("Error while writing to targetfile (Create):\r\n") + f.target, TUndeleterBox::Error);
        ++Result_Files_Failed;
      }
      if (i == 0)
        Phase(TRestorePhase::Renaming);
      if (i % 512 == 511)
        ProcessEventsOnMainThread();
    }
    Phase(TRestorePhase::Renamed);
  }
  // Only names that outlive a power cut are called restored.
  bool durable = true;
  if (staging_ && !kept.empty())
    durable = stage_->SyncNames();
  else if (!kept.empty())
    run_->SyncCommitted();
  if (!durable) {
    Box(QStringLiteral("Error while writing to targetfile (Write):\r\n") + root, TUndeleterBox::Error);
    Result_Files_Failed += std::uint32_t(kept.size());
    kept.clear();
  }
  if (staging_ && !kept.empty())
    Phase(TRestorePhase::NamesSynced);
  // A file whose data was written is restored, also when a named stream of it was not kept.
  for (const Kept& f : kept) {
    ++Result_Files_Restored;
    if (OnOwningThread())
      ApplyRestored(jobs_[f.job].node);
    else
      Restored.Post(VNode(jobs_[f.job].node));
  }
  // What is left under temporary names (a stop, a failed sync or name) goes with the folder.
  stage_->Remove();
  Restored.Flush();
  stage_.reset();
  run_.reset();
  staging_ = false;
  stagedTargets_.clear();
  buffer_ = {};
}

void TUndeleter::ApplyRestored(VNode node) {
  if (tree_ && tree_->IsValid(node))
    tree_->GetNodeData<TUndeleterNodeData>(node)->Restored = true;
}

void TUndeleter::FinishRestore() {
  Restored.DrainAll([this](VNode n) { ApplyRestored(n); });
  jobs_.clear();
  PumpProgress();
  Delete_ItemsFromTree_RemovedFlagSet();
}

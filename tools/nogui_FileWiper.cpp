/*
 * Overwrites and deletes the files, folders, recycle-bin contents and free disk space listed as
 * top-level rows of a tree store. Rows are added through the Add_ methods and kept unique by an
 * index keyed on kind and path. Prepare_CountFiles_and_TotalSize counts the blocks a wipe will
 * write. Wipe then handles each row: a file is opened once, checked, overwritten pass by pass on
 * its data ranges by Wipe_Pass, and renamed and deleted by identity; folders recurse to the same
 * routine, and free space is filled with journalled zero dummies that are overwritten and deleted.
 * CleanUp drops the finished rows and emptied folders, STOP_NOW is checked between blocks and
 * steps, and statistics wait in pending counters until FlushStats.
 */
#include "tools/nogui_FileWiper.h"

#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/shellapi.h"
#include "platform/win/unique.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>

namespace {

constexpr std::size_t kAlign = 4096;  // unbuffered writes need sector-aligned buffers
// Unbuffered, but not write-through: waiting for the disk after every block halves the speed,
// and each pass is flushed as a whole before it counts as written.
constexpr DWORD kUnbuffered = FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN;

bool Stopped() { return STOP_NOW.load(); }

// Keeps the path up to its last separator of either kind: "C:\\a\\b.txt" gives "C:\\a\\", and a
// bare name gives an empty string.
QString FolderOf(const QString& path) {
  const qsizetype i = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return path.left(i + 1);
}

QString NameOf(const WIN32_FIND_DATAW& d) { return QString::fromUtf16(d.cFileName); }
bool IsDotEntry(const QString& n) { return n == QLatin1String(".") || n == QLatin1String(".."); }

// Rounds up to whole blocks of kBlock: 0 bytes is 0 blocks, and one byte over a block is 2.
std::uint32_t BlocksOf(std::int64_t size) {
  return std::uint32_t(size / TFileWiper::kBlock + (size % TFileWiper::kBlock ? 1 : 0));
}

// One folder's entries, split before anything is changed in it; files with what the listing saw.
struct FoundFile {
  QString name;
  win::FileIdentity identity;
  DWORD attributes = 0;
  std::int64_t size = 0;
};
struct FolderEntries {
  std::vector<FoundFile> files;
  QStringList folders, links, linkedFolders;
};
// Lists one folder without descending into it. "." and ".." drop out, and reparse points go to
// links or linkedFolders, never to files or folders. Files keep the identity, attributes and size
// the listing saw.
FolderEntries ListEntries(const QString& dirWithSlash) {
  FolderEntries e;
  win::ForEachFound(dirWithSlash + QStringLiteral("*.*"), true, [&](const WIN32_FIND_DATAW& d, const win::FileIdentity& id) {
    const QString n = NameOf(d);
    if (IsDotEntry(n))
      return;
    const bool folder = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      (folder ? e.linkedFolders : e.links).append(n);
    else if (folder)
      e.folders.append(n);
    else
      e.files.push_back({n, id, d.dwFileAttributes, std::int64_t(std::uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow)});
  });
  return e;
}

// Removes the folders a folder wipe emptied, deepest first, dot folders included; links stay.
// The chosen folder itself goes through RemoveEmptyFolderTree, which keeps drive roots and the
// system's folders.
void RemoveEmptiedTree(const QString& dir, int depth = 0) {
  // Stops at anything missing, not a folder, a link, or a full path of three characters or less
  // such as "C:\\".
  const DWORD a = GetFileAttributesW(W(dir));
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT) ||
      win::FullPathName(dir).size() <= 3)
    return;
  const QString d = win::WithBackslash(dir);
  // Children go first, so a parent is tested only after its emptied subfolders are gone.
  for (const QString& sub : ListEntries(d).folders)
    RemoveEmptiedTree(d + sub, depth + 1);
  // The chosen folder itself is left to RemoveEmptyFolderTree.
  if (depth == 0) {
    RemoveEmptyFolderTree(dir);
    return;
  }
  // Any file, folder or link that is left keeps the folder.
  const FolderEntries left = ListEntries(d);
  if (!left.files.empty() || !left.folders.isEmpty() || !left.links.isEmpty() || !left.linkedFolders.isEmpty())
    return;
  // Attributes are cleared so a read-only folder can be removed, and they are put back when
  // removal fails.
  SetFileAttributesW(W(dir), FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(W(dir)))
    SetFileAttributesW(W(dir), a);
}

}  // namespace

void TWipeProgress::StepIt() {
  ++Position;
  if (OnChange)
    OnChange(*this);
}

// Each change is reported to OnChange when it is set.
void TWipeProgress::Set(std::int64_t position, std::int64_t max) {
  Position = position;
  Max = max;
  if (OnChange)
    OnChange(*this);
}

// Returns the pass list of a method: 0 gives zeros, ones, zeros; 1 gives one zero pass; 2 gives
// six alternating passes and a random one; 3 gives the 35-pass table; any other number gives none.
// skipFirstNull drops the first pass, so method 0 becomes ones then zeros, and method 1 becomes
// empty.
std::vector<TWipePass> WipePasses(int method, bool skipFirstNull) {
  // p makes a fixed-byte pass; r below is a random pass.
  auto p = [](int v) { return TWipePass{false, std::uint8_t(v)}; };
  const TWipePass r{true, 0};
  std::vector<TWipePass> out;
  switch (method) {
    case 0: out = {p(0x00), p(0xFF), p(0x00)}; break;
    case 1: out = {p(0x00)}; break;
    case 2: out = {p(0x00), p(0xFF), p(0x00), p(0xFF), p(0x00), p(0xFF), r}; break;
    case 3:
      out = {r,       r,       r,       r,       p(0x55), p(0xAA), p(0x92), p(0x49), p(0x24), p(0x00), p(0x11), p(0x22),
             p(0x33), p(0x44), p(0x55), p(0x66), p(0x77), p(0x88), p(0x99), p(0xAA), p(0xBB), p(0xCC), p(0xDD), p(0xEE),
             p(0xFF), p(0x92), p(0x49), p(0x24), p(0x6D), p(0xB6), p(0xDB), r,       r,       r,       r};
      return out;  // the 35 passes never skip
    default: return out;
  }
  if (skipFirstNull)
    out.erase(out.begin());
  return out;
}

// The buffers come from std::aligned_alloc, so they are released with std::free.
void TFileWiper::FreeBuffer::operator()(std::uint8_t* p) const { std::free(p); }

// A seed of 0 takes the clock. Any other seed makes the random content and the rename names repeat
// from run to run.
TFileWiper::TFileWiper(VTreeStore* tree, std::uint32_t randomSeed) : tree_(tree) {
  seed_ = randomSeed ? randomSeed
                     : std::uint32_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  nameState_ = seed_ ^ 0x9E3779B97F4A7C15ull;
  if (tree_)
    tree_->SetRecordType<TFileWiperNodeData>();
}

// Each pass buffer (4 MiB) is made when a pass first needs it, on the thread that wipes: a
// wiper that only keeps a list makes none, a one-pass wipe only the zeros.
const std::uint8_t* TFileWiper::PassBuffer(Buffer& buffer, int fill) const {
  // Each slot is allocated once and kept for the wiper's life, aligned to kAlign for unbuffered
  // writes, and a failed allocation throws std::bad_alloc. A fill of −1 means random: words are
  // drawn from mt19937 seeded with seed_ and stored low byte first, so every random pass of one
  // wiper writes the same content.
  if (!buffer) {
    void* p = std::aligned_alloc(kAlign, std::size_t(kBlock));
    if (!p)
      throw std::bad_alloc();
    buffer = Buffer(static_cast<std::uint8_t*>(p));
    if (fill >= 0) {
      std::memset(buffer.get(), fill, std::size_t(kBlock));
    } else {
      std::mt19937 gen(seed_);
      std::uniform_int_distribution<std::uint32_t> word(0, 2147483646u);
      std::uint8_t* out = buffer.get();
      for (std::size_t i = 0; i < std::size_t(kBlock) / 4; ++i) {
        const std::uint32_t v = word(gen);
        out[4 * i] = std::uint8_t(v);
        out[4 * i + 1] = std::uint8_t(v >> 8);
        out[4 * i + 2] = std::uint8_t(v >> 16);
        out[4 * i + 3] = std::uint8_t(v >> 24);
      }
    }
  }
  return buffer.get();
}

const std::uint8_t* TFileWiper::RandomContent() const { return PassBuffer(random_, -1); }

TFileWiper::~TFileWiper() = default;

// For example, drive 'D' and 7 give "D:\\crappydata_7.dat".
QString TFileWiper::DummyName(QChar drive, int n) {
  return QString(drive) + QStringLiteral(":\\crappydata_") + QString::number(n) + QStringLiteral(".dat");
}

// ---- the list

VNode TFileWiper::AddRow(std::int32_t kind, const QString& path, QChar drive) {
  if (!tree_)
    return {};
  const bool inStep = indexShape_ == tree_->ShapeVersion();
  const VNode n = tree_->AddChild();
  auto* d = tree_->GetNodeData<TFileWiperNodeData>(n);
  d->Kind = kind;
  d->Path = path;
  d->Drive = drive;
  if (inStep) {
    if (const QString key = RowKey(kind, path); !index_.contains(key))
      index_.insert(key, n);
    indexShape_ = tree_->ShapeVersion();
  }
  return n;
}

// The kind's digit followed by the upper-cased path. Every recycle-bin row gets the same key, so
// at most one is listed.
QString TFileWiper::RowKey(int kind, const QString& path) {
  return QString(QChar(u'0' + kind)) + (kind == fwkRecycleBin ? QString() : UpperCase_Ascii(path));
}

// Returns a null node and adds nothing for an empty path or one already listed as a file in any
// letter case. The same path may still be listed as a folder.
VNode TFileWiper::Add_File(const QString& fullPath) {
  if (fullPath.isEmpty() || Exists(fullPath, fwkFile))
    return {};
  return AddRow(fwkFile, fullPath, {});
}

VNode TFileWiper::Add_Folder(const QString& fullPath) {
  if (fullPath.isEmpty() || Exists(fullPath, fwkFolder))
    return {};
  return AddRow(fwkFolder, fullPath, {});
}

VNode TFileWiper::Add_RecycleBin(const QString& displayText) {
  if (Exists(displayText, fwkRecycleBin))
    return {};
  return AddRow(fwkRecycleBin, displayText, {});
}

// The duplicate test uses the display text, not the drive letter.
VNode TFileWiper::Add_FreeDiskSpace(QChar drive, const QString& displayText) {
  if (Exists(displayText, fwkFreeSpace))
    return {};
  return AddRow(fwkFreeSpace, displayText, drive.toUpper());
}

// The rows by kind and upper-cased path, walked again only after someone else changed the
// list (a removed row, a cleared list): lists of many thousands of dropped files stay linear.
VNode TFileWiper::Exists(const QString& fullPath, int typ) const {
  if (!tree_)
    return {};
  if (indexShape_ != tree_->ShapeVersion()) {
    index_.clear();
    for (VNode n = tree_->GetFirst(); n; n = tree_->GetNextSibling(n)) {
      const auto* d = tree_->GetNodeData<TFileWiperNodeData>(n);
      if (const QString key = RowKey(d->Kind, d->Path); !index_.contains(key))
        index_.insert(key, n);   // the first row of a key stays
    }
    indexShape_ = tree_->ShapeVersion();
  }
  return index_.value(RowKey(typ, fullPath));
}

// Every row that is not a file counts as a folder, bin and free-space rows included.
void TFileWiper::Count_Items(int& files, int& folders) const {
  files = folders = 0;
  if (!tree_)
    return;
  for (VNode n = tree_->GetFirst(); n; n = tree_->GetNextSibling(n))
    ++(tree_->GetNodeData<TFileWiperNodeData>(n)->Kind == fwkFile ? files : folders);
}

// Always returns 0; the chosen folder also becomes the starting point of the next pick.
int TFileWiper::Ask_Folder() {
  if (!FolderPicker)
    return 0;
  const QString folder = FolderPicker(QString(), FLastAddedFolder);
  if (!folder.trimmed().isEmpty()) {
    FLastAddedFolder = folder;
    Add_Folder(folder);
  }
  return 0;
}

// The first file's folder, without its final separator, becomes the next starting folder.
int TFileWiper::Ask_Files() {
  if (!FilesPicker)
    return 0;
  const QStringList files = FilesPicker(FLastAddedFolder);
  if (!files.isEmpty()) {
    const QString folder = FolderOf(files.first());
    if (!folder.isEmpty())
      FLastAddedFolder = folder.chopped(1);
  }
  for (const QString& f : files)
    Add_File(f);
  return 0;
}

// ---- counting

void TFileWiper::Count_File(const QString& path, std::uint32_t& files, std::int64_t& size,
                            std::uint32_t& blocks) const {
  // A file whose size is not positive still counts as a file but adds no bytes or blocks.
  const std::int64_t s = GetFileSize64(path);
  if (s > 0) {
    size += s;
    blocks += BlocksOf(s);
  }
  ++files;
}

// Follows the wipe's own listing: links and linked folders add nothing, and subfolders are counted
// recursively.
void TFileWiper::Count_Folder(const QString& dir, std::uint32_t& files, std::int64_t& size,
                              std::uint32_t& blocks) const {
  if (Stopped())
    return;
  const QString d = win::WithBackslash(dir);
  const FolderEntries e = ListEntries(d);
  for (const FoundFile& f : e.files) {
    if (f.size > 0) {
      size += f.size;
      blocks += BlocksOf(f.size);
    }
    ++files;
  }
  for (const QString& sub : e.folders)
    Count_Folder(d + sub, files, size, blocks);
}

bool TFileWiper::GetFreeSpace(QChar drive, std::int64_t& freeBytes, std::int64_t& totalBytes) const {
  // The DriveFreeSpace callback, when set, replaces the system query.
  return DriveFreeSpace ? DriveFreeSpace(drive, freeBytes, totalBytes) : GetDriveFreeSpace(drive, freeBytes, totalBytes);
}

// Sums files, bytes and blocks over all top-level rows, then multiplies the blocks by the full
// pass count of USE_WIPE_METHOD. For example, one 5 MiB file with method 0 makes 2 blocks times 3
// passes, which is 6. A free-space row counts as one file holding its free bytes.
bool TFileWiper::Prepare_CountFiles_and_TotalSize(std::uint32_t& totalfiles, std::int64_t& totalsize,
                                                  std::uint32_t& totalblocksToWipe) {
  totalfiles = 0;
  totalsize = 0;
  totalblocksToWipe = 0;
  if (!tree_)
    return false;
  for (VNode n = tree_->GetFirst(); n && !Stopped(); n = tree_->GetNextSibling(n)) {
    const auto* d = tree_->GetNodeData<TFileWiperNodeData>(n);
    switch (d->Kind) {
      case fwkFile: Count_File(d->Path, totalfiles, totalsize, totalblocksToWipe); break;
      case fwkFolder: Count_Folder(d->Path, totalfiles, totalsize, totalblocksToWipe); break;
      case fwkRecycleBin: {
        QStringList list;
        RecycleBin_GetFiles(list);
        for (const QString& f : list)
          Count_File(f, totalfiles, totalsize, totalblocksToWipe);
        break;
      }
      case fwkFreeSpace: {
        std::int64_t freeBytes = 0, total = 0;
        if (GetFreeSpace(d->Drive, freeBytes, total) && freeBytes > 0) {
          ++totalfiles;
          totalsize += freeBytes;
          totalblocksToWipe += BlocksOf(freeBytes);
        }
        break;
      }
      default: break;
    }
  }
  totalblocksToWipe *= std::uint32_t(WipePasses(USE_WIPE_METHOD, false).size());
  return true;
}

// ---- wiping

namespace {

// A file's data that is sparse leaves at most this much more than its allocation to chance
// (resident files, partial blocks); beyond it the holes were not found.
constexpr std::int64_t kAllocationSlack = 64 * 1024;

}  // namespace

QString WipeFailureText(TWipeFailure reason) {
  switch (reason) {
    case TWipeFailure::NotAFile: return QStringLiteral("not a file");
    case TWipeFailure::Locked: return QStringLiteral("file is locked");
    case TWipeFailure::MoreThanOneName: return QStringLiteral("the file has more than one name (hard link)");
    case TWipeFailure::ChangedSinceListed: return QStringLiteral("another file stands under the name now");
    case TWipeFailure::HolesUnknown: return QStringLiteral("the file's holes cannot be told from its data");
    case TWipeFailure::WriteFailed: return QStringLiteral("overwriting failed");
    case TWipeFailure::RenameFailed: return QStringLiteral("cannot rename");
    case TWipeFailure::DeleteFailed: return QStringLiteral("cannot delete");
    case TWipeFailure::NameWindowsCannotHold: return QStringLiteral("a name Windows cannot hold");
    case TWipeFailure::LinkNotRemoved: return QStringLiteral("cannot remove link");
  }
  return {};
}

// Logs, counts and records the failure, and always returns false so callers can finish with return
// Failed(...).
bool TFileWiper::Failed(const QString& path, TWipeFailure reason, std::uint32_t& Errors) {
  win::DebugLine(QStringLiteral("***FileWiper: ") + WipeFailureText(reason) + QLatin1Char(' ') + path);
  ++Errors;
  if (Protocol_Errors)
    Protocol_Errors->append({path, reason});
  return false;
}

namespace {

// The stretches of an open file that hold data, in order.
bool DataRangesOf(HANDLE h, std::int64_t size, std::vector<std::pair<std::int64_t, std::int64_t>>& out) {
  out.clear();
  FILE_ALLOCATED_RANGE_BUFFER query, found[64];
  query.FileOffset.QuadPart = 0;
  query.Length.QuadPart = size;
  for (;;) {
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, found, sizeof found, &bytes,
                                    nullptr);
    if (!ok && GetLastError() != ERROR_MORE_DATA)
      return false;
    const DWORD n = bytes / DWORD(sizeof(FILE_ALLOCATED_RANGE_BUFFER));
    for (DWORD i = 0; i < n; ++i)
      out.emplace_back(found[i].FileOffset.QuadPart, found[i].FileOffset.QuadPart + found[i].Length.QuadPart);
    if (ok)
      return true;
    if (n == 0)
      return false;
    query.FileOffset.QuadPart = out.back().second;
    query.Length.QuadPart = size - out.back().second;
  }
}

}  // namespace

// Returns 1 when the pass is written and flushed, 0 when stopped, and −1 on a write or flush
// error. A size of 0 or less counts as done, with no write, no flush and no OnPassWritten.
int TFileWiper::Wipe_Pass(HANDLE file, const QString& path, TWipeProgress& bar, std::int64_t size,
                          const std::vector<DataRange>& data, const TWipePass& pass) {
  if (Stopped())
    return 0;
  if (size <= 0)
    return 1;
  // Random, zero and one passes each keep their own buffer. Every other pattern shares work_,
  // which is refilled when its first byte shows a different pattern.
  const std::uint8_t* src = pass.Random           ? PassBuffer(random_, -1)
                            : pass.Pattern == 0x00 ? PassBuffer(zeros_, 0x00)
                            : pass.Pattern == 0xFF ? PassBuffer(ones_, 0xFF)
                                                   : PassBuffer(work_, pass.Pattern);
  if (src == work_.get() && work_.get()[0] != pass.Pattern)
    std::memset(work_.get(), pass.Pattern, std::size_t(kBlock));
  // One progress step per 4 MiB of the file, as counted; only its data is written, at the
  // same place in the block as in a whole file, so that holes stay holes.
  std::size_t r = 0;
  const std::int64_t blocks = BlocksOf(size);
  for (std::int64_t b = 0; b < blocks; ++b) {
    if (Stopped())
      return 0;
    bar.StepIt();
    ProcessEventsOnMainThread();
    if (Stopped())
      return 0;
    const std::int64_t begin = b * kBlock, end = std::min(size, begin + kBlock);
    // Ranges are ordered, so r only moves forward, past ranges that end before this block.
    while (r < data.size() && data[r].to <= begin)
      ++r;
    for (std::size_t k = r; k < data.size() && data[k].from < end; ++k) {
      // Each range is clipped to the block and written from the same offset in the buffer. For
      // example, a range [4 MiB + 100, 5 MiB) in block 1 takes the buffer from byte 100 onward.
      const std::int64_t from = std::max(begin, data[k].from), to = std::min(end, data[k].to);
      if (to <= from)
        continue;
      LARGE_INTEGER at;
      at.QuadPart = from;
      DWORD written = 0;
      if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
          !WriteFile(file, src + (from - begin), DWORD(to - from), &written, nullptr) || written != DWORD(to - from))
        return -1;
    }
  }
  // Flushed once per pass, and OnPassWritten hears of a pass only after the flush.
  if (!FlushFileBuffers(file))
    return -1;
  if (OnPassWritten)
    OnPassWritten(path, pass);
  return 1;
}

// Renames the file within its folder to a random name made of three numbers below 1,000,000,
// trying up to 1000 names while the chosen name is taken. Any other rename error ends the
// attempts. The renamed file is then deleted only if it still has the wiped identity; otherwise it
// is moved back to its name and the failure is recorded.
bool TFileWiper::RenameAndDelete(const QString& path, const win::FileIdentity& identity, std::uint32_t& Errors) {
  const QString folder = FolderOf(path);
  QString target;
  for (int attempt = 0; attempt < 1000 && target.isEmpty(); ++attempt) {
    QString name;
    for (int i = 0; i < 3; ++i) {
      // splitmix64: cheap, and the engine's seed makes runs repeatable in tests
      std::uint64_t z = (nameState_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      name += QString::number((z ^ (z >> 31)) % 1000000u);
    }
    // With no flags, MoveFileExW does not replace an existing file, so a taken name fails and the
    // next one is tried.
    if (MoveFileExW(W(path), W(folder + name), 0))
      target = folder + name;
    else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
      break;
  }
  if (target.isEmpty())
    return Failed(path, TWipeFailure::RenameFailed, Errors);
  // Only the file that was overwritten goes; a file swapped in under the name stays.
  if (!win::DeleteFileIfSame(target, identity)) {
    const DWORD error = GetLastError();
    MoveFileExW(W(target), W(path), 0);  // keep the name on what stands there
    // The code reports ERROR_FILE_INVALID from DeleteFileIfSame as another file standing under the
    // name.
    return Failed(path, error == ERROR_FILE_INVALID ? TWipeFailure::ChangedSinceListed : TWipeFailure::DeleteFailed,
                  Errors);
  }
  return true;
}

// Without a listed identity, WipeOne reads the attributes itself. Statistics are flushed at once
// unless a Wipe is running; Wipe flushes them at its end.
bool TFileWiper::Wipe_File(const QString& fullPath, TWipeProgress& bar, std::uint32_t& Errors) {
  const bool ok = WipeOne(fullPath, {}, INVALID_FILE_ATTRIBUTES, bar, Errors);
  if (!inWipe_)
    FlushStats();
  return ok;
}

bool TFileWiper::WipeOne(const QString& path, const win::FileIdentity& seen, DWORD attributes, TWipeProgress& bar,
                         std::uint32_t& Errors) {
  // Passing INVALID_FILE_ATTRIBUTES asks for a fresh lookup.
  if (attributes == INVALID_FILE_ATTRIBUTES)
    attributes = GetFileAttributesW(W(path));
  // Missing, a folder, or a link: writing through a link would wipe whatever it points to.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return Failed(path, TWipeFailure::NotAFile, Errors);
  // Read-only, hidden and system attributes are cleared so the file can be opened for writing, and
  // fail puts them back.
  const bool marked = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (marked)
    SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
  auto fail = [&](TWipeFailure reason) {
    if (marked)
      SetFileAttributesW(W(path), attributes);
    return Failed(path, reason, Errors);
  };
  // Opened once: every check and every pass concern this one file, whatever the name leads to later.
  win::UniqueHandle h(CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kUnbuffered, nullptr));
  // Because the file is opened without sharing, any other open handle makes the open fail; that is
  // reported as Locked, while a missing path is reported as NotAFile.
  if (!h) {
    const DWORD error = GetLastError();
    return fail(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_CANT_RESOLVE_FILENAME
                    ? TWipeFailure::NotAFile
                    : TWipeFailure::Locked);
  }
  FILE_STANDARD_INFO info;
  if (!GetFileInformationByHandleEx(h.get(), FileStandardInfo, &info, sizeof info) || info.Directory)
    return fail(TWipeFailure::NotAFile);
  // Deleting one name of a file that has several would leave its data under the others, so such a
  // file is refused before anything is written.
  if (info.NumberOfLinks != 1)
    return fail(TWipeFailure::MoreThanOneName);
  const win::FileIdentity identity = win::IdentityOfHandle(h.get());
  // When the listing saw an identity, the opened file must have the same one; otherwise another
  // file was put under the name since.
  if (!identity.known() || (seen.known() && identity != seen))
    return fail(TWipeFailure::ChangedSinceListed);
  const std::int64_t size = std::max<std::int64_t>(0, info.EndOfFile.QuadPart);
  std::vector<std::pair<std::int64_t, std::int64_t>> found;
  // An empty file needs no ranges and gets no writes.
  if (size > 0 && !DataRangesOf(h.get(), size, found))
    return fail(TWipeFailure::WriteFailed);
  std::vector<DataRange> data;
  std::int64_t dataBytes = 0;
  for (const auto& [from, to] : found) {
    data.push_back({from, to});
    dataBytes += to - from;
  }
  // More data than the allocation plus kAllocationSlack means the ranges cannot be trusted. For
  // example, 1 MiB of ranges on 512 KiB allocated fails.
  if (dataBytes > info.AllocationSize.QuadPart + kAllocationSlack)
    return fail(TWipeFailure::HolesUnknown);
  // FSpecialMode_SkipFirstNullStep is set only during a free-space wipe, where the dummies already
  // hold zeros.
  for (const TWipePass& pass : WipePasses(USE_WIPE_METHOD, FSpecialMode_SkipFirstNullStep)) {
    const int r = Wipe_Pass(h.get(), path, bar, size, data, pass);
    if (r == 0)
      return false;  // stopped: the file stays, partly overwritten, under its own name
    if (r < 0) {
      win::DebugLine(QStringLiteral("***FileWiper: write error %1 ").arg(GetLastError()) + path);
      return fail(TWipeFailure::WriteFailed);
    }
  }
  // Closed before the rename, because the exclusive handle would keep the file from being moved.
  h.reset();
  if (Stopped())
    return false;
  if (FSpecialMode_SkipFirstNullStep)
    return true;  // a free-space dummy: the free-space routine deletes it
  if (!RenameAndDelete(path, identity, Errors))
    return false;
  // Only files that were renamed and deleted reach the statistics.
  ++pendingFiles_;
  pendingBytes_ += size;
  return true;
}

// Adds the pending counts to the statistics once, then resets them.
void TFileWiper::FlushStats() {
  if (pendingFiles_ > 0) {
    Stats_Add(QStringLiteral("Files_wiped"), pendingFiles_);
    Stats_Add(QStringLiteral("Wiped_Bytes"), pendingBytes_);
  }
  pendingFiles_ = pendingBytes_ = 0;
}

// Refuses a missing path, anything that is not a folder, and a link. Failures do not stop the
// walk: the remaining files, links and subfolders are still handled, and the result is false if
// anything failed or a stop came.
bool TFileWiper::Wipe_Folder(const QString& dir, TWipeProgress& bar, std::uint32_t& Errors,
                             std::uint32_t& FilesDeleted) {
  if (Stopped())
    return false;
  const DWORD attributes = GetFileAttributesW(W(dir));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Failed(dir, TWipeFailure::NotAFile, Errors);
  const QString d = win::WithBackslash(dir);
  const FolderEntries e = ListEntries(d);
  bool result = true;
  // What the listing cannot show is not wiped: the folder is not done while such names are in it.
  for (const QString& name : win::NamesWindowsCannotHold(d))
    result = Failed(d + name, TWipeFailure::NameWindowsCannotHold, Errors);
  for (const FoundFile& f : e.files) {
    if (Stopped())
      return false;
    // Files are wiped with the identity and attributes from the listing, so a file swapped in
    // since then is refused.
    if (WipeOne(d + f.name, f.identity, f.attributes, bar, Errors)) {
      ++FilesDeleted;
      if (Protocol_Files)
        Protocol_Files->append(d + f.name);
    } else {
      result = false;
    }
  }
  // Links belong to the folder, their targets do not: the link alone goes.
  for (const QString& l : e.links + e.linkedFolders) {
    const bool folderLink = e.linkedFolders.contains(l);
    if (!(folderLink ? RemoveDirectoryW(W(d + l)) : DeleteFileW(W(d + l))))
      result = Failed(d + l, TWipeFailure::LinkNotRemoved, Errors);
  }
  for (const QString& sub : e.folders) {
    const bool done = Wipe_Folder(d + sub, bar, Errors, FilesDeleted);
    // Counts the wiped subfolders whose names begin with a dot.
    if (done && sub.startsWith(u'.'))
      ++dotFoldersWiped_;
    result = done && result;
  }
  return result && !Stopped();
}

// ---- free space

QString TFileWiper::FillJournalName() {
  // Only a program folder on a drive has a data folder to keep the record in.
  const bool onDrive = AppDir.size() >= 3 && AppDir.at(0).isLetter() && AppDir.mid(1, 2) == QLatin1String(":\\");
  // For example, AppDir "D:\\Tool" gives "D:\\Tool\\data\\FileWiper_FillFiles.txt". A path that
  // does not start with a drive letter gives an empty name, and then there is no journal.
  return onDrive ? AppDir + QStringLiteral("\\data\\FileWiper_FillFiles.txt") : QString();
}

namespace {

// A dummy as it was made: its identity, and its creation time (an inode number alone may be
// given to another file once the dummy is gone).
struct JournalEntry {
  win::FileIdentity identity;
  std::uint64_t created = 0;
  QString path;
};

// Joins the two 32-bit halves into one 64-bit time.
std::uint64_t CreatedOf(const FILETIME& t) { return std::uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// Whether the path still names that very dummy.
bool StillTheDummy(const JournalEntry& e) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  // The identity must still match, the path must be a plain file, and the creation time must be
  // the same, before the path counts as the dummy.
  return win::IdentityOf(e.path) == e.identity && GetFileAttributesExW(W(e.path), GetFileExInfoStandard, &d) &&
         !(d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
         CreatedOf(d.ftCreationTime) == e.created;
}

// "<device> <inode> <creation time> <path>" a line; a line cut short by a crash has no end and is left out.
std::vector<JournalEntry> ReadJournal(const QString& name) {
  // Reads the whole file, then keeps each line that ends in "\r" and has three valid numbers and a
  // path. The path is everything after the third blank, so blanks inside it survive: "5 77 1300
  // D:\\a b.dat\r" gives the path "D:\\a b.dat".
  std::vector<JournalEntry> out;
  win::UniqueHandle h(CreateFileW(W(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h)
    return out;
  QByteArray all;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h.get(), buf, sizeof buf, &got, nullptr) && got > 0)
    all.append(buf, qsizetype(got));
  for (const QByteArray& line : all.split('\n')) {
    if (!line.endsWith('\r'))
      continue;
    const QList<QByteArray> parts = line.chopped(1).split(' ');
    if (parts.size() < 4)
      continue;
    bool okDevice = false, okInode = false, okCreated = false;
    JournalEntry e;
    e.identity.device = parts[0].toULongLong(&okDevice);
    e.identity.inode = parts[1].toULongLong(&okInode);
    e.created = parts[2].toULongLong(&okCreated);
    e.path = QString::fromUtf8(line.chopped(1).mid(parts[0].size() + parts[1].size() + parts[2].size() + 3));
    if (okDevice && okInode && okCreated && e.identity.known() && !e.path.isEmpty())
      out.push_back(std::move(e));
  }
  return out;
}

QByteArray JournalLine(const JournalEntry& e) {
  // Builds the line that ReadJournal reads back: three numbers, the UTF-8 path and CRLF.
  return QByteArray::number(e.identity.device) + ' ' + QByteArray::number(e.identity.inode) + ' ' +
         QByteArray::number(e.created) + ' ' + e.path.toUtf8() + "\r\n";
}

bool WriteAll(HANDLE h, const QByteArray& bytes) {
  DWORD written = 0;
  // True only when every byte was written and flushed.
  return WriteFile(h, bytes.constData(), DWORD(bytes.size()), &written, nullptr) && written == DWORD(bytes.size()) &&
         FlushFileBuffers(h);
}

// The record replaced as a whole (beside it, then renamed over it); none left when empty.
bool RewriteJournal(const QString& name, const std::vector<JournalEntry>& entries) {
  // An empty list deletes the journal, and a journal that is already missing counts as done.
  // Otherwise the new content is written and flushed to name + ".new" and renamed over the old
  // file, so a crash leaves one whole journal.
  if (entries.empty())
    return DeleteFileW(W(name)) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  const QString temp = name + QStringLiteral(".new");
  QByteArray bytes;
  for (const JournalEntry& e : entries)
    bytes += JournalLine(e);
  win::UniqueHandle h(CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h || !WriteAll(h.get(), bytes))
    return false;
  h.reset();
  return MoveFileExW(W(temp), W(name), MOVEFILE_REPLACE_EXISTING);
}

bool OnDrive(const QString& path, QChar drive) {
  // For example, "d:\\x.dat" is on 'D', but "D:\\" alone is not, since it names no file.
  return path.size() > 3 && path.at(0).toUpper() == drive.toUpper() && path.mid(1, 2) == QLatin1String(":\\");
}

}  // namespace

bool TFileWiper::RecordDummy(HANDLE dummy, const QString& path, const win::FileIdentity& identity) {
  // Appends one line for an open dummy, taking its creation time from the handle. Returns false
  // when there is no journal location or any step fails; the data folder is created first when it
  // is missing.
  const QString name = FillJournalName();
  if (name.isEmpty())
    return false;
  CreateDirectoryW(W(FolderOf(name).chopped(1)), nullptr);
  win::UniqueHandle h(CreateFileW(W(name), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  FILETIME created{};
  return h && GetFileTime(dummy, &created, nullptr, nullptr) && SetFilePointerEx(h.get(), zero, nullptr, FILE_END) &&
         WriteAll(h.get(), JournalLine({identity, CreatedOf(created), path}));
}

int TFileWiper::SweepFillJournal(QChar drive) {
  // Deletes this drive's journalled dummies that are still unchanged, then rewrites the journal.
  // Entries for other drives and dummies that could not be deleted stay; entries whose file is
  // gone or changed are dropped. Returns how many dummies were deleted.
  const QString name = FillJournalName();
  if (name.isEmpty())
    return 0;
  const std::vector<JournalEntry> entries = ReadJournal(name);
  if (entries.empty())
    return 0;
  std::vector<JournalEntry> kept;
  int removed = 0;
  for (const JournalEntry& e : entries) {
    if (!OnDrive(e.path, drive)) {
      kept.push_back(e);
      continue;
    }
    if (!StillTheDummy(e))
      continue;  // gone, or someone's own file of that name now: not ours to touch
    if (win::DeleteFileIfSame(e.path, e.identity))
      ++removed;
    else
      kept.push_back(e);
  }
  if (!RewriteJournal(name, kept))
    win::DebugLine(QStringLiteral("***FileWiper: cannot rewrite ") + name);
  return removed;
}

bool TFileWiper::Wipe_FreeSpace(TFileWiperNodeData& row, TWipeProgress& bar, std::uint32_t& Errors) {
  // Fills the drive's free space with zero-filled dummy files of at most one block each,
  // overwrites them with the remaining passes, then deletes them. Returns true only when at least
  // one dummy was made and every one was wiped and deleted without a stop.
  const QChar drive = row.Drive;
  // Dummies an earlier run could not delete (it was killed) go first: they hold free space.
  if (const int left = SweepFillJournal(drive)) {
    leftoversRemoved_ += left;
    win::DebugLine(QStringLiteral("FileWiper: removed %1 fill files left by an earlier free-space wipe of ").arg(left) +
                   QString(drive) + QLatin1Char(':'));
  }
  std::int64_t remaining = 0, total = 0;
  if (!GetFreeSpace(drive, remaining, total) || total <= 0 || remaining <= 0 || Stopped())
    return false;
  win::DebugLine(QStringLiteral("FreeSize total is ") + QString::number(remaining));
  struct Dummy {
    QString path;
    win::FileIdentity identity;
  };
  std::deque<Dummy> dummies;
  // Sets FSpecialMode_SkipFirstNullStep for the rest of this call and clears it on every return.
  // While it is set, WipeOne skips the zero pass and leaves the dummies in place.
  struct SpecialMode {
    bool& flag;
    explicit SpecialMode(bool& f) : flag(f) { flag = true; }
    ~SpecialMode() { flag = false; }
  } special(FSpecialMode_SkipFirstNullStep);

  // recorded turns false at the first journal failure, and later dummies are not recorded.
  bool filling = true, recorded = true;
  std::int64_t chunk = 0;
  // n numbers the dummy names, and a name already taken uses up its number.
  for (int n = 0; filling && !Stopped() && remaining > 0; ++n) {
    ProcessEventsOnMainThread();
    const QString name = DummyName(drive, n);
    chunk = std::min(kBlock, remaining);
    bool created = false, taken = false;
    win::FileIdentity identity;
    do {
      std::int64_t written = 0;
      // CREATE_NEW never opens a file that is already there.
      win::UniqueHandle file(CreateFileW(W(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kUnbuffered, nullptr));
      const HANDLE h = file.get();
      if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
          taken = true;  // someone's file of that name: never touched, the next number is tried
          break;
        }
        win::DebugLine(QStringLiteral("***Error creating file ") + name);
        // Any create error except a full disk ends the filling; a full disk goes on to give space
        // back.
        if (error != ERROR_DISK_FULL) {
          filling = false;
          break;
        }
      } else {
        // Recorded before a byte goes in, so that a killed run leaves nothing unknown behind.
        identity = win::IdentityOfHandle(h);
        if (recorded && !RecordDummy(h, name, identity)) {
          recorded = false;
          win::DebugLine(QStringLiteral("***FileWiper: cannot record fill files in ") + FillJournalName());
        }
        // Whole sectors unbuffered; a last part that is not goes buffered in the same call.
        DWORD w = 0;
        WriteFile(h, PassBuffer(zeros_, 0x00), DWORD(chunk), &w, nullptr);
        // A write counts only when the flush succeeded; otherwise written stays 0.
        written = FlushFileBuffers(h) ? std::int64_t(w) : 0;
        file.reset();
        if (written > 0) {
          created = true;
          win::DebugLine(QStringLiteral("File created and ") + QString::number(written) +
                         QStringLiteral(" Bytes \"nulled\" ") + name);
        } else {
          win::DeleteFileIfSame(name, identity);  // an empty filler is never left behind
        }
      }
      // From here on, chunk is the number of bytes this dummy actually holds.
      chunk = written;
      if (created)
        break;
      // When no byte could be written, the oldest dummy is wiped and deleted, chunk is reset to a
      // full block, and the same name is tried again. If there is no dummy, or freeing one fails,
      // filling ends.
      if (!dummies.empty() && !Stopped()) {
        // The drive is full before the free size was reached: give the oldest dummy's space back.
        const Dummy oldest = dummies.front();
        if (!WipeOne(oldest.path, oldest.identity, FILE_ATTRIBUTE_ARCHIVE, bar, Errors) ||
            !win::DeleteFileIfSame(oldest.path, oldest.identity)) {
          filling = false;
          break;
        }
        dummies.pop_front();
        chunk = std::min(kBlock, remaining) + 512;
      } else {
        filling = false;
        break;
      }
      chunk -= 512;
      win::DebugLine(QStringLiteral("***Reduce FreeSize to ") + QString::number(chunk));
    } while (!Stopped() && chunk > 512);
    // taken skips to the next number without counting a dummy.
    if (taken)
      continue;
    if (!created)
      break;
    dummies.push_back({name, identity});
    // remaining shrinks by what the dummy holds, and each dummy is one progress step.
    remaining -= chunk;
    bar.StepIt();
    // A dummy of 512 bytes or less ends the filling.
    if (chunk <= 512)
      break;
  }
  win::DebugLine(QStringLiteral("All dummy-files created and \"nulled\""));
  if (Protocol_Others)
    Protocol_Others->append(row.Path);

  bool done = false;
  if (!dummies.empty()) {
    done = true;
    for (const Dummy& d : dummies) {
      if (Stopped())
        break;
      if (!WipeOne(d.path, d.identity, FILE_ATTRIBUTE_ARCHIVE, bar, Errors))
        done = false;
    }
    if (Stopped())
      done = false;
    // The bar shows the deletions on a scale of their own, then gets its old position and maximum
    // back.
    const std::int64_t position = bar.Position, max = bar.Max;
    const int count = int(dummies.size());
    bar.Set(0, count);
    if (OnDeleteDummyCrappyFiles)
      OnDeleteDummyCrappyFiles(this, count);
    int i = 0;
    // Deletion runs even after a stop, so no filled dummy is left holding the free space.
    for (const Dummy& d : dummies) {
      bar.Set(i++, count);
      ProcessEventsOnMainThread();
      if (!win::DeleteFileIfSame(d.path, d.identity)) {
        Failed(d.path, TWipeFailure::DeleteFailed, Errors);
        done = false;
      }
    }
    bar.Set(position, max);
    if (OnDeleteDummyCrappyFilesDone)
      OnDeleteDummyCrappyFilesDone(this, 0);
  }
  // The record keeps only what is still there.
  SweepFillJournal(drive);
  return done;
}

bool TFileWiper::Wipe(TWipeProgress& bar, std::uint32_t& Errors, std::uint32_t& FilesDeleted) {
  // Resets the counters and handles each top-level row in order; a row's Done flag marks it for
  // CleanUp. Returns true only if every row finished and no stop came, and CleanUp runs either
  // way.
  Errors = 0;
  FilesDeleted = 0;
  leftoversRemoved_ = 0;
  dotFoldersWiped_ = 0;
  if (!tree_)
    return false;
  // inWipe_ keeps Wipe_File from flushing after each file; the destructor flushes once, however
  // the call ends.
  struct InWipe {
    TFileWiper& w;
    explicit InWipe(TFileWiper& x) : w(x) { w.inWipe_ = true; }
    ~InWipe() {
      w.inWipe_ = false;
      w.FlushStats();
    }
  } inWipe(*this);
  bool all = true;
  for (const VNode n : tree_->Nodes()) {
    auto* d = tree_->GetNodeData<TFileWiperNodeData>(n);
    // Nodes() also yields child rows, so only rows without a parent are wiped.
    if (!d || tree_->GetParent(n))
      continue;
    switch (d->Kind) {
      case fwkFile:
        if (Wipe_File(d->Path, bar, Errors)) {
          ++FilesDeleted;
          d->Done = true;
          if (Protocol_Files)
            Protocol_Files->append(d->Path);
        }
        break;
      case fwkFolder:
        if (Wipe_Folder(d->Path, bar, Errors, FilesDeleted)) {
          d->Done = true;
          if (Protocol_Folders)
            Protocol_Folders->append(d->Path);
        }
        break;
      case fwkRecycleBin: {
        QStringList list;
        RecycleBin_GetFiles(list);
        bool ok = true;
        for (const QString& f : list) {
          if (Stopped())
            break;
          if (Wipe_File(f, bar, Errors))
            ++FilesDeleted;
          else
            ok = false;
        }
        if (!list.isEmpty() && Protocol_Others)
          Protocol_Others->append(d->Path);
        // The bin row is done only when every listed file was wiped and no stop came.
        d->Done = ok && !Stopped();
        break;
      }
      case fwkFreeSpace: d->Done = Wipe_FreeSpace(*d, bar, Errors); break;
      default: break;
    }
    all = all && d->Done;
    if (Stopped())
      break;
  }
  CleanUp();
  return all && !Stopped();
}

void TFileWiper::CleanUp() {
  // Needs a non-null tree_, which Wipe checks first. Removes the top-level rows marked Done, and a
  // folder row also has its emptied folder tree removed.
  const VTreeUpdate update(*tree_);
  for (const VNode n : tree_->Nodes()) {
    const auto* d = tree_->GetNodeData<TFileWiperNodeData>(n);
    if (!d || tree_->GetParent(n) || !d->Done)
      continue;
    switch (d->Kind) {
      case fwkFolder: {
        // The folder row's path may come with or without its final "\".
        const QString p = win::WithBackslash(d->Path);
        // Here the path ends in exactly one backslash, which is dropped before the call. Four
        // characters is the least allowed, so a drive root such as "C:\\" is never passed.
        if (p.size() >= 4)
          RemoveEmptiedTree(p.chopped(1));
        tree_->DeleteNode(n);
        break;
      }
      case fwkRecycleBin:
        // A bin row stays until the bins hold no files. Then the emptied entry folders are removed
        // and the shell empties the bins.
        if (RecycleBin_GetFileCount() == 0) {
          RecycleBin_RemoveEmptiedEntries();
          RecycleBin_EmptyNow();
          tree_->DeleteNode(n);
        }
        break;
      default: tree_->DeleteNode(n); break;
    }
  }
}

// ---- recycle bins

namespace {

// The bin folders of a drive: the shared one of old systems and those holding one folder per account.
QStringList BinFolders(QChar letter) {
  // All three names are tried on every drive, and callers skip the folders that do not exist.
  const QString root = QString(letter) + QStringLiteral(":\\");
  return {root + QStringLiteral("RECYCLED\\"), root + QStringLiteral("RECYCLER\\"),
          root + QStringLiteral("$recycle.bin\\")};
}

}  // namespace

void TFileWiper::RecycleBin_GetFiles(QStringList& list, QStringList* accounts) const {
  // Lists every file in the bin folders of the fixed drives, skipping DESKTOP.INI, INFO and INFO2.
  // When accounts is given, it also collects the first folder below each per-account bin, once
  // each and ignoring case: "C:\\RECYCLER\\abc\\D1.txt" adds "abc".
  list.clear();
  if (accounts)
    accounts->clear();
  const QString letters = GetFixedDriveLetters();
  for (const QChar letter : letters) {
    for (const QString& folder : BinFolders(letter)) {
      if (!win::DirectoryExists(folder))
        continue;
      QStringList files;
      ListFilesRecursive(folder, QStringLiteral("*.*"), files);
      for (const QString& f : files) {
        const QString name = UpperCase_Ascii(f.mid(FolderOf(f).size()));
        if (name == QLatin1String("DESKTOP.INI") || name == QLatin1String("INFO") || name == QLatin1String("INFO2"))
          continue;
        list.append(f);
        // Below the per-account bins the first folder is the account's SID.
        const QString below = f.mid(folder.size());
        if (accounts && below.contains(QLatin1Char('\\')) && !folder.endsWith(QLatin1String("RECYCLED\\"))) {
          const QString sid = below.section(QLatin1Char('\\'), 0, 0);
          if (!accounts->contains(sid, Qt::CaseInsensitive))
            accounts->append(sid);
        }
      }
    }
  }
}

void TFileWiper::RecycleBin_RemoveEmptiedEntries() const {
  // Entries of the bins are folders too ("$R..." of a deleted folder): once their files are
  // wiped they go; the bin and account folders stay.
  for (const QChar letter : GetFixedDriveLetters())
    for (const QString& folder : BinFolders(letter)) {
      if (!win::DirectoryExists(folder))
        continue;
      const bool perAccount = !folder.endsWith(QLatin1String("RECYCLED\\"));
      for (const QString& sub : ListEntries(folder).folders) {
        if (!perAccount) {
          // Depth 1 makes RemoveEmptiedTree remove the entry itself once it is empty, instead of
          // handing it on to RemoveEmptyFolderTree.
          RemoveEmptiedTree(folder + sub, 1);
          continue;
        }
        const QString account = folder + sub + QLatin1Char('\\');
        for (const QString& entry : ListEntries(account).folders)
          RemoveEmptiedTree(account + entry, 1);
      }
    }
}

std::uint32_t TFileWiper::RecycleBin_GetFileCount() const {
  QStringList list;
  RecycleBin_GetFiles(list);
  return std::uint32_t(list.size());
}

bool TFileWiper::RecycleBin_EmptyNow() {
  // A null root empties the bins of every drive, without confirmation, progress or sound; returns
  // true only on S_OK.
  return SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND) == S_OK;
}

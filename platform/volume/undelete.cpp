#include "platform/volume/undelete.h"

#include "platform/volume/mft_record.h"
#include "platform/win/folder_walk.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/test_hooks.h"
#include "platform/win/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <libbfio.h>
#include <libfsntfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kIndexMask = 0xFFFFFFFFFFFFull;
constexpr std::uint64_t kRootEntry = 5;
constexpr DWORD kHostClusterSize = 4096;
constexpr DWORD ERROR_CANCELLED_ = 1223;
constexpr DWORD ERROR_OPEN_FAILED_ = 110;
constexpr DWORD ERROR_FILE_CORRUPT_ = 1392;
constexpr DWORD ERROR_UNRECOGNIZED_VOLUME_ = 1005;

std::atomic<bool> g_libraryReadsOnly{false};
std::atomic<std::uint64_t> g_ownRecordReads{0};
thread_local DWORD g_error = 0;
thread_local DWORD g_sysError = 0;

DWORD Fail(DWORD error, DWORD sysError = 0) {
  g_error = error;
  g_sysError = sysError;
  SetLastError(error);
  return error;
}

struct ErrorHolder {
  libfsntfs_error_t* e = nullptr;
  ~ErrorHolder() { Clear(); }
  libfsntfs_error_t** operator&() { return &e; }
  void Clear() {
    if (e)
      libfsntfs_error_free(&e);
    e = nullptr;
  }
};

struct EntryFree {
  void operator()(libfsntfs_file_entry_t* p) const {
    libfsntfs_error_t* e = nullptr;
    libfsntfs_file_entry_free(&p, &e);
    if (e)
      libfsntfs_error_free(&e);
  }
};
struct StreamFree {
  void operator()(libfsntfs_data_stream_t* p) const {
    libfsntfs_error_t* e = nullptr;
    libfsntfs_data_stream_free(&p, &e);
    if (e)
      libfsntfs_error_free(&e);
  }
};
struct AttributeFree {
  void operator()(libfsntfs_attribute_t* p) const {
    libfsntfs_error_t* e = nullptr;
    libfsntfs_attribute_free(&p, &e);
    if (e)
      libfsntfs_error_free(&e);
  }
};
using EntryPtr = std::unique_ptr<libfsntfs_file_entry_t, EntryFree>;
using StreamPtr = std::unique_ptr<libfsntfs_data_stream_t, StreamFree>;
using AttributePtr = std::unique_ptr<libfsntfs_attribute_t, AttributeFree>;

// The image as the library reads it. A read that runs on where an earlier one ended is served
// from a window of the file, which doubles with each refill up to 4 MiB, so the MFT comes in
// large blocks instead of one system call per record; a few windows are kept, so the MFT's
// window survives the folder indexes read in between, and a read elsewhere (a small file's
// data) is read as asked. Reads past the image's end are counted: the volume is cut short.
class ImageIo final {
 public:
  explicit ImageIo(win::UniqueFd fd) : fd_(std::move(fd)) {
    const off_t end = ::lseek(fd_.get(), 0, SEEK_END);  // block devices have no st_size
    size_ = end > 0 ? std::uint64_t(end) : 0;
  }
  ImageIo(const ImageIo&) = delete;
  ImageIo& operator=(const ImageIo&) = delete;

  std::uint64_t size() const { return size_; }
  std::uint64_t pastEnd() const { return pastEnd_; }
  // Gives the windows' memory back (after a scan; later reads are a file's data).
  void Release() {
    for (Window& w : windows_)
      w.bytes = {};
  }
  // pread of the image, short only at its end; -1 on a read error.
  std::int64_t ReadAt(std::uint8_t* buf, std::uint64_t n, std::uint64_t at) {
    std::uint64_t got = 0;
    while (got < n && at + got < size_) {
      const std::uint64_t pos = at + got, want = std::min(n - got, size_ - pos);
      Window* hit = nullptr;
      Window* next = nullptr;
      for (Window& w : windows_) {
        if (pos >= w.at && pos < w.at + w.bytes.size())
          hit = &w;
        else if (!w.bytes.empty() && pos == w.at + w.bytes.size())
          next = &w;
      }
      if (!hit && (next || pos == lastDirectEnd_) && want < kMaxWindow) {
        hit = next ? next : &*std::min_element(windows_.begin(), windows_.end(),
                                               [](const Window& x, const Window& y) { return x.used < y.used; });
        const std::uint64_t grown = next ? std::min(hit->bytes.size() * 2, kMaxWindow) : kMinWindow;
        hit->bytes.resize(std::min(std::max(want, grown), size_ - pos));
        hit->at = pos;
        if (!Fill(hit->bytes.data(), hit->bytes.size(), pos)) {
          hit->bytes.clear();
          return -1;
        }
      }
      std::uint64_t served = want;
      if (hit) {
        hit->used = ++tick_;
        served = std::min(want, hit->at + hit->bytes.size() - pos);
        std::memcpy(buf + got, hit->bytes.data() + (pos - hit->at), served);
      } else {
        if (!Fill(buf + got, want, pos))
          return -1;
        lastDirectEnd_ = pos + want;
      }
      got += served;
    }
    if (got < n)
      ++pastEnd_;
    return std::int64_t(got);
  }

  // A plain read for large blocks the windows need not keep; short only at the image's end.
  std::int64_t ReadPlain(std::uint8_t* buf, std::uint64_t n, std::uint64_t at) {
    const std::uint64_t want = at >= size_ ? 0 : std::min(n, size_ - at);
    if (want > 0 && !Fill(buf, want, at))
      return -1;
    if (want < n)
      ++pastEnd_;
    return std::int64_t(want);
  }

  // The library's view: a position and reads from it.
  static libbfio_handle_t* NewHandle(ImageIo* io) {
    libbfio_handle_t* h = nullptr;
    libbfio_error_t* e = nullptr;
    if (libbfio_handle_initialize(&h, reinterpret_cast<intptr_t*>(io), nullptr, nullptr, &Open, &Close, &Read, nullptr,
                                  &Seek, &Exists, &IsOpen, &GetSize, LIBBFIO_FLAG_IO_HANDLE_NON_MANAGED, &e) != 1) {
      libbfio_error_free(&e);
      return nullptr;
    }
    return h;
  }

 private:
  static constexpr std::uint64_t kMinWindow = 64 << 10, kMaxWindow = 4 << 20;
  bool Fill(std::uint8_t* buf, std::uint64_t n, std::uint64_t at) {
    for (std::uint64_t done = 0; done < n;) {
      const ssize_t r = ::pread(fd_.get(), buf + done, n - done, off_t(at + done));
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        return false;
      done += std::uint64_t(r);
    }
    return true;
  }
  static ImageIo* Of(intptr_t* h) { return reinterpret_cast<ImageIo*>(h); }
  static int Open(intptr_t*, int, libbfio_error_t**) { return 1; }
  static int Close(intptr_t*, libbfio_error_t**) { return 0; }
  static int Exists(intptr_t*, libbfio_error_t**) { return 1; }
  static int IsOpen(intptr_t*, libbfio_error_t**) { return 1; }
  static int GetSize(intptr_t* h, size64_t* size, libbfio_error_t**) {
    *size = Of(h)->size_;
    return 1;
  }
  static off64_t Seek(intptr_t* h, off64_t offset, int whence, libbfio_error_t**) {
    ImageIo* io = Of(h);
    const std::int64_t base = whence == SEEK_CUR ? std::int64_t(io->position_)
                              : whence == SEEK_END ? std::int64_t(io->size_) : 0;
    if (offset > std::numeric_limits<std::int64_t>::max() - base || base + offset < 0)
      return -1;
    io->position_ = std::uint64_t(base + offset);
    return off64_t(io->position_);
  }
  static ssize_t Read(intptr_t* h, uint8_t* buffer, size_t size, libbfio_error_t**) {
    ImageIo* io = Of(h);
    const std::int64_t got = io->ReadAt(buffer, size, io->position_);
    if (got > 0)
      io->position_ += std::uint64_t(got);
    return ssize_t(got);
  }

  struct Window {
    std::vector<std::uint8_t> bytes;
    std::uint64_t at = 0;
    std::uint64_t used = 0;
  };
  win::UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t lastDirectEnd_ = ~std::uint64_t(0);
  std::uint64_t pastEnd_ = 0;
  std::array<Window, 3> windows_;
  std::uint64_t tick_ = 0;
};

struct Volume {
  QChar letter;
  QString image;
  QString hostRoot;
  libfsntfs_volume_t* ntfs = nullptr;
  std::unique_ptr<ImageIo> io;
  libbfio_handle_t* bfio = nullptr;
  DWORD clusterSize = 0;
  std::uint32_t entrySize = 1024;
  std::uint64_t volumeBytes = 0;  // as its boot sector gives it
  QMutex lock;  // libfsntfs handles are not shared between threads
};

void CloseNtfs(Volume* v) {
  ErrorHolder e;
  if (v->ntfs) {
    libfsntfs_volume_close(v->ntfs, &e);
    e.Clear();
    libfsntfs_volume_free(&v->ntfs, &e);
    v->ntfs = nullptr;
  }
  if (v->bfio) {
    libbfio_error_t* be = nullptr;
    libbfio_handle_free(&v->bfio, &be);
    if (be)
      libbfio_error_free(&be);
    v->bfio = nullptr;
  }
  v->io.reset();
}

// Where a stream's bytes come from.
struct StreamSource {
  std::uint64_t entry = 0;  // MFT entry (NTFS)
  int ads = -1;             // alternate stream index, -1 = the unnamed stream
  QString hostPath;         // plain folder walk
  QByteArray xattr;         // a folder walk's named stream: its attribute's key
};

struct Snapshot {
  Volume* volume = nullptr;
  std::deque<TFILE_RECORD> records;
  std::deque<TFILE_NAME> names;
  std::deque<TDATA_STREAM> streams;
  std::deque<StreamSource> sources;
  std::deque<std::vector<TDIR_ITEM>> items;
  TFILE_RECORD* root = nullptr;
};

QString Utf16Name(libfsntfs_attribute_t* a) {
  size_t size = 0;
  ErrorHolder e;
  if (libfsntfs_file_name_attribute_get_utf16_name_size(a, &size, &e) != 1 || size == 0)
    return {};
  std::vector<uint16_t> buf(size);
  if (libfsntfs_file_name_attribute_get_utf16_name(a, buf.data(), size, &e) != 1)
    return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()), qsizetype(size - 1));
}

bool StreamName(libfsntfs_data_stream_t* s, QString* out) {
  size_t size = 0;
  ErrorHolder e;
  if (libfsntfs_data_stream_get_utf16_name_size(s, &size, &e) != 1 || size == 0)
    return false;
  std::vector<uint16_t> buf(size);
  if (libfsntfs_data_stream_get_utf16_name(s, buf.data(), size, &e) != 1)
    return false;
  *out = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()), qsizetype(size - 1));
  return true;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

using Extents = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // [start, end) in bytes

// A stream as the scan needs it, from the library or from the record's own bytes.
struct StreamFacts {
  QString name;
  bool readable = true;
  std::uint64_t size = 0;
  bool resident = true;  // no extents to give
  std::vector<ntfs::MftExtent> extents;
};

// An MFT entry as the scan needs it.
struct EntryFacts {
  bool allocated = true;
  std::uint64_t reference = 0;
  bool isDir = false;
  std::uint32_t attributes = 0;
  std::optional<std::uint64_t> created, accessed, modified;
  std::vector<ntfs::MftName> names;
  std::optional<StreamFacts> unnamed;  // files only
  std::vector<StreamFacts> named;
};

// What a stream's extents hold: their bytes in order, up to the first that does not lie inside
// the volume. A resident stream holds at most its record. `used` gets the clusters on the
// volume (sparse runs left out).
std::uint64_t HeldBytes(const Volume& v, const StreamFacts& stream, Extents* used) {
  if (stream.resident)
    return v.entrySize;
  std::uint64_t held = 0;
  for (const ntfs::MftExtent& x : stream.extents) {
    if (!x.sparse) {
      if (x.offset > v.volumeBytes || x.length > v.volumeBytes - x.offset)
        break;
      if (used && x.length > 0)
        used->emplace_back(x.offset, x.offset + x.length);
    }
    held = SaturatingAdd(held, x.length);
  }
  return held;
}

// A stream's extents as the library gives them, up to the first it cannot give.
template <typename T>
void LibraryExtents(T* object, int (*count)(T*, int*, libfsntfs_error_t**),
                    int (*get)(T*, int, off64_t*, size64_t*, uint32_t*, libfsntfs_error_t**), StreamFacts* out) {
  ErrorHolder e;
  int n = 0;
  out->resident = count(object, &n, &e) != 1 || n <= 0;
  if (out->resident)
    return;
  for (int x = 0; x < n; ++x) {
    off64_t offset = 0;
    size64_t length = 0;
    uint32_t flags = 0;
    e.Clear();
    if (get(object, x, &offset, &length, &flags, &e) != 1)
      break;
    out->extents.push_back({offset < 0 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(offset), length,
                            (flags & LIBFSNTFS_EXTENT_FLAG_IS_SPARSE) != 0});
  }
}

// One MFT entry as the scan sees it.
struct Scanned {
  TFILE_RECORD* record = nullptr;
  std::uint64_t reference = 0;
  bool allocated = true;
  Extents extents;  // of the unnamed stream
};

TDATA_STREAM* AddStream(Snapshot& s, TFILE_RECORD* r, TDATA_STREAM** tail, const QString& name, std::uint64_t size,
                        StreamSource source) {
  s.sources.push_back(std::move(source));
  s.streams.emplace_back();
  TDATA_STREAM* st = &s.streams.back();
  st->Name = name;
  st->Size = st->ValidSize = size;
  st->Ptrs = &s.sources.back();
  if (*tail)
    (*tail)->Next = st;
  else
    r->Streams = st;
  *tail = st;
  return st;
}

// The scan's pumping and stopping: every phase asks at short intervals, and once a stop was
// asked for, the scan ends without building more.
struct ScanProgress {
  TUpdateProgressCallback cb = nullptr;
  void* ctx = nullptr;
  bool stopped = false;
  bool Stop() {
    if (!stopped && cb && cb(0, 0, ctx))
      stopped = true;
    return stopped;
  }
  void Report(DWORD permille) const {
    if (cb)
      cb(2, permille, ctx);
  }
};

struct ScanState {
  bool deletedOnly = false;      // live files give only their clusters, no record
  bool streamsOnly = false;      // only live files with named streams (and folders) give records
  std::vector<Scanned> entries;
  std::vector<std::uint32_t> byIndex;  // MFT entry -> position in `entries`, kNone when none
  Extents mft;                   // where the MFT lies in the image, in its order
  bool mftDense = false;         // `mft` holds every entry (no sparse run): records can be read in bulk
  std::vector<std::uint8_t> bitmap;  // the volume's cluster bitmap ($Bitmap)
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const Scanned* Find(std::uint64_t entry) const {
    return entry < byIndex.size() && byIndex[entry] != kNone ? &entries[byIndex[entry]] : nullptr;
  }
};

// Names: the long one first, the DOS one beside it. False when the entry has none.
bool ChooseNames(Snapshot& s, const std::vector<ntfs::MftName>& names, TFILE_RECORD* r) {
  TFILE_NAME* name = nullptr;
  for (const ntfs::MftName& n : names) {
    if (!name) {
      s.names.emplace_back();
      name = &s.names.back();
      r->FileNames = name;
    }
    if (n.space == 2) {
      name->DOSName = n.name;
      if (name->Name.isEmpty())
        name->Name = n.name;
    } else if (name->Name.isEmpty() || name->Name == name->DOSName) {
      name->Name = n.name;
    }
    if (n.space != 2 || !name->ParentRecord)
      name->ParentRecord = n.parent;
  }
  return name != nullptr;
}

// The record of an entry; false for entries that are no file (no name). The streams get sizes
// the image can back: a size beyond what the runs hold is cut to them (and the record marked
// poor), never filled in.
bool AddEntry(Snapshot& s, std::uint64_t index, const EntryFacts& f, ScanState& st) {
  s.records.emplace_back();
  TFILE_RECORD* r = &s.records.back();
  if (!ChooseNames(s, f.names, r) && index != kRootEntry) {
    s.records.pop_back();
    return false;
  }
  Scanned sc;
  sc.record = r;
  sc.allocated = f.allocated;
  sc.reference = f.reference;
  r->IsDir = f.isDir;
  r->Attr = f.attributes;
  r->FileReference = f.reference;
  r->Flags = f.allocated ? 0 : FILE_RECORD_FLAG_DELETED;
  const auto time = [](std::uint64_t t) { return win::FileTimeFromInt(std::int64_t(t & 0x7FFFFFFFFFFFFFFFull)); };
  if (f.created)
    r->TimeCreation = time(*f.created);
  if (f.accessed)
    r->TimeLastAccess = time(*f.accessed);
  if (f.modified)
    r->TimeLastWrite = time(*f.modified);
  TDATA_STREAM* tail = nullptr;
  auto add = [&](const StreamFacts& stream, Extents* used, int ads) {
    std::uint64_t size = stream.size;
    const std::uint64_t held = HeldBytes(*s.volume, stream, used);
    if (size > held) {
      size = held;
      r->Flags |= 2;
    }
    AddStream(s, r, &tail, stream.name, std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()),
              {index, ads, {}, {}})
        ->NameUnreadable = !stream.readable;
  };
  if (!f.isDir && f.unnamed)
    add(*f.unnamed, &sc.extents, -1);
  for (std::size_t k = 0; k < f.named.size(); ++k)
    add(f.named[k], nullptr, int(k));
  st.byIndex[index] = std::uint32_t(st.entries.size());
  st.entries.push_back(std::move(sc));
  return true;
}

// The facts of a record read from its own bytes.
EntryFacts RecordFacts(ntfs::MftRecord&& m, std::uint64_t index) {
  EntryFacts f;
  f.allocated = m.inUse;
  f.reference = index | std::uint64_t(m.sequence) << 48;
  f.isDir = m.hasFolderIndex;
  f.attributes = m.attributes;
  f.created = m.created;
  f.accessed = m.accessed;
  f.modified = m.modified;
  f.names = std::move(m.names);
  for (ntfs::MftData& d : m.data) {
    StreamFacts stream{std::move(d.name), true, d.size, d.resident || d.extents.empty(), std::move(d.extents)};
    if (!stream.name.isEmpty())
      f.named.push_back(std::move(stream));
    else if (!f.unnamed)
      f.unnamed = std::move(stream);
  }
  return f;
}

// The facts of an entry through the library; false for entries that are no file (empty,
// extension records) and, when only deleted files count, for files in use.
bool LibraryFacts(Volume* v, std::uint64_t i, const ScanState& st, EntryFacts* f) {
  ErrorHolder e;
  libfsntfs_file_entry_t* raw = nullptr;
  if (libfsntfs_volume_get_file_entry_by_index(v->ntfs, int(i), &raw, &e) != 1 || !raw)
    return false;
  EntryPtr entry(raw);
  uint64_t base = 0;
  if (libfsntfs_file_entry_is_empty(entry.get(), &e) == 1 ||
      (libfsntfs_file_entry_get_base_record_file_reference(entry.get(), &base, &e) == 1 && base != 0))
    return false;
  e.Clear();
  f->allocated = libfsntfs_file_entry_is_allocated(entry.get(), &e) == 1;
  e.Clear();
  f->isDir = libfsntfs_file_entry_has_directory_entries_index(entry.get(), &e) == 1;
  e.Clear();
  if (f->allocated && st.deletedOnly && !f->isDir)
    return false;
  libfsntfs_file_entry_get_file_reference(entry.get(), &f->reference, &e);
  e.Clear();
  int attributes = 0;
  libfsntfs_file_entry_get_number_of_attributes(entry.get(), &attributes, &e);
  for (int a = 0; a < attributes; ++a) {
    e.Clear();
    libfsntfs_attribute_t* rawAttr = nullptr;
    if (libfsntfs_file_entry_get_attribute_by_index(entry.get(), a, &rawAttr, &e) != 1 || !rawAttr)
      continue;
    AttributePtr attr(rawAttr);
    uint32_t type = 0;
    if (libfsntfs_attribute_get_type(attr.get(), &type, &e) != 1 || type != LIBFSNTFS_ATTRIBUTE_TYPE_FILE_NAME)
      continue;
    ntfs::MftName n;
    libfsntfs_file_name_attribute_get_name_space(attr.get(), &n.space, &e);
    e.Clear();
    n.name = Utf16Name(attr.get());
    libfsntfs_file_name_attribute_get_parent_file_reference(attr.get(), &n.parent, &e);
    f->names.push_back(std::move(n));
  }
  e.Clear();
  uint32_t flags = 0;
  libfsntfs_file_entry_get_file_attribute_flags(entry.get(), &flags, &e);
  e.Clear();
  f->attributes = flags;
  uint64_t t = 0;
  if (libfsntfs_file_entry_get_creation_time(entry.get(), &t, &e) == 1)
    f->created = t;
  e.Clear();
  if (libfsntfs_file_entry_get_access_time(entry.get(), &t, &e) == 1)
    f->accessed = t;
  e.Clear();
  if (libfsntfs_file_entry_get_modification_time(entry.get(), &t, &e) == 1)
    f->modified = t;
  e.Clear();
  if (!f->isDir && libfsntfs_file_entry_has_default_data_stream(entry.get(), &e) == 1) {
    StreamFacts stream;
    size64_t size = 0;
    libfsntfs_file_entry_get_size(entry.get(), &size, &e);
    stream.size = size;
    LibraryExtents(entry.get(), &libfsntfs_file_entry_get_number_of_extents, &libfsntfs_file_entry_get_extent_by_index,
                   &stream);
    f->unnamed = std::move(stream);
  }
  e.Clear();
  int ads = 0;
  libfsntfs_file_entry_get_number_of_alternate_data_streams(entry.get(), &ads, &e);
  for (int k = 0; k < ads; ++k) {
    e.Clear();
    libfsntfs_data_stream_t* rawStream = nullptr;
    if (libfsntfs_file_entry_get_alternate_data_stream_by_index(entry.get(), k, &rawStream, &e) != 1 || !rawStream)
      continue;
    StreamPtr s(rawStream);
    StreamFacts stream;
    stream.readable = StreamName(s.get(), &stream.name);
    size64_t size = 0;
    libfsntfs_data_stream_get_size(s.get(), &size, &e);
    stream.size = size;
    LibraryExtents(s.get(), &libfsntfs_data_stream_get_number_of_extents, &libfsntfs_data_stream_get_extent_by_index,
                   &stream);
    f->named.push_back(std::move(stream));
  }
  return true;
}

// How many entries the MFT can hold: what its record 0 claims, bounded by what its runs and the
// image hold (a damaged size would otherwise have the scan ask for billions of entries). False
// when the MFT runs past the image's end or the image is shorter than its volume.
bool EntryCount(Volume* v, std::uint64_t* count, ScanState& st) {
  ErrorHolder e;
  uint64_t claimed = 0;
  if (libfsntfs_volume_get_number_of_file_entries(v->ntfs, &claimed, &e) != 1)
    return false;
  if (v->volumeBytes > v->io->size())
    return false;
  libfsntfs_file_entry_t* raw = nullptr;
  if (libfsntfs_volume_get_file_entry_by_index(v->ntfs, 0, &raw, &e) != 1 || !raw)
    return false;
  EntryPtr mft(raw);
  StreamFacts runs;
  LibraryExtents(mft.get(), &libfsntfs_file_entry_get_number_of_extents, &libfsntfs_file_entry_get_extent_by_index,
                 &runs);
  const std::uint64_t held = HeldBytes(*v, runs, &st.mft);
  std::uint64_t placed = 0;
  for (const auto& [start, end] : st.mft)
    placed += end - start;
  st.mftDense = !runs.resident && placed == held;
  const std::uint64_t limit =
      std::min<std::uint64_t>(std::min(held, v->io->size()) / v->entrySize, std::numeric_limits<int>::max());
  *count = std::min<std::uint64_t>(claimed, limit);
  return v->io->pastEnd() == 0;
}

// The MFT's records read in large blocks along its runs, instead of one read per record.
class MftBlocks final {
 public:
  MftBlocks(Volume& v, const Extents& runs, std::uint64_t count) : v_(v), runs_(runs), count_(count) {}
  // The raw bytes of entry `i`; null when its bytes cannot be read.
  const std::uint8_t* Entry(std::uint64_t i) {
    if (i < first_ || i >= first_ + held_) {
      if (!Fill(i))
        return nullptr;
    }
    return bytes_.data() + (i - first_) * v_.entrySize;
  }

 private:
  static constexpr std::uint64_t kBlock = 256 << 10;
  bool Fill(std::uint64_t i) {
    const std::uint64_t size = v_.entrySize;
    const std::uint64_t n = std::min<std::uint64_t>(std::max<std::uint64_t>(kBlock / size, 1), count_ - i);
    bytes_.resize(std::size_t(n * size));
    first_ = i;
    held_ = 0;
    std::uint64_t logical = i * size, done = 0;
    for (const auto& [start, end] : runs_) {
      if (done == n * size)
        break;
      const std::uint64_t length = end - start;
      if (logical >= length) {
        logical -= length;
        continue;
      }
      const std::uint64_t take = std::min(length - logical, n * size - done);
      if (v_.io->ReadPlain(bytes_.data() + done, take, start + logical) != std::int64_t(take))
        break;
      done += take;
      logical = 0;
    }
    held_ = done / size;
    return held_ > 0;
  }
  Volume& v_;
  const Extents& runs_;
  std::uint64_t count_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t first_ = 0, held_ = 0;
};

// Whether an MFT entry can hold no named stream of a live file, from its record alone: a
// deleted file, or a file in use whose base record has no named $DATA attribute and no
// attribute list (which could place one in another record). Folders, and records that do not
// read cleanly, are read whole.
bool NoNamedStreams(const std::uint8_t* bytes, std::uint32_t size) {
  if (size < 512 || size > 4096 || std::memcmp(bytes, "FILE", 4) != 0)
    return false;
  std::uint8_t r[4096];
  std::memcpy(r, bytes, size);
  auto u16 = [&](std::uint32_t at) { return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8; };
  auto u32 = [&](std::uint32_t at) { return u16(at) | u16(at + 2) << 16; };
  const unsigned flags = u16(0x16);
  if (flags & 2)
    return false;
  if (!(flags & 1))
    return true;
  // The update sequence: the last two bytes of each sector come back from the array.
  const std::uint32_t usa = u16(0x04), count = u16(0x06);
  if (count < 2 || usa + 2 * count > size || (count - 1) * 512 > size)
    return false;
  for (std::uint32_t k = 1; k < count; ++k) {
    r[k * 512 - 2] = r[usa + 2 * k];
    r[k * 512 - 1] = r[usa + 2 * k + 1];
  }
  for (std::uint32_t at = u16(0x14); at + 16 <= size;) {
    const std::uint32_t type = u32(at), length = u32(at + 4);
    if (type == 0xFFFFFFFFu)
      return true;
    if (length < 16 || length > size - at || type == 0x20 || (type == 0x80 && r[at + 9] != 0))
      return false;
    at += length;
  }
  return false;
}

// The volume's cluster bitmap: a set bit is a cluster in use now.
void ReadBitmap(Volume& v, ScanState& st) {
  ErrorHolder e;
  libfsntfs_file_entry_t* raw = nullptr;
  if (libfsntfs_volume_get_file_entry_by_index(v.ntfs, 6, &raw, &e) != 1 || !raw)
    return;
  EntryPtr entry(raw);
  size64_t size = 0;
  const std::uint64_t most = v.volumeBytes / v.clusterSize / 8 + 8;
  if (libfsntfs_file_entry_get_size(entry.get(), &size, &e) != 1 || size == 0)
    return;
  st.bitmap.resize(std::min<std::uint64_t>(size, most));
  if (libfsntfs_file_entry_read_buffer_at_offset(entry.get(), st.bitmap.data(), st.bitmap.size(), 0, &e) !=
      ssize_t(st.bitmap.size()))
    st.bitmap.clear();
}

// Phase 1: every MFT entry from 16 on (and the root) into a record. The MFT is read in blocks;
// records are read from their own bytes where that reader takes them on, the rest through the
// library.
bool ReadEntries(Snapshot& s, ScanProgress& progress, ScanState& st) {
  std::uint64_t count = 0;
  if (!EntryCount(s.volume, &count, st))
    return Fail(ERROR_FILE_CORRUPT_) == 0;
  st.byIndex.assign(count, ScanState::kNone);
  ReadBitmap(*s.volume, st);
  Volume& v = *s.volume;
  MftBlocks blocks(v, st.mft, count);
  const bool ownReads = st.mftDense && !g_libraryReadsOnly.load();
  std::vector<std::uint8_t> scratch(v.entrySize);
  ntfs::MftRecord record;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i % 256 == 0) {
      if (progress.Stop())
        return Fail(ERROR_CANCELLED_) == 0;
      progress.Report(DWORD(i * 900 / count));
    }
    if (i < 16 && i != kRootEntry)
      continue;
    if (const std::uint8_t* raw = blocks.Entry(i)) {
      const ntfs::MftHeaderFlags h = ntfs::PeekMftHeader(raw, v.entrySize);
      if (st.deletedOnly && h.file && h.inUse && !h.folder)
        continue;  // a live file: its clusters count, through the bitmap
      if (st.streamsOnly && i != kRootEntry && NoNamedStreams(raw, v.entrySize))
        continue;
      // Records not in use, folders in use where only their names and places count (the
      // library would read a live folder's whole index with it), and in a stream scan every
      // record, are read from their bytes; what that reader does not take on goes through the
      // library.
      if (ownReads && h.file && (!h.inUse || (st.deletedOnly && h.folder) || st.streamsOnly)) {
        std::memcpy(scratch.data(), raw, v.entrySize);
        const ntfs::MftParse p = ntfs::ParseMftRecord(scratch.data(), v.entrySize, v.clusterSize, &record);
        if (p == ntfs::MftParse::Empty || (p == ntfs::MftParse::Record && record.baseRecord != 0))
          continue;
        if (p == ntfs::MftParse::Record) {
          AddEntry(s, i, RecordFacts(std::move(record), i), st);
          ++g_ownRecordReads;
          continue;
        }
      }
    }
    EntryFacts f;
    if (LibraryFacts(s.volume, i, st, &f))
      AddEntry(s, i, f, st);
  }
  if (s.volume->io->pastEnd() != 0)  // the volume's own records lie beyond the image
    return Fail(ERROR_FILE_CORRUPT_) == 0;
  return true;
}

// Phase 2: a deleted file whose clusters are in use again (by a live file or the volume's own
// files) can no longer come back whole.
bool MarkReusedClusters(Snapshot& s, ScanState& st, ScanProgress& progress) {
  const std::uint64_t cluster = s.volume->clusterSize;
  auto used = [&](std::uint64_t c) { return c / 8 >= st.bitmap.size() || (st.bitmap[c / 8] >> (c % 8)) & 1; };
  std::size_t n = 0;
  for (Scanned& sc : st.entries) {
    if (++n % 4096 == 0 && progress.Stop())
      return Fail(ERROR_CANCELLED_) == 0;
    if (sc.allocated || st.bitmap.empty())
      continue;
    for (const auto& [start, end] : sc.extents) {
      std::uint64_t c = start / cluster;
      while (c < (end + cluster - 1) / cluster && !used(c))
        ++c;
      if (c < (end + cluster - 1) / cluster) {
        sc.record->Flags |= 1;
        break;
      }
    }
  }
  progress.Report(950);
  return !progress.Stop() || Fail(ERROR_CANCELLED_) == 0;
}

// Phase 3: the tree: every record below its folder; records whose folder is gone, and members
// of folder loops, go below the root, lost.
bool BuildTree(Snapshot& s, ScanState& st, ScanProgress& progress) {
  if (progress.Stop())
    return Fail(ERROR_CANCELLED_) == 0;
  const Scanned* root = st.Find(kRootEntry);
  if (!root)
    return Fail(ERROR_FILE_CORRUPT_) == 0;
  s.root = root->record;
  std::unordered_map<TFILE_RECORD*, std::vector<TFILE_RECORD*>> children;
  std::unordered_map<TFILE_RECORD*, TFILE_RECORD*> parentOf;
  std::vector<TFILE_RECORD*> tops;  // go below the root, lost
  std::size_t n = 0;
  auto ask = [&] { return ++n % 4096 == 0 && progress.Stop(); };
  for (const Scanned& sc : st.entries) {
    if (ask())
      return Fail(ERROR_CANCELLED_) == 0;
    if (sc.record == s.root)
      continue;
    const std::uint64_t parentRef = sc.record->FileNames->ParentRecord;
    const Scanned* p = st.Find(parentRef & kIndexMask);
    bool placed = false;
    if (p && p->record->IsDir && p->record != sc.record) {
      const Scanned& parent = *p;
      const std::uint64_t want = parentRef >> 48, have = parent.reference >> 48;
      // A folder deleted after its children may carry the next sequence number.
      if (want == 0 || want == have || (!parent.allocated && want + 1 == have)) {
        children[parent.record].push_back(sc.record);
        parentOf[sc.record] = parent.record;
        placed = true;
      }
    }
    if (!placed)
      tops.push_back(sc.record);
  }
  std::unordered_set<TFILE_RECORD*> reached;
  auto mark = [&](TFILE_RECORD* from) {
    std::vector<TFILE_RECORD*> queue{from};
    reached.insert(from);
    while (!queue.empty()) {
      TFILE_RECORD* d = queue.back();
      queue.pop_back();
      for (TFILE_RECORD* c : children[d])
        if (reached.insert(c).second)
          queue.push_back(c);
    }
  };
  mark(s.root);
  for (TFILE_RECORD* t : tops)
    mark(t);
  // What is still unreached hangs in a loop of folders (damaged or reused records): the loop is
  // cut at one member, which goes below the root, so the tree stays a tree.
  for (const Scanned& sc : st.entries) {
    if (ask())
      return Fail(ERROR_CANCELLED_) == 0;
    if (reached.count(sc.record))
      continue;
    std::unordered_set<TFILE_RECORD*> seen;
    TFILE_RECORD* x = sc.record;
    while (parentOf.count(x) && seen.insert(x).second && !reached.count(parentOf[x]))
      x = parentOf[x];
    if (reached.count(x))
      continue;
    if (parentOf.count(x)) {
      auto& siblings = children[parentOf[x]];
      siblings.erase(std::remove(siblings.begin(), siblings.end(), x), siblings.end());
      parentOf.erase(x);
    }
    tops.push_back(x);
    mark(x);
  }
  for (TFILE_RECORD* t : tops) {
    t->Flags |= FILE_RECORD_FLAG_LOST;
    children[s.root].push_back(t);
  }
  for (auto& [dir, list] : children) {
    if (list.empty())
      continue;
    s.items.emplace_back();
    auto& items = s.items.back();
    for (TFILE_RECORD* c : list)
      items.push_back(TDIR_ITEM{c->FileNames, c});
    dir->DirItems = items.data();
    dir->NumDirItems = DWORD(items.size());
  }
  return true;
}

bool ScanNtfs(Snapshot& s, DWORD flags, ScanProgress& progress) {
  ScanState st;
  st.deletedOnly = (flags & UNDELETE_SCAN_DELETED_ONLY) != 0;
  st.streamsOnly = flags == UNDELETE_SCAN_STREAMS;
  if (!ReadEntries(s, progress, st) || !MarkReusedClusters(s, st, progress) || !BuildTree(s, st, progress))
    return false;
  progress.Report(1000);
  return true;
}

// A plain folder walk: the live files only, each folder opened from the one above it (no link
// followed, no other mount entered, names Windows could not hold left out), with a stack of its
// own. With `streams`, a file's user extended attributes are its named streams; they are read
// through the held folder ("/proc/self/fd/N/name", the last component never followed), so a
// walk costs one attribute listing per file.
struct HostWalk {
  Snapshot& s;
  TUpdateProgressCallback cb;
  void* ctx;
  bool streams;
  bool streamsOnly;
  win::MountOf mount;
  bool stop = false;
  std::vector<char> keys = std::vector<char>(4096);
  win::FolderEntries entries;
  win::FolderWalk walk;
  QString host;                    // the folder being listed
  std::vector<qsizetype> hostAt;   // host's length at each depth
  std::vector<QByteArray> names;

  void NamedStreams(TFILE_RECORD* r, TDATA_STREAM** tail, int dirFd, const QByteArray& leaf, QString& path,
                    const QString& name) {
    const QByteArray at = "/proc/self/fd/" + QByteArray::number(dirFd) + '/' + leaf;
    ssize_t n = ::llistxattr(at.constData(), keys.data(), keys.size());
    if (n < 0 && errno == ERANGE) {
      n = ::llistxattr(at.constData(), nullptr, 0);
      if (n > 0) {
        keys.resize(std::size_t(n));
        n = ::llistxattr(at.constData(), keys.data(), keys.size());
      }
    }
    for (ssize_t i = 0; i < n;) {
      const char* key = keys.data() + i;
      const std::size_t len = ::strnlen(key, std::size_t(n - i));
      i += ssize_t(len) + 1;
      if (len <= 5 || std::strncmp(key, "user.", 5) != 0)
        continue;
      const ssize_t size = ::lgetxattr(at.constData(), key, nullptr, 0);
      if (size < 0)
        continue;
      if (path.isEmpty())
        path = host + QLatin1Char('/') + name;
      TDATA_STREAM* st = AddStream(s, r, tail, QString::fromUtf8(key + 5, qsizetype(len - 5)), std::uint64_t(size),
                                   {0, -1, path, QByteArray(key, qsizetype(len))});
      st->RawName = QByteArray(key + 5, qsizetype(len - 5));
    }
  }

  // The entry's status, when it is a folder or a regular file on the walk's own mount.
  bool Stat(int dirFd, const char* leaf, struct statx* sx) const {
    if (::statx(dirFd, leaf, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, sx) != 0 ||
        (!S_ISDIR(sx->stx_mode) && !S_ISREG(sx->stx_mode)) ||
        makedev(sx->stx_dev_major, sx->stx_dev_minor) != mount.device)
      return false;
    if ((sx->stx_mask & STATX_MNT_ID) && mount.mountId && sx->stx_mnt_id != mount.mountId)
      return false;
    return !((sx->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx->stx_attributes & STATX_ATTR_MOUNT_ROOT));
  }

  bool List(int dirFd, std::size_t depth, std::string_view name, TFILE_RECORD* dir) {
    if (stop || (cb && cb(0, 0, ctx))) {
      stop = true;
      return false;
    }
    if (depth > 0) {
      host.truncate(hostAt[depth - 1]);
      host += QLatin1Char('/') + QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
    }
    hostAt.resize(depth + 1);
    hostAt[depth] = host.size();
    names.clear();
    entries.Open(dirFd);
    win::FolderEntries::Entry e;
    while (entries.Next(&e))
      if (e.type != DT_LNK && win::IsWindowsName(e.name))
        names.emplace_back(e.name, qsizetype(e.length));
    std::sort(names.begin(), names.end());
    std::vector<TDIR_ITEM> items;
    for (const QByteArray& leaf : names) {
      struct statx sx;
      if (!Stat(dirFd, leaf.constData(), &sx))
        continue;
      const QString n = QFile::decodeName(leaf);
      // A path is made only for what keeps one (a file's streams, a folder's named streams): a
      // deep chain of folders copies no path per level.
      QString path = S_ISDIR(sx.stx_mode) ? QString() : host + QLatin1Char('/') + n;
      s.records.emplace_back();
      TFILE_RECORD* r = &s.records.back();
      s.names.emplace_back();
      r->FileNames = &s.names.back();
      r->FileNames->Name = n;
      r->IsDir = S_ISDIR(sx.stx_mode);
      r->Attr = r->IsDir ? 0x10 : 0x20;
      r->FileReference = std::uint64_t(sx.stx_ino);
      r->Device = std::uint64_t(mount.device);
      const auto ft = [](const statx_timestamp& t) { return win::FileTimeFromUnix(t.tv_sec, t.tv_nsec); };
      r->TimeLastWrite = ft(sx.stx_mtime);
      r->TimeLastAccess = ft(sx.stx_atime);
      r->TimeCreation = ft(sx.stx_ctime);
      TDATA_STREAM* tail = nullptr;
      if (!r->IsDir)
        AddStream(s, r, &tail, QString(), std::uint64_t(sx.stx_size), {0, -1, path, {}});
      if (streams)
        NamedStreams(r, &tail, dirFd, leaf, path, n);
      if (streamsOnly && !r->IsDir && (!r->Streams || !r->Streams->Next)) {
        s.records.pop_back();  // only the unnamed stream: nothing the scan asked for
        s.names.pop_back();
        s.streams.pop_back();
        s.sources.pop_back();
        continue;
      }
      if (r->IsDir)
        walk.Enter(std::string_view(leaf.constData(), std::size_t(leaf.size())), reinterpret_cast<std::uintptr_t>(r));
      items.push_back(TDIR_ITEM{r->FileNames, r});
    }
    s.items.push_back(std::move(items));
    dir->DirItems = s.items.back().data();
    dir->NumDirItems = DWORD(s.items.back().size());
    return true;
  }

  void Run(TFILE_RECORD* root, int rootFd, const QString& rootHost) {
    if (!win::MountOfFd(rootFd, &mount))
      return;
    host = rootHost;
    walk.Run(rootFd, reinterpret_cast<std::uintptr_t>(root),
             [this](int fd, std::size_t depth, std::string_view name, std::uint64_t token) {
               return List(fd, depth, name, reinterpret_cast<TFILE_RECORD*>(std::uintptr_t(token)));
             });
  }
};

struct Reader {
  Volume* volume = nullptr;
  StreamSource source;
  EntryPtr entry;
  StreamPtr stream;
  win::UniqueFd fd;
  QByteArray held;  // a folder walk's named stream, read whole when opened
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // Reads up to n bytes at the current offset; -1 on a read failure.
  std::int64_t Read(BYTE* buf, std::uint64_t n) {
    const std::uint64_t want = offset >= size ? 0 : std::min(n, size - offset);
    std::uint64_t got = 0;
    if (!source.xattr.isEmpty()) {
      got = offset >= std::uint64_t(held.size()) ? 0 : std::min<std::uint64_t>(want, std::uint64_t(held.size()) - offset);
      std::memcpy(buf, held.constData() + offset, std::size_t(got));
      offset += n;
      return std::int64_t(got);
    }
    while (got < want) {
      ssize_t r;
      if (fd) {
        r = ::pread(fd.get(), buf + got, want - got, off_t(offset + got));
      } else {
        QMutexLocker lock(&volume->lock);
        ErrorHolder e;
        r = stream ? libfsntfs_data_stream_read_buffer_at_offset(stream.get(), buf + got, want - got,
                                                                 off64_t(offset + got), &e)
                   : libfsntfs_file_entry_read_buffer_at_offset(entry.get(), buf + got, want - got,
                                                                off64_t(offset + got), &e);
      }
      if (r < 0)
        return -1;
      if (r == 0)
        break;
      got += std::uint64_t(r);
    }
    offset += n;
    return std::int64_t(got);
  }
};

struct Import {
  std::unique_ptr<Reader> reader;
  TImportProgressCallback callback = nullptr;
  void* context = nullptr;
};

Reader* OpenReader(Volume* v, TDATA_STREAM* st) {
  if (!v || !st || !st->Ptrs) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto r = std::make_unique<Reader>();
  r->volume = v;
  r->source = *static_cast<StreamSource*>(st->Ptrs);
  r->size = st->Size;
  if (!r->source.hostPath.isEmpty()) {
    r->fd.reset(::open(QFile::encodeName(r->source.hostPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!r->fd) {
      Fail(ERROR_OPEN_FAILED_, DWORD(errno));
      return nullptr;
    }
    if (!r->source.xattr.isEmpty()) {
      const ssize_t size = ::fgetxattr(r->fd.get(), r->source.xattr.constData(), nullptr, 0);
      r->held.resize(std::max<ssize_t>(size, 0));
      const ssize_t got = size < 0 ? -1 : ::fgetxattr(r->fd.get(), r->source.xattr.constData(), r->held.data(), r->held.size());
      if (got < 0) {
        Fail(ERROR_READ_FAULT, DWORD(errno));
        return nullptr;
      }
      r->held.truncate(got);
      r->size = std::uint64_t(got);
    }
    return r.release();
  }
  QMutexLocker lock(&v->lock);
  ErrorHolder e;
  libfsntfs_file_entry_t* raw = nullptr;
  if (!v->ntfs || libfsntfs_volume_get_file_entry_by_index(v->ntfs, int(r->source.entry), &raw, &e) != 1 || !raw) {
    Fail(ERROR_READ_FAULT);
    return nullptr;
  }
  r->entry.reset(raw);
  if (r->source.ads >= 0) {
    libfsntfs_data_stream_t* s = nullptr;
    if (libfsntfs_file_entry_get_alternate_data_stream_by_index(raw, r->source.ads, &s, &e) != 1 || !s) {
      Fail(ERROR_READ_FAULT);
      return nullptr;
    }
    r->stream.reset(s);
  }
  return r.release();
}

// ---- the table's entries

LPWSTR ListVolumes() {
  std::u16string list;
  for (const win::DriveMapping& d : win::Machine().drives) {
    list += char16_t(d.letter.unicode());
    list += u":\\";
    list += u'\0';
  }
  auto* out = new WCHAR[list.size() + 1];
  std::copy(list.begin(), list.end(), out);
  out[list.size()] = 0;
  return out;
}
void FreeVolumeList(LPWSTR list) { delete[] list; }

HUVOLUME NewVolume() { return new Volume; }

BOOL OpenVolume(HUVOLUME h, LPCWSTR rootArg) {
  auto* v = static_cast<Volume*>(h);
  if (!v || !rootArg)
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  const QString root = QString::fromUtf16(rootArg);
  if (root.size() < 2 || root.at(1) != QLatin1Char(':'))
    return Fail(ERROR_INVALID_NAME) == 0;
  const win::DriveMapping* d = win::Machine().drive(root.at(0).toUpper());
  if (!d)
    return Fail(ERROR_PATH_NOT_FOUND) == 0;
  CloseNtfs(v);
  v->letter = d->letter;
  v->image = d->rawImage;
  v->hostRoot = d->hostRoot;
  if (v->image.isEmpty()) {
    v->clusterSize = kHostClusterSize;
    return TRUE;
  }
  win::UniqueFd fd(::open(QFile::encodeName(v->image).constData(), O_RDONLY | O_CLOEXEC));
  if (!fd)
    return Fail(ERROR_OPEN_FAILED_, DWORD(errno)) == 0;
  v->io = std::make_unique<ImageIo>(std::move(fd));
  std::uint8_t boot[512] = {};
  if (v->io->ReadAt(boot, sizeof boot, 0) != std::int64_t(sizeof boot)) {
    CloseNtfs(v);
    return Fail(ERROR_UNRECOGNIZED_VOLUME_) == 0;
  }
  // The volume's size as its boot sector states it (sectors at 0x28, bytes per sector at 0x0B).
  std::uint64_t sectors = 0;
  std::memcpy(&sectors, boot + 0x28, sizeof sectors);
  const std::uint64_t sectorSize = std::uint64_t(boot[0x0B]) | std::uint64_t(boot[0x0C]) << 8;
  v->volumeBytes = sectors > std::numeric_limits<std::uint64_t>::max() / std::max<std::uint64_t>(sectorSize, 1)
                       ? std::numeric_limits<std::uint64_t>::max()
                       : sectors * sectorSize;
  ErrorHolder e;
  v->bfio = ImageIo::NewHandle(v->io.get());
  if (!v->bfio || libfsntfs_volume_initialize(&v->ntfs, &e) != 1) {
    CloseNtfs(v);
    return Fail(ERROR_NOT_ENOUGH_MEMORY) == 0;
  }
  if (libfsntfs_volume_open_file_io_handle(v->ntfs, v->bfio, LIBFSNTFS_OPEN_READ, &e) != 1) {
    e.Clear();
    libfsntfs_volume_free(&v->ntfs, &e);
    v->ntfs = nullptr;
    CloseNtfs(v);
    return Fail(ERROR_UNRECOGNIZED_VOLUME_) == 0;
  }
  size32_t cluster = 0;
  size32_t entrySize = 0;
  if (libfsntfs_volume_get_cluster_block_size(v->ntfs, &cluster, &e) != 1 || cluster == 0 ||
      libfsntfs_volume_get_mft_entry_size(v->ntfs, &entrySize, &e) != 1 || entrySize == 0) {
    CloseNtfs(v);
    return Fail(ERROR_UNRECOGNIZED_VOLUME_) == 0;
  }
  v->entrySize = entrySize;
  v->clusterSize = cluster;
  return TRUE;
}

DWORD GetVolumeClusterSize(HUVOLUME h) {
  auto* v = static_cast<Volume*>(h);
  return v ? v->clusterSize : 0;
}

void CloseVolume(HUVOLUME h) {
  if (auto* v = static_cast<Volume*>(h)) {
    CloseNtfs(v);
    v->clusterSize = 0;
  }
}

void FreeVolume(HUVOLUME h) {
  auto* v = static_cast<Volume*>(h);
  if (v)
    CloseNtfs(v);
  delete v;
}

HANDLE GetDriveIcon(LPCWSTR) { return nullptr; }

BOOL GetVolumeName(HUVOLUME h, LPWSTR buffer, DWORD size) {
  auto* v = static_cast<Volume*>(h);
  const win::DriveMapping* d = v ? win::Machine().drive(v->letter) : nullptr;
  if (!d || !buffer || size == 0 || DWORD(d->label.size()) >= size)
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  std::copy(d->label.utf16(), d->label.utf16() + d->label.size(), buffer);
  buffer[d->label.size()] = 0;
  return TRUE;
}

HUSNAPSHOT NewSnapshot(HUVOLUME h) {
  auto* v = static_cast<Volume*>(h);
  if (!v || v->clusterSize == 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new Snapshot;
  s->volume = v;
  return s;
}

BOOL UpdateSnapshot(HUSNAPSHOT h, DWORD flags, TFILE_RECORD** root, TUpdateProgressCallback cb, void* ctx, void*) {
  auto* s = static_cast<Snapshot*>(h);
  if (root)
    *root = nullptr;
  if (!s || !root)
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  s->records.clear();
  s->names.clear();
  s->streams.clear();
  s->sources.clear();
  s->items.clear();
  s->root = nullptr;
  ScanProgress progress{cb, ctx};
  if (s->volume->ntfs) {
    QMutexLocker lock(&s->volume->lock);
    const bool scanned = ScanNtfs(*s, flags, progress);
    s->volume->io->Release();
    if (!scanned) {
      s->root = nullptr;
      return FALSE;
    }
  } else {
    s->records.emplace_back();
    s->root = &s->records.back();
    s->root->IsDir = TRUE;
    HostWalk walk{*s, cb, ctx, (flags & UNDELETE_SCAN_STREAMS) != 0, flags == UNDELETE_SCAN_STREAMS};
    // The drive's root may itself be a link or a mount; below it nothing is followed.
    win::UniqueFd rootFd(::open(QFile::encodeName(s->volume->hostRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat rootStat;
    if (rootFd && ::fstat(rootFd.get(), &rootStat) == 0) {
      s->root->FileReference = std::uint64_t(rootStat.st_ino);
      s->root->Device = std::uint64_t(rootStat.st_dev);
      walk.Run(s->root, rootFd.get(), s->volume->hostRoot);
    }
    rootFd.reset();
    const bool stop = walk.stop;
    if (stop) {
      s->root = nullptr;
      return Fail(ERROR_CANCELLED_) == 0;
    }
    progress.Report(1000);
  }
  *root = s->root;
  return TRUE;
}

void FreeSnapshot(HUSNAPSHOT h) { delete static_cast<Snapshot*>(h); }

HUSTREAMREADER NewStreamReader(HUVOLUME h, TDATA_STREAM* stream) { return OpenReader(static_cast<Volume*>(h), stream); }

BOOL ReadStreamClusters(HUSTREAMREADER h, void* buffer, DWORD clusters) {
  auto* r = static_cast<Reader*>(h);
  if (!r || !buffer || clusters == 0)
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  const std::uint64_t bytes = std::uint64_t(clusters) * r->volume->clusterSize;
  auto* buf = static_cast<BYTE*>(buffer);
  const std::int64_t got = r->Read(buf, bytes);
  if (got < 0)
    return Fail(ERROR_READ_FAULT) == 0;
  std::memset(buf + got, 0, std::size_t(bytes - std::uint64_t(got)));
  return TRUE;
}

void FreeStreamReader(HUSTREAMREADER h) { delete static_cast<Reader*>(h); }

HUIMPORTCONTEXT NewImportContext(HUVOLUME h, TDATA_STREAM* first, void*, DWORD, TImportProgressCallback cb, void* ctx) {
  Reader* r = OpenReader(static_cast<Volume*>(h), first);
  if (!r)
    return nullptr;
  auto* i = new Import;
  i->reader.reset(r);
  i->callback = cb;
  i->context = ctx;
  return i;
}

// No file system here keeps encrypted files: the raw export is the stored bytes of the record.
DWORD EncryptedFileImportCallback(BYTE* data, void* context, ULONG* length) {
  auto* i = static_cast<Import*>(context);
  if (!i || !data || !length)
    return ERROR_INVALID_PARAMETER;
  const std::int64_t got = i->reader->Read(data, *length);
  if (got < 0) {
    *length = 0;
    return ERROR_READ_FAULT;
  }
  *length = ULONG(got);
  if (got > 0 && i->callback && i->callback(ULONGLONG(got), i->context))
    return ERROR_CANCELLED_;
  return 0;
}

void FreeImportContext(HUIMPORTCONTEXT h) { delete static_cast<Import*>(h); }

ULONGLONG GetFirstCluster(TDATA_STREAM*) { return 0; }
DWORD GetError() { return g_error; }
DWORD GetSysError() { return g_sysError; }
void FreeClusterMap(void*) {}

BOOL ReadVolumeClusters(HUVOLUME h, ULONGLONG first, DWORD clusters, void* buffer) {
  auto* v = static_cast<Volume*>(h);
  if (!v || v->image.isEmpty() || !buffer || v->clusterSize == 0)
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  win::UniqueFd fd(::open(QFile::encodeName(v->image).constData(), O_RDONLY | O_CLOEXEC));
  if (!fd)
    return Fail(ERROR_OPEN_FAILED_, DWORD(errno)) == 0;
  const std::size_t bytes = std::size_t(clusters) * v->clusterSize;
  if (first > std::uint64_t(std::numeric_limits<off_t>::max()) / v->clusterSize)
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  const ssize_t got = ::pread(fd.get(), buffer, bytes, off_t(first * v->clusterSize));
  fd.reset();
  if (got < 0)
    return Fail(ERROR_READ_FAULT, DWORD(errno)) == 0;
  std::memset(static_cast<BYTE*>(buffer) + got, 0, bytes - std::size_t(got));
  return TRUE;
}

const TUNDELETE_EXPORT_TABLE kTable = {
    ListVolumes,          FreeVolumeList,       NewVolume,        OpenVolume,          GetVolumeClusterSize,
    CloseVolume,          FreeVolume,           GetDriveIcon,     GetVolumeName,       NewSnapshot,
    UpdateSnapshot,       FreeSnapshot,         NewStreamReader,  ReadStreamClusters,  FreeStreamReader,
    NewImportContext,     EncryptedFileImportCallback, FreeImportContext, GetFirstCluster, GetError,
    GetSysError,          FreeClusterMap,       ReadVolumeClusters};

QMutex g_loaderMutex;
std::function<TUndeleteLibrary()> g_loader;

}  // namespace

const TUNDELETE_EXPORT_TABLE* UndeleteDLLEntryW() { return &kTable; }

void win::SetLibraryMftReadsForTests(bool libraryOnly) { g_libraryReadsOnly = libraryOnly; }
std::uint64_t win::OwnMftRecordReadsForTests() { return g_ownRecordReads.load(); }

TUndeleteLibrary LoadUndeleteLibrary() {
  std::function<TUndeleteLibrary()> loader;
  {
    QMutexLocker lock(&g_loaderMutex);
    loader = g_loader;
  }
  if (loader)
    return loader();
  return {TUndeleteLoad::Loaded, UndeleteDLLEntryW()};
}

void SetUndeleteLibraryLoader(std::function<TUndeleteLibrary()> loader) {
  QMutexLocker lock(&g_loaderMutex);
  g_loader = std::move(loader);
}

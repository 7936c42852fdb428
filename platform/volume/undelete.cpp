#include "platform/volume/undelete.h"

#include "platform/win/kernel.h"
#include "platform/win/machine.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <libbfio.h>
#include <libfsntfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kIndexMask = 0xFFFFFFFFFFFFull;
constexpr std::uint64_t kRootEntry = 5;
constexpr DWORD kHostClusterSize = 4096;
constexpr DWORD ERROR_CANCELLED_ = 1223;
constexpr DWORD ERROR_OPEN_FAILED_ = 110;
constexpr DWORD ERROR_FILE_CORRUPT_ = 1392;
constexpr DWORD ERROR_UNRECOGNIZED_VOLUME_ = 1005;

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
  explicit ImageIo(int fd) : fd_(fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);  // block devices have no st_size
    size_ = end > 0 ? std::uint64_t(end) : 0;
  }
  ~ImageIo() { ::close(fd_); }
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
      const ssize_t r = ::pread(fd_, buf + done, n - done, off_t(at + done));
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
  int fd_;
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

// What a stream's runs hold: the bytes of its extents in order, up to the first one that does
// not lie inside the volume. A stream without extents is resident and holds at most its record.
// `used` gets the clusters on the volume (sparse runs left out).
template <typename Count, typename Get>
std::uint64_t HeldBytes(const Volume& v, Count count, Get get, Extents* used) {
  ErrorHolder e;
  int n = 0;
  if (count(&n, &e) != 1 || n <= 0)
    return v.entrySize;
  std::uint64_t held = 0;
  for (int x = 0; x < n; ++x) {
    off64_t offset = 0;
    size64_t length = 0;
    uint32_t flags = 0;
    e.Clear();
    if (get(x, &offset, &length, &flags, &e) != 1)
      break;
    if (!(flags & LIBFSNTFS_EXTENT_FLAG_IS_SPARSE)) {
      if (offset < 0 || std::uint64_t(offset) > v.volumeBytes || length > v.volumeBytes - std::uint64_t(offset))
        break;
      if (used && length > 0)
        used->emplace_back(std::uint64_t(offset), std::uint64_t(offset) + length);
    }
    held = SaturatingAdd(held, length);
  }
  return held;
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
  std::vector<Scanned> entries;
  std::vector<std::uint32_t> byIndex;  // MFT entry -> position in `entries`, kNone when none
  Extents mft;                   // where the MFT lies in the image, in its order
  std::vector<std::uint8_t> bitmap;  // the volume's cluster bitmap ($Bitmap)
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const Scanned* Find(std::uint64_t entry) const {
    return entry < byIndex.size() && byIndex[entry] != kNone ? &entries[byIndex[entry]] : nullptr;
  }
};

// Names: the long one first, the DOS one beside it. False when the entry has none.
bool ReadNames(Snapshot& s, libfsntfs_file_entry_t* entry, TFILE_RECORD* r) {
  ErrorHolder e;
  int attributes = 0;
  libfsntfs_file_entry_get_number_of_attributes(entry, &attributes, &e);
  TFILE_NAME* name = nullptr;
  for (int a = 0; a < attributes; ++a) {
    e.Clear();
    libfsntfs_attribute_t* rawAttr = nullptr;
    if (libfsntfs_file_entry_get_attribute_by_index(entry, a, &rawAttr, &e) != 1 || !rawAttr)
      continue;
    AttributePtr attr(rawAttr);
    uint32_t type = 0;
    if (libfsntfs_attribute_get_type(attr.get(), &type, &e) != 1 || type != LIBFSNTFS_ATTRIBUTE_TYPE_FILE_NAME)
      continue;
    uint8_t space = 0;
    libfsntfs_file_name_attribute_get_name_space(attr.get(), &space, &e);
    e.Clear();
    const QString text = Utf16Name(attr.get());
    if (!name) {
      s.names.emplace_back();
      name = &s.names.back();
      r->FileNames = name;
    }
    if (space == 2) {
      name->DOSName = text;
      if (name->Name.isEmpty())
        name->Name = text;
    } else if (name->Name.isEmpty() || name->Name == name->DOSName) {
      name->Name = text;
    }
    uint64_t parent = 0;
    libfsntfs_file_name_attribute_get_parent_file_reference(attr.get(), &parent, &e);
    if (space != 2 || !name->ParentRecord)
      name->ParentRecord = parent;
  }
  return name != nullptr;
}

// The streams with sizes the image can back: a size beyond what the runs hold is cut to them
// (and the record marked poor), never filled in.
void ReadStreams(Snapshot& s, libfsntfs_file_entry_t* entry, std::uint64_t index, Scanned& sc) {
  const Volume& v = *s.volume;
  TFILE_RECORD* r = sc.record;
  ErrorHolder e;
  TDATA_STREAM* tail = nullptr;
  auto add = [&](const QString& name, size64_t size, std::uint64_t held, int ads) {
    if (size > held) {
      size = held;
      r->Flags |= 2;
    }
    return AddStream(s, r, &tail, name, std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()),
                     {index, ads, {}});
  };
  if (!r->IsDir && libfsntfs_file_entry_has_default_data_stream(entry, &e) == 1) {
    size64_t size = 0;
    libfsntfs_file_entry_get_size(entry, &size, &e);
    const std::uint64_t held = HeldBytes(
        v, [&](int* n, libfsntfs_error_t** err) { return libfsntfs_file_entry_get_number_of_extents(entry, n, err); },
        [&](int x, off64_t* o, size64_t* l, uint32_t* f, libfsntfs_error_t** err) {
          return libfsntfs_file_entry_get_extent_by_index(entry, x, o, l, f, err);
        },
        &sc.extents);
    add(QString(), size, held, -1);
  }
  e.Clear();
  int ads = 0;
  libfsntfs_file_entry_get_number_of_alternate_data_streams(entry, &ads, &e);
  for (int k = 0; k < ads; ++k) {
    e.Clear();
    libfsntfs_data_stream_t* rawStream = nullptr;
    if (libfsntfs_file_entry_get_alternate_data_stream_by_index(entry, k, &rawStream, &e) != 1 || !rawStream)
      continue;
    StreamPtr stream(rawStream);
    QString streamName;
    const bool readable = StreamName(stream.get(), &streamName);
    size64_t size = 0;
    libfsntfs_data_stream_get_size(stream.get(), &size, &e);
    const std::uint64_t held = HeldBytes(
        v, [&](int* n, libfsntfs_error_t** err) { return libfsntfs_data_stream_get_number_of_extents(stream.get(), n, err); },
        [&](int x, off64_t* o, size64_t* l, uint32_t* f, libfsntfs_error_t** err) {
          return libfsntfs_data_stream_get_extent_by_index(stream.get(), x, o, l, f, err);
        },
        nullptr);
    add(streamName, size, held, k)->NameUnreadable = !readable;
  }
}

// One MFT entry into a record; false for entries that are no file (empty, extension records,
// no name).
bool ReadEntry(Snapshot& s, std::uint64_t i, ScanState& st) {
  Volume* v = s.volume;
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
  Scanned sc;
  sc.allocated = libfsntfs_file_entry_is_allocated(entry.get(), &e) == 1;
  e.Clear();
  if (sc.allocated && st.deletedOnly && libfsntfs_file_entry_has_directory_entries_index(entry.get(), &e) != 1)
    return false;
  e.Clear();
  libfsntfs_file_entry_get_file_reference(entry.get(), &sc.reference, &e);
  e.Clear();
  s.records.emplace_back();
  TFILE_RECORD* r = &s.records.back();
  sc.record = r;
  if (!ReadNames(s, entry.get(), r) && i != kRootEntry) {
    s.records.pop_back();
    return false;
  }
  r->IsDir = libfsntfs_file_entry_has_directory_entries_index(entry.get(), &e) == 1;
  e.Clear();
  uint32_t flags = 0;
  libfsntfs_file_entry_get_file_attribute_flags(entry.get(), &flags, &e);
  e.Clear();
  r->Attr = flags;
  r->Flags = sc.allocated ? 0 : FILE_RECORD_FLAG_DELETED;
  uint64_t t = 0;
  if (libfsntfs_file_entry_get_creation_time(entry.get(), &t, &e) == 1)
    r->TimeCreation = win::FileTimeFromInt(std::int64_t(t & 0x7FFFFFFFFFFFFFFFull));
  e.Clear();
  if (libfsntfs_file_entry_get_access_time(entry.get(), &t, &e) == 1)
    r->TimeLastAccess = win::FileTimeFromInt(std::int64_t(t & 0x7FFFFFFFFFFFFFFFull));
  e.Clear();
  if (libfsntfs_file_entry_get_modification_time(entry.get(), &t, &e) == 1)
    r->TimeLastWrite = win::FileTimeFromInt(std::int64_t(t & 0x7FFFFFFFFFFFFFFFull));
  ReadStreams(s, entry.get(), i, sc);
  st.byIndex[i] = std::uint32_t(st.entries.size());
  st.entries.push_back(std::move(sc));
  return true;
}

// How many entries the MFT can hold: what its record 0 claims, bounded by what its runs and the
// image hold (a damaged size would otherwise have the scan ask for billions of entries). False
// when the MFT runs past the image's end or the image is shorter than its volume.
bool EntryCount(Volume* v, std::uint64_t* count, Extents* mftRuns) {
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
  Extents& used = *mftRuns;
  const std::uint64_t held = HeldBytes(
      *v, [&](int* n, libfsntfs_error_t** err) { return libfsntfs_file_entry_get_number_of_extents(mft.get(), n, err); },
      [&](int x, off64_t* o, size64_t* l, uint32_t* f, libfsntfs_error_t** err) {
        return libfsntfs_file_entry_get_extent_by_index(mft.get(), x, o, l, f, err);
      },
      &used);
  const std::uint64_t limit =
      std::min<std::uint64_t>(std::min(held, v->io->size()) / v->entrySize, std::numeric_limits<int>::max());
  *count = std::min<std::uint64_t>(claimed, limit);
  return v->io->pastEnd() == 0;
}

// Whether an MFT entry is a file in use, from its record header alone ("FILE", flags at 0x16:
// 1 in use, 2 folder): such entries need not be read whole when only deleted files count.
bool LiveFile(Volume& v, const ScanState& st, std::uint64_t entry) {
  std::uint64_t logical = entry * v.entrySize;
  for (const auto& [start, end] : st.mft) {
    if (logical >= end - start) {
      logical -= end - start;
      continue;
    }
    std::uint8_t header[0x18];
    if (end - start - logical < sizeof header ||
        v.io->ReadAt(header, sizeof header, start + logical) != std::int64_t(sizeof header))
      return false;
    const unsigned flags = header[0x16] | unsigned(header[0x17]) << 8;
    return std::memcmp(header, "FILE", 4) == 0 && (flags & 3) == 1;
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

// Phase 1: every MFT entry from 16 on (and the root) into a record.
bool ReadEntries(Snapshot& s, ScanProgress& progress, ScanState& st) {
  std::uint64_t count = 0;
  if (!EntryCount(s.volume, &count, &st.mft))
    return Fail(ERROR_FILE_CORRUPT_) == 0;
  st.byIndex.assign(count, ScanState::kNone);
  ReadBitmap(*s.volume, st);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i % 256 == 0) {
      if (progress.Stop())
        return Fail(ERROR_CANCELLED_) == 0;
      progress.Report(DWORD(i * 900 / count));
    }
    if ((i >= 16 || i == kRootEntry) && !(st.deletedOnly && LiveFile(*s.volume, st, i)))
      ReadEntry(s, i, st);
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
  if (!ReadEntries(s, progress, st) || !MarkReusedClusters(s, st, progress) || !BuildTree(s, st, progress))
    return false;
  progress.Report(1000);
  return true;
}

// A plain folder walk: the live files only, links not followed, no other file system entered.
void WalkHost(Snapshot& s, TFILE_RECORD* dir, const QString& host, dev_t device, TUpdateProgressCallback cb, void* ctx,
              bool& stop) {
  if (stop || (cb && cb(0, 0, ctx))) {
    stop = true;
    return;
  }
  std::vector<TDIR_ITEM> items;
  DIR* d = ::opendir(QFile::encodeName(host).constData());
  if (!d)
    return;
  std::vector<QString> names;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
      names.push_back(QFile::decodeName(e->d_name));
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const QString& n : names) {
    const QString path = host + QLatin1Char('/') + n;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) ||
        (S_ISDIR(st.st_mode) && st.st_dev != device))
      continue;
    s.records.emplace_back();
    TFILE_RECORD* r = &s.records.back();
    s.names.emplace_back();
    r->FileNames = &s.names.back();
    r->FileNames->Name = n;
    r->IsDir = S_ISDIR(st.st_mode);
    r->Attr = r->IsDir ? 0x10 : 0x20;
    const auto ft = [](const timespec& t) { return win::FileTimeFromUnix(t.tv_sec, t.tv_nsec); };
    r->TimeLastWrite = ft(st.st_mtim);
    r->TimeLastAccess = ft(st.st_atim);
    r->TimeCreation = ft(st.st_ctim);
    if (r->IsDir) {
      WalkHost(s, r, path, device, cb, ctx, stop);
    } else {
      TDATA_STREAM* tail = nullptr;
      AddStream(s, r, &tail, QString(), std::uint64_t(st.st_size), {0, -1, path});
    }
    items.push_back(TDIR_ITEM{r->FileNames, r});
  }
  s.items.push_back(std::move(items));
  dir->DirItems = s.items.back().data();
  dir->NumDirItems = DWORD(s.items.back().size());
}

struct Reader {
  Volume* volume = nullptr;
  StreamSource source;
  EntryPtr entry;
  StreamPtr stream;
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  ~Reader() {
    if (fd >= 0)
      ::close(fd);
  }
  // Reads up to n bytes at the current offset; -1 on a read failure.
  std::int64_t Read(BYTE* buf, std::uint64_t n) {
    const std::uint64_t want = offset >= size ? 0 : std::min(n, size - offset);
    std::uint64_t got = 0;
    while (got < want) {
      ssize_t r;
      if (fd >= 0) {
        r = ::pread(fd, buf + got, want - got, off_t(offset + got));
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
    r->fd = ::open(QFile::encodeName(r->source.hostPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (r->fd < 0) {
      Fail(ERROR_OPEN_FAILED_, DWORD(errno));
      return nullptr;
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
  const int fd = ::open(QFile::encodeName(v->image).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(ERROR_OPEN_FAILED_, DWORD(errno)) == 0;
  v->io = std::make_unique<ImageIo>(fd);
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
    bool stop = false;
    struct stat top;
    if (::stat(QFile::encodeName(s->volume->hostRoot).constData(), &top) == 0)
      WalkHost(*s, s->root, s->volume->hostRoot, top.st_dev, cb, ctx, stop);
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
  const int fd = ::open(QFile::encodeName(v->image).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(ERROR_OPEN_FAILED_, DWORD(errno)) == 0;
  const std::size_t bytes = std::size_t(clusters) * v->clusterSize;
  if (first > std::uint64_t(std::numeric_limits<off_t>::max()) / v->clusterSize) {
    ::close(fd);
    return Fail(ERROR_INVALID_PARAMETER) == 0;
  }
  const ssize_t got = ::pread(fd, buffer, bytes, off_t(first * v->clusterSize));
  ::close(fd);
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

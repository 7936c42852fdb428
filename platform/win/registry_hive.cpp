#include "platform/win/registry_hive.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "platform/win/debugout.h"
#include "platform/win/hostfs.h"
#include "platform/win/registry_check.h"
#include "platform/win/registry_edit.h"
#include "platform/win/registry_log.h"
#include "platform/win/registry_writer.h"
#include "platform/win/test_hooks.h"
#include "platform/win/unique_fd.h"

#include <hivex.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>

static_assert(sizeof(hive_type) == sizeof(std::uint32_t));

namespace win::reg {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CPtr = std::unique_ptr<T, FreeDeleter>;

QString Errno() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

bool Identify(const QByteArray& path, FileIdentity* id, mode_t* mode = nullptr) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0)
    return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->size = st.st_size;
  id->mtime = st.st_mtim;
  if (mode)
    *mode = st.st_mode;
  return true;
}

// hivex opens a hive cut off at a bin boundary; the base block says how long it must be.
bool WholeFile(const char* image, off_t size) {
  if (size < regf::kBaseBlockSize || std::memcmp(image, "regf", 4) != 0)
    return false;
  return off_t(regf::kBaseBlockSize) + off_t(regf::Get32(image + regf::kBaseDataSize)) <= size;
}

// Holds a lock on the hive's folder: exclusive for one commit, so that two processes never
// interleave their writes and renames; shared while a hive is read in.
class FolderLock final {
 public:
  enum Mode { Exclusive = LOCK_EX, Shared = LOCK_SH, TryExclusive = LOCK_EX | LOCK_NB };
  FolderLock(const QByteArray& folder, Mode mode) {
    fd_.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_)
      return;
    int rc;
    while ((rc = ::flock(fd_.get(), mode)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
      fd_.reset();
  }
  ~FolderLock() {
    if (fd_)
      ::flock(fd_.get(), LOCK_UN);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

QByteArray FolderOf(const QString& path) {
  return QFile::encodeName(QFileInfo(path).absolutePath());
}

// A hive file mapped read-only; the mapping outlives a rename over the file. While it is held,
// the file holds a shared lock of this process: a commit changes a file in place only when it
// can take that lock exclusively, so no other process of ours reads it as it changes.
struct Image {
  const char* data = nullptr;
  std::size_t size = 0;
  FileIdentity id;
  UniqueFd fd;
  bool shared = false;   // the shared lock is held
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (data)
      ::munmap(const_cast<char*>(data), size);
  }
};

// The parts of a hive read in at open: the mapped file, checked, and hivex over it.
struct Opened {
  std::unique_ptr<Image> image;
  hive_h* h = nullptr;
  std::vector<std::uint32_t> bins;   // offsets of the hive bins, when the check found them
};

// `locked`: the caller holds the folder's exclusive lock already.
// `trusted`: the file is the one this process just wrote.
bool OpenImage(const QString& path, bool locked, Opened* out, QString* error, bool trusted = false) {
  auto fail = [&](const QString& what) {
    if (error)
      *error = QStringLiteral("the hive %1 %2").arg(path, what);
    return false;
  };
  std::optional<FolderLock> lock;
  if (!locked)
    lock.emplace(FolderOf(path), FolderLock::Shared);
  UniqueFd opened(OpenHost(path, O_RDONLY | O_NONBLOCK));
  if (!opened)
    return fail(QStringLiteral("cannot be read: ") + Errno());
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0)
    return fail(QStringLiteral("cannot be read: ") + Errno());
  if (!S_ISREG(st.st_mode))
    return fail(QStringLiteral("is no file"));
  const int fd = opened.get();
  auto image = std::make_unique<Image>();
  image->fd = std::move(opened);
  image->shared = ::flock(fd, LOCK_SH) == 0;
  image->id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      image->data = static_cast<const char*>(p);
      image->size = std::size_t(st.st_size);
    }
  }
  if (!image->data || !WholeFile(image->data, st.st_size))
    return fail(QStringLiteral("is truncated or no hive"));
  const QString fault =
      trusted ? QString() : CheckHiveImage(image->data, std::int64_t(image->size), HiveCheck::Mount, &out->bins);
  if (!fault.isEmpty())
    return fail(QStringLiteral("is damaged (%1)").arg(fault));
  // hivex opens by name: through the descriptor's /proc name it reaches exactly the checked file.
  const QByteArray procName = "/proc/self/fd/" + QByteArray::number(fd);
  hive_h* h = hivex_open(procName.constData(), 0);
  if (!h)
    return fail(QStringLiteral("is damaged or no hive (%1)").arg(Errno()));
  out->image = std::move(image);
  out->h = h;
  return true;
}

// The base block read from disk is sound and its sequence numbers differ: Windows left changes
// in the logs. (A base block with a wrong checksum is damaged, not dirty, for this layer.)
bool DirtyOnDisk(const QByteArray& native) {
  UniqueFd fd(OpenHost(QFile::decodeName(native), O_RDONLY | O_NONBLOCK));
  if (!fd)
    return false;
  char head[regf::kBaseBlockSize];
  struct stat st {};
  const bool read = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                    ::pread(fd.get(), head, sizeof head, 0) == ssize_t(sizeof head);
  fd.reset();
  return read && std::memcmp(head, "regf", 4) == 0 && regf::Get32(head + regf::kBaseChecksum) == regf::BaseChecksum(head) &&
         regf::Get32(head + regf::kBaseSequence1) != regf::Get32(head + regf::kBaseSequence2);
}

// A commit that was killed midway leaves its new file beside the hive; nobody else uses it
// while nobody holds the folder's lock.
void RemoveStaleCommit(const QString& path) {
  const QByteArray temp = QFile::encodeName(path) + ".qxnew";
  struct stat st {};
  if (::lstat(temp.constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  FolderLock lock(FolderOf(path), FolderLock::TryExclusive);
  if (lock.fd() >= 0)
    ::unlink(temp.constData());
}

// Whether this process may replace the hive file: a writable mount, file and folder.
bool MayWrite(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct statvfs vfs {};
  if (::statvfs(native.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return false;
  struct stat st {};
  const mode_t mode = ::stat(native.constData(), &st) == 0 ? st.st_mode : 0;
  return (mode & 0222) != 0 && ::access(native.constData(), W_OK) == 0 &&
         ::access(FolderOf(path).constData(), W_OK) == 0;
}

bool WriteAllTo(int fd, const char* data, qsizetype size) {
  for (qsizetype done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size_t(size - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

// Replaces the hive with a whole new file: written beside it, synced, renamed over it. The
// caller holds the folder's exclusive lock and syncs the folder.
bool WriteGeneration(const QByteArray& native, const QByteArray& image, QString* why) {
  const QByteArray temp = native + ".qxnew";
  auto fail = [&](const QString& what) {
    *why = what;
    ::unlink(temp.constData());
    return false;
  };
  struct stat was {};
  if (::stat(native.constData(), &was) != 0)
    was.st_mode = 0644;
  // Whatever holds the temporary name is stale or planted (a link to another file): the name
  // is made anew, never written through.
  if (::unlink(temp.constData()) != 0 && errno != ENOENT)
    return fail(Errno());
  UniqueFd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd)
    return fail(Errno());
  errno = 0;
  bool ok = WriteAllTo(fd.get(), image.constData(), image.size());
  struct stat st {};
  ok = ok && ::fstat(fd.get(), &st) == 0;
  // The new file takes the old one's owner (where we may set it) and permissions.
  if (ok && (was.st_uid != st.st_uid || was.st_gid != st.st_gid))
    ok = ::fchown(fd.get(), was.st_uid, was.st_gid) == 0 || errno == EPERM;
  ok = ok && ::fchmod(fd.get(), was.st_mode & 07777) == 0 && ::fsync(fd.get()) == 0;
  const QString writeError = ok ? QString() : (errno ? Errno() : QStringLiteral("short write"));
  fd.reset();
  if (!ok)
    return fail(writeError);
  if (::rename(temp.constData(), native.constData()) != 0)
    return fail(Errno());
  return true;
}

// Reads a whole file that must be a plain file (no link followed, no FIFO or device).
// False with a reason when it is not; an absent file reads as empty.
bool ReadPlainFile(const QByteArray& native, qint64 limit, QByteArray* out, QString* why) {
  out->clear();
  const UniqueFd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT)
      return true;
    *why = errno == ELOOP ? QStringLiteral("is a link") : Errno();
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd.get(), &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *why = QStringLiteral("is no file");
    ok = false;
  } else if (ok && st.st_size > limit) {
    *why = QStringLiteral("is too large");
    ok = false;
  }
  if (ok) {
    out->resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < out->size()) {
      const ssize_t n = ::read(fd.get(), out->data() + done, size_t(out->size() - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
    out->truncate(done);
  }
  return ok;
}

// The hive's transaction logs in its folder, matched without regard to case as Windows names
// them (SYSTEM.LOG1, ntuser.dat.LOG1): .LOG1, .LOG2, then the single .LOG of older systems.
QStringList LogPaths(const QString& path) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  const QStringList wanted{info.fileName() + QStringLiteral(".LOG1"), info.fileName() + QStringLiteral(".LOG2"),
                           info.fileName() + QStringLiteral(".LOG")};
  QStringList found(wanted.size());
  if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
    while (const dirent* e = ::readdir(dir)) {
      const QString name = QFile::decodeName(e->d_name);
      for (int i = 0; i < wanted.size(); ++i)
        if (name.compare(wanted[i], Qt::CaseInsensitive) == 0 && (found[i].isEmpty() || name == wanted[i]))
          found[i] = name;
    }
    ::closedir(dir);
  }
  QStringList out;
  for (int i = 0; i < wanted.size(); ++i)
    out << folder + QLatin1Char('/') + (found[i].isEmpty() ? wanted[i] : found[i]);
  return out;
}

// A dirty hive is brought up to date from its logs, checked, and written as a new generation;
// then its logs are emptied, as Windows resets them, so that they are never applied twice.
// False with the reason when the hive must stay as it is.
// `lockedFolder`: the folder's descriptor when the caller holds its exclusive lock already.
bool RecoverFromLogsOnDisk(const QString& path, QString* why, int lockedFolder = -1) {
  const QByteArray native = QFile::encodeName(path);
  std::optional<FolderLock> own;
  if (lockedFolder < 0)
    own.emplace(FolderOf(path), FolderLock::Exclusive);
  const int folder = own ? own->fd() : lockedFolder;
  if (folder < 0) {
    *why = Errno();
    return false;
  }
  constexpr qint64 kLimit = 0x7FFFF000;
  QByteArray primary;
  if (!ReadPlainFile(native, kLimit, &primary, why))
    return false;
  if (primary.size() < regf::kBaseBlockSize ||
      regf::Get32(primary.constData() + regf::kBaseSequence1) == regf::Get32(primary.constData() + regf::kBaseSequence2))
    return true;   // another process brought it up to date meanwhile
  const QStringList paths = LogPaths(path);
  std::vector<HiveLogFile> logs;
  for (const QString& p : paths) {
    HiveLogFile log;
    log.name = QFileInfo(p).fileName();
    QString bad;
    if (!ReadPlainFile(QFile::encodeName(p), kLimit, &log.bytes, &bad)) {
      *why = QStringLiteral("%1 %2").arg(log.name, bad);
      return false;
    }
    logs.push_back(std::move(log));
  }
  LogRecovery r = RecoverFromLogs(primary, logs);
  if (r.image.isEmpty()) {
    *why = r.error;
    return false;
  }
  if (const QString fault = CheckHiveImage(r.image.constData(), r.image.size(), HiveCheck::Mount); !fault.isEmpty()) {
    *why = QStringLiteral("brought up to date, it would be damaged: %1").arg(fault);
    return false;
  }
  if (!WriteGeneration(native, r.image, why))
    return false;
  ::fsync(folder);
  for (size_t i = 0; i < logs.size(); ++i) {
    if (logs[i].bytes.isEmpty())
      continue;
    const QByteArray logPath = QFile::encodeName(paths[qsizetype(i)]);
    const UniqueFd fd(::open(logPath.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) == 0)
      ::fsync(fd.get());
  }
  ::fsync(folder);
  return true;
}

// Net bytes a commit frees from which it writes the hive whole, compacted.
constexpr std::int64_t kCompactAfterFreeing = 512;

// Test hooks (see test_hooks.h).
int g_stopAfter = 0;
bool g_inPlace = true;

bool PWriteAll(int fd, const char* data, qsizetype size, off_t at) {
  for (qsizetype done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), at + done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

// The hive file's descriptor, opened for an in-place commit, and a private writable view of it.
struct InPlaceFile {
  UniqueFd fd;
  char* view = nullptr;
  std::size_t size = 0;
  ~InPlaceFile() {
    if (view)
      ::munmap(view, size);
  }
};

// Opens a log for writing: a plain file or none (then made with the hive's permissions); never
// through a link. -1 when it cannot be used.
int OpenLogForWrite(const QByteArray& path, const struct stat& hive, bool* created) {
  *created = false;
  UniqueFd fd(::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd && errno == ENOENT) {
    fd.reset(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
      return -1;
    *created = true;
    if (::fchown(fd.get(), hive.st_uid, hive.st_gid) != 0 && errno != EPERM)
      return -1;
    if (::fchmod(fd.get(), hive.st_mode & 0666) != 0)
      return -1;
  }
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
    return -1;
  return fd.release();
}

struct Key {
  Key* parent = nullptr;
  QString name;
  std::uint64_t time = 0;
  hive_node_h src = 0;            // the key in the file; 0 when added here
  QByteArray security;            // new keys: their descriptor
  bool haveChildren = false;
  std::vector<ChildEntry> children;   // Windows order
  std::vector<std::unique_ptr<Key>> owned;
  QHash<QString, Key*> byName;
  bool haveValues = false;
  std::vector<ValueEntry> values;     // stored order
  QHash<QString, int> valueByName;
};

Key* K(Node n) { return reinterpret_cast<Key*>(n); }
Node N(Key* k) { return reinterpret_cast<Node>(k); }

bool FoldedLess(const ChildEntry& a, const ChildEntry& b) {
  return a.folded < b.folded;
}

}  // namespace

std::uint64_t NowFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return std::uint64_t(win::FileTimeTicksFromUnix(ts.tv_sec, ts.tv_nsec));
}

struct Hive::Impl : HiveSource {
  QString path;
  QByteArray nativePath;
  bool writable = false;
  QString readOnlyReason;
  Opened file;
  std::unique_ptr<Key> top;
  bool dirty = false;
  std::chrono::steady_clock::time_point firstChange;
  std::chrono::steady_clock::time_point lastChange;
  std::uint64_t commits = 0;

  // Changes since the last commit, by key path, replayed onto the file when another process
  // replaced it in the meantime, so neither process loses the other's changes.
  struct Op {
    enum Kind { AddKey, DeleteKey, SetValue, DeleteValue, SetTime } kind;
    QStringList path;
    QString name;
    DWORD type = 0;
    QByteArray data;
    std::uint64_t time = 0;
  };
  std::vector<Op> journal;
  bool replaying = false;
  bool committing = false;   // the folder's exclusive lock is held
  bool interrupted = false;  // an in-place commit failed after it began to change the file
  std::vector<std::uint32_t> committedBins;   // the bins an in-place commit left

  enum class InPlace { Done, Whole, Failed };
  InPlace commitInPlace(int folder, QString* why);
  // The whole tree written to a new file that replaces the old one.
  bool commitWhole(int folder, QString* why);

  ~Impl() override { closeFile(); }

  void closeFile() {
    if (file.h)
      hivex_close(file.h);
    file.h = nullptr;
    file.image.reset();
  }

  void adopt(Opened&& o) {
    closeFile();
    file = std::move(o);
    o.h = nullptr;
    top = std::make_unique<Key>();
    top->src = hivex_root(file.h);
    top->name = nodeName(top->src);
    top->time = fileTime(top->src);
  }

  // Fields of a cell that hivex does not offer, read from the mapped file. hivex handles are
  // file offsets of the cell; cells refer to each other relative to the first bin.
  const char* nk(hive_node_h n) const { return file.image->data + n + 4; }
  const char* binCell(std::uint32_t off) const { return file.image->data + regf::kBaseBlockSize + off + 4; }
  QString nodeName(hive_node_h n) const {
    const char* k = nk(n);
    return regf::DecodeName(k + regf::kNkName, regf::Get16(k + regf::kNkNameLength),
                            regf::Get16(k + regf::kNkFlags) & regf::kKeyCompressedName);
  }
  std::uint64_t fileTime(hive_node_h n) const { return regf::Get64(nk(n) + regf::kNkTimestamp); }
  QString valueName(hive_value_h v) const {
    const char* c = file.image->data + v + 4;
    return regf::DecodeName(c + regf::kVkName, regf::Get16(c + regf::kVkNameLength),
                            regf::Get16(c + regf::kVkFlags) & regf::kValueCompressedName);
  }
  QByteArray securityOf(const Key& k) const {
    if (!k.src)
      return k.security;
    const char* s = binCell(regf::Get32(nk(k.src) + regf::kNkSecurity));
    return QByteArray::fromRawData(s + regf::kSkDescriptor, qsizetype(regf::Get32(s + regf::kSkDescriptorSize)));
  }
  QString classOf(const Key& k) const {
    if (!k.src)
      return {};
    const char* n = nk(k.src);
    const int bytes = regf::Get16(n + regf::kNkClassLength);
    if (!bytes)
      return {};
    return regf::DecodeName(binCell(regf::Get32(n + regf::kNkClass)), bytes, false);
  }

  void loadChildren(Key& k) {
    if (k.haveChildren)
      return;
    k.haveChildren = true;
    if (!k.src)
      return;
    CPtr<hive_node_h> list(hivex_node_children(file.h, k.src));
    if (!list)
      return;
    size_t n = 0;
    while (list.get()[n])
      ++n;
    k.children.reserve(n);
    k.owned.reserve(n);
    k.byName.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
      auto child = std::make_unique<Key>();
      child->parent = &k;
      child->src = list.get()[i];
      child->name = nodeName(child->src);
      child->time = fileTime(child->src);
      k.children.push_back({child->name, FoldName(child->name), N(child.get())});
      k.owned.push_back(std::move(child));
    }
    // Windows keeps the lists in this order already.
    if (!std::is_sorted(k.children.begin(), k.children.end(), FoldedLess))
      std::stable_sort(k.children.begin(), k.children.end(), FoldedLess);
    for (const ChildEntry& e : k.children)
      if (!k.byName.contains(e.folded))
        k.byName.insert(e.folded, K(e.node));
  }

  void loadValues(Key& k) {
    if (k.haveValues)
      return;
    k.haveValues = true;
    if (!k.src)
      return;
    CPtr<hive_value_h> list(hivex_node_values(file.h, k.src));
    if (!list)
      return;
    for (size_t i = 0; list.get()[i]; ++i) {
      ValueEntry e;
      e.handle = list.get()[i];
      e.name = valueName(e.handle);
      std::uint32_t t = 0;
      size_t len = 0;
      if (hivex_value_type(file.h, e.handle, reinterpret_cast<hive_type*>(&t), &len) != 0)
        continue;
      e.type = t;
      e.size = DWORD(len);
      k.values.push_back(std::move(e));
    }
    indexValues(k);
  }

  static void indexValues(Key& k) {
    k.valueByName.clear();
    for (int i = 0; i < int(k.values.size()); ++i) {
      const QString f = FoldName(k.values[size_t(i)].name);
      if (!k.valueByName.contains(f))
        k.valueByName.insert(f, i);
    }
  }

  bool valueData(const ValueEntry& v, QByteArray* data) const {
    if (!v.handle) {
      *data = v.data;
      return true;
    }
    std::uint32_t t = 0;
    size_t len = 0;
    CPtr<char> raw(hivex_value_value(file.h, v.handle, reinterpret_cast<hive_type*>(&t), &len));
    if (!raw && len != 0)
      return false;
    *data = QByteArray(raw.get(), qsizetype(raw ? len : 0));
    return true;
  }

  QStringList pathOf(const Key* k) const {
    QStringList parts;
    for (; k && k->parent; k = k->parent)
      parts.prepend(k->name);
    return parts;
  }

  void record(Op op) {
    if (!replaying)
      journal.push_back(std::move(op));
  }

  void changed() {
    const auto now = std::chrono::steady_clock::now();
    if (!dirty)
      firstChange = now;
    dirty = true;
    lastChange = now;
  }

  // HiveSource: the tree as it is now, for the writer. Keys never walked are handed to it
  // straight from the file, tagged in the low bit, without building their tree.
  static bool IsRaw(KeyRef ref) { return reinterpret_cast<std::uintptr_t>(ref) & 1; }
  static KeyRef Raw(hive_node_h n) { return reinterpret_cast<KeyRef>((std::uintptr_t(n) << 1) | 1); }
  static hive_node_h RawNode(KeyRef ref) { return hive_node_h(reinterpret_cast<std::uintptr_t>(ref) >> 1); }

  KeyRef root() const override { return top.get(); }
  void key(KeyRef ref, KeyInfo* info) const override {
    hive_node_h src = 0;
    if (IsRaw(ref)) {
      src = RawNode(ref);
      Key k;
      k.src = src;
      info->name = nodeName(src);
      info->time = fileTime(src);
      info->security = securityOf(k);
      info->className = classOf(k);
    } else {
      const Key& k = *static_cast<const Key*>(ref);
      src = k.src;
      info->name = k.name;
      info->time = k.time;
      info->security = securityOf(k);
      info->className = classOf(k);
    }
    info->flags = 0;
    info->accessBits = 0;
    info->userFlags = 0;
    if (src) {
      const char* n = nk(src);
      info->flags = regf::Get16(n + regf::kNkFlags);
      info->accessBits = regf::Get32(n + regf::kNkAccessBits);
      info->userFlags = regf::Get32(n + regf::kNkMaxSubkeyName) & 0xFFFF0000u;
    }
  }
  void children(KeyRef ref, std::vector<KeyRef>* out) const override {
    out->clear();
    hive_node_h src = IsRaw(ref) ? RawNode(ref) : 0;
    if (!IsRaw(ref)) {
      const Key& k = *static_cast<const Key*>(ref);
      if (k.haveChildren || !k.src) {
        for (const ChildEntry& e : k.children)
          out->push_back(K(e.node));
        return;
      }
      src = k.src;
    }
    CPtr<hive_node_h> list(hivex_node_children(file.h, src));
    for (size_t i = 0; list && list.get()[i]; ++i)
      out->push_back(Raw(list.get()[i]));
  }
  // The writer asks for a key's count, then for each value in turn.
  mutable KeyRef listed = nullptr;
  mutable std::vector<hive_value_h> rawValues;
  int valueCount(KeyRef ref) const override {
    hive_node_h src = IsRaw(ref) ? RawNode(ref) : 0;
    if (!IsRaw(ref)) {
      const Key& k = *static_cast<const Key*>(ref);
      if (k.haveValues || !k.src) {
        listed = nullptr;
        return int(k.values.size());
      }
      src = k.src;
    }
    listed = ref;
    rawValues.clear();
    CPtr<hive_value_h> list(hivex_node_values(file.h, src));
    for (size_t i = 0; list && list.get()[i]; ++i)
      rawValues.push_back(list.get()[i]);
    return int(rawValues.size());
  }
  void value(KeyRef ref, int index, Value* out) const override {
    if (ref == listed) {
      const hive_value_h v = rawValues[size_t(index)];
      out->name = valueName(v);
      // Data in one cell is handed over from the mapped file as it is (checked at mount).
      const char* c = file.image->data + v + 4;
      const std::uint32_t size = regf::Get32(c + regf::kVkDataSize);
      const bool big = int(regf::Get32(file.image->data + regf::kBaseMinor)) >= regf::kBigDataMinor &&
                       size > std::uint32_t(regf::kMaxCellData);
      if (!(size & regf::kVkDataInline) && size > 4 && !big) {
        out->type = regf::Get32(c + regf::kVkType);
        out->data = QByteArray::fromRawData(binCell(regf::Get32(c + regf::kVkDataOffset)), qsizetype(size));
        return;
      }
      std::uint32_t t = 0;
      size_t len = 0;
      CPtr<char> raw(hivex_value_value(file.h, v, reinterpret_cast<hive_type*>(&t), &len));
      out->type = t;
      out->data = raw ? QByteArray(raw.get(), qsizetype(len)) : QByteArray();
      return;
    }
    const Key& k = *static_cast<const Key*>(ref);
    const ValueEntry& v = k.values[size_t(index)];
    out->name = v.name;
    out->type = v.type;
    if (!valueData(v, &out->data))
      out->data.clear();
  }
};

// Windows' way of writing a changed hive, when the file on disk is the one loaded and no other
// process of ours reads it: the changed pages go first into a log entry in .LOG1 (synced), then
// the hive's base block is marked as being written (synced), then the pages are written in
// place (synced) and the base block closes the write. A stop at any point leaves the old hive,
// or a hive whose log brings it up to the new one when it is next opened. Whole: nothing was
// written and the hive is to be written whole; Failed: the file may be marked as being written.
Hive::Impl::InPlace Hive::Impl::commitInPlace(int folder, QString* why) {
  using namespace regf;
  Image& img = *file.image;
  if (!g_inPlace || !img.shared || journal.empty())
    return InPlace::Whole;
  InPlaceFile f;
  f.fd.reset(::open(nativePath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!f.fd || ::fstat(f.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
    return InPlace::Whole;
  const FileIdentity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (!(now == img.id) || std::size_t(st.st_size) != img.size)
    return InPlace::Whole;
  // Only when no other process of ours has the file open (they hold it shared).
  if (::flock(img.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    ::flock(img.fd.get(), LOCK_SH);
    return InPlace::Whole;
  }
  struct Relock {
    int fd;
    ~Relock() { ::flock(fd, LOCK_SH); }
  } relock{img.fd.get()};
  char base[kBaseBlockSize];
  if (::pread(f.fd.get(), base, sizeof base, 0) != ssize_t(sizeof base) || std::memcmp(base, img.data, sizeof base) != 0)
    return InPlace::Whole;
  const std::uint32_t seq = Get32(base + kBaseSequence1);
  if (seq != Get32(base + kBaseSequence2) || seq + 1 == 0)
    return InPlace::Whole;

  // The logs: .LOG1 takes the entry. A log of the older kind (a system before Windows 8.1) or
  // another log holding entries not yet applied keeps the whole-file way.
  const QStringList logs = LogPaths(path);
  for (int i = 0; i < logs.size(); ++i) {
    QByteArray bytes;
    QString bad;
    if (!ReadPlainFile(QFile::encodeName(logs[i]), 0x7FFFF000, &bytes, &bad))
      return InPlace::Whole;
    if (bytes.size() >= kLogSector && Get32(bytes.constData() + kBaseFileType) == kFileTypeLog)
      return InPlace::Whole;
    if (i > 0)
      for (const auto& [entry, at] : LogEntries(bytes))
        if (int(entry - seq) >= 0)
          return InPlace::Whole;
  }

  // The changes, cell by cell, on a private view of the file.
  void* view = ::mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, f.fd.get(), 0);
  if (view == MAP_FAILED)
    return InPlace::Whole;
  f.view = static_cast<char*>(view);
  f.size = size_t(st.st_size);
  HiveEditor editor(f.view, file.bins);
  bool ok = editor.open();
  for (size_t i = 0; ok && i < journal.size(); ++i) {
    const Op& op = journal[i];
    switch (op.kind) {
      case Op::AddKey:
        ok = editor.addKey(op.path, op.time);
        break;
      case Op::DeleteKey:
        ok = editor.deleteKey(op.path, op.time);
        break;
      case Op::SetValue:
        ok = editor.setValue(op.path, op.name, op.type, op.data, op.time);
        break;
      case Op::DeleteValue:
        ok = editor.deleteValue(op.path, op.name, op.time);
        break;
      case Op::SetTime:
        ok = editor.setTime(op.path, op.time);
        break;
    }
  }
  if (!ok) {
    win::DebugLine(QStringLiteral("Registry: %1 is written whole (%2)").arg(path, editor.error()));
    return InPlace::Whole;
  }
  // A commit that frees clearly more than it adds (deletes, not a value rewritten a little
  // shorter) is written whole, compacted, as Windows reorganises a hive: the file shrinks
  // instead of keeping the room of what was deleted.
  if (editor.freedBytes() - editor.allocatedBytes() >= kCompactAfterFreeing)
    return InPlace::Whole;
  // Every page must be writable before the hive is marked as being written: the process's file
  // size limit, and room on the disk for the bins it grows by.
  const off_t end = off_t(kBaseBlockSize) + off_t(editor.bins());
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && off_t(limit.rlim_cur) < end)
    return InPlace::Whole;

  // The log entry: runs of changed pages.
  const std::vector<std::uint32_t> pages = editor.dirtyPages();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> refs;
  QByteArray bytes;
  bytes.reserve(qsizetype(pages.size()) * HiveEditor::kPage);
  for (std::uint32_t off : pages) {
    if (!refs.empty() && refs.back().first + refs.back().second == off)
      refs.back().second += HiveEditor::kPage;
    else
      refs.emplace_back(off, HiveEditor::kPage);
    bytes.append(editor.page(off), HiveEditor::kPage);
  }
  const QByteArray log = MakeLogBaseBlock(base, seq) +
                         MakeLogEntry(seq, Get32(base + kBaseFlags), std::uint32_t(editor.bins()), refs, bytes);
  bool created = false;
  UniqueFd logFd(OpenLogForWrite(QFile::encodeName(logs[0]), st, &created));
  if (!logFd)
    return InPlace::Whole;
  const bool logged = PWriteAll(logFd.get(), log.constData(), log.size(), 0) &&
                      ::ftruncate(logFd.get(), log.size()) == 0 && ::fsync(logFd.get()) == 0;
  logFd.reset();
  if (created)
    ::fsync(folder);
  if (!logged)
    return InPlace::Whole;
  if (g_stopAfter == 1)
    return InPlace::Failed;
  if (end > st.st_size && ::posix_fallocate(f.fd.get(), st.st_size, end - st.st_size) != 0)
    return InPlace::Whole;

  // From here the file is being written: a failure leaves it to be brought up to date from the log.
  interrupted = true;
  auto failed = [&](const char* step) {
    *why = QStringLiteral("%1 (%2)").arg(QLatin1String(step), Errno());
    return InPlace::Failed;
  };
  Put32(base + kBaseSequence1, seq + 1);
  SealBaseBlock(base);
  if (!PWriteAll(f.fd.get(), base, kBaseBlockSize, 0) || ::fsync(f.fd.get()) != 0)
    return failed("marking the hive as being written");
  if (g_stopAfter == 2)
    return InPlace::Failed;
  size_t written = 0;
  for (const auto& [off, size] : refs) {
    // A run lies in the loaded file or in one appended bin, but may span both.
    for (std::uint32_t at = off; at < off + size; at += HiveEditor::kPage) {
      if (g_stopAfter == 3 && written == pages.size() / 2)
        return InPlace::Failed;
      if (!PWriteAll(f.fd.get(), editor.page(at), HiveEditor::kPage, off_t(kBaseBlockSize) + at))
        return failed("writing the hive's pages");
      ++written;
    }
  }
  if (::fsync(f.fd.get()) != 0)
    return failed("writing the hive's pages");
  if (g_stopAfter == 4)
    return InPlace::Failed;
  Put32(base + kBaseSequence2, seq + 1);
  Put64(base + kBaseTimestamp, NowFileTime());
  Put32(base + kBaseDataSize, std::uint32_t(editor.bins()));
  SealBaseBlock(base);
  if (!PWriteAll(f.fd.get(), base, kBaseBlockSize, 0) || ::fsync(f.fd.get()) != 0)
    return failed("closing the write of the hive");
  interrupted = false;
  committedBins = editor.binStarts();
  return InPlace::Done;
}

Hive::Hive() : d(std::make_unique<Impl>()) {}

Hive::~Hive() = default;

std::unique_ptr<Hive> Hive::open(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  RemoveStaleCommit(path);
  const bool mayWrite = MayWrite(path);
  QString notRecovered;
  if (mayWrite && DirtyOnDisk(native) && !RecoverFromLogsOnDisk(path, &notRecovered) && notRecovered.isEmpty())
    notRecovered = QStringLiteral("unknown");
  Opened opened;
  if (!OpenImage(path, false, &opened, error)) {
    if (error && !notRecovered.isEmpty())
      *error += QStringLiteral("; the changes in its logs cannot be applied (%1)").arg(notRecovered);
    return nullptr;
  }
  std::unique_ptr<Hive> hive(new Hive());
  Impl& d = *hive->d;
  d.path = path;
  d.nativePath = native;
  const char* base = opened.image->data;
  const bool logsPending = regf::Get32(base + regf::kBaseSequence1) != regf::Get32(base + regf::kBaseSequence2);
  d.adopt(std::move(opened));
  d.writable = mayWrite;
  if (d.writable && logsPending) {
    // Writing such a hive would lose the changes in its logs: it waits for Windows.
    d.writable = false;
    d.readOnlyReason = QStringLiteral("the hive %1 holds changes that Windows left in %2.LOG1/.LOG2 and has not yet "
                                      "applied, and they cannot be applied here (%3); it is opened read-only until "
                                      "Windows has loaded it again")
                           .arg(path, QFileInfo(path).fileName(), notRecovered);
  }
  return hive;
}

const QString& Hive::path() const { return d->path; }
bool Hive::writable() const { return d->writable; }
QString Hive::readOnlyReason() const { return d->readOnlyReason; }
Node Hive::root() const { return N(d->top.get()); }
int Hive::formatMinor() const { return int(regf::Get32(d->file.image->data + regf::kBaseMinor)); }
int Hive::maxValueSize() const { return formatMinor() >= regf::kBigDataMinor ? kMaxValueSize : kMaxValueSizeV13; }

const std::vector<ChildEntry>& Hive::children(Node parent) {
  d->loadChildren(*K(parent));
  return K(parent)->children;
}

Node Hive::child(Node parent, const QString& name) {
  Key& k = *K(parent);
  d->loadChildren(k);
  return N(k.byName.value(FoldName(name), nullptr));
}

const std::vector<ValueEntry>& Hive::values(Node node) {
  d->loadValues(*K(node));
  return K(node)->values;
}

int Hive::findValue(Node node, const QString& name) {
  Key& k = *K(node);
  d->loadValues(k);
  return k.valueByName.value(FoldName(name), -1);
}

bool Hive::readValue(Node node, int index, DWORD* type, QByteArray* data) {
  const std::vector<ValueEntry>& vals = values(node);
  if (index < 0 || index >= int(vals.size()))
    return false;
  const ValueEntry& v = vals[size_t(index)];
  if (data && !d->valueData(v, data))
    return false;
  if (type)
    *type = v.type;
  return true;
}

std::uint64_t Hive::lastWriteTime(Node node) { return K(node)->time; }

QString Hive::className(Node node) { return d->classOf(*K(node)); }

Node Hive::addChild(Node parent, const QString& name) {
  Key& p = *K(parent);
  d->loadChildren(p);
  if (name.isEmpty() || p.byName.contains(FoldName(name)))
    return 0;
  const std::uint64_t now = NowFileTime();
  d->record({Impl::Op::AddKey, d->pathOf(&p) << name, QString(), 0, QByteArray(), now});
  auto k = std::make_unique<Key>();
  k->parent = &p;
  k->name = name;
  k->security = d->securityOf(p);
  k->security.detach();   // the parent's may live in the mapped file, which a commit replaces
  k->haveChildren = k->haveValues = true;
  k->time = now;
  p.time = now;
  ChildEntry e{name, FoldName(name), N(k.get())};
  p.children.insert(std::upper_bound(p.children.begin(), p.children.end(), e, FoldedLess), e);
  p.byName.insert(e.folded, k.get());
  p.owned.push_back(std::move(k));
  d->changed();
  return e.node;
}

bool Hive::deleteKey(Node node) {
  Key* k = K(node);
  if (!k || !k->parent)
    return false;
  Key& p = *k->parent;
  const std::uint64_t now = NowFileTime();
  d->record({Impl::Op::DeleteKey, d->pathOf(k), QString(), 0, QByteArray(), now});
  const QString folded = FoldName(k->name);
  p.children.erase(std::remove_if(p.children.begin(), p.children.end(),
                                  [node](const ChildEntry& e) { return e.node == node; }),
                   p.children.end());
  p.byName.remove(folded);
  for (const ChildEntry& e : p.children)   // a damaged hive may hold a second key of the name
    if (e.folded == folded) {
      p.byName.insert(folded, K(e.node));
      break;
    }
  p.owned.erase(std::remove_if(p.owned.begin(), p.owned.end(), [k](const std::unique_ptr<Key>& o) { return o.get() == k; }),
                p.owned.end());
  p.time = now;
  d->changed();
  return true;
}

bool Hive::setValue(Node node, const QString& name, DWORD type, const QByteArray& data) {
  if (data.size() > maxValueSize())
    return false;
  Key& k = *K(node);
  d->loadValues(k);
  const std::uint64_t now = NowFileTime();
  d->record({Impl::Op::SetValue, d->pathOf(&k), name, type, data, now});
  ValueEntry v;
  v.name = name;
  v.type = type;
  v.size = DWORD(data.size());
  v.data = data;
  const int existing = k.valueByName.value(FoldName(name), -1);
  if (existing >= 0) {
    v.name = k.values[size_t(existing)].name;   // the stored name keeps its case
    k.values[size_t(existing)] = std::move(v);
  } else {
    k.values.push_back(std::move(v));
    k.valueByName.insert(FoldName(name), int(k.values.size()) - 1);
  }
  k.time = now;
  d->changed();
  return true;
}

bool Hive::deleteValue(Node node, int index) {
  Key& k = *K(node);
  d->loadValues(k);
  if (index < 0 || index >= int(k.values.size()))
    return false;
  const std::uint64_t now = NowFileTime();
  d->record({Impl::Op::DeleteValue, d->pathOf(&k), k.values[size_t(index)].name, 0, QByteArray(), now});
  k.values.erase(k.values.begin() + index);
  Impl::indexValues(k);
  k.time = now;
  d->changed();
  return true;
}

void Hive::setLastWriteTime(Node node, std::uint64_t fileTime) {
  d->record({Impl::Op::SetTime, d->pathOf(K(node)), QString(), 0, QByteArray(), fileTime});
  K(node)->time = fileTime;
  d->changed();
}

bool Hive::dirty() const { return d->dirty; }
std::chrono::steady_clock::time_point Hive::lastChange() const { return d->lastChange; }
std::chrono::steady_clock::time_point Hive::firstChange() const { return d->firstChange; }
std::uint64_t Hive::commitCount() const { return d->commits; }

bool Hive::replacedOnDisk() const {
  FileIdentity now;
  if (!Identify(d->nativePath, &now))
    return true;
  return !(now == d->file.image->id);
}

Node Hive::find(const QStringList& path) {
  Node n = root();
  for (const QString& part : path)
    if (!(n = child(n, part)))
      return 0;
  return n;
}

bool Hive::reload(QString* error) {
  Opened opened;
  if (!OpenImage(d->path, d->committing, &opened, error))
    return false;
  d->adopt(std::move(opened));
  d->replaying = true;
  for (const Impl::Op& op : d->journal) {
    if (op.kind == Impl::Op::AddKey) {
      Node n = root();
      for (const QString& part : op.path) {
        const Node c = child(n, part);
        n = c ? c : addChild(n, part);
        if (!n)
          break;
      }
      continue;
    }
    const Node n = find(op.path);
    if (!n)
      continue;   // the other process deleted the key: its delete wins
    switch (op.kind) {
      case Impl::Op::DeleteKey:
        deleteKey(n);
        break;
      case Impl::Op::SetValue:
        setValue(n, op.name, op.type, op.data);
        break;
      case Impl::Op::DeleteValue:
        if (const int i = findValue(n, op.name); i >= 0)
          deleteValue(n, i);
        break;
      case Impl::Op::SetTime:
        setLastWriteTime(n, op.time);
        break;
      case Impl::Op::AddKey:
        break;
    }
  }
  d->replaying = false;
  return true;
}

bool Hive::commit(QString* error) {
  if (!d->dirty)
    return true;
  const QByteArray temp = d->nativePath + ".qxnew";
  auto fail = [&](const QString& what) {
    if (error)
      *error = QStringLiteral("the hive %1 cannot be written: %2").arg(d->path, what);
    ::unlink(temp.constData());
    return false;
  };
  FolderLock lock(FolderOf(d->path), FolderLock::Exclusive);
  if (lock.fd() < 0)
    return fail(Errno());
  if (d->interrupted) {
    // The last write stopped midway: the log brings the file up to it first (a new file, so
    // the changes are then replayed onto it like another process's commit).
    QString why;
    if (DirtyOnDisk(d->nativePath) && !RecoverFromLogsOnDisk(d->path, &why, lock.fd()))
      return fail(QStringLiteral("the last write cannot be completed from its log (%1)").arg(why));
    d->interrupted = false;
    d->file.image->id = FileIdentity{};
  }
  if (replacedOnDisk()) {
    QString why;
    d->committing = true;
    const bool reloaded = reload(&why);
    d->committing = false;
    if (!reloaded) {
      if (error)
        *error = why;
      return false;
    }
  }
  QString why;
  d->committedBins.clear();
  switch (d->commitInPlace(lock.fd(), &why)) {
    case Impl::InPlace::Done:
      break;
    case Impl::InPlace::Failed:
      if (error)
        *error = QStringLiteral("the hive %1 cannot be written: %2").arg(d->path, why);
      if (d->interrupted && g_stopAfter == 0) {
        // The file now reads as it is being written: brought up to date from the log and read
        // again at once, so that nothing reads the pages written so far.
        QString more;
        if (RecoverFromLogsOnDisk(d->path, &more, lock.fd())) {
          d->interrupted = false;
          d->committing = true;
          reload(&more);
          d->committing = false;
        }
      }
      return false;
    case Impl::InPlace::Whole:
      if (!d->commitWhole(lock.fd(), &why))
        return fail(why);
      break;
  }
  // Read back what was written: the tree starts again from the file.
  Opened fresh;
  QString reopenError;
  const bool reopened = OpenImage(d->path, true, &fresh, &reopenError, true);
  fresh.bins = std::move(d->committedBins);
  d->journal.clear();
  d->dirty = false;
  ++d->commits;
  if (!reopened) {
    if (error)
      *error = reopenError;
    return false;
  }
  d->adopt(std::move(fresh));
  return true;
}

bool Hive::Impl::commitWhole(int folder, QString* why) {
  const char* oldBase = file.image->data;
  HiveImageHeader header;
  header.baseBlock = QByteArray(oldBase, regf::kBaseBlockSize);
  header.minor = int(regf::Get32(oldBase + regf::kBaseMinor));
  header.sequence = regf::Get32(oldBase + regf::kBaseSequence1) + 1;
  header.time = NowFileTime();
  const QByteArray image = WriteHiveImage(*this, header, why);
  if (image.isEmpty() || !WriteGeneration(nativePath, image, why))
    return false;
  ::fsync(folder);
  return true;
}

void SetHiveCommitStopForTests(int step) { g_stopAfter = step; }
void SetInPlaceHiveCommitForTests(bool enabled) { g_inPlace = enabled; }

}  // namespace win::reg

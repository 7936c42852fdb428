#include "platform/win/registry_hive.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <hivex.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

QString FromUtf8(char* raw) {
  CPtr<char> owned(raw);
  return raw ? QString::fromUtf8(raw) : QString();
}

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
bool WholeFile(const QByteArray& path, off_t size) {
  QFile f(QFile::decodeName(path));
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QByteArray base = f.read(48);
  if (base.size() < 48 || !base.startsWith("regf"))
    return false;
  std::uint32_t bins = 0;
  std::memcpy(&bins, base.constData() + 40, 4);
  return off_t(4096) + off_t(bins) <= size;
}

// Holds an exclusive lock on the hive's folder for the length of one commit, so that two
// processes never interleave their writes and renames.
class FolderLock final {
 public:
  explicit FolderLock(const QByteArray& folder) {
    fd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct NodeCache {
  bool haveChildren = false;
  std::vector<ChildEntry> children;
  QHash<QString, Node> childByName;
  bool haveValues = false;
  std::vector<ValueEntry> values;
  QHash<QString, int> valueByName;
};

bool FoldedLess(const ChildEntry& a, const ChildEntry& b) {
  return a.folded < b.folded;
}

}  // namespace

QString FoldName(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    c = c.toUpper();
  return out;
}

std::uint64_t NowFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return std::uint64_t(ts.tv_sec) * 10000000ULL + std::uint64_t(ts.tv_nsec) / 100 + 116444736000000000ULL;
}

struct Hive::Impl {
  QString path;
  QByteArray nativePath;
  hive_h* h = nullptr;
  bool writable = false;
  FileIdentity identity;
  std::unordered_map<Node, NodeCache> cache;
  // Last-write times set by us; hivex keeps none of its own for changed keys.
  std::unordered_map<Node, std::uint64_t> times;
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

  NodeCache& entry(Node n) { return cache[n]; }

  QStringList pathOf(Node n) const {
    QStringList parts;
    const Node top = hivex_root(h);
    for (int depth = 0; n && n != top && depth < 512; ++depth) {
      parts.prepend(FromUtf8(hivex_node_name(h, n)));
      n = hivex_node_parent(h, n);
    }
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

  void touch(Node n, std::uint64_t ft) {
    times[n] = ft;
  }

  bool isWithin(Node n, Node ancestor) const {
    for (int depth = 0; n && depth < 512; ++depth) {
      if (n == ancestor)
        return true;
      if (n == hivex_root(h))
        return false;
      n = hivex_node_parent(h, n);
    }
    return false;
  }

  // Writes a node's complete value list; hivex replaces the whole list on every change.
  bool writeValues(Node node, const std::vector<std::pair<QByteArray, std::pair<DWORD, QByteArray>>>& list) {
    std::vector<hive_set_value> set(list.size());
    std::vector<QByteArray> keys(list.size());
    std::vector<QByteArray> datas(list.size());
    static char empty = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      keys[i] = list[i].first;
      datas[i] = list[i].second.second;
      set[i].key = keys[i].data();
      const std::uint32_t t = list[i].second.first;
      std::memcpy(&set[i].t, &t, sizeof t);   // any type number; hive_type lists only a few
      set[i].len = size_t(datas[i].size());
      set[i].value = datas[i].isEmpty() ? &empty : datas[i].data();
    }
    const int rc = hivex_node_set_values(h, node, set.size(), set.data(), 0);
    auto it = cache.find(node);
    if (it != cache.end()) {
      it->second.haveValues = false;
      it->second.values.clear();
      it->second.valueByName.clear();
    }
    return rc == 0;
  }

  bool currentValues(Node node, std::vector<std::pair<QByteArray, std::pair<DWORD, QByteArray>>>* out,
                     Hive* self) {
    const std::vector<ValueEntry>& vals = self->values(node);
    out->reserve(vals.size() + 1);
    for (int i = 0; i < int(vals.size()); ++i) {
      DWORD type = 0;
      QByteArray data;
      if (!self->readValue(node, i, &type, &data))
        return false;
      out->push_back({vals[size_t(i)].name.toUtf8(), {type, data}});
    }
    return true;
  }
};

Hive::Hive() : d(std::make_unique<Impl>()) {}

Hive::~Hive() {
  if (d->h)
    hivex_close(d->h);
}

std::unique_ptr<Hive> Hive::open(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  FileIdentity id;
  mode_t mode = 0;
  if (!Identify(native, &id, &mode)) {
    if (error)
      *error = QStringLiteral("the hive %1 cannot be read: %2").arg(path, Errno());
    return nullptr;
  }
  if (!S_ISREG(mode)) {
    if (error)
      *error = QStringLiteral("the hive %1 is no file").arg(path);
    return nullptr;
  }
  if (!WholeFile(native, id.size)) {
    if (error)
      *error = QStringLiteral("the hive %1 is truncated or no hive").arg(path);
    return nullptr;
  }
  hive_h* h = hivex_open(native.constData(), HIVEX_OPEN_WRITE);
  if (!h) {
    if (error)
      *error = QStringLiteral("the hive %1 is damaged or no hive (%2)").arg(path, Errno());
    return nullptr;
  }
  std::unique_ptr<Hive> hive(new Hive());
  hive->d->path = path;
  hive->d->nativePath = native;
  hive->d->h = h;
  hive->d->identity = id;
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  struct statvfs vfs {};
  const bool readOnlyMount = ::statvfs(native.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  hive->d->writable = !readOnlyMount && (mode & 0222) != 0 && ::access(native.constData(), W_OK) == 0 &&
                      ::access(folder.constData(), W_OK) == 0;
  return hive;
}

const QString& Hive::path() const { return d->path; }
bool Hive::writable() const { return d->writable; }
Node Hive::root() const { return hivex_root(d->h); }

const std::vector<ChildEntry>& Hive::children(Node parent) {
  NodeCache& c = d->entry(parent);
  if (!c.haveChildren) {
    c.children.clear();
    c.childByName.clear();
    CPtr<hive_node_h> list(hivex_node_children(d->h, parent));
    if (list) {
      for (size_t i = 0; list.get()[i]; ++i) {
        ChildEntry e;
        e.node = list.get()[i];
        e.name = FromUtf8(hivex_node_name(d->h, e.node));
        e.folded = FoldName(e.name);
        c.children.push_back(std::move(e));
      }
    }
    std::stable_sort(c.children.begin(), c.children.end(), FoldedLess);
    for (const ChildEntry& e : c.children)
      if (!c.childByName.contains(e.folded))
        c.childByName.insert(e.folded, e.node);
    c.haveChildren = true;
  }
  return c.children;
}

Node Hive::child(Node parent, const QString& name) {
  if (!d->entry(parent).haveChildren)
    children(parent);
  return d->entry(parent).childByName.value(FoldName(name), 0);
}

const std::vector<ValueEntry>& Hive::values(Node node) {
  NodeCache& c = d->entry(node);
  if (!c.haveValues) {
    c.values.clear();
    c.valueByName.clear();
    CPtr<hive_value_h> list(hivex_node_values(d->h, node));
    if (list) {
      for (size_t i = 0; list.get()[i]; ++i) {
        ValueEntry e;
        e.handle = list.get()[i];
        e.name = FromUtf8(hivex_value_key(d->h, e.handle));
        std::uint32_t t = 0;
        size_t len = 0;
        if (hivex_value_type(d->h, e.handle, reinterpret_cast<hive_type*>(&t), &len) != 0)
          continue;
        e.type = t;
        e.size = DWORD(len);
        c.values.push_back(std::move(e));
      }
    }
    for (int i = 0; i < int(c.values.size()); ++i) {
      const QString f = FoldName(c.values[size_t(i)].name);
      if (!c.valueByName.contains(f))
        c.valueByName.insert(f, i);
    }
    c.haveValues = true;
  }
  return c.values;
}

int Hive::findValue(Node node, const QString& name) {
  if (!d->entry(node).haveValues)
    values(node);
  return d->entry(node).valueByName.value(FoldName(name), -1);
}

bool Hive::readValue(Node node, int index, DWORD* type, QByteArray* data) {
  const std::vector<ValueEntry>& vals = values(node);
  if (index < 0 || index >= int(vals.size()))
    return false;
  std::uint32_t t = 0;
  size_t len = 0;
  CPtr<char> raw(hivex_value_value(d->h, vals[size_t(index)].handle, reinterpret_cast<hive_type*>(&t), &len));
  if (!raw && len != 0)
    return false;
  if (type)
    *type = t;
  if (data)
    *data = QByteArray(raw.get(), qsizetype(raw ? len : 0));
  return true;
}

std::uint64_t Hive::lastWriteTime(Node node) {
  auto it = d->times.find(node);
  if (it != d->times.end())
    return it->second;
  const std::int64_t t = hivex_node_timestamp(d->h, node);
  return t > 0 ? std::uint64_t(t) : 0;
}

QString Hive::className(Node node) {
  (void)node;
  return {};   // hivex does not read class names; the product never uses them
}

Node Hive::addChild(Node parent, const QString& name) {
  d->record({Impl::Op::AddKey, d->pathOf(parent) << name});
  const Node n = hivex_node_add_child(d->h, parent, name.toUtf8().constData());
  if (!n)
    return 0;
  const std::uint64_t now = NowFileTime();
  d->touch(n, now);
  d->touch(parent, now);
  NodeCache& c = d->entry(parent);
  if (c.haveChildren) {
    ChildEntry e{name, FoldName(name), n};
    auto pos = std::upper_bound(c.children.begin(), c.children.end(), e, FoldedLess);
    c.children.insert(pos, e);
    if (!c.childByName.contains(e.folded))
      c.childByName.insert(e.folded, n);
  }
  d->changed();
  return n;
}

bool Hive::deleteKey(Node node) {
  if (!node || node == root())
    return false;
  const Node parent = hivex_node_parent(d->h, node);
  d->record({Impl::Op::DeleteKey, d->pathOf(node)});
  // Cells of a deleted subtree may be reused; forget every time kept for one of them.
  for (auto it = d->times.begin(); it != d->times.end();) {
    if (d->isWithin(it->first, node))
      it = d->times.erase(it);
    else
      ++it;
  }
  const int rc = hivex_node_delete_child(d->h, node);
  d->cache.clear();
  if (rc != 0)
    return false;
  if (parent)
    d->touch(parent, NowFileTime());
  d->changed();
  return true;
}

bool Hive::setValue(Node node, const QString& name, DWORD type, const QByteArray& data) {
  // hivex drops a key's old values before it allocates the new ones: refuse what it cannot
  // allocate before anything is dropped.
  if (data.size() > kMaxValueSize)
    return false;
  std::vector<std::pair<QByteArray, std::pair<DWORD, QByteArray>>> list;
  if (!d->currentValues(node, &list, this))
    return false;
  const int existing = findValue(node, name);
  d->record({Impl::Op::SetValue, d->pathOf(node), name, type, data});
  if (existing >= 0)
    list[size_t(existing)].second = {type, data};   // the stored name keeps its case
  else
    list.push_back({name.toUtf8(), {type, data}});
  const bool ok = d->writeValues(node, list);
  d->touch(node, NowFileTime());
  d->changed();
  return ok;
}

bool Hive::deleteValue(Node node, int index) {
  std::vector<std::pair<QByteArray, std::pair<DWORD, QByteArray>>> list;
  if (!d->currentValues(node, &list, this) || index < 0 || index >= int(list.size()))
    return false;
  d->record({Impl::Op::DeleteValue, d->pathOf(node), values(node)[size_t(index)].name});
  list.erase(list.begin() + index);
  const bool ok = d->writeValues(node, list);
  d->touch(node, NowFileTime());
  d->changed();
  return ok;
}

void Hive::setLastWriteTime(Node node, std::uint64_t fileTime) {
  d->record({Impl::Op::SetTime, d->pathOf(node), QString(), 0, QByteArray(), fileTime});
  d->touch(node, fileTime);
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
  return !(now == d->identity);
}

Node Hive::find(const QStringList& path) {
  Node n = root();
  for (const QString& part : path)
    if (!(n = child(n, part)))
      return 0;
  return n;
}

bool Hive::reload(QString* error) {
  FileIdentity id;
  if (!Identify(d->nativePath, &id)) {
    if (error)
      *error = QStringLiteral("the hive %1 cannot be read: %2").arg(d->path, Errno());
    return false;
  }
  hive_h* fresh = WholeFile(d->nativePath, id.size) ? hivex_open(d->nativePath.constData(), HIVEX_OPEN_WRITE) : nullptr;
  if (!fresh) {
    if (error)
      *error = QStringLiteral("the hive %1 is damaged or no hive (%2)").arg(d->path, Errno());
    return false;
  }
  hivex_close(d->h);
  d->h = fresh;
  d->identity = id;
  d->cache.clear();
  d->times.clear();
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
  const QByteArray folder = QFile::encodeName(QFileInfo(d->path).absolutePath());
  const QByteArray temp = d->nativePath + ".qxnew";
  auto fail = [&](const QString& what) {
    if (error)
      *error = QStringLiteral("the hive %1 cannot be written: %2").arg(d->path, what);
    ::unlink(temp.constData());
    return false;
  };
  FolderLock lock(folder);
  if (lock.fd() < 0)
    return fail(Errno());
  if (replacedOnDisk()) {
    QString why;
    if (!reload(&why)) {
      if (error)
        *error = why;
      return false;
    }
  }
  struct stat was {};
  if (::stat(d->nativePath.constData(), &was) != 0)
    was.st_mode = 0644;
  if (hivex_commit(d->h, temp.constData(), 0) != 0)
    return fail(Errno());
  const int fd = ::open(temp.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return fail(Errno());
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  for (const auto& [node, ft] : d->times) {
    if (!ok)
      break;
    if (off_t(node + 16) > st.st_size)
      continue;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
      b[i] = static_cast<unsigned char>((ft >> (8 * i)) & 0xff);
    ok = ::pwrite(fd, b, sizeof b, off_t(node + 8)) == ssize_t(sizeof b);
  }
  // The new file takes the old one's owner (where we may set it) and permissions.
  if (ok && (was.st_uid != st.st_uid || was.st_gid != st.st_gid))
    ok = ::fchown(fd, was.st_uid, was.st_gid) == 0 || errno == EPERM;
  ok = ok && ::fchmod(fd, was.st_mode & 07777) == 0 && ::fsync(fd) == 0;
  const QString writeError = ok ? QString() : Errno();
  ::close(fd);
  if (!ok)
    return fail(writeError);
  if (::rename(temp.constData(), d->nativePath.constData()) != 0)
    return fail(Errno());
  ::fsync(lock.fd());
  Identify(d->nativePath, &d->identity);
  d->journal.clear();
  d->dirty = false;
  ++d->commits;
  return true;
}

}  // namespace win::reg

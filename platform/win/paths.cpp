#include "platform/win/paths.h"

#include "platform/win/hostfs.h"
#include "platform/win/machine.h"
#include "platform/win/wow64fs.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace win {
namespace {

// One cached host folder: its entries grouped by upper-cased name (usually one per group).
struct Node {
  struct Entry {
    QString name;
    bool isDir = false;
    std::unique_ptr<Node> node;
  };
  QString path;
  bool loaded = false;
  bool racy = false;     // read so soon after a change that a later one may share its time
  timespec stamp{};      // the folder's change time when it was read (or changed by us)
  // The change time our own last edit gave the folder: a listing read at that time is no less
  // trusted than the edit itself, however new it is.
  timespec own{};
  bool hasOwn = false;
  std::size_t count = 0;
  std::unordered_map<QString, std::vector<Entry>> byUpper;
};

QMutex g_cacheMutex;
std::unordered_map<QString, std::unique_ptr<Node>> g_roots;
std::size_t g_cachedEntries = 0;
constexpr std::size_t kMaxCachedEntries = 2'000'000;
// File-system times come from a coarse clock: a listing read within this time of the folder's
// last change is not trusted beyond the next check.
constexpr std::int64_t kRacyNs = 10'000'000;
std::atomic<std::uint64_t> g_folderReads{0};
std::atomic<std::uint64_t> g_freshnessChecks{0};
std::atomic<std::uint64_t> g_resets{0};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Racy(const timespec& t) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t d = (std::int64_t(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
  return d < kRacyNs;
}

void Unload(Node* n) {
  g_cachedEntries -= std::min(g_cachedEntries, n->count);
  n->byUpper.clear();
  n->count = 0;
  n->loaded = false;
}

void AddEntry(Node* n, Node::Entry entry) {
  auto& group = n->byUpper[UpcaseName(entry.name)];
  for (const Node::Entry& e : group)
    if (e.name == entry.name)
      return;
  group.push_back(std::move(entry));
  // Several spellings of one name (possible on Linux): keep them in code-unit order.
  std::sort(group.begin(), group.end(), [](const Node::Entry& a, const Node::Entry& b) { return a.name < b.name; });
  ++n->count;
  ++g_cachedEntries;
}

bool Load(Node* n) {
  Unload(n);
  DIR* d = OpenHostDir(n->path);
  if (!d)
    return false;
  ++g_folderReads;
  struct stat st;
  if (::fstat(::dirfd(d), &st) == 0) {
    n->stamp = st.st_ctim;
    n->racy = Racy(st.st_ctim) && !(n->hasOwn && SameTime(st.st_ctim, n->own));
  } else {
    n->stamp = {};
    n->racy = true;
  }
  while (dirent* e = ::readdir(d)) {
    const char* c = e->d_name;
    if (c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0)))
      continue;
    if (!IsWindowsName(c))
      continue;
    Node::Entry entry;
    entry.name = QFile::decodeName(c);
    // Links are never folders here: what lies behind one is not resolved.
    if (e->d_type == DT_DIR) {
      entry.isDir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat s;
      entry.isDir = ::fstatat(::dirfd(d), c, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode);
    }
    AddEntry(n, std::move(entry));
  }
  ::closedir(d);
  n->loaded = true;
  return true;
}

enum class Freshness { Stale, Fresh, Racy };

// Whether a loaded folder's listing still holds: its change time has not moved. A listing read
// within the clock's grain of a change stays "racy" (unproven) until it is read again.
Freshness Check(Node* n) {
  ++g_freshnessChecks;
  struct stat st;
  if (::stat(QFile::encodeName(n->path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      !SameTime(st.st_ctim, n->stamp))
    return Freshness::Stale;
  return n->racy ? Freshness::Racy : Freshness::Fresh;
}

// The entry of `part` (upper-cased in `upper`) in the folder: the exact spelling when there is
// one, else the first of the same name.
Node::Entry* Find(Node* n, QStringView part, const QString& upper) {
  if (!n->loaded && !Load(n))
    return nullptr;
  const auto it = n->byUpper.find(upper);
  if (it == n->byUpper.end())
    return nullptr;
  for (Node::Entry& e : it->second)
    if (e.name == part)
      return &e;
  return &it->second.front();
}

// The cached node of a host folder, following exact names; null when not cached.
Node* CachedNode(const QString& folder) {
  for (auto& [base, node] : g_roots) {
    if (folder != base && !folder.startsWith(base == QLatin1String("/") ? base : base + QLatin1Char('/')))
      continue;
    Node* n = node.get();
    for (const QString& part : folder.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      if (!n)
        break;
      const auto it = n->byUpper.find(UpcaseName(part));
      Node* next = nullptr;
      if (it != n->byUpper.end())
        for (Node::Entry& e : it->second)
          if (e.name == part)
            next = e.node.get();
      n = next;
    }
    if (n)
      return n;
  }
  return nullptr;
}

// Upper-cases into a reused buffer.
void UpcaseInto(QStringView part, QString& out) {
  out.resize(part.size());
  QChar* d = out.data();
  for (qsizetype i = 0; i < part.size(); ++i) {
    const char16_t c = part[i].unicode();
    d[i] = c >= u'a' && c <= u'z' ? QChar(char16_t(c - 32)) : c >= 0x80 ? QChar(QChar::toUpper(c)) : QChar(c);
  }
}

QString TrimSlashes(QString p) {
  while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
    p.chop(1);
  return p;
}

Node* Root(const QString& base) {
  auto& slot = g_roots[base];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->path = base;
  }
  return slot.get();
}

// Folders below System32 that WOW64 does not redirect.
bool ExemptFromRedirection(const QStringList& parts, int i) {
  if (i + 1 >= parts.size())
    return false;
  const QString next = UpcaseName(parts.at(i + 1));
  static const QStringList exempt = {QStringLiteral("CATROOT"), QStringLiteral("CATROOT2"),
                                     QStringLiteral("DRIVERSTORE"), QStringLiteral("LOGFILES"),
                                     QStringLiteral("SPOOL")};
  if (exempt.contains(next))
    return true;
  return next == QLatin1String("DRIVERS") && i + 2 < parts.size() &&
         UpcaseName(parts.at(i + 2)) == QLatin1String("ETC");
}

}  // namespace

QString UpcaseName(const QString& name) {
  QString out = name;
  QChar* d = out.data();
  for (qsizetype i = 0; i < out.size(); ++i) {
    const char16_t c = d[i].unicode();
    if (c >= u'a' && c <= u'z')
      d[i] = QChar(char16_t(c - 32));
    else if (c >= 0x80)
      d[i] = QChar(QChar::toUpper(c));
  }
  return out;
}

QString ResolveHostPath(const QString& base, const QString& relative) {
  const QString root = TrimSlashes(base);
  struct Step {
    Node* folder;   // the folder this step names, null when it does not exist (or is no folder)
    QString name;
  };
  std::vector<Step> steps;
  QString upper;
  QMutexLocker lock(&g_cacheMutex);
  if (g_cachedEntries > kMaxCachedEntries) {
    g_roots.clear();
    g_cachedEntries = 0;
  }
  Node* const top = Root(root);
  const QStringView rel(relative);
  // One walk over the cache; `verify` checks every folder on the way (once per call).
  std::vector<Node*> seen;
  bool hit = false;         // whether the last look-up found its name
  std::size_t hitStep = 0;  // and the step it gave
  auto walk = [&](bool verify) -> Node* {
    steps.clear();
    Node* last = nullptr;   // the folder of the last look-up
    hit = false;
    qsizetype i = 0;
    while (i < rel.size()) {
      qsizetype j = i;
      while (j < rel.size() && rel[j] != QLatin1Char('/') && rel[j] != QLatin1Char('\\'))
        ++j;
      const QStringView part = rel.mid(i, j - i);
      i = j + 1;
      if (part.isEmpty() || part == QLatin1String("."))
        continue;
      if (part == QLatin1String("..")) {
        // Never climb above the base folder.
        if (!steps.empty())
          steps.pop_back();
        continue;
      }
      Node* folder = steps.empty() ? top : steps.back().folder;
      Node::Entry* e = nullptr;
      if (folder) {
        if (!folder->loaded) {
          Load(folder);
          seen.push_back(folder);
        } else if (verify && std::find(seen.begin(), seen.end(), folder) == seen.end()) {
          seen.push_back(folder);
          if (Check(folder) != Freshness::Fresh)
            Load(folder);
        }
        last = folder;
        UpcaseInto(part, upper);
        e = Find(folder, part, upper);
        hit = e != nullptr;
        hitStep = steps.size();
      }
      if (!e) {
        steps.push_back({nullptr, part.toString()});
        continue;
      }
      if (e->isDir && !e->node) {
        e->node = std::make_unique<Node>();
        e->node->path = folder->path + QLatin1Char('/') + e->name;
      }
      steps.push_back({e->isDir ? e->node.get() : nullptr, e->name});
    }
    return last;
  };
  Node* last = walk(false);
  // A hit is used only when the folder that answered it is unchanged; else every folder on
  // the way is checked (a renamed parent shows only there).
  if (last && std::find(seen.begin(), seen.end(), last) == seen.end()) {
    seen.push_back(last);
    Freshness f = Check(last);
    if (f == Freshness::Racy && hit) {
      // An unproven listing: the name it gave must still be there.
      struct stat st;
      const QString& name = steps[hitStep].name;
      f = ::lstat(QFile::encodeName(last->path + QLatin1Char('/') + name).constData(), &st) == 0 ? Freshness::Fresh
                                                                                                 : Freshness::Stale;
    }
    if (f != Freshness::Fresh) {
      seen.clear();
      walk(true);
    }
  }
  QString out;
  out.reserve(root.size() + relative.size() + 1);
  out = root;
  for (const Step& st : steps) {
    if (!out.endsWith(QLatin1Char('/')))
      out += QLatin1Char('/');
    out += st.name;
  }
  return out;
}

QString HostPathFromWindows(const QString& windowsPath) {
  QString p = windowsPath;
  if (p.startsWith(QLatin1String("\\\\?\\")) || p.startsWith(QLatin1String("//?/")))
    p = p.mid(4);
  if (p.size() < 2 || p.at(1) != QLatin1Char(':') || !p.at(0).isLetter() || p.at(0).unicode() >= 128)
    return {};
  if (p.size() > 2 && p.at(2) != QLatin1Char('\\') && p.at(2) != QLatin1Char('/'))
    return {};  // "C:name" is relative to the drive's current folder
  const QChar letter = p.at(0).toUpper();
  const DriveMapping* d = Machine().drive(letter);
  if (!d || d->hostRoot.isEmpty())
    return {};
  QString rel = p.mid(2);
  if (letter == QLatin1Char('C') && rel.size() >= 17 &&
      QStringView(rel).mid(1, 16).compare(QLatin1String("WINDOWS\\SYSTEM32"), Qt::CaseInsensitive) == 0 &&
      (rel.size() == 17 || rel.at(17) == QLatin1Char('\\') || rel.at(17) == QLatin1Char('/'))) {
    QString norm = rel;
    norm.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = norm.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() >= 2 && !ExemptFromRedirection(parts, 1) && FsRedirectionActive()) {
      parts[1] = QStringLiteral("SysWOW64");
      rel = parts.join(QLatin1Char('/'));
    }
  }
  return ResolveHostPath(d->hostRoot, rel);
}

QString WindowsPathFromHost(const QString& hostPath) {
  const QString clean = QDir::cleanPath(hostPath);
  for (const DriveMapping& d : Machine().drives) {
    if (d.hostRoot.isEmpty())
      continue;
    if (clean == d.hostRoot)
      return QString(d.letter) + QStringLiteral(":\\");
    if (clean.startsWith(d.hostRoot + QLatin1Char('/'))) {
      QString rest = clean.mid(d.hostRoot.size() + 1);
      rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
      return QString(d.letter) + QStringLiteral(":\\") + rest;
    }
  }
  return {};
}

void InvalidatePathCache() {
  QMutexLocker lock(&g_cacheMutex);
  g_roots.clear();
  g_cachedEntries = 0;
  ++g_resets;
}

void InvalidatePathCache(const QString& hostFolder) {
  const QString folder = TrimSlashes(QDir::cleanPath(hostFolder));
  QMutexLocker lock(&g_cacheMutex);
  if (Node* n = CachedNode(folder))
    Unload(n);
}

CachedFolderEdit::CachedFolderEdit(int folderFd, const QString& folderHostPath, const QString& name)
    : fd_(folderFd), folder_(TrimSlashes(folderHostPath)), name_(name) {
  struct stat st;
  known_ = fd_ >= 0 && ::fstat(fd_, &st) == 0;
  if (known_)
    before_ = st.st_ctim;
}

void CachedFolderEdit::added(bool isFolder) { apply(isFolder ? 2 : 1); }
void CachedFolderEdit::removed() { apply(0); }

void CachedFolderEdit::apply(int change) {
  struct stat st;
  const bool after = known_ && ::fstat(fd_, &st) == 0;
  QMutexLocker lock(&g_cacheMutex);
  Node* n = CachedNode(folder_);
  if (!n)
    return;
  n->hasOwn = after;
  if (after)
    n->own = st.st_ctim;
  if (!n->loaded)
    return;
  // Only a listing that was current just before our change may take it; anything else is
  // read again when next asked.
  if (!after || !SameTime(before_, n->stamp)) {
    Unload(n);
    return;
  }
  n->stamp = st.st_ctim;
  if (change == 0) {
    const auto it = n->byUpper.find(UpcaseName(name_));
    if (it == n->byUpper.end())
      return;
    auto& group = it->second;
    const auto e = std::find_if(group.begin(), group.end(), [&](const Node::Entry& x) { return x.name == name_; });
    if (e == group.end())
      return;
    group.erase(e);
    if (group.empty())
      n->byUpper.erase(it);
    --n->count;
    g_cachedEntries -= std::min<std::size_t>(g_cachedEntries, 1);
    return;
  }
  if (!IsWindowsName(QFile::encodeName(name_).constData()))
    return;
  Node::Entry entry;
  entry.name = name_;
  entry.isDir = change == 2;
  AddEntry(n, std::move(entry));
}

PathCacheStats PathCacheStatistics() { return {g_folderReads.load(), g_freshnessChecks.load(), g_resets.load()}; }

void CountFolderRead() { ++g_folderReads; }

QString WithBackslash(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
    return folder;
  return folder + QLatin1Char('\\');
}

bool IsPlainWindowsName(const QString& name) {
  if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"\\/:*?\"<>|").contains(c))
      return false;
  const QChar last = name.back();
  return last != QLatin1Char('.') && last != QLatin1Char(' ');
}

}  // namespace win

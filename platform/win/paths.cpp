#include "platform/win/paths.h"

#include "platform/win/machine.h"
#include "platform/win/wow64fs.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <dirent.h>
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
  timespec mtime{};
  std::size_t count = 0;
  std::unordered_map<QString, std::vector<Entry>> byUpper;
};

QMutex g_cacheMutex;
std::unordered_map<QString, std::unique_ptr<Node>> g_roots;
std::size_t g_cachedEntries = 0;
constexpr std::size_t kMaxCachedEntries = 2'000'000;

bool StatMtime(const QString& path, timespec* t) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  *t = st.st_mtim;
  return true;
}

void Unload(Node* n) {
  g_cachedEntries -= std::min(g_cachedEntries, n->count);
  n->byUpper.clear();
  n->count = 0;
  n->loaded = false;
}

bool Load(Node* n) {
  Unload(n);
  const QByteArray p = QFile::encodeName(n->path);
  DIR* d = ::opendir(p.constData());
  if (!d)
    return false;
  struct stat st;
  if (::fstat(::dirfd(d), &st) == 0)
    n->mtime = st.st_mtim;
  while (dirent* e = ::readdir(d)) {
    const char* c = e->d_name;
    if (c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0)))
      continue;
    Node::Entry entry;
    entry.name = QFile::decodeName(c);
    if (e->d_type == DT_DIR) {
      entry.isDir = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat s;
      entry.isDir = ::fstatat(::dirfd(d), c, &s, 0) == 0 && S_ISDIR(s.st_mode);
    }
    auto& group = n->byUpper[UpcaseName(entry.name)];
    group.push_back(std::move(entry));
    // Several spellings of one name (possible on Linux): keep them in code-unit order.
    std::sort(group.begin(), group.end(), [](const Node::Entry& a, const Node::Entry& b) { return a.name < b.name; });
    ++n->count;
  }
  ::closedir(d);
  g_cachedEntries += n->count;
  n->loaded = true;
  return true;
}

// The entry of `part` (upper-cased in `upper`) in the folder: the exact spelling when there is
// one, else the first of the same name. A miss re-reads the folder once when it changed.
Node::Entry* Find(Node* n, QStringView part, const QString& upper) {
  for (int round = 0; round < 2; ++round) {
    if (!n->loaded && !Load(n))
      return nullptr;
    const auto it = n->byUpper.find(upper);
    if (it != n->byUpper.end()) {
      for (Node::Entry& e : it->second)
        if (e.name == part)
          return &e;
      return &it->second.front();
    }
    timespec now;
    if (round == 1 || !StatMtime(n->path, &now) ||
        (now.tv_sec == n->mtime.tv_sec && now.tv_nsec == n->mtime.tv_nsec))
      return nullptr;
    n->loaded = false;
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
      UpcaseInto(part, upper);
      e = Find(folder, part, upper);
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
}

void InvalidatePathCache(const QString& hostFolder) {
  const QString folder = TrimSlashes(QDir::cleanPath(hostFolder));
  QMutexLocker lock(&g_cacheMutex);
  QString upper;
  for (auto& [base, node] : g_roots) {
    if (folder != base && !folder.startsWith(base == QLatin1String("/") ? base : base + QLatin1Char('/')))
      continue;
    Node* n = node.get();
    const QStringList parts = folder.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
      if (!n)
        break;
      UpcaseInto(part, upper);
      const auto it = n->byUpper.find(upper);
      Node* next = nullptr;
      if (it != n->byUpper.end())
        for (Node::Entry& e : it->second)
          if (e.name == part)
            next = e.node.get();
      n = next;
    }
    if (n)
      Unload(n);
  }
}

}  // namespace win

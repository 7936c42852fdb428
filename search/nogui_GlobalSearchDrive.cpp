// The global search over the names of a drive that is a plain host folder: one getdents64 pass
// per folder on descriptors, each name compared as bytes against the search text folded once,
// no allocation per name but for the hits.
#include "search/nogui_GlobalSearch.h"

#include "platform/win/folder_walk.h"
#include "platform/win/hostfs.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes no Windows name holds: the control characters and \ / : * ? " < > |.
constexpr std::array<bool, 256> kForbidden = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    t[c] = true;
  t[0x7F] = true;
  for (const char c : std::string_view("\\/:*?\"<>|"))
    t[static_cast<unsigned char>(c)] = true;
  return t;
}();

constexpr std::array<char, 256> kUpper = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}();

bool IsSpace(char32_t c) { return QChar::isSpace(c); }

class DriveNameSearch {
 public:
  DriveNameSearch(const QString& rootPath, const QString& upped, const std::function<void(TGlobalSearchHit&&)>& hit,
                  const std::function<bool()>& stop)
      : upped_(upped), hit_(hit), stop_(stop) {
    root_ = rootPath.toUtf8();
    needleAscii_ = true;
    for (const QChar c : upped)
      needleAscii_ = needleAscii_ && c.unicode() < 0x80;
    needle_ = upped.toLatin1();
    // Only a text with a backslash can hold a folder's end and a name's start at once.
    needleSlash_ = upped.contains(QLatin1Char('\\'));
  }

  bool List(int fd, std::size_t depth, std::string_view rawName) {
    if (stop_())
      return false;
    bool folderHolds;
    if (depth == 0) {
      path_.assign(root_.constData(), std::size_t(root_.size()));
      folderHolds = PathHolds({});
      if (folderHolds)
        Hit(fd, nullptr, true);
    } else {
      Name n;
      if (!Inspect(rawName.data(), rawName.size(), &n))
        return true;   // renamed since its folder was read
      path_.resize(pathAt_[depth - 1]);
      path_.append(rawName.data() + n.begin, n.end - n.begin);
      folderHolds = needleSlash_ ? PathHolds({}) : holdsAt_[depth - 1] || n.holds;
      if (folderHolds)
        Hit(fd, nullptr, false);
    }
    if (depth > 0 || path_.empty() || path_.back() != '\\')
      path_.push_back('\\');
    if (needleSlash_)
      folderHolds = PathHolds({});
    pathAt_.resize(depth + 1);
    holdsAt_.resize(depth + 1);
    pathAt_[depth] = path_.size();
    holdsAt_[depth] = folderHolds;

    files_.clear();
    folders_.clear();
    arena_.clear();
    entries_.Open(fd);
    win::FolderEntries::Entry e;
    unsigned count = 0;
    while (entries_.Next(&e)) {
      if ((++count & 4095) == 0 && stop_())
        return false;
      unsigned char type = e.type;
      if (type == DT_LNK)
        continue;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
          continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type != DT_DIR && type != DT_REG)
        continue;
      Name n;
      if (!Inspect(e.name, e.length, &n, type == DT_DIR))
        continue;
      if (type == DT_DIR) {
        if (!n.allDeleted)
          Keep(folders_, e);
      } else if (needleSlash_ ? PathHolds(std::string_view(e.name + n.begin, n.end - n.begin))
                              : folderHolds || n.holds) {
        Keep(files_, e);
      }
    }
    // In the order of their names, as the volume reader lists them.
    Sort(files_);
    for (const Kept& k : files_)
      Hit(fd, arena_.data() + k.at, false);
    Sort(folders_);
    for (const Kept& k : folders_)
      walk_.Enter(std::string_view(arena_.data() + k.at, k.length), 0);
    return true;
  }

  bool Run(int rootFd) {
    return walk_.Run(rootFd, 0, [this](int fd, std::size_t depth, std::string_view name, std::uint64_t) {
      return List(fd, depth, name);
    });
  }

 private:
  struct Name {
    std::size_t begin = 0, end = 0;   // the trimmed name
    bool holds = false;               // the trimmed name holds the text
    bool allDeleted = false;          // a folder the reader would not enter
  };
  struct Kept {
    std::size_t at, length;
  };

  // Whether the name can be a Windows name and is not empty once trimmed; then what it holds
  // (and for a folder, whether it is one of deleted files).
  bool Inspect(const char* name, std::size_t length, Name* n, bool folder = false) {
    bool ascii = true;
    for (std::size_t i = 0; i < length; ++i) {
      const auto u = static_cast<unsigned char>(name[i]);
      if (kForbidden[u])
        return false;
      ascii = ascii && u < 0x80;
    }
    if (ascii) {
      std::size_t b = 0, e = length;
      while (b < e && name[b] == ' ')
        ++b;
      while (e > b && name[e - 1] == ' ')
        --e;
      if (b == e)
        return false;
      n->begin = b;
      n->end = e;
      folded_.resize(e - b);
      for (std::size_t i = b; i < e; ++i)
        folded_[i - b] = kUpper[static_cast<unsigned char>(name[i])];
      const std::string_view f(folded_);
      n->holds = needleAscii_ && f.find(std::string_view(needle_.constData(), std::size_t(needle_.size()))) != f.npos;
      n->allDeleted = folder && f.find("{ALL DELETED") != f.npos;
      return true;
    }
    // UTF-8 only (and no leading byte-order mark, which the file-name codec would drop); the
    // trim and the fold are Qt's, as for every other text of the search.
    if (length >= 3 && std::memcmp(name, "\xEF\xBB\xBF", 3) == 0)
      return false;
    upper_.resize(qsizetype(length) * 2);
    char16_t* out = reinterpret_cast<char16_t*>(upper_.data());
    std::size_t units = 0, b = length, e = 0;
    qsizetype ub = -1, ue = 0;
    for (std::size_t i = 0; i < length;) {
      char32_t cp;
      const int k = win::DecodeUtf8(name + i, length - i, &cp);
      if (k == 0)
        return false;
      if (!IsSpace(cp)) {
        if (ub < 0) {
          ub = qsizetype(units);
          b = i;
        }
        e = i + std::size_t(k);
      }
      if (cp >= 0x10000) {
        out[units++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
        out[units++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out[units++] = char16_t(cp);
      }
      if (!IsSpace(cp))
        ue = qsizetype(units);
      i += std::size_t(k);
    }
    if (ub < 0)
      return false;
    n->begin = b;
    n->end = e;
    upper_.resize(ue);
    upper_ = std::move(upper_).toUpper();
    const QStringView trimmed = QStringView(upper_).mid(ub);
    n->holds = trimmed.contains(upped_);
    n->allDeleted = folder && trimmed.contains(QLatin1String("{ALL DELETED"));
    return true;
  }

  // The generic test, for a text with a backslash: the folder's path (and `name`) upper-cased.
  bool PathHolds(std::string_view name) const {
    std::string whole = path_;
    whole.append(name);
    return QString::fromUtf8(whole.data(), qsizetype(whole.size())).toUpper().contains(upped_);
  }

  void Keep(std::vector<Kept>& list, const win::FolderEntries::Entry& e) {
    list.push_back({arena_.size(), e.length});
    arena_.insert(arena_.end(), e.name, e.name + e.length + 1);   // with its NUL
  }

  void Sort(std::vector<Kept>& list) const {
    std::sort(list.begin(), list.end(), [this](const Kept& a, const Kept& b) {
      return std::string_view(arena_.data() + a.at, a.length) < std::string_view(arena_.data() + b.at, b.length);
    });
  }

  // A hit: the file `name` in the folder `fd`, or with no name the folder itself (its path is
  // path_).
  void Hit(int fd, const char* name, bool root) {
    TGlobalSearchHit h;
    h.Source = TGlobalSearchSource::Files;
    h.Browser = browser_Windows;
    h.IsFolder = !name;
    struct stat st;
    if (name) {
      Name n;
      Inspect(name, std::strlen(name), &n);
      std::string text = path_;
      text.append(name + n.begin, n.end - n.begin);
      h.Text = QString::fromUtf8(text.data(), qsizetype(text.size()));
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        h.Time = GlobalSearch_DriveTime(win::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    } else {
      h.Text = QString::fromUtf8(path_.data(), qsizetype(path_.size()));
      // The drive's root has no time of its own in the reader's records.
      if (!root && ::fstat(fd, &st) == 0)
        h.Time = GlobalSearch_DriveTime(win::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    }
    hit_(std::move(h));
  }

  QString upped_;
  QByteArray root_, needle_;
  bool needleAscii_ = true, needleSlash_ = false;
  const std::function<void(TGlobalSearchHit&&)>& hit_;
  const std::function<bool()>& stop_;
  win::FolderWalk walk_;
  win::FolderEntries entries_;
  std::string path_;                 // the folder's Windows path, as UTF-8
  std::vector<std::size_t> pathAt_;  // its length at each depth (with the closing "\")
  std::vector<bool> holdsAt_;        // whether the path at each depth holds the text
  std::vector<Kept> files_, folders_;
  std::vector<char> arena_;
  std::string folded_;
  QString upper_;
};

}  // namespace

bool GlobalSearch_WalkFolder(const QString& hostRoot, const QString& rootPath, const QString& upped,
                             const std::function<void(TGlobalSearchHit&&)>& hit, const std::function<bool()>& stop) {
  // The drive's root may itself be a link or a mount; below it nothing is followed.
  const int rootFd = ::open(QFile::encodeName(hostRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0)
    return true;
  DriveNameSearch search(rootPath, upped, hit, stop);
  const bool done = search.Run(rootFd);
  ::close(rootFd);
  return done;
}

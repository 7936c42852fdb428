// The Windows registry API over the hive files of the system tree.
//
// Every open key is a logical path below one of three namespaces (HKEY_LOCAL_MACHINE,
// HKEY_USERS and the merged HKEY_CLASSES_ROOT); HKEY_CURRENT_USER and HKEY_CURRENT_CONFIG are
// rewritten into them when opened. Each call maps the logical path to the hive file that
// holds it, as Windows mounts them, and walks it through the hive's cached lookups, so a
// handle never holds a stale cell.
#include "platform/win/registry.h"

#include "platform/win/debugout.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/registry_hive.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <thread>

using win::reg::Hive;
using win::reg::Node;
namespace reg = win::reg;

namespace {

enum class Space { Machine, Users, Classes };

struct KeyObject {
  Space space = Space::Machine;
  QStringList path;   // logical, after WOW64 redirection
  REGSAM access = 0;
  // Merged or virtual subkey lists, rebuilt when the layout changed.
  std::uint64_t namesGeneration = ~0ULL;
  QStringList names;
};

struct Backing {
  Hive* hive = nullptr;
  Node node = 0;
};

// Where a logical key lives: one backing key, two for the merged classes view (the user's
// first), or none for the virtual roots that list the mounted hives.
struct Target {
  LSTATUS status = ERROR_SUCCESS;
  bool isVirtual = false;
  QStringList virtualChildren;
  std::vector<Backing> backs;
  bool exists() const { return isVirtual || !backs.empty(); }
};

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
constexpr int kMaxKeyName = 255;
constexpr int kMaxValueName = 16383;

bool Same(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Keys below HKLM\SOFTWARE that 32-bit and 64-bit programs share on Windows 7 and later.
const QList<QStringList>& SharedSoftwareKeys() {
  static const QList<QStringList> keys = [] {
    const char* const list[] = {
        "Clients",
        "Microsoft\\COM3",
        "Microsoft\\Cryptography\\Calais\\Current",
        "Microsoft\\Cryptography\\Calais\\Readers",
        "Microsoft\\Cryptography\\Services",
        "Microsoft\\CTF\\SystemShared",
        "Microsoft\\CTF\\TIP",
        "Microsoft\\DFS",
        "Microsoft\\Driver Signing",
        "Microsoft\\EnterpriseCertificates",
        "Microsoft\\EventSystem",
        "Microsoft\\MSMQ",
        "Microsoft\\Non-Driver Signing",
        "Microsoft\\Notepad\\DefaultFonts",
        "Microsoft\\OLE",
        "Microsoft\\RAS",
        "Microsoft\\RPC",
        "Microsoft\\Shared Tools\\MSInfo",
        "Microsoft\\SystemCertificates",
        "Microsoft\\TermServLicensing",
        "Microsoft\\Transaction Server",
        "Microsoft\\Windows\\CurrentVersion\\App Paths",
        "Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
        "Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
        "Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
        "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
        "Microsoft\\Windows\\CurrentVersion\\Group Policy",
        "Microsoft\\Windows\\CurrentVersion\\Policies",
        "Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
        "Microsoft\\Windows\\CurrentVersion\\Setup",
        "Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
        "Microsoft\\Windows NT\\CurrentVersion\\Console",
        "Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
        "Microsoft\\Windows NT\\CurrentVersion\\FontLink",
        "Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
        "Microsoft\\Windows NT\\CurrentVersion\\Fonts",
        "Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
        "Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
        "Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
        "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
        "Microsoft\\Windows NT\\CurrentVersion\\Perflib",
        "Microsoft\\Windows NT\\CurrentVersion\\Ports",
        "Microsoft\\Windows NT\\CurrentVersion\\Print",
        "Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
        "Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
        "Policies",
        "RegisteredApplications",
    };
    QList<QStringList> out;
    for (const char* k : list)
      out << QString::fromLatin1(k).split(QLatin1Char('\\'));
    return out;
  }();
  return keys;
}

// Subkeys of a classes root that WOW64 gives 32-bit programs their own copy of.
bool IsRedirectedClassesKey(const QString& name) {
  static const char* const list[] = {"CLSID", "DirectShow", "Interface", "Media Type", "MediaFoundation"};
  for (const char* k : list)
    if (Same(name, QLatin1String(k)))
      return true;
  return false;
}

const QString kWow6432Node = QStringLiteral("WOW6432Node");

bool IsSharedSoftwarePath(const QStringList& path, int from) {
  for (const QStringList& shared : SharedSoftwareKeys()) {
    if (path.size() - from < shared.size())
      continue;
    bool match = true;
    for (int i = 0; i < shared.size() && match; ++i)
      match = Same(path[from + i], shared[i]);
    if (match)
      return true;
  }
  return false;
}

// The 32-bit view of a logical path, as WOW64 redirects it.
QStringList Redirect32(Space space, QStringList path) {
  auto at = [&](int i) { return i < path.size() ? path[i] : QString(); };
  switch (space) {
    case Space::Machine:
      if (path.size() >= 2 && Same(path[0], QStringLiteral("SOFTWARE"))) {
        if (Same(path[1], kWow6432Node))
          break;
        if (Same(path[1], QStringLiteral("Classes"))) {
          if (path.size() >= 3 && IsRedirectedClassesKey(path[2]))
            path.insert(2, kWow6432Node);
          break;
        }
        if (!IsSharedSoftwarePath(path, 1))
          path.insert(1, kWow6432Node);
      }
      break;
    case Space::Users:
      if (path.size() >= 4 && Same(path[1], QStringLiteral("Software")) && Same(path[2], QStringLiteral("Classes")) &&
          IsRedirectedClassesKey(path[3]))
        path.insert(3, kWow6432Node);
      else if (path.size() >= 2 && at(0).endsWith(QStringLiteral("_Classes"), Qt::CaseInsensitive) &&
               IsRedirectedClassesKey(path[1]))
        path.insert(1, kWow6432Node);
      break;
    case Space::Classes:
      if (!path.isEmpty() && IsRedirectedClassesKey(path[0]))
        path.insert(0, kWow6432Node);
      break;
  }
  return path;
}

struct HiveSlot {
  std::unique_ptr<Hive> hive;
  bool failed = false;    // could not be opened
  bool failing = false;   // its last commit failed (reported once)
};

// How often an unchanged hive looks whether another process committed a new file.
constexpr std::chrono::milliseconds kRefreshInterval(250);
// A changed hive is committed this long after its last change...
constexpr std::chrono::milliseconds kCommitQuiet(250);
// ...and at the latest this long after its first one.
constexpr std::chrono::milliseconds kCommitAtMost(1000);
// A hive whose commit failed is tried again after this long.
constexpr std::chrono::seconds kCommitRetry(2);
// The flusher's wake-up when nothing is due.
constexpr std::chrono::hours kFlusherIdle(1);

struct UserHives {
  QString sid;
  QString profileName;
  QString ntuser;
  QString classes;
};

class Store {
 public:
  std::mutex mu;

  ~Store() {
    std::unique_lock lock(mu);
    stopFlusher(lock);
    commitAll(false);
    reports_.clear();
  }

  // Joins the flusher thread; the lock is given up meanwhile.
  void stopFlusher(std::unique_lock<std::mutex>& lock) {
    stop_ = true;
    cv_.notify_all();
    if (flusher_.joinable()) {
      std::thread t = std::move(flusher_);
      lock.unlock();
      t.join();
      lock.lock();
    }
    stop_ = false;
  }

  void setReport(std::function<void(const QString&)> report) { report_ = std::move(report); }

  // Hands the messages gathered under the lock to the person, outside the lock (the report may
  // call the registry itself).
  void deliverReports(std::unique_lock<std::mutex>& lock) {
    if (reports_.empty())
      return;
    std::vector<QString> messages;
    messages.swap(reports_);
    const auto report = report_;
    lock.unlock();
    for (const QString& m : messages)
      if (report)
        report(m);
    lock.lock();
  }

  // The final commit: each changed hive is tried twice; what still fails is reported.
  bool shutdown(std::unique_lock<std::mutex>& lock) {
    stopFlusher(lock);
    bool ok = true;
    for (auto& [path, slot] : slots_) {
      if (!slot.hive || !slot.hive->dirty())
        continue;
      QString error;
      if (slot.hive->commit(&error) || slot.hive->commit(&error)) {
        ++commits_;
        continue;
      }
      ok = false;
      win::DebugLine(QStringLiteral("***Registry: ") + error);
      reports_.push_back(QStringLiteral("Settings changed in this session were not saved: %1. They are lost when the "
                                        "program ends.")
                             .arg(error));
    }
    deliverReports(lock);
    return ok;
  }

  // Mounts the machine's hives on first use and again when the machine changed.
  void ensureMachine() {
    const win::MachineSettings& m = win::Machine();
    const QString root = m.systemRoot();
    if (mounted_ && root == root_ && m.consoleAccount == console_ && m.processAccount == process_) {
      refresh();
      return;
    }
    commitAll(true);
    slots_.clear();
    users_.clear();
    processSid_.clear();
    controlSet_ = -1;
    root_ = root;
    console_ = m.consoleAccount;
    process_ = m.processAccount;
    mounted_ = true;
    ++generation_;
    if (root.isEmpty())
      return;
    const QString config = win::ResolveHostPath(root, QStringLiteral("Windows/System32/config"));
    software_ = config + QStringLiteral("/") + FileIn(config, QStringLiteral("SOFTWARE"));
    system_ = config + QStringLiteral("/") + FileIn(config, QStringLiteral("SYSTEM"));
    default_ = config + QStringLiteral("/") + FileIn(config, QStringLiteral("DEFAULT"));
    wow64_ = QFileInfo(win::ResolveHostPath(root, QStringLiteral("Windows/SysWOW64"))).isDir();
    loadProfiles();
  }

  bool wow64() const { return wow64_; }
  std::uint64_t generation() const { return generation_; }

  Hive* hive(const QString& path) {
    if (path.isEmpty())
      return nullptr;
    HiveSlot& slot = slots_[path];
    if (slot.hive)
      return slot.hive.get();
    if (slot.failed)
      return nullptr;
    QString error;
    slot.hive = Hive::open(path, &error);
    if (!slot.hive) {
      slot.failed = true;
      win::DebugLine(QStringLiteral("***Registry: ") + error);
    } else if (!slot.hive->readOnlyReason().isEmpty()) {
      win::DebugLine(QStringLiteral("***Registry: ") + slot.hive->readOnlyReason());
    }
    return slot.hive.get();
  }

  const QString& processSid() const { return processSid_; }
  const std::vector<UserHives>& users() const { return users_; }
  const UserHives* user(const QString& sid) const {
    for (const UserHives& u : users_)
      if (Same(u.sid, sid))
        return &u;
    return nullptr;
  }

  // Physical place of a logical key.
  Target resolve(Space space, const QStringList& path) {
    Target t;
    switch (space) {
      case Space::Machine:
        if (path.isEmpty()) {
          t.isVirtual = true;
          for (const QString& name : {QStringLiteral("SOFTWARE"), QStringLiteral("SYSTEM")})
            if (QFileInfo::exists(hivePathOf(space, {name})))
              t.virtualChildren << name;
          return t;
        }
        if (Same(path[0], QStringLiteral("SOFTWARE")))
          return walk(software_, path.mid(1));
        if (Same(path[0], QStringLiteral("SYSTEM"))) {
          QStringList sub = path.mid(1);
          if (!sub.isEmpty() && Same(sub[0], QStringLiteral("CurrentControlSet")))
            sub[0] = currentControlSet();
          return walk(system_, sub);
        }
        break;
      case Space::Users: {
        if (path.isEmpty()) {
          t.isVirtual = true;
          t.virtualChildren << QStringLiteral(".DEFAULT") << QStringLiteral("S-1-5-18");
          for (const UserHives& u : users_) {
            t.virtualChildren << u.sid;
            if (!u.classes.isEmpty())
              t.virtualChildren << u.sid + QStringLiteral("_Classes");
          }
          return t;
        }
        if (Same(path[0], QStringLiteral(".DEFAULT")) || Same(path[0], QStringLiteral("S-1-5-18")))
          return walk(default_, path.mid(1));
        QString sid = path[0];
        const bool classes = sid.endsWith(QStringLiteral("_Classes"), Qt::CaseInsensitive);
        if (classes)
          sid.chop(8);
        const UserHives* u = user(sid);
        if (!u)
          break;
        if (classes)
          return walk(u->classes, path.mid(1));
        // HKU\<SID>\Software\Classes is the user's classes hive.
        if (path.size() >= 3 && Same(path[1], QStringLiteral("Software")) && Same(path[2], QStringLiteral("Classes")) &&
            !u->classes.isEmpty())
          return walk(u->classes, path.mid(3));
        return walk(u->ntuser, path.mid(1));
      }
      case Space::Classes: {
        const UserHives* u = user(processSid_);
        if (u && !u->classes.isEmpty()) {
          Target user = walk(u->classes, path);
          if (!user.backs.empty())
            t.backs.push_back(user.backs.front());
        }
        Target machine = walk(software_, QStringList{QStringLiteral("Classes")} + path);
        if (!machine.backs.empty())
          t.backs.push_back(machine.backs.front());
        if (t.backs.empty())
          t.status = machine.status == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : machine.status;
        return t;
      }
    }
    t.status = ERROR_FILE_NOT_FOUND;
    return t;
  }

  // Host path of the hive that holds (or would hold) a logical key; empty for virtual keys.
  QString hivePathOf(Space space, const QStringList& path) {
    if (space == Space::Machine && !path.isEmpty()) {
      if (Same(path[0], QStringLiteral("SOFTWARE")))
        return software_;
      if (Same(path[0], QStringLiteral("SYSTEM")))
        return system_;
    }
    if (space == Space::Users && !path.isEmpty()) {
      if (Same(path[0], QStringLiteral(".DEFAULT")) || Same(path[0], QStringLiteral("S-1-5-18")))
        return default_;
      QString sid = path[0];
      const bool classes = sid.endsWith(QStringLiteral("_Classes"), Qt::CaseInsensitive);
      if (classes)
        sid.chop(8);
      if (const UserHives* u = user(sid)) {
        if (classes || (path.size() >= 3 && Same(path[1], QStringLiteral("Software")) &&
                        Same(path[2], QStringLiteral("Classes")) && !u->classes.isEmpty()))
          return u->classes;
        return u->ntuser;
      }
    }
    if (space == Space::Classes)
      return software_;
    return {};
  }

  // The first components of a logical path that name the hive root (they cannot be
  // created or deleted).
  static int mountDepth(Space space, const QStringList& path) {
    if (space == Space::Machine)
      return 1;
    if (space == Space::Users) {
      if (path.size() >= 3 && Same(path[1], QStringLiteral("Software")) && Same(path[2], QStringLiteral("Classes")))
        return 3;
      return 1;
    }
    return 0;
  }

  void changed() {
    if (!flusher_.joinable())
      flusher_ = std::thread([this] { flushLoop(); });
    cv_.notify_all();
  }
  void layoutChanged() { ++generation_; }

  bool commitAll(bool report) {
    bool ok = true;
    for (auto& [path, slot] : slots_)
      if (slot.hive && slot.hive->dirty())
        ok = commit(slot, report) && ok;
    return ok;
  }

  // One diagnostic when a hive starts failing to commit, none while it keeps failing.
  bool commit(HiveSlot& slot, bool report) {
    QString error;
    if (slot.hive->commit(&error)) {
      ++commits_;
      slot.failing = false;
      return true;
    }
    if (report && !slot.failing) {
      win::DebugLine(QStringLiteral("***Registry: ") + error);
      reports_.push_back(QStringLiteral("Settings could not be saved: %1. The program keeps them and tries again.").arg(error));
    }
    slot.failing = true;
    return false;
  }

  void closeAll() {
    commitAll(true);
    slots_.clear();
    mounted_ = false;
    ++generation_;
  }

  unsigned long long commitCount() const { return commits_; }

 private:
  static QString FileIn(const QString& folder, const QString& name) {
    return QFileInfo(win::ResolveHostPath(folder, name)).fileName();
  }

  Target walk(const QString& hivePath, const QStringList& sub) {
    Target t;
    Hive* h = hive(hivePath);
    if (!h) {
      t.status = hivePath.isEmpty() || !QFileInfo::exists(hivePath) ? ERROR_FILE_NOT_FOUND : ERROR_REGISTRY_CORRUPT;
      return t;
    }
    Node n = h->root();
    for (const QString& part : sub) {
      n = h->child(n, part);
      if (!n) {
        t.status = ERROR_FILE_NOT_FOUND;
        return t;
      }
    }
    t.backs.push_back({h, n});
    return t;
  }

  QString currentControlSet() {
    if (controlSet_ < 0) {
      controlSet_ = 1;
      if (Hive* h = hive(system_)) {
        const Node sel = h->child(h->root(), QStringLiteral("Select"));
        const int idx = sel ? h->findValue(sel, QStringLiteral("Current")) : -1;
        DWORD type = 0;
        QByteArray data;
        if (idx >= 0 && h->readValue(sel, idx, &type, &data) && type == REG_DWORD && data.size() >= 4) {
          DWORD v = 0;
          std::memcpy(&v, data.constData(), 4);
          if (v >= 1 && v <= 999)
            controlSet_ = int(v);
        }
      }
    }
    return QStringLiteral("ControlSet%1").arg(controlSet_, 3, 10, QLatin1Char('0'));
  }

  QString readSz(Hive* h, const QString& key, const QString& name) {
    Node n = h->root();
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
      if (!(n = h->child(n, part)))
        return {};
    const int idx = h->findValue(n, name);
    DWORD type = 0;
    QByteArray data;
    if (idx < 0 || !h->readValue(n, idx, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ))
      return {};
    QString s(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    const int zero = s.indexOf(QChar(0));
    return zero >= 0 ? s.left(zero) : s;
  }

  QString expand(QString text, const QString& systemRoot) {
    text.replace(QStringLiteral("%SystemDrive%"), QStringLiteral("C:"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("%SystemRoot%"), systemRoot, Qt::CaseInsensitive);
    text.replace(QStringLiteral("%windir%"), systemRoot, Qt::CaseInsensitive);
    return text;
  }

  // Users' hives from ProfileList, and the account that HKEY_CURRENT_USER belongs to.
  void loadProfiles() {
    Hive* sw = hive(software_);
    if (!sw)
      return;
    QString systemRoot = readSz(sw, QStringLiteral("Microsoft\\Windows NT\\CurrentVersion"), QStringLiteral("SystemRoot"));
    if (systemRoot.isEmpty())
      systemRoot = QStringLiteral("C:\\Windows");
    const QString plPath = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
    Node pl = sw->root();
    for (const QString& part : plPath.split(QLatin1Char('\\')))
      pl = pl ? sw->child(pl, part) : 0;
    if (pl) {
      for (const reg::ChildEntry& e : sw->children(pl)) {
        const QString image = expand(readSz(sw, plPath + QLatin1Char('\\') + e.name, QStringLiteral("ProfileImagePath")),
                                     systemRoot);
        if (image.isEmpty() || e.name == QStringLiteral("S-1-5-18"))
          continue;
        UserHives u;
        u.sid = e.name;
        u.profileName = image.section(QLatin1Char('\\'), -1);
        u.ntuser = win::HostPathFromWindows(image + QStringLiteral("\\NTUSER.DAT"));
        u.classes = win::HostPathFromWindows(image + QStringLiteral("\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat"));
        if (u.ntuser.isEmpty() || !QFileInfo(u.ntuser).isFile())
          continue;
        if (!QFileInfo(u.classes).isFile())
          u.classes.clear();
        users_.push_back(u);
      }
    }
    QString account = process_.isEmpty() ? console_ : process_;
    const QString logon = QStringLiteral("Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI");
    QString fallbackSid;
    if (account.isEmpty()) {
      account = readSz(sw, logon, QStringLiteral("LastLoggedOnUser"));
      fallbackSid = readSz(sw, logon, QStringLiteral("LastLoggedOnUserSID"));
    }
    const QString name = account.section(QLatin1Char('\\'), -1);
    for (const UserHives& u : users_) {
      if (Same(u.sid, name) || Same(u.profileName, name)) {
        processSid_ = u.sid;
        break;
      }
    }
    if (processSid_.isEmpty() && user(fallbackSid))
      processSid_ = user(fallbackSid)->sid;
    if (processSid_.isEmpty())
      win::DebugLine(QStringLiteral("***Registry: no user hive for the account \"%1\" in %2").arg(account, root_));
  }

  // Reads again, at the start of a call, the hives that another process replaced.
  void refresh() {
    const auto now = std::chrono::steady_clock::now();
    if (now - refreshed_ < kRefreshInterval)
      return;
    refreshed_ = now;
    for (auto& [path, slot] : slots_) {
      if (!slot.hive || slot.hive->dirty() || !slot.hive->replacedOnDisk())
        continue;
      QString error;
      if (slot.hive->reload(&error))
        ++generation_;
      else
        win::DebugLine(QStringLiteral("***Registry: ") + error);
    }
  }

  void flushLoop() {
    using namespace std::chrono;
    std::unique_lock lock(mu);
    while (!stop_) {
      auto wake = steady_clock::now() + kFlusherIdle;
      const auto now = steady_clock::now();
      for (auto& [path, slot] : slots_) {
        if (!slot.hive || !slot.hive->dirty())
          continue;
        const auto due = std::min(slot.hive->lastChange() + kCommitQuiet, slot.hive->firstChange() + kCommitAtMost);
        if (due <= now) {
          if (!commit(slot, true))
            wake = std::min(wake, now + kCommitRetry);
        } else {
          wake = std::min(wake, due);
        }
      }
      deliverReports(lock);
      if (!stop_)
        cv_.wait_until(lock, wake);
    }
  }

  bool mounted_ = false;
  QString root_, console_, process_;
  QString software_, system_, default_;
  bool wow64_ = false;
  std::map<QString, HiveSlot> slots_;
  std::vector<UserHives> users_;
  QString processSid_;
  int controlSet_ = -1;
  std::uint64_t generation_ = 0;
  unsigned long long commits_ = 0;
  std::chrono::steady_clock::time_point refreshed_;
  std::thread flusher_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::function<void(const QString&)> report_;
  std::vector<QString> reports_;   // for the person, delivered outside the lock
};

Store& S() {
  static Store store;
  return store;
}

// Open keys by handle value. Handle values count up and are never given out twice, so a
// closed or stale handle is refused and never names another key.
struct HandleTable {
  std::unordered_map<std::uintptr_t, std::shared_ptr<KeyObject>> open;
  std::uintptr_t next = kFirstHandle;
  static constexpr std::uintptr_t kFirstHandle = 0x1000;
  static constexpr std::uintptr_t kStep = 4;   // aligned like Windows handle values
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

std::uintptr_t HandleValue(HKEY k) {
  return reinterpret_cast<std::uintptr_t>(k);
}

bool IsPredefined(HKEY k) {
  const std::uintptr_t v = HandleValue(k);
  return v >= 0x80000000u && v <= 0x80000006u;
}

QString FromW(LPCWSTR s) {
  return s ? QString::fromUtf16(s) : QString();
}

std::shared_ptr<KeyObject> HandleObject(HKEY k);

// The key a handle stands for; false for an unknown handle.
bool KeyOf(HKEY k, KeyObject* out, LSTATUS* status) {
  *status = ERROR_SUCCESS;
  if (k == HKEY_LOCAL_MACHINE) {
    *out = {Space::Machine, {}, KEY_ALL_ACCESS};
  } else if (k == HKEY_USERS) {
    *out = {Space::Users, {}, KEY_ALL_ACCESS};
  } else if (k == HKEY_CLASSES_ROOT) {
    *out = {Space::Classes, {}, KEY_ALL_ACCESS};
  } else if (k == HKEY_CURRENT_USER) {
    if (S().processSid().isEmpty()) {
      *status = ERROR_FILE_NOT_FOUND;
      return false;
    }
    *out = {Space::Users, {S().processSid()}, KEY_ALL_ACCESS};
  } else if (k == HKEY_CURRENT_CONFIG) {
    *out = {Space::Machine,
            {QStringLiteral("SYSTEM"), QStringLiteral("CurrentControlSet"), QStringLiteral("Hardware Profiles"),
             QStringLiteral("0001")},
            KEY_ALL_ACCESS};
  } else {
    const std::shared_ptr<KeyObject> obj = HandleObject(k);
    if (!obj) {
      *status = ERROR_INVALID_HANDLE;
      return false;
    }
    out->space = obj->space;
    out->path = obj->path;
    out->access = obj->access;
    return true;
  }
  return true;
}

// Splits a subkey path; a leading backslash or an empty component is a bad path name.
bool SplitSubKey(const QString& sub, QStringList* parts, LSTATUS* status) {
  parts->clear();
  if (sub.isEmpty())
    return true;
  if (sub.startsWith(QLatin1Char('\\'))) {
    *status = ERROR_BAD_PATHNAME;
    return false;
  }
  QStringList p = sub.split(QLatin1Char('\\'));
  if (p.last().isEmpty())
    p.removeLast();
  for (const QString& part : p) {
    if (part.isEmpty()) {
      *status = ERROR_BAD_PATHNAME;
      return false;
    }
    if (part.size() > kMaxKeyName) {
      *status = ERROR_INVALID_PARAMETER;
      return false;
    }
  }
  *parts = p;
  return true;
}

bool View32(REGSAM sam) {
  if (!S().wow64())
    return false;
  if (sam & KEY_WOW64_32KEY)
    return true;
  return !(sam & KEY_WOW64_64KEY);
}

// The logical key that a handle and a subkey path name, under the view the access asks for.
bool Combine(HKEY k, LPCWSTR sub, REGSAM sam, KeyObject* out, LSTATUS* status) {
  if ((sam & KEY_WOW64_32KEY) && (sam & KEY_WOW64_64KEY)) {
    *status = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (!KeyOf(k, out, status))
    return false;
  // A call that names no view works in the view its handle was opened in.
  if (!IsPredefined(k) && !(sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)))
    sam |= out->access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  out->access = (out->access & ~REGSAM(KEY_WOW64_32KEY | KEY_WOW64_64KEY)) | (sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
  QStringList parts;
  if (!SplitSubKey(FromW(sub), &parts, status))
    return false;
  out->path += parts;
  if (View32(sam))
    out->path = Redirect32(out->space, out->path);
  return true;
}

HKEY NewHandle(const KeyObject& key, REGSAM sam) {
  auto obj = std::make_shared<KeyObject>(key);
  // The view a key was opened in stays with its handle, also when this open named none.
  if (!(sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)))
    sam |= key.access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  obj->access = sam;
  HandleTable& t = Handles();
  std::uintptr_t id = t.next;
  t.next += HandleTable::kStep;
  if (IsPredefined(reinterpret_cast<HKEY>(id))) {   // never collide with the predefined roots
    id = 0x80000008u;
    t.next = id + HandleTable::kStep;
  }
  t.open.emplace(id, std::move(obj));
  return reinterpret_cast<HKEY>(id);
}

std::shared_ptr<KeyObject> HandleObject(HKEY k) {
  if (!k || IsPredefined(k))
    return nullptr;
  const auto it = Handles().open.find(reinterpret_cast<std::uintptr_t>(k));
  return it == Handles().open.end() ? nullptr : it->second;
}

// A key that a handle names, found again; a handle whose key was deleted gives
// ERROR_KEY_DELETED.
Target Locate(HKEY k, KeyObject* key, LSTATUS* status) {
  Target t;
  if (!KeyOf(k, key, status))
    return t;
  t = S().resolve(key->space, key->path);
  if (!t.exists())
    *status = IsPredefined(k) ? t.status : (t.status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : t.status);
  return t;
}

bool WritableTarget(const Target& t) {
  if (t.isVirtual)
    return true;
  return !t.backs.empty() && t.backs.front().hive->writable();
}

// Subkey names of a key: the backing key's own, or the merged and virtual lists.
QStringList SubKeyNames(const Target& t) {
  QStringList names;
  if (t.isVirtual) {
    names = t.virtualChildren;
  } else {
    std::map<QString, QString> merged;
    for (const Backing& b : t.backs)
      for (const reg::ChildEntry& e : b.hive->children(b.node))
        merged.emplace(e.folded, e.name);
    for (const auto& [folded, name] : merged)
      names << name;
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return reg::FoldName(a) < reg::FoldName(b);
  });
  return names;
}

// Finds a value in the first backing that has it.
bool FindValue(const Target& t, const QString& name, Backing* where, int* index) {
  for (const Backing& b : t.backs) {
    const int i = b.hive->findValue(b.node, name);
    if (i >= 0) {
      *where = b;
      *index = i;
      return true;
    }
  }
  return false;
}

void Changed() {
  S().changed();
}

LSTATUS CopyName(const QString& name, LPWSTR buffer, LPDWORD cch) {
  if (!cch)
    return ERROR_INVALID_PARAMETER;
  if (!buffer || *cch < DWORD(name.size()) + 1)
    return ERROR_MORE_DATA;
  std::memcpy(buffer, name.utf16(), size_t(name.size()) * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *cch = DWORD(name.size());
  return ERROR_SUCCESS;
}

LSTATUS CopyData(const QByteArray& data, LPBYTE buffer, LPDWORD cb) {
  if (!cb)
    return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = DWORD(data.size());
  if (!buffer) {
    *cb = need;
    return ERROR_SUCCESS;
  }
  if (*cb < need) {
    *cb = need;
    return ERROR_MORE_DATA;
  }
  if (need)
    std::memcpy(buffer, data.constData(), need);
  *cb = need;
  return ERROR_SUCCESS;
}

// One call on an open key: the layer locked, the key found again, the handle's access checked.
struct KeyCall {
  std::unique_lock<std::mutex> lock{S().mu};
  KeyObject key;
  Target target;
  LSTATUS status = ERROR_SUCCESS;

  KeyCall(HKEY k, REGSAM need) {
    S().ensureMachine();
    target = Locate(k, &key, &status);
    if (status == ERROR_SUCCESS && need && !(key.access & need))
      status = ERROR_ACCESS_DENIED;
  }
};

// Type and data of a value as RegQueryValueExW and RegEnumValueW give them.
LSTATUS ReturnValue(const Backing& b, int index, LPDWORD type, LPBYTE buffer, LPDWORD cb) {
  const reg::ValueEntry& v = b.hive->values(b.node)[size_t(index)];
  if (type)
    *type = v.type;
  if (!cb)
    return ERROR_SUCCESS;
  if (!buffer || *cb < v.size) {
    const bool small = buffer != nullptr;
    *cb = v.size;
    return small ? ERROR_MORE_DATA : ERROR_SUCCESS;
  }
  QByteArray data;
  if (!b.hive->readValue(b.node, index, nullptr, &data))
    return ERROR_REGISTRY_CORRUPT;
  return CopyData(data, buffer, cb);
}

// Creates every missing key of a logical path in the hive that holds it.
LSTATUS CreatePath(Space space, const QStringList& path, bool* created) {
  *created = false;
  Target t = S().resolve(space, path);
  if (t.exists())
    return ERROR_SUCCESS;
  const int fixed = Store::mountDepth(space, path);
  if (path.size() <= fixed && space != Space::Classes)
    return t.status == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : t.status;
  // Walk down to the deepest existing key, then add the rest there.
  int have = path.size() - 1;
  Target parent;
  for (; have >= 0; --have) {
    parent = S().resolve(space, path.mid(0, have));
    if (parent.exists())
      break;
    if (parent.status != ERROR_FILE_NOT_FOUND)
      return parent.status;
  }
  if (have < 0 || parent.isVirtual)
    return ERROR_ACCESS_DENIED;
  // In the merged classes view a new key goes beside its parent's user copy, and to the
  // machine's classes when it is a key of the root itself.
  if (space == Space::Classes && have == 0)
    parent.backs.erase(parent.backs.begin(), parent.backs.end() - 1);
  Backing b = parent.backs.front();
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  for (int i = have; i < path.size(); ++i) {
    const Node n = b.hive->addChild(b.node, path[i]);
    if (!n)
      return ERROR_CANTWRITE;
    b.node = n;
  }
  S().layoutChanged();
  Changed();
  *created = true;
  return ERROR_SUCCESS;
}

}  // namespace

namespace win {

bool RegFlushAll() {
  std::unique_lock lock(S().mu);
  const bool ok = S().commitAll(true);
  S().deliverReports(lock);
  return ok;
}

void SetRegFailureReport(std::function<void(const QString& message)> report) {
  std::unique_lock lock(S().mu);
  S().setReport(std::move(report));
}

bool RegShutdown() {
  std::unique_lock lock(S().mu);
  return S().shutdown(lock);
}

void RegCloseAll() {
  std::unique_lock lock(S().mu);
  S().closeAll();
}

unsigned long long RegCommitCount() {
  std::unique_lock lock(S().mu);
  return S().commitCount();
}

LSTATUS RegSetKeyLastWriteTime(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, const FILETIME& time) {
  std::unique_lock lock(S().mu);
  S().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return st;
  Target t = S().resolve(key.space, key.path);
  if (t.backs.empty())
    return t.isVirtual ? ERROR_ACCESS_DENIED : t.status;
  t.backs.front().hive->setLastWriteTime(t.backs.front().node,
                                         (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  Changed();
  return ERROR_SUCCESS;
}

QString RegHivePath(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired) {
  std::unique_lock lock(S().mu);
  S().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return {};
  Target t = S().resolve(key.space, key.path);
  if (!t.backs.empty())
    return t.backs.front().hive->path();
  return S().hivePathOf(key.space, key.path);
}

}  // namespace win

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult)
    return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(S().mu);
  S().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return st;
  const Target t = S().resolve(key.space, key.path);
  if (!t.exists())
    return t.status;
  if ((samDesired & kWriteRights) && !WritableTarget(t))
    return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(key, samDesired);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult)
    return ERROR_INVALID_PARAMETER;
  if (dwOptions != REG_OPTION_NON_VOLATILE)
    return ERROR_INVALID_PARAMETER;   // a hive file holds no volatile keys
  std::unique_lock lock(S().mu);
  S().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return st;
  bool created = false;
  st = CreatePath(key.space, key.path, &created);
  if (st != ERROR_SUCCESS)
    return st;
  const Target t = S().resolve(key.space, key.path);
  if (!t.exists())
    return t.status;
  if ((samDesired & kWriteRights) && !WritableTarget(t))
    return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(key, samDesired);
  if (lpdwDisposition)
    *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  std::unique_lock lock(S().mu);
  if (IsPredefined(hKey))
    return ERROR_SUCCESS;
  if (!HandleObject(hKey))
    return ERROR_INVALID_HANDLE;
  Handles().open.erase(reinterpret_cast<std::uintptr_t>(hKey));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpData && !lpcbData)
    return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_QUERY_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  Backing b;
  int index = -1;
  if (!FindValue(call.target, FromW(lpValueName), &b, &index))
    return ERROR_FILE_NOT_FOUND;
  return ReturnValue(b, index, lpType, lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if ((!lpData && cbData) || cbData > DWORD(reg::kMaxValueSize))
    return ERROR_INVALID_PARAMETER;
  const QString name = FromW(lpValueName);
  if (name.size() > kMaxValueName)
    return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_SET_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  if (call.target.backs.empty())
    return ERROR_ACCESS_DENIED;
  Backing b = call.target.backs.front();
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  if (cbData > DWORD(b.hive->maxValueSize()))
    return ERROR_INVALID_PARAMETER;
  const QByteArray data(reinterpret_cast<const char*>(lpData), qsizetype(cbData));
  if (!b.hive->setValue(b.node, name, dwType, data))
    return ERROR_CANTWRITE;
  Changed();
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  KeyCall call(hKey, KEY_SET_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  Backing b;
  int index = -1;
  if (!FindValue(call.target, FromW(lpValueName), &b, &index))
    return ERROR_FILE_NOT_FOUND;
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  if (!b.hive->deleteValue(b.node, index))
    return ERROR_CANTWRITE;
  Changed();
  return ERROR_SUCCESS;
}

namespace {

// Deletes one key (with its subtree when `tree`); hive roots and virtual keys cannot go.
LSTATUS DeleteKeyLocked(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, bool tree) {
  S().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, sam, &key, &st))
    return st;
  if (key.path.size() <= Store::mountDepth(key.space, key.path) && key.space != Space::Classes)
    return ERROR_ACCESS_DENIED;
  if (key.path.isEmpty())
    return ERROR_ACCESS_DENIED;
  const Target t = S().resolve(key.space, key.path);
  if (!t.exists())
    return t.status;
  if (t.isVirtual)
    return ERROR_ACCESS_DENIED;
  for (const Backing& b : t.backs) {
    if (b.node == b.hive->root())
      return ERROR_ACCESS_DENIED;
    if (!b.hive->writable())
      return ERROR_ACCESS_DENIED;
    if (!tree && !b.hive->children(b.node).empty())
      return ERROR_ACCESS_DENIED;
  }
  // The merged classes view deletes the user's copy first, as Windows does.
  const Backing b = t.backs.front();
  if (!b.hive->deleteKey(b.node))
    return ERROR_CANTWRITE;
  S().layoutChanged();
  Changed();
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey)
    return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(S().mu);
  return DeleteKeyLocked(hKey, lpSubKey, 0, false);
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (!lpSubKey)
    return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(S().mu);
  return DeleteKeyLocked(hKey, lpSubKey, samDesired & (KEY_WOW64_32KEY | KEY_WOW64_64KEY), false);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  if (lpSubKey && *lpSubKey) {
    std::unique_lock lock(S().mu);
    return DeleteKeyLocked(hKey, lpSubKey, 0, true);
  }
  // No subkey: every subkey and value of the key goes, the key stays.
  KeyCall call(hKey, 0);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  if (call.target.backs.empty())
    return ERROR_ACCESS_DENIED;
  const Backing b = call.target.backs.front();
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  while (!b.hive->children(b.node).empty())
    if (!b.hive->deleteKey(b.hive->children(b.node).front().node))
      return ERROR_CANTWRITE;
  while (!b.hive->values(b.node).empty())
    if (!b.hive->deleteValue(b.node, int(b.hive->values(b.node).size()) - 1))
      return ERROR_CANTWRITE;
  S().layoutChanged();
  Changed();
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  KeyCall call(hKey, KEY_ENUMERATE_SUB_KEYS);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  const Target& t = call.target;
  const KeyObject& key = call.key;
  LSTATUS st = ERROR_SUCCESS;
  QString name;
  std::uint64_t ft = 0;
  if (t.backs.size() == 1 && !t.isVirtual) {
    const auto& children = t.backs.front().hive->children(t.backs.front().node);
    if (dwIndex >= children.size())
      return ERROR_NO_MORE_ITEMS;
    name = children[dwIndex].name;
    ft = t.backs.front().hive->lastWriteTime(children[dwIndex].node);
  } else {
    // Merged and virtual lists are kept on the handle while the layout stays the same.
    const std::shared_ptr<KeyObject> obj = HandleObject(hKey);
    QStringList local;
    const QStringList* names = &local;
    if (obj) {
      if (obj->namesGeneration != S().generation()) {
        obj->names = SubKeyNames(t);
        obj->namesGeneration = S().generation();
      }
      names = &obj->names;
    } else {
      local = SubKeyNames(t);
    }
    if (dwIndex >= DWORD(names->size()))
      return ERROR_NO_MORE_ITEMS;
    name = names->at(int(dwIndex));
    QStringList childPath = key.path;
    childPath << name;
    const Target c = S().resolve(key.space, childPath);
    if (!c.backs.empty())
      ft = c.backs.front().hive->lastWriteTime(c.backs.front().node);
  }
  st = CopyName(name, lpName, lpcchName);
  if (st != ERROR_SUCCESS)
    return st;
  if (lpClass && lpcchClass && *lpcchClass > 0) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = DWORD(ft & 0xFFFFFFFFu);
    lpftLastWriteTime->dwHighDateTime = DWORD(ft >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData)
    return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_QUERY_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  const Target& t = call.target;
  // The merged view lists the user's values first, then the machine's that the user lacks.
  DWORD index = dwIndex;
  for (size_t bi = 0; bi < t.backs.size(); ++bi) {
    const Backing& b = t.backs[bi];
    const auto& vals = b.hive->values(b.node);
    for (size_t i = 0; i < vals.size(); ++i) {
      bool shadowed = false;
      for (size_t prev = 0; prev < bi && !shadowed; ++prev)
        shadowed = t.backs[prev].hive->findValue(t.backs[prev].node, vals[i].name) >= 0;
      if (shadowed)
        continue;
      if (index-- != 0)
        continue;
      const LSTATUS st = CopyName(vals[i].name, lpValueName, lpcchValueName);
      if (st != ERROR_SUCCESS)
        return st;
      return ReturnValue(b, int(i), lpType, lpData, lpcbData);
    }
  }
  return ERROR_NO_MORE_ITEMS;
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
  KeyCall call(hKey, 0);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  const Target& t = call.target;
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  std::uint64_t ft = 0;
  if (t.backs.size() == 1 && !t.isVirtual) {
    const Backing& b = t.backs.front();
    const auto& children = b.hive->children(b.node);
    subKeys = DWORD(children.size());
    for (const auto& c : children)
      maxSub = std::max(maxSub, DWORD(c.name.size()));
  } else {
    const QStringList names = SubKeyNames(t);
    subKeys = DWORD(names.size());
    for (const QString& n : names)
      maxSub = std::max(maxSub, DWORD(n.size()));
  }
  std::set<QString> seen;
  for (const Backing& b : t.backs) {
    for (const auto& v : b.hive->values(b.node)) {
      if (t.backs.size() > 1 && !seen.insert(reg::FoldName(v.name)).second)
        continue;
      ++values;
      maxName = std::max(maxName, DWORD(v.name.size()));
      maxData = std::max(maxData, v.size);
    }
    ft = std::max(ft, b.hive->lastWriteTime(b.node));
  }
  if (lpClass && lpcchClass && *lpcchClass > 0)
    lpClass[0] = 0;
  if (lpcchClass)
    *lpcchClass = 0;
  if (lpcSubKeys)
    *lpcSubKeys = subKeys;
  if (lpcbMaxSubKeyLen)
    *lpcbMaxSubKeyLen = maxSub;
  if (lpcbMaxClassLen)
    *lpcbMaxClassLen = 0;
  if (lpcValues)
    *lpcValues = values;
  if (lpcbMaxValueNameLen)
    *lpcbMaxValueNameLen = maxName;
  if (lpcbMaxValueLen)
    *lpcbMaxValueLen = maxData;
  if (lpcbSecurityDescriptor)
    *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = DWORD(ft & 0xFFFFFFFFu);
    lpftLastWriteTime->dwHighDateTime = DWORD(ft >> 32);
  }
  return ERROR_SUCCESS;
}

HANDLE GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

BOOL IsWow64Process(HANDLE hProcess, BOOL* Wow64Process) {
  if (hProcess != GetCurrentProcess() || !Wow64Process)
    return FALSE;
  std::unique_lock lock(S().mu);
  S().ensureMachine();
  // The program is a 32-bit process; on a 64-bit Windows tree it runs under WOW64.
  *Wow64Process = S().wow64() ? TRUE : FALSE;
  return TRUE;
}

#include "platform/win/registry_mount.h"

#include "platform/win/debugout.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace win::reg {
namespace {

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

}  // namespace

Store::~Store() {
  std::unique_lock lock(mu);
  stopFlusher(lock);
  commitAll(false);
  reports_.clear();
}

void Store::stopFlusher(std::unique_lock<std::mutex>& lock) {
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

void Store::deliverReports(std::unique_lock<std::mutex>& lock) {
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

bool Store::shutdown(std::unique_lock<std::mutex>& lock) {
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

void Store::ensureMachine() {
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

Hive* Store::hive(const QString& path) {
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

const UserHives* Store::user(const QString& sid) const {
  for (const UserHives& u : users_)
    if (Same(u.sid, sid))
      return &u;
  return nullptr;
}

Store::Mount Store::locate(Space space, const QStringList& path) {
  Mount m;
  auto in = [&m](const QString& hive, const QStringList& sub, int fixed) {
    m.kind = Mount::InHive;
    m.hive = hive;
    m.sub = sub;
    m.fixed = fixed;
    return m;
  };
  switch (space) {
    case Space::Machine:
      m.fixed = 1;
      if (path.isEmpty()) {
        m.kind = Mount::Virtual;
        return m;
      }
      if (Same(path[0], QStringLiteral("SOFTWARE")))
        return in(software_, path.mid(1), 1);
      if (Same(path[0], QStringLiteral("SYSTEM"))) {
        QStringList sub = path.mid(1);
        if (!sub.isEmpty() && Same(sub[0], QStringLiteral("CurrentControlSet")))
          sub[0] = currentControlSet();
        return in(system_, sub, 1);
      }
      return m;
    case Space::Users: {
      m.fixed = 1;
      if (path.isEmpty()) {
        m.kind = Mount::Virtual;
        return m;
      }
      if (Same(path[0], QStringLiteral(".DEFAULT")) || Same(path[0], QStringLiteral("S-1-5-18")))
        return in(default_, path.mid(1), 1);
      QString sid = path[0];
      const bool classes = sid.endsWith(QStringLiteral("_Classes"), Qt::CaseInsensitive);
      if (classes)
        sid.chop(8);
      const UserHives* u = user(sid);
      if (!u)
        return m;
      if (classes)
        return in(u->classes, path.mid(1), 1);
      // HKU\<SID>\Software\Classes is the user's classes hive, when there is one.
      if (path.size() >= 3 && Same(path[1], QStringLiteral("Software")) && Same(path[2], QStringLiteral("Classes")) &&
          !u->classes.isEmpty())
        return in(u->classes, path.mid(3), 3);
      return in(u->ntuser, path.mid(1), 1);
    }
    case Space::Classes:
      m.kind = Mount::MergedClasses;
      return m;
  }
  return m;
}

Target Store::resolve(Space space, const QStringList& path) {
  Target t;
  const Mount m = locate(space, path);
  switch (m.kind) {
    case Mount::None:
      t.status = ERROR_FILE_NOT_FOUND;
      return t;
    case Mount::InHive:
      return walk(m.hive, m.sub);
    case Mount::Virtual:
      t.isVirtual = true;
      if (space == Space::Machine) {
        for (const QString& name : {QStringLiteral("SOFTWARE"), QStringLiteral("SYSTEM")})
          if (QFileInfo::exists(hivePathOf(space, {name})))
            t.virtualChildren << name;
      } else {
        t.virtualChildren << QStringLiteral(".DEFAULT") << QStringLiteral("S-1-5-18");
        for (const UserHives& u : users_) {
          t.virtualChildren << u.sid;
          if (!u.classes.isEmpty())
            t.virtualChildren << u.sid + QStringLiteral("_Classes");
        }
      }
      return t;
    case Mount::MergedClasses: {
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
  return t;
}

QString Store::hivePathOf(Space space, const QStringList& path) {
  const Mount m = locate(space, path);
  if (m.kind == Mount::InHive)
    return m.hive;
  return m.kind == Mount::MergedClasses ? software_ : QString();
}

void Store::changed() {
  if (!flusher_.joinable())
    flusher_ = std::thread([this] { flushLoop(); });
  cv_.notify_all();
}

bool Store::commitAll(bool report) {
  bool ok = true;
  for (auto& [path, slot] : slots_)
    if (slot.hive && slot.hive->dirty())
      ok = commit(slot, report) && ok;
  return ok;
}

bool Store::commit(HiveSlot& slot, bool report) {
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

void Store::closeAll() {
  commitAll(true);
  slots_.clear();
  mounted_ = false;
  ++generation_;
}

QString Store::FileIn(const QString& folder, const QString& name) {
  return QFileInfo(win::ResolveHostPath(folder, name)).fileName();
}

Target Store::walk(const QString& hivePath, const QStringList& sub) {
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

QString Store::currentControlSet() {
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

QString Store::readSz(Hive* h, const QString& key, const QString& name) {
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

QString Store::expand(QString text, const QString& systemRoot) {
  text.replace(QStringLiteral("%SystemDrive%"), QStringLiteral("C:"), Qt::CaseInsensitive);
  text.replace(QStringLiteral("%SystemRoot%"), systemRoot, Qt::CaseInsensitive);
  text.replace(QStringLiteral("%windir%"), systemRoot, Qt::CaseInsensitive);
  return text;
}

void Store::loadProfiles() {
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

void Store::refresh() {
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

void Store::flushLoop() {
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

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace win::reg

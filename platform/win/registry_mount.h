#pragma once
// Mounting, as Windows mounts the hives of a system: which hive file holds a logical key, the
// open hives, and when their changes are committed. Used by the registry API only.
#include "platform/win/registry_hive.h"
#include "platform/win/winreg.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace win::reg {

enum class Space { Machine, Users, Classes };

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

inline bool Same(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct HiveSlot {
  std::unique_ptr<Hive> hive;
  bool failed = false;    // could not be opened
  bool failing = false;   // its last commit failed (reported once)
};

struct UserHives {
  QString sid;
  QString profileName;
  QString ntuser;
  QString classes;
};

// The mount table and the open hives of the machine. Callers hold `mu` for every call.
class Store {
 public:
  std::mutex mu;

  ~Store();

  // Joins the flusher thread; the lock is given up meanwhile.
  void stopFlusher(std::unique_lock<std::mutex>& lock);

  void setReport(std::function<void(const QString&)> report) { report_ = std::move(report); }

  // Hands the messages gathered under the lock to the person, outside the lock (the report may
  // call the registry itself).
  void deliverReports(std::unique_lock<std::mutex>& lock);

  // The final commit: each changed hive is tried twice; what still fails is reported.
  bool shutdown(std::unique_lock<std::mutex>& lock);

  // Mounts the machine's hives on first use and again when the machine changed.
  void ensureMachine();

  bool wow64() const { return wow64_; }
  std::uint64_t generation() const { return generation_; }

  Hive* hive(const QString& path);

  const QString& processSid() const { return processSid_; }
  const std::vector<UserHives>& users() const { return users_; }
  const UserHives* user(const QString& sid) const;

  // Where a logical path is mounted: every lookup of the mount table goes through here.
  struct Mount {
    enum Kind { None, Virtual, InHive, MergedClasses } kind = None;
    QString hive;       // InHive: the hive file
    QStringList sub;    // InHive: the path below the hive's root
    int fixed = 0;      // leading components that name the mount (never created or deleted)
  };
  Mount locate(Space space, const QStringList& path);

  // Physical place of a logical key.
  Target resolve(Space space, const QStringList& path);

  // Host path of the hive that holds (or would hold) a logical key; empty for virtual keys.
  QString hivePathOf(Space space, const QStringList& path);

  // The first components of a logical path that name the hive root (they cannot be
  // created or deleted).
  int mountDepth(Space space, const QStringList& path) { return locate(space, path).fixed; }

  void changed();
  void layoutChanged() { ++generation_; }

  bool commitAll(bool report);

  // One diagnostic when a hive starts failing to commit, none while it keeps failing.
  bool commit(HiveSlot& slot, bool report);

  void closeAll();

  unsigned long long commitCount() const { return commits_; }

 private:
  static QString FileIn(const QString& folder, const QString& name);

  Target walk(const QString& hivePath, const QStringList& sub);

  QString currentControlSet();

  QString readSz(Hive* h, const QString& key, const QString& name);

  QString expand(QString text, const QString& systemRoot);

  // Users' hives from ProfileList, and the account that HKEY_CURRENT_USER belongs to.
  void loadProfiles();

  // Reads again, at the start of a call, the hives that another process replaced.
  void refresh();

  void flushLoop();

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

// The process's one store.
Store& TheStore();

}  // namespace win::reg

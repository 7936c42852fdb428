/*
 * Serves the Task Scheduler interfaces from the task store that Windows itself keeps.
 * StoreService::Connect checks that the TaskCache Tree key and the Tasks folder exist. StoreFolder
 * walks the Tree subkeys to list folders and tasks. StoreTask reads the task's XML file through
 * ParseDefinition and its Tasks\{id} key for run times. put_Enabled rewrites the file through
 * TaskXmlWithEnabled, which parses its own output again before anything is written. Tests can swap
 * the service factory and the clock through mutex-guarded globals, and CoInitialize only counts
 * calls per thread.
 */
#include "platform/win/taskschd.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/sysinfo.h"
#include "platform/win/textfile.h"
#include "platform/win/winreg.h"
#include "platform/win/wow64fs.h"
#include "platform/win/test_hooks.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Nesting depth of CoInitialize on this thread; CoUninitialize lowers it but never below zero.
thread_local int t_comInitialised = 0;

// Guards both g_factory and g_clock, which the test setters below may change from any thread.
QMutex g_hookMutex;
win::TaskServiceFactory g_factory;
std::function<QDateTime()> g_clock;

// The clock a test installed, else the system's local time; the test clock is called with the
// mutex held.
QDateTime Now() {
  QMutexLocker lock(&g_hookMutex);
  return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// The service is a 64-bit program: its own view of the hive and of System32.
class NativeFiles final {
 public:
  // Redirection is restored in the destructor only when turning it off succeeded, so it lasts for
  // the scope of the object; copying is deleted so the restore happens once.
  NativeFiles() { active_ = Wow64DisableWow64FsRedirection(&old_) != FALSE; }
  ~NativeFiles() {
    if (active_)
      Wow64RevertWow64FsRedirection(old_);
  }
  NativeFiles(const NativeFiles&) = delete;
  NativeFiles& operator=(const NativeFiles&) = delete;

 private:
  PVOID old_ = nullptr;
  bool active_ = false;
};

// KEY_WOW64_64KEY gives the 64-bit view of the hive even to a 32-bit process.
constexpr REGSAM kRead = KEY_READ | KEY_WOW64_64KEY;

// For example, CacheKey("Tree") yields kTaskCacheKey followed by "\Tree".
QString CacheKey(const QString& below) { return QString::fromUtf16(win::kTaskCacheKey) + u'\\' + below; }

// Owns an HKEY below HKEY_LOCAL_MACHINE; a failed open leaves it null, and every accessor then
// answers empty.
class Key final {
 public:
  explicit Key(const QString& path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.utf16()), 0, kRead, &h_) != ERROR_SUCCESS)
      h_ = nullptr;
  }
  ~Key() {
    if (h_)
      RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool ok() const { return h_ != nullptr; }

  QStringList subKeys() const {
    QStringList names;
    // Enumerates by index and stops at the first result other than ERROR_SUCCESS, which ends the
    // list.
    for (DWORD i = 0; h_; ++i) {
      WCHAR name[256];
      // Length in characters, in and out; on return it excludes the terminating zero.
      DWORD len = 256;
      if (RegEnumKeyExW(h_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      names << QString::fromUtf16(name, len);
    }
    return names;
  }

  // Two calls: the first only learns the type and size, the second fills a buffer of that size.
  // The truncate keeps the byte count that the second call reports.
  std::optional<QByteArray> value(const QString& name, DWORD* type = nullptr) const {
    if (!h_)
      return std::nullopt;
    DWORD t = 0, size = 0;
    const auto* n = reinterpret_cast<LPCWSTR>(name.utf16());
    if (RegQueryValueExW(h_, n, nullptr, &t, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    QByteArray data(static_cast<qsizetype>(size), '\0');
    if (RegQueryValueExW(h_, n, nullptr, &t, reinterpret_cast<LPBYTE>(data.data()), &size) != ERROR_SUCCESS)
      return std::nullopt;
    data.truncate(size);
    if (type)
      *type = t;
    return data;
  }

  std::optional<QString> text(const QString& name) const {
    DWORD type = 0;
    const auto data = value(name, &type);
    // Only string types are read; a REG_EXPAND_SZ value is returned unexpanded.
    if (!data || (type != REG_SZ && type != REG_EXPAND_SZ))
      return std::nullopt;
    // Byte count halved into UTF-16 units, cut at the first zero: "abc" stored as 8 bytes reads as
    // "abc\0" and yields "abc".
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(data->constData()), data->size() / 2);
    const auto zero = s.indexOf(QChar(0));
    return zero >= 0 ? s.left(zero) : s;
  }

 private:
  HKEY h_ = nullptr;
};

QString TaskFilePath(const QString& taskPath) {
  // Every name on the way was checked (TaskNameHeld): the path cannot leave the Tasks folder.
  for (const QString& part : taskPath.split(u'\\', Qt::SkipEmptyParts))
    if (!win::TaskNameHeld(part))
      return {};
  // Task paths begin with a backslash, so "\A\T" yields WindowsFolder() + "\System32\Tasks\A\T";
  // an empty result tells the callers that a part was refused.
  return win::WindowsFolder() + u'\\' + QString::fromUtf16(win::kTaskFolderBelowWindows) + taskPath;
}

// What the service reads from a task definition.
struct Trigger {
  // interval is at least 1, and weekDays holds 1 (Monday) to 7 (Sunday), the numbering of
  // QDate::dayOfWeek.
  enum class Kind { Time, Daily, Weekly, Other } kind = Kind::Other;
  QDateTime start, end;
  int interval = 1;
  QList<int> weekDays;
  bool enabled = true;
};

// The defaults stand when the XML has no Settings/Enabled or Settings/Hidden element.
struct Definition {
  bool enabled = true;
  bool hidden = false;
  std::vector<Trigger> triggers;
};

bool XmlTrue(const QString& s) {
  const auto t = s.trimmed();
  // Only "true" or "1" after trimming; "TRUE", "yes" or an empty text read as false.
  return t == u"true" || t == u"1";
}

// Case-sensitive; 0 for any other element name.
int WeekDayNumber(QStringView name) {
  static const char16_t* kNames[] = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday",
                                      u"Friday", u"Saturday", u"Sunday"};
  for (int i = 0; i < 7; ++i)
    if (name == QStringView(kNames[i]))
      return i + 1;
  return 0;
}

// stack holds the local names of the open elements, so stack[1] is the child of Task.
// readElementText consumes the end tag, so no EndElement token comes for that element and its name
// is popped by hand.
std::optional<Definition> ParseDefinition(const QString& xml) {
  Definition d;
  QXmlStreamReader r(xml);
  QStringList stack;
  Trigger* trigger = nullptr;
  bool sawTask = false;
  while (!r.atEnd()) {
    const auto token = r.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QString name = r.name().toString();
      stack << name;
      const auto depth = stack.size();
      if (depth == 1) {
        // A root other than Task makes the whole text no definition.
        if (name != u"Task")
          return std::nullopt;
        sawTask = true;
      } else if (depth == 3 && stack[1] == u"Settings" && name == u"Enabled") {
        const QString text = r.readElementText();
        stack.removeLast();
        d.enabled = text.trimmed().isEmpty() || XmlTrue(text);   // an empty element keeps the default
      } else if (depth == 3 && stack[1] == u"Settings" && name == u"Hidden") {
        d.hidden = XmlTrue(r.readElementText());
        stack.removeLast();
      } else if (depth == 3 && stack[1] == u"Triggers") {
        // Each element directly below Triggers starts a trigger; the pointer is taken again after
        // each emplace_back, since the vector may move its elements when it grows.
        d.triggers.emplace_back();
        trigger = &d.triggers.back();
        // A CalendarTrigger counts as a single run at StartBoundary until a ScheduleBy… child
        // below it changes the kind.
        trigger->kind = name == u"TimeTrigger" ? Trigger::Kind::Time
                        : name == u"CalendarTrigger" ? Trigger::Kind::Time
                                                      : Trigger::Kind::Other;
      } else if (trigger && depth >= 4 && stack[1] == u"Triggers") {
        if (name == u"StartBoundary") {
          trigger->start = QDateTime::fromString(r.readElementText().trimmed(), Qt::ISODate);
          stack.removeLast();
        } else if (name == u"EndBoundary") {
          trigger->end = QDateTime::fromString(r.readElementText().trimmed(), Qt::ISODate);
          stack.removeLast();
        } else if (depth == 4 && name == u"Enabled") {
          trigger->enabled = XmlTrue(r.readElementText());
          stack.removeLast();
        } else if (name == u"ScheduleByDay") {
          trigger->kind = Trigger::Kind::Daily;
        } else if (name == u"ScheduleByWeek") {
          trigger->kind = Trigger::Kind::Weekly;
        } else if (name == u"ScheduleByMonth" || name == u"ScheduleByMonthDayOfWeek") {
          trigger->kind = Trigger::Kind::Other;
        } else if (name == u"DaysInterval" || name == u"WeeksInterval") {
          // A missing, zero or non-numeric text gives 1: toInt returns 0 and max lifts it.
          trigger->interval = std::max(1, r.readElementText().trimmed().toInt());
          stack.removeLast();
        } else if (stack[stack.size() - 2] == u"DaysOfWeek") {
          if (const int day = WeekDayNumber(name))
            trigger->weekDays << day;
        }
      }
    } else if (token == QXmlStreamReader::EndElement) {
      // A stack of 3 at an end tag below Triggers is the trigger element itself, so later elements
      // no longer write into it.
      if (stack.size() == 3 && stack[1] == u"Triggers")
        trigger = nullptr;
      if (!stack.isEmpty())
        stack.removeLast();
    }
  }
  // A reader error covers truncated and malformed text; a document without a root never sets
  // sawTask.
  if (r.hasError() || !sawTask)
    return std::nullopt;
  return d;
}

QStringView LocalName(QStringView qualified) {
  const auto colon = qualified.indexOf(u':');
  // "t:Task" gives "Task"; a name without a colon stays as it is.
  return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// Text content as the writer escapes it, and CR as a character reference: a raw CR would read
// back as a line end.
void WriteText(QXmlStreamWriter& w, QStringView text) {
  qsizetype from = 0;
  // The loop runs to i == size so that the text after the last CR is written: "a\rb" gives "a",
  // &#13;, "b".
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\r')
      continue;
    if (i > from)
      w.writeCharacters(text.mid(from, i - from).toString());
    if (i < text.size())
      w.writeEntityReference(QStringLiteral("#13"));
    from = i + 1;
  }
}

// The first run of a trigger after `now`; invalid when none.
QDateTime NextRun(const Trigger& t, const QDateTime& now) {
  if (!t.enabled || !t.start.isValid())
    return {};
  QDateTime next;
  switch (t.kind) {
    case Trigger::Kind::Time:
      // A one-time trigger runs only when its start is still ahead.
      if (t.start > now)
        next = t.start;
      break;
    case Trigger::Kind::Daily: {
      if (t.start > now) {
        next = t.start;
        break;
      }
      // Whole days from the start date to now's date, rounded down to a multiple of the interval.
      // With a start on day 0 at 08:00, an interval of 3 and now on day 10 at 09:00, days is 10
      // and k is 9. Day 9 at 08:00 is not after now, so day 12 at 08:00 is taken.
      const qint64 days = t.start.date().daysTo(now.date());
      qint64 k = days / t.interval * t.interval;
      for (int i = 0; i < 3 && !next.isValid(); ++i, k += t.interval) {
        const QDateTime c = t.start.addDays(k);
        if (c > now)
          next = c;
      }
      break;
    }
    case Trigger::Kind::Weekly: {
      if (t.weekDays.isEmpty())
        break;
      // The Monday of the start's week; weeks are counted from it, and only every interval-th week
      // runs.
      const QDate weekStart = t.start.date().addDays(1 - t.start.date().dayOfWeek());
      QDate day = std::max(t.start.date(), now.date());
      // Scans from the later of the start date and today for one full cycle plus a week. With an
      // interval of 2, a Wednesday start and Monday as the only day, the Monday of week 0 lies
      // before the start, so the Monday of week 2 is taken.
      for (int i = 0; i < 7 * t.interval + 7 && !next.isValid(); ++i, day = day.addDays(1)) {
        const qint64 week = weekStart.daysTo(day) / 7;
        if (week % t.interval != 0 || !t.weekDays.contains(day.dayOfWeek()))
          continue;
        // Each candidate runs at the start's time of day, in the start's time zone.
        const QDateTime c(day, t.start.time(), t.start.timeZone());
        if (c > now && c >= t.start)
          next = c;
      }
      break;
    }
    case Trigger::Kind::Other:
      break;
  }
  // A run after EndBoundary means the trigger has no next run.
  if (next.isValid() && t.end.isValid() && next > t.end)
    return {};
  return next;
}

// Holds only the name, path and Tree Id; every getter reads the registry or the file again, so it
// always reports the store as it is now.
class StoreTask final : public IRegisteredTask {
 public:
  StoreTask(QString name, QString path, QString id) : name_(std::move(name)), path_(std::move(path)), id_(std::move(id)) {}

  // The Tasks\{id} key is checked first; when it is gone the name is not returned.
  HRESULT get_Name(QString* name) override {
    if (!name)
      return E_POINTER;
    // A Tree entry whose Tasks key is gone is a damaged registration.
    if (!Key(CacheKey(QStringLiteral("Tasks\\") + id_)).ok())
      return SCHED_E_CANNOT_OPEN_TASK;
    *name = name_;
    return S_OK;
  }
  HRESULT get_Path(QString* path) override {
    if (!path)
      return E_POINTER;
    *path = path_;
    return S_OK;
  }
  HRESULT get_Enabled(VARIANT_BOOL* enabled) override {
    if (!enabled)
      return E_POINTER;
    Definition d;
    if (const HRESULT hr = load(&d, nullptr, nullptr); FAILED(hr))
      return hr;
    *enabled = d.enabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Enabled(VARIANT_BOOL enabled) override {
    Definition d;
    QString xml;
    win::TextEncoding encoding = win::TextEncoding::Utf16LE;
    // The text and its encoding are kept so that the file is written back in the encoding it was
    // read in.
    if (const HRESULT hr = load(&d, &xml, &encoding); FAILED(hr))
      return hr;
    // Any nonzero VARIANT_BOOL counts as true; when the state already matches, the file is not
    // written.
    const bool on = enabled != VARIANT_FALSE;
    if (d.enabled == on)
      return S_OK;
    const std::optional<QString> changed = win::TaskXmlWithEnabled(xml, on);
    if (!changed)
      return SCHED_E_MALFORMEDXML;
    xml = *changed;
    // The write goes to the real System32, like the read in load.
    NativeFiles native;
    if (!win::WriteTextFile(TaskFilePath(path_), xml, encoding))
      return E_ACCESSDENIED;
    return S_OK;
  }
  HRESULT get_LastRunTime(DATE* time) override {
    if (!time)
      return E_POINTER;
    Key key(CacheKey(QStringLiteral("Tasks\\") + id_));
    if (!key.ok())
      return SCHED_E_CANNOT_OPEN_TASK;
    *time = TASK_NEVER_RUN_DATE;
    // DynamicInfo: version (4 bytes), registration FILETIME, last-run FILETIME, …
    if (const auto info = key.value(QStringLiteral("DynamicInfo")); info && info->size() >= 20) {
      FILETIME ft;
      std::memcpy(&ft.dwLowDateTime, info->constData() + 12, 4);
      std::memcpy(&ft.dwHighDateTime, info->constData() + 16, 4);
      // A zero FILETIME keeps TASK_NEVER_RUN_DATE.
      if (ft.dwLowDateTime || ft.dwHighDateTime)
        *time = win::DateFromFileTime(ft);
    }
    return S_OK;
  }
  HRESULT get_NextRunTime(DATE* time) override {
    if (!time)
      return E_POINTER;
    Definition d;
    if (const HRESULT hr = load(&d, nullptr, nullptr); FAILED(hr))
      return hr;
    *time = 0;
    if (!d.enabled)
      return S_OK;
    // The earliest next run over all triggers; DATE is local time, so the result is converted to
    // local time before it becomes a DATE.
    const QDateTime now = Now();
    QDateTime best;
    for (const auto& t : d.triggers) {
      const QDateTime n = NextRun(t, now);
      if (n.isValid() && (!best.isValid() || n < best))
        best = n;
    }
    if (best.isValid())
      *time = win::DateFromLocal(best.toLocalTime());
    return S_OK;
  }

  bool hidden() {
    Definition d;
    // A task whose definition cannot be loaded counts as not hidden, so the listings still show
    // it.
    return SUCCEEDED(load(&d, nullptr, nullptr)) && d.hidden;
  }

 private:
  HRESULT load(Definition* d, QString* xmlOut, win::TextEncoding* encoding) {
    NativeFiles native;
    const QString file = TaskFilePath(path_);
    // A directory at the task's file path gives E_ACCESSDENIED; a missing path gives
    // SCHED_E_CANNOT_OPEN_TASK.
    if (!win::FileExists(file))
      return win::DirectoryExists(file) ? E_ACCESSDENIED : SCHED_E_CANNOT_OPEN_TASK;
    QString xml;
    if (!win::ReadTextFile(file, &xml, encoding))
      return E_ACCESSDENIED;
    auto parsed = ParseDefinition(xml);
    if (!parsed)
      return SCHED_E_MALFORMEDXML;
    *d = std::move(*parsed);
    // The outputs are written only once the text has parsed.
    if (xmlOut)
      *xmlOut = std::move(xml);
    return S_OK;
  }

  QString name_, path_, id_;
};

// The base class follows I: IRegisteredTaskCollection for tasks, ITaskFolderCollection for
// folders.
template <class I>
class Collection final : public std::conditional_t<std::is_same_v<I, IRegisteredTask>, IRegisteredTaskCollection,
                                                    ITaskFolderCollection> {
 public:
  explicit Collection(std::vector<std::shared_ptr<I>> items) : items_(std::move(items)) {}
  HRESULT get_Count(LONG* count) override {
    if (!count)
      return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT get_Item(LONG index, std::shared_ptr<I>* item) override {
    if (!item)
      return E_POINTER;
    // 1-based: with 3 items, indexes 1 to 3 map to items_[0] to items_[2], and 0 or 4 give
    // E_INVALIDARG.
    if (index < 1 || index > static_cast<LONG>(items_.size()))
      return E_INVALIDARG;
    *item = items_[static_cast<size_t>(index - 1)];
    return S_OK;
  }

 private:
  std::vector<std::shared_ptr<I>> items_;
};

// Folder paths: "\" for the root, else "\A\B".
QString JoinTaskPath(const QString& folder, const QString& name) {
  // ("\", "A") gives "\A"; ("\A", "B") gives "\A\B".
  return folder == u"\\" ? u'\\' + name : folder + u'\\' + name;
}

QString TreeKey(const QString& folderPath) {
  // Folder paths start with a backslash, so "\A\B" becomes the key Tree\A\B.
  return folderPath == u"\\" ? CacheKey(QStringLiteral("Tree")) : CacheKey(QStringLiteral("Tree") + folderPath);
}

class StoreFolder final : public ITaskFolder {
 public:
  explicit StoreFolder(QString path) : path_(std::move(path)) {}

  HRESULT get_Name(QString* name) override {
    if (!name)
      return E_POINTER;
    *name = path_ == u"\\" ? path_ : path_.mid(path_.lastIndexOf(u'\\') + 1);
    return S_OK;
  }
  HRESULT get_Path(QString* path) override {
    if (!path)
      return E_POINTER;
    *path = path_;
    return S_OK;
  }
  HRESULT GetFolder(const QString& path, std::shared_ptr<ITaskFolder>* folder) override {
    if (!folder)
      return E_POINTER;
    // Empty parts are skipped, so "A\\B" equals "A\B" and "\" alone stays at the root. Every part
    // passes TaskNameHeld before it becomes a key path.
    QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    QString at = path.startsWith(u'\\') ? QStringLiteral("\\") : path_;
    for (const auto& p : parts) {
      if (!win::TaskNameHeld(p))
        return E_INVALIDARG;
      at = JoinTaskPath(at, p);
    }
    Key key(TreeKey(at));
    // A key with an Id value is a task, not a folder; the root is exempt from that check.
    if (!key.ok() || (at != u"\\" && key.value(QStringLiteral("Id"))))
      return HRESULT_FROM_WIN32_FILE_NOT_FOUND;
    *folder = std::make_shared<StoreFolder>(at);
    return S_OK;
  }
  HRESULT GetFolders(LONG flags, std::shared_ptr<ITaskFolderCollection>* folders) override {
    if (!folders)
      return E_POINTER;
    if (flags != 0)
      return E_INVALIDARG;
    std::vector<Entry> entries;
    if (!list(&entries))
      return HRESULT_FROM_WIN32_FILE_NOT_FOUND;
    std::vector<std::shared_ptr<ITaskFolder>> items;
    for (const Entry& e : entries)
      if (!e.id)
        items.push_back(std::make_shared<StoreFolder>(e.path));
    *folders = std::make_shared<Collection<ITaskFolder>>(std::move(items));
    return S_OK;
  }
  HRESULT GetTasks(LONG flags, std::shared_ptr<IRegisteredTaskCollection>* tasks) override {
    if (!tasks)
      return E_POINTER;
    std::vector<Entry> entries;
    if (!list(&entries))
      return HRESULT_FROM_WIN32_FILE_NOT_FOUND;
    std::vector<std::shared_ptr<IRegisteredTask>> items;
    for (const Entry& e : entries) {
      if (!e.id)
        continue;
      auto task = std::make_shared<StoreTask>(e.name, e.path, *e.id);
      // Deciding hidden loads each task's file; flag bits other than TASK_ENUM_HIDDEN are ignored.
      if (!(flags & TASK_ENUM_HIDDEN) && task->hidden())
        continue;
      items.push_back(std::move(task));
    }
    *tasks = std::make_shared<Collection<IRegisteredTask>>(std::move(items));
    return S_OK;
  }

 private:
  // The entries below the folder's Tree key; a task has an Id, a folder none.
  struct Entry {
    QString name;
    QString path;
    std::optional<QString> id;
  };
  // Returns false only when the folder's own Tree key cannot be opened. A child key that cannot be
  // opened has no Id and is listed as a folder.
  bool list(std::vector<Entry>* out) const {
    Key key(TreeKey(path_));
    if (!key.ok())
      return false;
    for (const auto& name : key.subKeys()) {
      // A name no task file can have leads out of the Tasks folder, or nowhere.
      if (!win::TaskNameHeld(name)) {
        win::DebugLine(QStringLiteral("***Tasks: the task store entry ") + JoinTaskPath(path_, name) +
                       QStringLiteral(" has a name Windows cannot hold; it is left out"));
        continue;
      }
      const QString child = JoinTaskPath(path_, name);
      out->push_back({name, child, Key(TreeKey(child)).text(QStringLiteral("Id"))});
    }
    return true;
  }

  QString path_;
};

class StoreService final : public ITaskService {
 public:
  HRESULT Connect() override {
    NativeFiles native;
    // Both parts of the store must exist; NativeFiles lets the folder check see the real System32.
    connected_ = Key(CacheKey(QStringLiteral("Tree"))).ok() &&
                 win::DirectoryExists(win::WindowsFolder() + u'\\' + QString::fromUtf16(win::kTaskFolderBelowWindows));
    return connected_ ? S_OK : SCHED_E_SERVICE_NOT_RUNNING;
  }
  HRESULT GetFolder(const QString& path, std::shared_ptr<ITaskFolder>* folder) override {
    if (!folder)
      return E_POINTER;
    if (!connected_)
      return SCHED_E_SERVICE_NOT_RUNNING;
    // An empty path means the root; GetFolder is asked of a temporary root folder.
    return StoreFolder(QStringLiteral("\\")).GetFolder(path.isEmpty() ? QStringLiteral("\\") : path, folder);
  }

 private:
  bool connected_ = false;
};

// Day zero of DATE.
const QDate kDateEpoch(1899, 12, 30);

}  // namespace

// S_OK only when the count was zero before this call; the argument is ignored.
HRESULT CoInitialize(LPVOID) { return t_comInitialised++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_comInitialised > 0)
    --t_comInitialised;
}

namespace win {

HRESULT CreateTaskService(std::shared_ptr<ITaskService>* service) {
  if (!service)
    return E_POINTER;
  // The factory is copied under the lock and called after the lock is released. Without one, the
  // service starts unconnected, and Connect must come before GetFolder.
  TaskServiceFactory factory;
  {
    QMutexLocker lock(&g_hookMutex);
    factory = g_factory;
  }
  if (factory)
    return factory(service);
  *service = std::make_shared<StoreService>();
  return S_OK;
}

bool TaskNameHeld(QStringView name) {
  if (name.isEmpty() || name.size() > 255)
    return false;
  bool dotsOnly = true;
  for (const QChar c : name) {
    if (c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c))
      return false;
    dotsOnly = dotsOnly && c == u'.';
  }
  return !dotsOnly;
}

std::optional<QString> TaskXmlWithEnabled(const QString& xml, bool enabled) {
  const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
  QXmlStreamReader r(xml);
  r.setNamespaceProcessing(false);   // names, prefixes and xmlns attributes as they stand
  QString declaration, body;
  QXmlStreamWriter w(&body);
  QStringList stack;
  bool inEnabled = false;                 // inside Settings/Enabled: its text is replaced
  std::vector<bool> settingsHasEnabled;   // per open Settings element
  bool sawSettings = false;
  QString lastSpace;                      // the white space just written, for the layout of an insert
  QString prefix;                         // the root's namespace prefix with its colon, if any
  // An added element is indented one step deeper than the end tag that follows it.
  const auto insert = [&](const QString& name) {
    // lastSpace is the white space before the coming end tag; when it holds a line end, two more
    // spaces put the new element one step deeper. The root's prefix keeps the new element in its
    // namespace.
    if (lastSpace.contains(u'\n'))
      WriteText(w, QStringLiteral("  "));
    w.writeStartElement(prefix + name);
  };
  // The reader reports no white space outside the root element; what stood before a token there
  // is taken from the text (only white space, with its line ends as the reader gives them).
  qsizetype previousEnd = 0;
  const auto outsideSpace = [&]() {
    if (previousEnd < 0)
      return;   // where the last token ended is not known
    const qsizetype end = r.characterOffset();
    // Starts where the last token ended, clamped to the text.
    qsizetype i = std::min<qsizetype>(previousEnd, xml.size());
    QString space;
    while (i < end && i < xml.size() && (xml[i] == u' ' || xml[i] == u'\t' || xml[i] == u'\r' || xml[i] == u'\n'))
      space += xml[i++];
    // Only white space that runs up to the token (or the end); the reader may have read ahead.
    if (i < xml.size() && xml[i] != u'<')
      return;
    // Line ends become LF, as the reader gives them inside the root; CR LF is restored for the
    // whole body at the end.
    space.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    if (!space.isEmpty())
      w.writeCharacters(space);
  };
  while (!r.atEnd()) {
    const auto token = r.readNext();
    // Text made only of white space, kept in lastSpace for the layout of an insert.
    const bool space = token == QXmlStreamReader::Characters && r.isWhitespace() && !r.isCDATA();
    if (stack.isEmpty() && (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Comment ||
                            token == QXmlStreamReader::ProcessingInstruction || token == QXmlStreamReader::EndDocument ||
                            (token == QXmlStreamReader::DTD && !r.text().startsWith(u'\n') && !r.text().startsWith(u' '))))
      outsideSpace();
    switch (token) {
      case QXmlStreamReader::StartDocument:
        // The declaration is copied from the source up to "?>", so its encoding and standalone
        // parts stay exactly as written.
        if (!r.documentVersion().isEmpty()) {
          const auto end = xml.indexOf(QLatin1String("?>"));
          if (end < 0)
            return std::nullopt;
          declaration = xml.left(end + 2);
        }
        break;
      case QXmlStreamReader::StartElement: {
        const QString qualified = r.qualifiedName().toString();
        const QStringView name = LocalName(qualified);
        // An element inside Settings/Enabled would be lost when its content is replaced, so the
        // text is refused.
        if (inEnabled || (stack.isEmpty() && name != u"Task"))
          return std::nullopt;
        if (stack.isEmpty())
          prefix = qualified.left(qualified.size() - name.size());
        stack << name.toString();
        w.writeStartElement(qualified);
        // Attributes supplied by a DTD default are left out; only those in the text are written.
        for (const QXmlStreamAttribute& a : r.attributes())
          if (!a.isDefault())
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        if (stack.size() == 2 && name == u"Settings") {
          sawSettings = true;
          settingsHasEnabled.push_back(false);
        } else if (stack.size() == 3 && stack[1] == u"Settings" && name == u"Enabled") {
          inEnabled = true;
          settingsHasEnabled.back() = true;
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        // The value is written once at the end tag, so the old text is gone.
        if (inEnabled) {
          w.writeCharacters(value);
          inEnabled = false;
        } else if (stack.size() == 2 && stack[1] == u"Settings" && !settingsHasEnabled.back()) {
          insert(QStringLiteral("Enabled"));
          w.writeCharacters(value);
          w.writeEndElement();
          WriteText(w, lastSpace);
        } else if (stack.size() == 1 && !sawSettings) {
          const QString indent = lastSpace.contains(u'\n') ? lastSpace.mid(lastSpace.lastIndexOf(u'\n')) : QString();
          insert(QStringLiteral("Settings"));
          WriteText(w, indent.isEmpty() ? QString() : indent + QStringLiteral("    "));
          w.writeStartElement(prefix + QStringLiteral("Enabled"));
          w.writeCharacters(value);
          w.writeEndElement();
          WriteText(w, indent.isEmpty() ? QString() : indent + QStringLiteral("  "));
          w.writeEndElement();
          WriteText(w, lastSpace);
        }
        // The flag of this Settings is dropped only after any insert has used it.
        if (stack.size() == 2 && stack[1] == u"Settings")
          settingsHasEnabled.pop_back();
        if (!stack.isEmpty())
          stack.removeLast();
        w.writeEndElement();
        break;
      case QXmlStreamReader::Characters:
        if (inEnabled)
          break;   // replaced by the value at the end tag; comments inside stay
        if (r.isCDATA())
          w.writeCDATA(r.text().toString());
        else
          WriteText(w, r.text());
        break;
      case QXmlStreamReader::Comment:
        w.writeComment(r.text().toString());
        break;
      case QXmlStreamReader::DTD:
        w.writeDTD(r.text().toString());
        break;
      case QXmlStreamReader::EntityReference:
        w.writeEntityReference(r.name().toString());
        break;
      case QXmlStreamReader::ProcessingInstruction:
        w.writeProcessingInstruction(r.processingInstructionTarget().toString(), r.processingInstructionData().toString());
        break;
      case QXmlStreamReader::Invalid:
        return std::nullopt;
      default:
        break;
    }
    // Comments and processing instructions leave lastSpace as it was, so the white space before
    // them still lays out an insert.
    if (token != QXmlStreamReader::Comment && token != QXmlStreamReader::ProcessingInstruction)
      lastSpace = space ? r.text().toString() : QString();
    // Without a declaration the reader reads ahead at the start: the text before the first
    // token is not known.
    previousEnd = token != QXmlStreamReader::StartDocument ? r.characterOffset()
                  : declaration.isEmpty()                ? -1
                                                         : declaration.size();
  }
  // Unclosed elements at the end make the text no definition.
  if (r.hasError() || !stack.isEmpty())
    return std::nullopt;
  // The reader gives every line end as LF; a file written with CR LF keeps them.
  if (xml.contains(QLatin1String("\r\n")))
    body.replace(u'\n', QLatin1String("\r\n"));
  const QString out = declaration + body;
  // What is written must read back as the task with that state, or the file is not touched.
  const auto check = ParseDefinition(out);
  // The result must parse and show the requested state, or nothing is returned.
  if (!check || check->enabled != enabled)
    return std::nullopt;
  return out;
}

// An empty function brings back the default StoreService.
void SetTaskServiceFactoryForTests(TaskServiceFactory factory) {
  QMutexLocker lock(&g_hookMutex);
  g_factory = std::move(factory);
}

// An empty function brings back the system clock.
void SetTaskSchedulerClockForTests(std::function<QDateTime()> now) {
  QMutexLocker lock(&g_hookMutex);
  g_clock = std::move(now);
}

DATE DateFromLocal(const QDateTime& local) {
  // Days from the epoch plus the fraction of the day: 18:00 on the day after the epoch gives 1 +
  // 64800000 / 86400000 = 1.75.
  return static_cast<double>(kDateEpoch.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime LocalFromDate(DATE date) {
  const auto days = static_cast<qint64>(date);
  // The day is the integer part; the fraction is rounded to the nearest millisecond and capped at
  // 86399999, so rounding never reaches the next day. For example, 1.75 gives 18:00 on the day
  // after the epoch.
  const auto ms = static_cast<int>((date - static_cast<double>(days)) * 86400000.0 + 0.5);
  return QDateTime(kDateEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999)));
}

DATE DateFromFileTime(const FILETIME& utc) {
  // The ticks become Unix milliseconds and a UTC time, which is then converted to local time
  // because DATE is local.
  const qint64 ticks = FileTimeToInt(utc);
  if (ticks == 0)
    return 0;
  const auto utcTime = QDateTime::fromMSecsSinceEpoch(win::UnixMsFromFileTimeTicks(ticks), QTimeZone::utc());
  return DateFromLocal(utcTime.toLocalTime());
}

}  // namespace win

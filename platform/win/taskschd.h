#pragma once
// The Task Scheduler 2.0 over the Windows system tree. The registered tasks are what the
// service itself keeps: the folder tree in the SOFTWARE hive under
// "Microsoft\Windows NT\CurrentVersion\Schedule\TaskCache\Tree" (a key with an "Id" value is a
// task, any other key a folder), each task's "Tasks\{GUID}" key (its "Path" and the
// "DynamicInfo" blob with the last run) and its definition, the task XML file
// "Windows\System32\Tasks\<path>" (Settings/Enabled, Settings/Hidden and the triggers).
// The service always sees the 64-bit view and the real System32.
//
// The interfaces keep the COM names, argument order and result codes; objects are shared
// pointers instead of reference-counted COM pointers, and collections are 1-based as in COM.
#include "platform/win/shlobj.h"
#include "platform/win/wintypes.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
// OLE automation date: days since 1899-12-30 00:00, local time, the time as the fraction.
using DATE = double;

constexpr LONG TASK_ENUM_HIDDEN = 1;

constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT SCHED_E_CANNOT_OPEN_TASK = static_cast<HRESULT>(0x8004130Du);
constexpr HRESULT SCHED_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x80041315u);
constexpr HRESULT SCHED_E_MALFORMEDXML = static_cast<HRESULT>(0x8004131Au);
constexpr HRESULT HRESULT_FROM_WIN32_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// The last run time Windows reports for a task that never ran: 1999-11-30 00:00 (local).
constexpr DATE TASK_NEVER_RUN_DATE = 36494.0;

class IRegisteredTask {
 public:
  virtual ~IRegisteredTask() = default;
  virtual HRESULT get_Name(QString* name) = 0;
  // "\Folder\Sub\Task".
  virtual HRESULT get_Path(QString* path) = 0;
  // Fails with E_ACCESSDENIED when the task's definition file cannot be read,
  // SCHED_E_MALFORMEDXML when it is not a task definition.
  virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
  // Rewrites Settings/Enabled of the definition (atomically); E_ACCESSDENIED when the file
  // cannot be written.
  virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;
  // TASK_NEVER_RUN_DATE when the task never ran.
  virtual HRESULT get_LastRunTime(DATE* time) = 0;
  // 0 when no run is scheduled: a disabled task, or no enabled time or calendar trigger with
  // a start after now (time triggers, daily and weekly calendar triggers are computed).
  virtual HRESULT get_NextRunTime(DATE* time) = 0;
};

class IRegisteredTaskCollection {
 public:
  virtual ~IRegisteredTaskCollection() = default;
  virtual HRESULT get_Count(LONG* count) = 0;
  // index from 1 to Count.
  virtual HRESULT get_Item(LONG index, std::shared_ptr<IRegisteredTask>* task) = 0;
};

class ITaskFolder;

class ITaskFolderCollection {
 public:
  virtual ~ITaskFolderCollection() = default;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Item(LONG index, std::shared_ptr<ITaskFolder>* folder) = 0;
};

class ITaskFolder {
 public:
  virtual ~ITaskFolder() = default;
  virtual HRESULT get_Name(QString* name) = 0;
  virtual HRESULT get_Path(QString* path) = 0;
  // A folder below this one ("Sub\Sub2" or an absolute "\A\B").
  virtual HRESULT GetFolder(const QString& path, std::shared_ptr<ITaskFolder>* folder) = 0;
  // flags must be 0.
  virtual HRESULT GetFolders(LONG flags, std::shared_ptr<ITaskFolderCollection>* folders) = 0;
  // TASK_ENUM_HIDDEN includes the tasks whose Settings/Hidden is true.
  virtual HRESULT GetTasks(LONG flags, std::shared_ptr<IRegisteredTaskCollection>* tasks) = 0;
};

class ITaskService {
 public:
  virtual ~ITaskService() = default;
  // The local computer and the current user (the four empty arguments of COM).
  // SCHED_E_SERVICE_NOT_RUNNING when the system has no task store (no TaskCache\Tree key or
  // no Windows\System32\Tasks folder, or the SOFTWARE hive cannot be opened).
  virtual HRESULT Connect() = 0;
  virtual HRESULT GetFolder(const QString& path, std::shared_ptr<ITaskFolder>* folder) = 0;
};

// COM initialisation of the calling thread: S_OK the first time, S_FALSE when it already was;
// every successful call is balanced by one CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

namespace win {

// CoCreateInstance(CLSID_TaskScheduler, …, IID_ITaskService): the service over the machine's
// system tree, or what a test installed.
HRESULT CreateTaskService(std::shared_ptr<ITaskService>* service);

// What replaces the service in tests (platform/win/test_hooks.h).
using TaskServiceFactory = std::function<HRESULT(std::shared_ptr<ITaskService>* service)>;

// The store's locations, relative to the system tree (shared with the test data writer).
inline constexpr const char16_t* kTaskCacheKey =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache";
inline constexpr const char16_t* kTaskFolderBelowWindows = u"System32\\Tasks";

// Whether a TaskCache Tree name can name a task or folder file below System32\Tasks: not empty,
// not "." or "..", none of \ / : * ? " < > | and no control characters. Other names are refused
// by GetFolder and left out of the listings.
bool TaskNameHeld(QStringView name);

// The task definition with Settings/Enabled set, written through the XML reader and writer:
// comments, CDATA sections, processing instructions, the DTD and the declaration are kept,
// texts keep their meaning (entities, character references), and CR LF line ends stay. An
// Enabled element is added where Settings has none, Settings where the task has none.
// Nothing when the text is not a well-formed task definition.
std::optional<QString> TaskXmlWithEnabled(const QString& xml, bool enabled);

// DATE <-> local QDateTime; FILETIME (UTC) -> DATE (0 for a zero FILETIME).
DATE DateFromLocal(const QDateTime& local);
QDateTime LocalFromDate(DATE date);
DATE DateFromFileTime(const FILETIME& utc);

}  // namespace win

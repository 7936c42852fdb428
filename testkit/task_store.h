#pragma once
// Scheduled tasks in the Task Scheduler's own layout: the task XML file (UTF-16LE with a
// byte-order mark, as the service writes it) below Windows/System32/Tasks and the TaskCache
// keys of the SOFTWARE hive (Tree\<path> with Id, Index and SD; Tasks\{GUID} with Path, URI and
// DynamicInfo). Written with hivex and plain files, outside the product's layer.
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace testkit {

struct TaskTrigger {
  enum class Kind { Time, Daily, Weekly, Logon, Boot };
  Kind kind = Kind::Time;
  QDateTime start;            // StartBoundary (local time, written without a zone)
  int interval = 1;           // DaysInterval / WeeksInterval
  QList<int> weekDays;        // Weekly: Qt day numbers 1 (Monday) … 7
  bool enabled = true;
};

struct TaskFixture {
  QString path;                     // "\Microsoft\Windows\Application Experience\Task"
  bool enabled = true;
  bool hidden = false;
  std::uint64_t lastRun = 0;        // FILETIME (UTC) in DynamicInfo; 0 = never ran
  std::uint64_t created = 0;        // FILETIME (UTC) in DynamicInfo
  QList<TaskTrigger> triggers;
  QString guid;                     // "{…}"; made from the path when empty
  bool writeXml = true;             // false: the TaskCache entry without its definition file
  bool writeTasksKey = true;        // false: a Tree entry whose Id names no Tasks key
};

// The task XML document as the service stores it (text, before encoding).
QString TaskXml(const TaskFixture& task);

// Adds the tasks to the system tree at `root` (its SOFTWARE hive and Windows/System32/Tasks);
// creates the TaskCache keys when missing. False with `error` on failure.
bool WriteTasks(const QString& root, const QList<TaskFixture>& tasks, QString* error = nullptr);

// The tasks every demo system has (Microsoft Compatibility Appraiser and a few others).
const QList<TaskFixture>& DemoTasks();

// FILETIME (UTC) of a UTC date-time.
std::uint64_t FileTimeOf(const QDateTime& utc);

}  // namespace testkit

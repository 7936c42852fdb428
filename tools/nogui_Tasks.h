#pragma once
// Finds one scheduled task by name anywhere in the Task Scheduler's folder tree (hidden tasks
// included) and reads or sets whether it is enabled. Every call connects anew; none raises.
#include <QString>

class ITaskFolder;

class TTasks {
 public:
  TTasks() = default;
  virtual ~TTasks() = default;

  // True when a task of that name was found and its state read into `Enable`; `Enable` is
  // left alone otherwise.
  bool GetTaskStatus(const QString& Name, bool& Enable);
  // Sets the state of the first task of that name the walk meets; true when it was changed.
  bool EnableDisableTask(const QString& Name, bool Enable);

 private:
  // Both walks find a task by the same rule: its name, trimmed, equal to `Name` trimmed,
  // without regard to case.
  bool Read_Task_Enabled(ITaskFolder& folder, const QString& name, bool& Enable);
  bool Update_Task_Enabled(ITaskFolder& folder, const QString& name, bool Enable);
};

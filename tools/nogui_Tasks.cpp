#include "tools/nogui_Tasks.h"

#include "platform/win/debugout.h"
#include "platform/win/taskschd.h"

#include <functional>
#include <memory>

namespace {

void AccessDenied() {
  win::DebugLine(QStringLiteral("***Tasks: Access to a task was denied - task may be damaged/corrupt"));
}

QString Key(const QString& name) { return name.trimmed().toUpper(); }

// COM for the calling thread, released only when this call initialised it.
class ComScope final {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (ok_)
      CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

// Connects and walks the root folder; false when the service cannot be reached.
bool WithRoot(const std::function<bool(ITaskFolder&)>& walk) {
  ComScope com;
  std::shared_ptr<ITaskService> service;
  if (FAILED(win::CreateTaskService(&service)) || !service || FAILED(service->Connect()))
    return false;
  std::shared_ptr<ITaskFolder> root;
  if (FAILED(service->GetFolder(QStringLiteral("\\"), &root)) || !root)
    return false;
  return walk(*root);
}

// The folder's first task of that name (hidden ones included); a task whose name cannot be
// read is reported and passed over.
std::shared_ptr<IRegisteredTask> FindIn(ITaskFolder& folder, const QString& key) {
  std::shared_ptr<IRegisteredTaskCollection> tasks;
  LONG count = 0;
  if (FAILED(folder.GetTasks(TASK_ENUM_HIDDEN, &tasks)) || !tasks || FAILED(tasks->get_Count(&count)))
    return nullptr;
  for (LONG i = 1; i <= count; ++i) {
    std::shared_ptr<IRegisteredTask> task;
    QString name;
    if (FAILED(tasks->get_Item(i, &task)) || !task || FAILED(task->get_Name(&name))) {
      AccessDenied();
      continue;
    }
    if (Key(name) == key)
      return task;
  }
  return nullptr;
}

// Walks the subfolders in order until one gives true.
bool AnySubfolder(ITaskFolder& folder, const std::function<bool(ITaskFolder&)>& walk) {
  std::shared_ptr<ITaskFolderCollection> folders;
  LONG count = 0;
  if (FAILED(folder.GetFolders(0, &folders)) || !folders || FAILED(folders->get_Count(&count)))
    return false;
  for (LONG i = 1; i <= count; ++i) {
    std::shared_ptr<ITaskFolder> sub;
    if (SUCCEEDED(folders->get_Item(i, &sub)) && sub && walk(*sub))
      return true;
  }
  return false;
}

}  // namespace

bool TTasks::GetTaskStatus(const QString& Name, bool& Enable) {
  return WithRoot([&](ITaskFolder& root) { return Read_Task_Enabled(root, Key(Name), Enable); });
}

bool TTasks::EnableDisableTask(const QString& Name, bool Enable) {
  return WithRoot([&](ITaskFolder& root) { return Update_Task_Enabled(root, Key(Name), Enable); });
}

bool TTasks::Read_Task_Enabled(ITaskFolder& folder, const QString& name, bool& Enable) {
  if (const auto task = FindIn(folder, name)) {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(task->get_Enabled(&enabled))) {
      AccessDenied();
      return false;
    }
    Enable = enabled != VARIANT_FALSE;
    return true;
  }
  return AnySubfolder(folder, [&](ITaskFolder& sub) { return Read_Task_Enabled(sub, name, Enable); });
}

bool TTasks::Update_Task_Enabled(ITaskFolder& folder, const QString& name, bool Enable) {
  if (const auto task = FindIn(folder, name)) {
    if (FAILED(task->put_Enabled(Enable ? VARIANT_TRUE : VARIANT_FALSE))) {
      AccessDenied();
      return false;
    }
    return true;
  }
  // The first change ends the walk: its result is the call's result.
  return AnySubfolder(folder, [&](ITaskFolder& sub) { return Update_Task_Enabled(sub, name, Enable); });
}

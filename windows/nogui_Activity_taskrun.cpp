// Scheduled-task runs (kind 3): every task of the Task Scheduler, hidden ones included, that
// really ran, with its last run as time and its next run in the information column.
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "platform/win/debugout.h"
#include "platform/win/taskschd.h"
#include "windows/nogui_Activity_sources.h"

#include <QLocale>

namespace {

void Search_taskrun_Folder(const TActivitySourceContext& ctx, const std::shared_ptr<ITaskFolder>& folder) {
  std::shared_ptr<IRegisteredTaskCollection> tasks;
  LONG count = 0;
  if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, &tasks)) && tasks && SUCCEEDED(tasks->get_Count(&count))) {
    for (LONG i = 1; i <= count; ++i) {
      ctx.ProcessPending();
      std::shared_ptr<IRegisteredTask> task;
      if (FAILED(tasks->get_Item(i, &task)) || !task)
        continue;
      VARIANT_BOOL enabled = VARIANT_FALSE;
      if (FAILED(task->get_Enabled(&enabled))) {  // read only as an access probe
        win::DebugLine(QStringLiteral("***QX2:Tasks: Access to a task was denied - task may be damaged/corrupt"));
        continue;
      }
      DATE last = 0, next = 0;
      if (FAILED(task->get_LastRunTime(&last)) || last <= 0 || win::LocalFromDate(last).date().year() == 1999)
        continue;
      task->get_NextRunTime(&next);
      QString name, path;
      task->get_Name(&name);
      task->get_Path(&path);
      TActivityNodeData d;
      d.Typ = activity_taskrun;
      d.Description = MESSAGE_ACTIVITY_TYP_TASKRUN;
      d.DataSource = path;
      d.Path = path;
      d.FileName = name;
      d.Time = last;
      d.Info = MESSAGE_ACTIVITY_TASKRUN_NEXT + u' ' +
               (next > 0 ? DateTimeText(win::LocalFromDate(next)) : QString());
      ctx.Add(std::move(d));
    }
  }
  std::shared_ptr<ITaskFolderCollection> folders;
  LONG subCount = 0;
  if (FAILED(folder->GetFolders(0, &folders)) || !folders || FAILED(folders->get_Count(&subCount)))
    return;
  for (LONG i = 1; i <= subCount; ++i) {
    std::shared_ptr<ITaskFolder> sub;
    if (SUCCEEDED(folders->get_Item(i, &sub)) && sub)
      Search_taskrun_Folder(ctx, sub);
  }
}

}  // namespace

void Search_taskrun(const TActivitySourceContext& ctx) {
  const HRESULT init = CoInitialize(nullptr);
  std::shared_ptr<ITaskService> service;
  std::shared_ptr<ITaskFolder> root;
  if (SUCCEEDED(win::CreateTaskService(&service)) && service && SUCCEEDED(service->Connect()) &&
      SUCCEEDED(service->GetFolder(QStringLiteral("\\"), &root)) && root)
    Search_taskrun_Folder(ctx, root);
  if (SUCCEEDED(init))
    CoUninitialize();
}

// The whole activity search over the demo system, as the page runs it.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "testkit/registry_fixture.h"
#include "windows/nogui_Activity.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ActivityDemo, WholeSearchFindsEveryKindTheDemoHolds) {
  testkit::DemoMachine machine;
  ASSERT_TRUE(machine.ok());
  Reg_Initialize();
  InitAppTools2();
  ConsoleUserSid = testkit::DemoMachine::sid();
  VTreeStore tree;
  TActivity engine(&tree);
  engine.Search_all(QString());
  ConsoleUserSid.clear();
  Reg_Use64BitView = false;
  EXPECT_FALSE(engine.EventLog_Failed);
  std::map<int, int> kinds;
  // The event logs and Explorer histories; the file and system sources have their own tests.
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (const int typ = tree.GetNodeData<TActivityNodeData>(n)->Typ; typ >= activity_systemstart)
      ++kinds[typ];
  const std::map<int, int> expected = {
      {activity_systemstart, 1}, {activity_systemshutdown, 2}, {activity_Sleep, 1}, {activity_WakeUp, 1},
      {activity_crash, 1},       {activity_UserLogOn, 1},      {activity_UserLogOff, 1},
      {activity_ShellBagMRU, 3}, {activity_OpenSavePidlMRU, 1}, {activity_RunMRU, 2},
      {activity_RecentApps, 1},  {activity_RecentDocs, 2},
  };
  EXPECT_EQ(kinds, expected);

  // Every demo prefetch file gives one row per run time with its run count: both forms of
  // version 30 (the older keeps the count at byte 208) and the plain version 26. The volume
  // the files name is drive C: (the demo's serial), and a program found there is spelled as
  // the disk spells it.
  QStringList prefetch;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    if (const auto* d = tree.GetNodeData<TActivityNodeData>(n); d->Typ == activity_prefetch)
      prefetch << d->Path + u'|' + d->FileName + u' ' + QString::number(d->Count);
  prefetch.sort();
  EXPECT_EQ(prefetch.join(u',').toStdString(),
            "C:\\WINDOWS\\SYSTEM32|CMD.EXE 3,C:\\Windows\\System32|notepad.exe 5,C:\\Windows\\System32|notepad.exe 5,"
            "C:\\Windows|explorer.exe 54");
}

}  // namespace

// The undeleter page on a large NTFS image: 100 folders of 1,000 small files, half of them
// deleted (50,000 rows; QX_BENCH_FOLDERS scales it down). Prints, best of the runs, each with its
// goal and "MISSED" when it is not met:
//   page search / the engine's search alone into a tree sorted alike (the page runs it on the
//     worker; goal <= 1.1)
//   the longest event-loop gap in a search and in a restore of 2,000 rows (goal <= 100 ms),
//     the stretch after the last timer tick included
//   mark all and its counters over every row; one check and its counters (no walk per check)
//   a keystroke in the filter over every row (goal <= 100 ms)
// Without FUSE mounts the benchmark says so and ends.
#include "bench/page_bench.h"
#include "bench/page_gaps.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/ntfs_mount.h"
#include "tools/ui/FormUNDELETE.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kFilesPerFolder = 1000, kDeletedPerFolder = 500, kRuns = 3, kRestoreRows = 2000;

int Folders() {
  const int n = qEnvironmentVariableIntValue("QX_BENCH_FOLDERS");
  return n > 0 ? n : 100;
}
QByteArray Content(int f) { return QByteArray(200 + f % 300, char('a' + f % 26)); }

struct Best {
  double value = 1e300;
  void Add(double v) { value = std::min(value, v); }
};

void Report(const char* what, double value, const char* unit, double goal) {
  char g[32];
  std::snprintf(g, sizeof g, "<= %g%s%s", goal, *unit == 'x' ? "" : " ", *unit == 'x' ? "" : unit);
  std::printf("%-44s %9.2f %-3s %s\n", what, value, unit, pagebench::Goal(g, value <= goal).c_str());
}

int Run() {
  testkit::NtfsMount volume(1024);
  if (!volume.ok()) {
    std::printf("no ntfs-3g mount on this machine: skipped\n");
    return 0;
  }
  const int folders = Folders();
  for (int d = 0; d < folders; ++d) {
    const QString folder = volume.root() + QStringLiteral("/folder%1").arg(d);
    QDir().mkpath(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      QFile file(folder + QStringLiteral("/file%1.txt").arg(f));
      if (!file.open(QIODevice::WriteOnly) || file.write(Content(f)) != Content(f).size()) {
        std::printf("cannot write %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return 1;
      }
    }
  }
  // Deleted after every write, so no later file takes a deleted one's record.
  for (int d = 0; d < folders; ++d)
    for (int f = 0; f < kDeletedPerFolder; ++f)
      QFile::remove(volume.root() + QStringLiteral("/folder%1/file%2.txt").arg(d).arg(f));
  if (!volume.Unmount()) {
    std::printf("cannot unmount the image\n");
    return 1;
  }
  const int rows = folders * kDeletedPerFolder;
  std::printf("image: %d folders of %d files, %d deleted\n", folders, kFilesPerFolder, rows);

  QTemporaryDir c(QStringLiteral("/var/tmp/qx-undelete-page-XXXXXX"));
  if (!testkit::BuildDemoSystem(c.path())) {
    std::printf("cannot build the demo system\n");
    return 1;
  }
  win::MachineSettings m = win::MachineForFolder(c.path(), {}, QStringLiteral("Alex"));
  m.drives.append(win::DriveMapping{QLatin1Char('D'), volume.root(), volume.image(), {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
  Reg_Initialize();
  BuildUserList();

  Best engine, page, searchGap, restoreGap, markAll, oneCheck, keystroke;
  bool checked = true;
  for (int run = 0; run < kRuns; ++run) {
    {
      VTreeStore tree;
      TUndeleter e(&tree);
      // The page's four columns, without which the store takes no sort column.
      tree.SetColumns({{QStringLiteral("File/Folder"), 420},
                       {QStringLiteral("Extension"), 90},
                       {QStringLiteral("Size"), 100},
                       {QStringLiteral("Condition"), 120}});
      tree.SetSortColumn(0);  // sorted by path, as the page's list is
      engine.Add(pagebench::Ms([&] { checked = e.SearchDriveLetters(QStringLiteral("D")) && checked; }));
      checked = checked && tree.TotalCount() == rows;
    }
    TForm_UNDELETE p;
    p.resize(1000, 700);
    p.ShowBox = [](const QString&, TUndeleterBox) {};
    p.AskYesNo = [](const QString&) { return true; };
    const QString target = QStringLiteral("C:\\Restored%1").arg(run);
    QDir().mkpath(c.path() + QStringLiteral("/Restored%1").arg(run));
    p.PickFolder = [&](const QString&, const QString&) { return target; };
    // The page's own first search (a timer after the first show) is cancelled; the one measured
    // below chooses D:.
    p.RunDriveDialog = [](TForm_DriveSelect&) { return false; };
    p.show();
    p.onShow();
    {
      QEventLoop wait;
      QTimer::singleShot(300, &wait, &QEventLoop::quit);
      wait.exec();
    }
    p.RunDriveDialog = [](TForm_DriveSelect& d) {
      for (int i = 0; i < d.DriveComboBoxEx1->count(); ++i)
        if (d.DriveComboBoxEx1->itemData(i).toString() == QLatin1String("D"))
          d.DriveComboBoxEx1->setCurrentIndex(i);
      d.ToskButton_OkClick();
      return d.OK;
    };
    double searchMs = 0;
    searchGap.Add(pagebench::LongestGap([&] { searchMs = pagebench::Ms([&] { p.AdvToolBarButton_RefreshClick(); }); }));
    page.Add(searchMs);
    VTreeStore& s = p.VirtualDrawTree_Undeleter->Store();
    checked = checked && s.TotalCount() == rows;

    p.AdvPopupMenu_UndeletePopup();  // what opening the menu enables
    markAll.Add(pagebench::Ms([&] { p.PopUp_MarkAll->trigger(); }));
    checked = checked && p.Label_Status_Selected->text() == QLocale().toString(rows);
    p.PopUp_MarkNone->trigger();
    // One check by its event, as a click gives it: the counters follow without a walk.
    const VNode first = s.GetFirst();
    oneCheck.Add(pagebench::Ms([&] { s.SetCheckState(first, TCheckState::csCheckedNormal); }));
    checked = checked && p.Label_Status_Selected->text() == QStringLiteral("1");
    s.SetCheckState(first, TCheckState::csUncheckedNormal);
    double worstKey = 0;
    for (const char* text : {"f", "fo", "folder1", "folder1\\file9", ""})
      worstKey = std::max(worstKey, pagebench::Ms([&] { p.AdvDirectoryEdit_Filter->setText(QLatin1String(text)); }));
    keystroke.Add(worstKey);

    int n = 0;
    for (VNode v = s.GetFirst(); v && n < kRestoreRows; v = s.GetNextSibling(v), ++n)
      s.SetCheckState(v, TCheckState::csCheckedNormal);
    restoreGap.Add(pagebench::LongestGap([&] { p.AdvToolBarButton_UndeleteClick(); }));
    int restored = 0;
    for (QDirIterator it(c.path() + QStringLiteral("/Restored%1").arg(run), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
      ++restored;
    checked = checked && restored == kRestoreRows && s.TotalCount() == rows - kRestoreRows;
    p.onClose();
  }
  std::printf("best of %d runs; results %s\n", kRuns, checked ? "checked" : "WRONG");
  std::printf("search: page %.0f ms, engine alone %.0f ms\n", page.value, engine.value);
  Report("page search / engine search alone", page.value / engine.value, "x", 1.1);
  Report("longest event-loop gap in a search", searchGap.value, "ms", 100);
  Report("longest event-loop gap in a restore", restoreGap.value, "ms", 100);
  Report("mark all and its counters", markAll.value, "ms", 100);
  Report("one check and its counters", oneCheck.value, "ms", 1);
  Report("a keystroke in the filter (worst of five)", keystroke.value, "ms", 100);
  return checked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchpage::OffscreenUnlessSet();
  QApplication app(argc, argv);
  benchpage::UseSourceTree();
  return Run();
}

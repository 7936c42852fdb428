// The file-wiper page's wipe against the engine's alone, one pass (method radio 0), on a disk
// folder (/var/tmp) as drive C: of a demo system: 10,000 files of 4 KiB (their folder as one row,
// and each file as a row), and one file
// of 1 GiB (QX_BENCH_MB sets its size). Both sides wipe their own copy of the same data, synced
// before, in turns; the engine alone runs on a thread of its own, as under the page. A copy
// written after the other wipes slower (same calls, same CPU time, longer waits in unlink and
// fsync), so the small files are written one pair at a time, and the side that goes first in a
// round also comes first in the writing: over each pair of rounds both sides get both places.
// QX_BENCH_ROUNDS sets the rounds (2). The longest event-loop gap is the larger of the page's own
// measure and a 1 ms timer's.
// Goals: the page at most 1.05x the engine; no gap over 100 ms.
#include "bench/page_bench.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/tosk_BrowseForFolder.h"
#include "platform/win/machine.h"
#include "testkit/demo_system.h"
#include "tools/nogui_FileWiper.h"
#include "tools/ui/FormFW.h"
#include "tools/ui/FormFWAsk.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::int64_t LargeBytes() {
  const int mb = qEnvironmentVariableIntValue("QX_BENCH_MB");
  return std::int64_t(mb > 0 ? mb : 1024) << 20;
}

bool WriteData(const QString& path, std::int64_t size) {
  QDir().mkpath(path.left(path.lastIndexOf(u'/')));
  return pagebench::WriteData(path, size);
}

struct Machine {
  QTemporaryDir dir{QStringLiteral("/var/tmp/qx-fwpage-bench-XXXXXX")};
  bool ok = false;
  Machine() {
    ok = testkit::BuildDemoSystem(dir.path());
    win::SetMachine(win::MachineForFolder(dir.path(), QStringLiteral("Alex"), QStringLiteral("Alex")));
    Reg_Initialize();
    InitAppTools2();
  }
  QString host(const QString& rel) const { return dir.path() + QStringLiteral("/Users/Alex/") + rel; }
  QString windows(const QString& rel) const { return QStringLiteral("C:\\Users\\Alex\\") + QString(rel).replace(u'/', u'\\'); }
};

Machine& TheMachine() {
  static Machine m;
  return m;
}

// Writes both sides' data, `first`'s before `second`'s: the small files one pair at a time, so
// that neither copy is all written after the other.
bool Make(const QString& first, const QString& second, bool small) {
  if (!small)
    return WriteData(first, LargeBytes()) && WriteData(second, LargeBytes());
  for (int i = 0; i < 10000; ++i)
    for (const QString& host : {first, second})
      if (!WriteData(host + QStringLiteral("/file%1.txt").arg(i, 5, 10, QLatin1Char('0')), 4096))
        return false;
  return true;
}

// Pairs per case; the disk is shared, so a 5 % goal wants more than the default two.
benchmark::IterationCount Rounds() {
  const int n = qEnvironmentVariableIntValue("QX_BENCH_ROUNDS");
  return n > 0 ? n : 2;
}

std::map<std::string, double> g_ms;

// How the data is listed: its folder as one row, each of its files as a row, or the large file.
enum class Rows { Folder = 0, Large = 1, Files = 2 };

QStringList SmallFiles(const QString& folder) {
  QStringList out;
  for (int i = 0; i < 10000; ++i)
    out << folder + QStringLiteral("/file%1.txt").arg(i, 5, 10, QLatin1Char('0'));
  return out;
}

double EngineWipe(const Machine& m, const QString& rel, Rows rows) {
  VTreeStore tree;
  TFileWiper wiper(&tree, 1);
  wiper.USE_WIPE_METHOD = 1;
  if (rows == Rows::Files)
    for (const QString& f : SmallFiles(rel))
      wiper.Add_File(m.windows(f));
  else
    rows == Rows::Folder ? wiper.Add_Folder(m.windows(rel)) : wiper.Add_File(m.windows(rel));
  TWipeProgress bar;
  std::uint32_t errors = 0, deleted = 0;
  std::uint32_t files = 0, blocks = 0;
  std::int64_t size = 0;
  // On a thread of its own, as the page's worker: no event loop is turned between its steps.
  return pagebench::Ms([&] {
    std::thread alone([&] {
      if (!wiper.Prepare_CountFiles_and_TotalSize(files, size, blocks))
        return;
      bar.Set(0, std::max<std::int64_t>(1, blocks));
      static_cast<void>(wiper.Wipe(bar, errors, deleted));
    });
    alone.join();
  });
}

double PageWipe(const Machine& m, const QString& rel, Rows rows, std::int64_t* gap) {
  TForm_FW page;
  page.resize(900, 560);
  page.show();
  page.onShow();
  if (rows == Rows::Files) {
    TForm_FW::FilesDialog = [&](const QString&) {
      QStringList hosts;
      for (const QString& f : SmallFiles(rel))
        hosts << m.host(f);
      return hosts;
    };
    page.MenuItem_AddFiles->trigger();
    TForm_FW::FilesDialog = nullptr;
  } else if (rows == Rows::Folder) {
    Set_FolderPicker([&](const FolderPickerRequest&) { return m.host(rel); });
    page.MenuItem_AddFolder->trigger();
    Set_FolderPicker({});
  } else {
    TForm_FW::FilesDialog = [&](const QString&) { return QStringList{m.host(rel)}; };
    page.MenuItem_AddFiles->trigger();
    TForm_FW::FilesDialog = nullptr;
  }
  TForm_FW_Ask::Driver = [](TForm_FW_Ask& ask) {
    ask.RadioButton_Method[0]->setChecked(true);   // one pass, as the engine's method 1
    ask.Button_Yes->Click();
  };
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);
  // The gap is the event loop's own, seen by a timer of the loop: the page's own measure counts
  // only the stretches between its hand-over turns.
  double ms = 0;
  const double loop = pagebench::LongestGap([&] { ms = pagebench::Ms([&] { page.StartClick(); }); });
  TForm_FW_Ask::Driver = nullptr;
  *gap = std::max(page.LongestGapMs(), std::int64_t(loop));
  return ms;
}

void BM_Wipe(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ok)
    return state.SkipWithError("the demo system could not be built");
  const Rows rows = Rows(state.range(0));
  const bool small = rows != Rows::Large;
  const std::string name = rows == Rows::Folder ? "10000 files of 4 KiB in a folder row"
                           : rows == Rows::Files ? "10000 files of 4 KiB as rows"
                                                 : std::to_string(LargeBytes() >> 20) + " MiB file";
  double engine = 0, page = 0;
  std::int64_t longest = 0;
  int round = 0;
  for (auto _ : state) {
    const QString a = small ? QStringLiteral("engine") : QStringLiteral("engine.bin");
    const QString b = small ? QStringLiteral("page") : QStringLiteral("page.bin");
    const bool engineFirst = round % 2;
    if (!Make(m.host(engineFirst ? a : b), m.host(engineFirst ? b : a), small))
      return state.SkipWithError("the data could not be written");
    ::sync();
    const std::function<void()> byEngine = [&] { engine += EngineWipe(m, a, rows); };
    const std::function<void()> byPage = [&] {
      std::int64_t gap = 0;
      page += PageWipe(m, b, rows, &gap);
      longest = std::max(longest, gap);
    };
    const double engineBefore = engine, pageBefore = page;
    (engineFirst ? byEngine : byPage)();
    (engineFirst ? byPage : byEngine)();
    std::printf("%s, round %d (%s first): engine %.0f ms, page %.0f ms\n", name.c_str(), round + 1,
                engineFirst ? "engine" : "page", engine - engineBefore, page - pageBefore);
    ++round;
    if (QFileInfo::exists(m.host(a) + (small ? QStringLiteral("/file00000.txt") : QString())) ||
        QFileInfo::exists(m.host(b) + (small ? QStringLiteral("/file00000.txt") : QString())))
      return state.SkipWithError("a side left its data");
  }
  g_ms[name + "/engine"] = engine / round;
  g_ms[name + "/page"] = page / round;
  g_ms[name + "/gap"] = double(longest);
  state.counters["engine_ms"] = engine / round;
  state.counters["page_ms"] = page / round;
  state.counters["longest_gap_ms"] = double(longest);
}
BENCHMARK(BM_Wipe)->Arg(0)->Arg(2)->Arg(1)->Iterations(Rounds())->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return pagebench::RunWithWidgets(argc, argv, [] {
    using pagebench::Flag;
    for (const auto& [key, ms] : g_ms) {
      if (!key.ends_with("/page"))
        continue;
      const std::string name = key.substr(0, key.size() - 5);
      const double ratio = ms / g_ms[name + "/engine"];
      std::printf("%s: page %.0f ms = %.3fx the engine (goal 1.05x: %s); longest gap %.0f ms (goal 100: %s)\n", name.c_str(),
                  ms, ratio, Flag(ratio <= 1.05), g_ms[name + "/gap"], Flag(g_ms[name + "/gap"] <= 100));
    }
  });
}

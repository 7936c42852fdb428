// The activity and jump-list pages over a large demo system (QX_BENCH_SCALE divides it): 2,000
// prefetch files, 1,000 Recent links, 300 jump lists with 20,000 entries, a System log of
// 100,000 starts, shut-downs, sleeps and wake-ups. Each page's search against its engine's
// search alone, the longest gap of the event loop in each page's search and in the activity
// page's delete of the prefetch files and links, and one keystroke in the activity page's search
// box over its rows (the longest of a word typed and taken back).
// Goals: a page's search at most 1.1x its engine's; no gap over 100 ms; a keystroke at most 50 ms.
// The searches run in alternating pairs, page and engine, both under the gap meter, and the
// best of five of each counts.
#include "bench/page_bench.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlcheckbox.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "testkit/compound_file.h"
#include "testkit/demo_system.h"
#include "testkit/evtx_writer.h"
#include "testkit/lnk_builder.h"
#include "testkit/prefetch_builder.h"
#include "windows/ui/FormActivity.h"
#include "windows/ui/FormJumpLists.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

int Scaled(int n) {
  const int s = qEnvironmentVariableIntValue("QX_BENCH_SCALE");
  return s > 1 ? std::max(1, n / s) : n;
}

bool Put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.left(path.lastIndexOf(u'/')));
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Data {
  QTemporaryDir dir;
  bool ok = false;
  int jumpEntries = 0;
  Data() { ok = Build(); }

  bool Build() {
    const QString root = dir.path();
    if (!testkit::BuildDemoSystem(root))
      return false;
    const std::uint64_t t0 = testkit::FileTimeFromIso(QStringLiteral("2024-03-01T08:00:00Z"));
    for (int i = 0; i < Scaled(2000); ++i) {
      testkit::PrefetchSpec s;
      s.executable = QStringLiteral("TOOL%1.EXE").arg(i);
      s.hash = std::uint32_t(0x10000000 + i);
      s.runCount = std::uint32_t(1 + i % 40);
      s.longInformation = i % 2;
      s.files = {testkit::PrefetchVolumePath(testkit::DemoSystemSerial().remove(u'-')) + QStringLiteral("\\TOOLS\\") + s.executable};
      for (int slot = 0; slot < 1 + i % 8; ++slot)
        s.runTimes[std::size_t(slot)] = std::int64_t(t0 + std::uint64_t(i * 8 + slot) * 600'000'000u);
      if (!Put(root + QStringLiteral("/Windows/Prefetch/") + testkit::PrefetchFileName(s), testkit::BuildPrefetchFile(s)))
        return false;
    }
    const QString recent = root + QStringLiteral("/Users/Alex/AppData/Roaming/Microsoft/Windows/Recent/");
    for (int i = 0; i < Scaled(1000); ++i) {
      testkit::LnkSpec l;
      l.localBasePath = QStringLiteral("C:\\Users\\Alex\\Documents\\");
      l.commonPathSuffix = QStringLiteral("report %1.txt").arg(i);
      if (!Put(recent + QStringLiteral("report %1.txt.lnk").arg(i), testkit::BuildLnk(l)))
        return false;
    }
    const int lists = Scaled(300), perList = Scaled(20000) / lists;
    for (int i = 0; i < lists; ++i) {
      QList<testkit::DestListEntry> entries;
      for (int j = 0; j < perList; ++j) {
        testkit::DestListEntry e;
        e.path = QStringLiteral("C:\\Users\\Alex\\Documents\\list%1\\file%2.txt").arg(i).arg(j);
        e.count = std::uint32_t(1 + j % 9);
        e.floatCount = float(e.count);
        e.fileTime = t0 + std::uint64_t(j) * 600'000'000u;
        entries << e;
      }
      jumpEntries += int(entries.size());
      if (!testkit::WriteJumpListFile(recent + QStringLiteral("AutomaticDestinations/%1.automaticDestinations-ms")
                                                    .arg(0x1000000000000000ull + std::uint64_t(i), 16, 16, QLatin1Char('0')),
                                      4, entries))
        return false;
    }
    QList<testkit::EvtxEvent> events;
    const struct {
      std::uint16_t id;
      const char* provider;
    } kinds[] = {{6005, "EventLog"}, {6006, "EventLog"}, {42, "Microsoft-Windows-Kernel-Power"},
                 {1, "Microsoft-Windows-Power-Troubleshooter"}};
    for (int i = 0; i < Scaled(100000); ++i) {
      testkit::EvtxEvent e;
      e.Channel = QStringLiteral("System");
      e.EventId = kinds[i % 4].id;
      e.Provider = QString::fromLatin1(kinds[i % 4].provider);
      e.FileTime = t0 + std::uint64_t(i) * 10'000'000u;
      events << e;
    }
    if (!testkit::WriteEvtx(root + QStringLiteral("/Windows/System32/winevt/Logs/System.evtx"), events))
      return false;
    win::SetMachine(testkit::DemoMachineSettings(root, QStringLiteral("Alex"), QStringLiteral("Alex")));
    Reg_Initialize();
    InitAppTools2();
    BuildUserList();
    ConsoleUserSid = testkit::DemoAccounts().first().sid;
    return true;
  }
};

Data& TheData() {
  static Data d;
  return d;
}

std::map<std::string, double> g_ms;

// A page's search as its starter runs it, and its engine's search alone on a tree of its own,
// in alternating pairs (the machine's load changes between runs): the best of each, and the
// longest gap of the event loop in the page's searches.
template <class Engine, class Page>
void SearchPairs(benchmark::State& state, const std::string& name, Page& page, const VTreeStore& tree) {
  if (!TheData().ok)
    return state.SkipWithError("the data could not be built");
  // The page's own starter would fire inside the engine's first search.
  page.ToskThreadTimer_Starter->SetEnabled(false);
  page.resize(1100, 640);
  page.show();
  double engineBest = 1e300, pageBest = 1e300, gap = 0;
  for (auto _ : state) {
    {
      // Under the same 1 ms gap meter as the page, whose ticks cost the main thread alike.
      VTreeStore alone;
      Engine engine(&alone);
      double ms = 0;
      pagebench::LongestGap([&] { ms = pagebench::Ms([&] { engine.Search_all(QString()); }); });
      engineBest = std::min(engineBest, ms);
    }
    double ms = 0;
    gap = std::max(gap, pagebench::LongestGap([&] { ms = pagebench::Ms([&] { page.ToskThreadTimer_StarterTimer(); }); }));
    pageBest = std::min(pageBest, ms);
  }
  g_ms[name + "/engine"] = engineBest;
  g_ms[name + "/page"] = pageBest;
  g_ms[name + "/gap"] = gap;
  state.counters["rows"] = double(tree.TotalCount());
  state.counters["engine_ms"] = engineBest;
  state.counters["page_ms"] = pageBest;
  state.counters["longest_gap_ms"] = gap;
}

void BM_ActivitySearch(benchmark::State& state) {
  TForm_Activity page;
  SearchPairs<TActivity>(state, "activity", page, page.VirtualDrawTree_Activity->Store());
  // Keystrokes over every row: typing a word and taking it back; the longest counts.
  double longest = 0;
  for (const char* text : {"r", "re", "rep", "repo", "rep", "re", "r", ""})
    longest = std::max(longest, pagebench::Ms([&] { page.CurvyEdit_Filter->setText(QString::fromLatin1(text)); }));
  g_ms["activity/key"] = longest;
  state.counters["keystroke_ms"] = longest;
}
BENCHMARK(BM_ActivitySearch)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_JumpListSearch(benchmark::State& state) {
  TForm_JumpLists page;
  SearchPairs<TJumpList>(state, "jumplists", page, page.VirtualDrawTree_Jumplists->Store());
  state.counters["entries_written"] = TheData().jumpEntries;
}
BENCHMARK(BM_JumpListSearch)->Iterations(5)->Unit(benchmark::kMillisecond);

// Last: the delete of the prefetch files and Recent links (the data is gone afterwards).
void BM_ActivityDeleteGap(benchmark::State& state) {
  if (!TheData().ok)
    return state.SkipWithError("the data could not be built");
  TForm_Activity page;
  page.resize(1100, 640);
  page.show();
  page.ToskThreadTimer_StarterTimer();
  page.RunDeleteDialog = [](TForm_ActivityDelete& d) {
    for (const TForm_ActivityDelete::TBox& b : d.Boxes)
      b.Box->setChecked(b.Typ == activity_prefetch || b.Typ == activity_recent);
    d.Button_Delete->Click();
  };
  TScriptedBoxes boxes;   // the result box answers itself
  for (auto _ : state)
    g_ms["activity/delete-gap"] = pagebench::LongestGap([&] { page.ToskButton_DeleteClick(); });
  state.counters["deleted"] = page.LastDeleted;
  state.counters["longest_gap_ms"] = g_ms["activity/delete-gap"];
}
BENCHMARK(BM_ActivityDeleteGap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return pagebench::RunWithWidgets(argc, argv, [] {
    using pagebench::Flag;
    for (const char* page : {"activity", "jumplists"}) {
      const double engine = g_ms[std::string(page) + "/engine"], mine = g_ms[std::string(page) + "/page"];
      if (engine > 0 && mine > 0)
        std::printf("%s: page %.0f ms = %.2fx the engine's %.0f ms (goal 1.1x: %s); longest gap %.0f ms (goal 100: %s)\n",
                    page, mine, mine / engine, engine, Flag(mine <= 1.1 * engine), g_ms[std::string(page) + "/gap"],
                    Flag(g_ms[std::string(page) + "/gap"] <= 100));
    }
    if (g_ms.count("activity/key"))
      std::printf("activity: longest keystroke %.1f ms (goal 50: %s)\n", g_ms["activity/key"], Flag(g_ms["activity/key"] <= 50));
    if (g_ms.count("activity/delete-gap"))
      std::printf("activity delete: longest gap %.0f ms (goal 100: %s)\n", g_ms["activity/delete-gap"],
                  Flag(g_ms["activity/delete-gap"] <= 100));
  });
}

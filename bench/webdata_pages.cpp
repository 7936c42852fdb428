// The downloads and form-data pages on the demo system grown to 10,000 downloads and 100,000
// autofill rows in Alex's Chrome profile (QX_BENCH_ROWS scales both). Prints, best and mean of
// the runs: a refresh of each page and the longest gap of its event loop (goal <= 100 ms).
#include "bench/page_gaps.h"
#include "browsers/ui/FormWebDownloads.h"
#include "browsers/ui/FormWebFormData.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "testkit/browser_db.h"
#include "testkit/demo_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using benchpage::GapMeter;
using benchpage::Stat;

qint64 Scaled(qint64 n) {
  const qint64 rows = qEnvironmentVariableIntValue("QX_BENCH_ROWS");
  return rows > 0 ? std::min(n, rows) : n;
}

constexpr qint64 kStart = 13350000000000000LL;   // µs since 1601

bool Grow(const QString& root, QString* error) {
  const QString profile = root + QStringLiteral("/Users/Alex/AppData/Local/Google/Chrome/User Data/Default/");
  {
    testkit::BrowserDb db(profile + QStringLiteral("History"));
    db.begin();
    for (qint64 i = 0; i < Scaled(10000); ++i) {
      const QString target = QStringLiteral("C:\\Users\\Alex\\Downloads\\file%1.zip").arg(i);
      if (db.insert(QStringLiteral("downloads"), {{QStringLiteral("id"), 100000 + i},
                                                  {QStringLiteral("guid"), QStringLiteral("b%1").arg(i)},
                                                  {QStringLiteral("current_path"), target},
                                                  {QStringLiteral("target_path"), target},
                                                  {QStringLiteral("start_time"), kStart + i * 1000000},
                                                  {QStringLiteral("end_time"), kStart + i * 1000000 + (i % 600) * 1000000},
                                                  {QStringLiteral("received_bytes"), i * 4096},
                                                  {QStringLiteral("total_bytes"), i * 4096},
                                                  {QStringLiteral("state"), 1},
                                                  {QStringLiteral("tab_url"), QStringLiteral("https://dl%1.example.com/").arg(i % 97)}}) < 0) {
        *error = db.error();
        return false;
      }
    }
    if (!db.commit()) {
      *error = db.error();
      return false;
    }
  }
  testkit::BrowserDb db(profile + QStringLiteral("Web Data"));
  db.begin();
  for (qint64 i = 0; i < Scaled(100000); ++i) {
    const QString value = QStringLiteral("value %1").arg(i);
    if (db.insert(QStringLiteral("autofill"), {{QStringLiteral("name"), QStringLiteral("field%1").arg(i % 500)},
                                               {QStringLiteral("value"), value},
                                               {QStringLiteral("value_lower"), value},
                                               {QStringLiteral("date_created"), 1700000000 + i},
                                               {QStringLiteral("date_last_used"), 1700000000 + i},
                                               {QStringLiteral("count"), i % 17}}) < 0) {
      *error = db.error();
      return false;
    }
  }
  if (!db.commit()) {
    *error = db.error();
    return false;
  }
  return true;
}

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<TBrowserProfiles> profiles;
  bool ok = false;
};

Fixture& Data() {
  static Fixture f = [] {
    Fixture f;
    QString error;
    if (!testkit::BuildDemoSystem(f.dir.path(), {}, &error) || !Grow(f.dir.path(), &error)) {
      std::fprintf(stderr, "cannot build the data: %s\n", error.toLocal8Bit().constData());
      return f;
    }
    win::SetMachine(win::MachineForFolder(f.dir.path(), {}, QStringLiteral("Alex")));
    Reg_Initialize();
    BuildUserList();
    f.profiles = std::make_unique<TBrowserProfiles>(true);
    f.ok = true;
    return f;
  }();
  return f;
}

struct Figures {
  Stat refresh, gap;
  int rows = 0;
};
Figures g_downloads, g_formData;

template <class Page>
void RefreshPage(benchmark::State& state, Figures& figures) {
  Fixture& f = Data();
  if (!f.ok) {
    state.SkipWithError("no data");
    return;
  }
  Page page(nullptr, f.profiles.get());
  page.resize(1000, 700);
  page.show();
  // The starter's first refresh.
  while (page.IsBusy() || page.Label_Total->text() == MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT || !page.Tree->Store().GetFirst()) {
    QEventLoop wait;
    QTimer::singleShot(20, &wait, &QEventLoop::quit);
    wait.exec();
  }
  for (auto _ : state) {
    GapMeter gap;
    QElapsedTimer t;
    t.start();
    gap.Start();
    page.MenuItem_RefreshClick();
    figures.gap.Add(double(gap.Stop()));
    figures.refresh.Add(t.nsecsElapsed() / 1e6);
    figures.rows = page.Tree->Store().TotalCount();
  }
}

void BM_DownloadsRefresh(benchmark::State& state) { RefreshPage<TForm_WebDownloads>(state, g_downloads); }
void BM_FormDataRefresh(benchmark::State& state) { RefreshPage<TForm_WebFormData>(state, g_formData); }

BENCHMARK(BM_DownloadsRefresh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FormDataRefresh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Print(const char* name, const Figures& f) {
  std::printf("%s: %d rows; refresh best %.0f ms mean %.0f ms; longest event-loop gap best %.0f ms mean %.0f ms "
              "worst %.0f ms (goal 100)\n",
              name, f.rows, f.refresh.best, f.refresh.Mean(), f.gap.best, f.gap.Mean(), f.gap.worst);
}

}  // namespace

int main(int argc, char** argv) {
  benchpage::OffscreenUnlessSet();
  QApplication app(argc, argv);
  benchpage::UseSourceTree();
  benchpage::RunBenchmarks(&argc, argv);
  Print("downloads", g_downloads);
  Print("form data", g_formData);
  return 0;
}

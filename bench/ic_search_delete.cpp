// The internet-trace engine on the large browser data (three users x three browsers; 200,000
// cache files, 100,000 cookie rows). Prints two ratios at the end (timings of a release build):
//   search: the search of every browser, user and category through the engine (worker,
//           hand-over, tree) / a plain recursive walk of the same folders plus stepping the
//           same cookie rows with the SQLite C API (goal <= 1.5)
//   delete: deleting every found cookie row / one DELETE per database of the same rows, named by
//           their keys (goal <= 2)
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_dispatch.h"
#include "browsers/nogui_IC2_run.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "testkit/browser_data.h"
#include "testkit/demo_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

struct CookieDb {
  QString host;
  QString table;
  QString query;
  QList<qint64> rowids;   // the rows the search finds (all: the trust list is empty)
};

struct Fixture {
  QTemporaryDir dir;
  bool ok = false;
  QStringList cacheFolders;   // host paths
  QList<CookieDb> cookieDbs;
  std::int64_t cookieRows = 0;
};

Fixture& Data() {
  static Fixture f = [] {
    Fixture f;
    QString error;
    testkit::BrowserDataManifest manifest;
    bool built = testkit::BuildDemoSystem(f.dir.path(), {}, &error);
    // The large data replaces the demo users' own browser folders.
    for (const char* user : {"Alex", "Sam"})
      for (const char* folder : {"AppData/Local/Google", "AppData/Local/Microsoft/Edge", "AppData/Local/Mozilla",
                                 "AppData/Roaming/Mozilla"})
        QDir(f.dir.path() + QStringLiteral("/Users/%1/%2").arg(QLatin1String(user), QLatin1String(folder))).removeRecursively();
    if (!built || !testkit::BuildLargeBrowserData(f.dir.path(), {}, &manifest, &error)) {
      std::fprintf(stderr, "cannot build the browser data: %s\n", error.toLocal8Bit().constData());
      return f;
    }
    // The baseline walks every profile folder whole: a superset of what the finders visit.
    for (const testkit::BuiltProfile& p : manifest.profiles) {
      f.cacheFolders << p.hostFolder;
      if (p.localHostFolder != p.hostFolder)
        f.cacheFolders << p.localHostFolder;
    }
    QHash<QString, int> seen;
    for (const testkit::BuiltCookie& c : manifest.cookies) {
      ++f.cookieRows;
      if (!seen.contains(c.database)) {
        seen.insert(c.database, int(f.cookieDbs.size()));
        const bool fireFox = c.browser == testkit::BrowserKind::Firefox;
        f.cookieDbs.append({c.database, fireFox ? QStringLiteral("moz_cookies") : QStringLiteral("cookies"),
                            fireFox ? QStringLiteral("SELECT ID, HOST, NAME, VALUE FROM moz_cookies")
                                    : QStringLiteral("SELECT HOST_KEY, CREATION_UTC, NAME, VALUE, rowid FROM cookies"),
                            {}});
      }
      f.cookieDbs[seen.value(c.database)].rowids.append(c.rowid);
    }
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(f.dir.path(), {}, QStringLiteral("Alex")));
    f.ok = true;
    return f;
  }();
  return f;
}

void BuildHeaders(VTreeStore& tree) {
  for (TBrowserType b : {bt_FireFox, bt_Chrome, bt_EdgeChrome}) {
    const VNode top = tree.AddChild();
    auto* h = tree.GetNodeData<TInternetCleaner2NodeData>(top);
    h->IsHeader = true;
    h->Browser = b;
    h->ObjectType = bo_Any;
    for (TObjectType k : {bo_Cache, bo_Cookie, bo_History, bo_Session, bo_FormData, bo_Other}) {
      auto* c = tree.GetNodeData<TInternetCleaner2NodeData>(tree.AddChild(top));
      c->IsHeader = true;
      c->Browser = b;
      c->ObjectType = k;
    }
  }
}

TICBrowserSwitches All() {
  return {true, true, true, true, true, true, true, true, true};
}

std::int64_t Search(VTreeStore& tree, TInternetCleaner2& ic) {
  tree.Clear();
  BuildHeaders(tree);
  ic.NewSearch();
  ic.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = ic.FLAG_SEARCHOTHERUSERFOLDERS_CHROME =
      ic.FLAG_SEARCHOTHERUSERFOLDERS_EDGECHROME = true;
  const TICSearchOptions o{All(), All(), All()};
  VTreeUpdate update(tree);
  Run_IC_Worker(ic, [&] { Search_All_Browsers(ic, o); });
  return tree.TotalCount();
}

double g_search = 0, g_walk = 0, g_layer = 0, g_delete = 0, g_oneDelete = 0, g_truncate = 0;

void Best(double& slot, double ms) {
  slot = slot == 0 ? ms : std::min(slot, ms);
}

void BM_EngineSearch(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  TInternetCleaner2 ic(&tree);
  std::int64_t items = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    items = Search(tree, ic);
    Best(g_search, t.nsecsElapsed() / 1e6);
  }
  state.counters["items"] = double(items);
}

void BM_PlainWalkAndRows(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  std::int64_t files = 0, rows = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    files = rows = 0;
    std::int64_t bytes = 0;
    for (const QString& folder : f.cacheFolders) {
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(folder.toStdString(), ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) {
          ++files;
          bytes += static_cast<std::int64_t>(it->file_size(ec));
        }
    }
    for (const CookieDb& c : f.cookieDbs) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(c.host.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, c.query.toUtf8().constData(), -1, &s, nullptr);
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i)
          bytes += sqlite3_column_bytes(s, i), benchmark::DoNotOptimize(sqlite3_column_text(s, i));
        ++rows;
      }
      sqlite3_finalize(s);
      sqlite3_close(db);
    }
    benchmark::DoNotOptimize(bytes);
    Best(g_walk, t.nsecsElapsed() / 1e6);
  }
  state.counters["files"] = double(files);
  state.counters["rows"] = double(rows);
}

// The same folders through the file layer's FindFirstFileExW alone (no engine), to tell the
// engine's own share of the search from the layer's.
std::int64_t LayerWalk(const QString& folder) {
  std::int64_t n = 0;
  QStringList subfolders;
  win::ForEachFound(folder + QStringLiteral("*.*"), true, [&](const WIN32_FIND_DATAW& d) {
    if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return;
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      ++n;
    else if (d.cFileName[0] != u'.' || (d.cFileName[1] != 0 && (d.cFileName[1] != u'.' || d.cFileName[2] != 0)))
      subfolders.append(QString::fromUtf16(d.cFileName));
  });
  for (const QString& name : subfolders)
    n += LayerWalk(folder + name + QLatin1Char('\\'));
  return n;
}

void BM_LayerWalk(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  std::int64_t files = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    files = 0;
    for (const QString& folder : f.cacheFolders)
      files += LayerWalk(win::WindowsPathFromHost(folder) + QLatin1Char('\\'));
    Best(g_layer, t.nsecsElapsed() / 1e6);
  }
  state.counters["files"] = double(files);
}

// Fresh copies of the cookie databases before every timed delete.
void RestoreCookieDbs(const Fixture& f, bool save) {
  for (const CookieDb& c : f.cookieDbs) {
    const QString copy = c.host + QStringLiteral(".bench");
    if (save) {
      QFile::remove(copy);
      QFile::copy(c.host, copy);
    } else {
      QFile::remove(c.host);
      QFile::copy(copy, c.host);
    }
  }
}

void BM_EngineDeleteCookies(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  RestoreCookieDbs(f, true);
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  TInternetCleaner2 ic(&tree);
  Search(tree, ic);
  const QList<TICDeleteItem> items = ic.Collect_Checked_Items({}, bt_Any, bo_Cookie);
  for (auto _ : state) {
    state.PauseTiming();
    RestoreCookieDbs(f, false);
    ic.NewSearch();
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    ic.DeleteChecked(items);
    Best(g_delete, t.nsecsElapsed() / 1e6);
  }
  state.counters["rows"] = double(items.size());
  state.counters["deleted"] = double(ic.Stat_DeletedDBEntries);
  RestoreCookieDbs(f, false);
}

// One DELETE per database of the found rows, named by their keys (a temporary key table,
// filled before the clock starts). A DELETE without WHERE would be SQLite's truncation, which
// no selective delete can use; it is printed for information.
void OneDeletePerDatabase(benchmark::State& state, bool byKeys, double& slot) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  RestoreCookieDbs(f, true);
  for (auto _ : state) {
    state.PauseTiming();
    RestoreCookieDbs(f, false);
    state.ResumeTiming();
    double ms = 0;
    for (const CookieDb& c : f.cookieDbs) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(c.host.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_exec(db, "CREATE TEMP TABLE found(k INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr);
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO temp.found VALUES (?)", -1, &ins, nullptr);
      for (qint64 k : c.rowids) {
        sqlite3_bind_int64(ins, 1, k);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
      QElapsedTimer t;
      t.start();
      const QByteArray sql = "BEGIN; DELETE FROM " + c.table.toUtf8() +
                             (byKeys ? " WHERE rowid IN (SELECT k FROM temp.found)" : "") + "; COMMIT;";
      sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
      sqlite3_close(db);
      ms += t.nsecsElapsed() / 1e6;
    }
    Best(slot, ms);
  }
  RestoreCookieDbs(f, false);
}

void BM_OneDeletePerDatabase(benchmark::State& state) {
  OneDeletePerDatabase(state, true, g_oneDelete);
}

void BM_TruncatePerDatabase(benchmark::State& state) {
  OneDeletePerDatabase(state, false, g_truncate);
}

BENCHMARK(BM_EngineSearch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainWalkAndRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LayerWalk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineDeleteCookies)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OneDeletePerDatabase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TruncatePerDatabase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_walk > 0 && g_search > 0)
    std::printf("search: engine %.0f ms, plain walk + rows %.0f ms, ratio %.2f (goal <= 1.5);"
                " the same folders through FindFirstFileExW alone %.0f ms\n",
                g_search, g_walk, g_search / g_walk, g_layer);
  if (g_oneDelete > 0 && g_delete > 0)
    std::printf("delete: engine %.0f ms, one DELETE per database of the found rows %.0f ms, ratio %.2f (goal <= 2);"
                " DELETE of the whole tables (truncation) %.0f ms\n",
                g_delete, g_oneDelete, g_delete / g_oneDelete, g_truncate);
  return 0;
}

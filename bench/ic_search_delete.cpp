// The internet-trace engine on the large browser data (three users x three browsers; 200,000
// cache files, 100,000 cookie rows; QX_BENCH_CACHE_FILES and QX_BENCH_ROWS scale it down).
// Engine and baseline run in alternating pairs (the side that goes first swapped every pair);
// each goal holds for the mean of the pairs (timings of a release build):
//   search: the first search in a new process, and the repeat search, through the engine
//           (worker, hand-over, tree) / a plain recursive walk of the same folders plus stepping
//           the same cookie rows with the SQLite C API, first in a new process too (goal <= 1.5)
//   delete: deleting every found cookie row / one DELETE per database of the same rows, named
//           by their keys (goal <= 2; both sides' removed rows printed)
//   memory: the peak resident size of the first-search child / of the plain-walk child
//           (goal <= 120 MB for the search), and of a child that searches and deletes
//           everything found as the page does, on a fresh synced copy (goal <= 100 MB)
//   delete per folder: the engine's delete of all (synced) files of one folder of 1,000, 3,000 and
//           22,000 files, per file (goal: flat)
//   delete all: deleting everything a full search finds (files, rows, tables) / unlink of the
//           same files plus one keyed DELETE per database (goal <= 2), each side after the same
//           steps, with the files written to the disk and with them still in the page cache
// `--build-data=DIR` only builds the data into DIR; `QX_BENCH_DATA=DIR ... --first=search`
// (or `--first=search-delete`, which deletes from DIR) then runs once on it (for a profiler).
#include "bench/ic_bigdata.h"
#include "bench/ic_search_delete_headers.h"
#include "bench/page_bench.h"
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
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct CookieDb {
  QString host;
  QString table;
  QString query;
  QList<qint64> rowids;   // the rows the search finds (all: the trust list is empty)
};

struct Fixture {
  QTemporaryDir dir;
  QString root;   // the system tree (the parent's folder in a child)
  bool ok = false;

  // A child finds the profile folders and cookie databases in the tree its parent built.
  void FromTree() {
    for (const QString& user : QDir(root + QStringLiteral("/Users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QString home = root + QStringLiteral("/Users/") + user + QStringLiteral("/AppData/");
      for (const char* base : {"Roaming/Mozilla/Firefox/Profiles", "Local/Mozilla/Firefox/Profiles"})
        for (const QString& p : QDir(home + QLatin1String(base)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
          cacheFolders << home + QLatin1String(base) + QLatin1Char('/') + p;
          const QString cookies = cacheFolders.last() + QStringLiteral("/cookies.sqlite");
          if (QFile::exists(cookies))
            cookieDbs.append({cookies, QStringLiteral("moz_cookies"), QStringLiteral("SELECT ID, HOST, NAME, VALUE FROM moz_cookies"), {}});
        }
      for (const char* base : {"Local/Google/Chrome/User Data/Default", "Local/Microsoft/Edge/User Data/Default"})
        if (QDir(home + QLatin1String(base)).exists()) {
          cacheFolders << home + QLatin1String(base);
          cookieDbs.append({cacheFolders.last() + QStringLiteral("/Network/Cookies"), QStringLiteral("cookies"),
                            QStringLiteral("SELECT HOST_KEY, CREATION_UTC, NAME, VALUE, rowid FROM cookies"), {}});
        }
    }
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(root, {}, QStringLiteral("Alex")));
    ok = true;
  }
  QStringList cacheFolders;   // host paths
  QList<CookieDb> cookieDbs;
  std::int64_t cookieRows = 0;
};

// --build-data=DIR: the data is built there and kept, for runs under a memory profiler.
QString g_buildInto;

Fixture& Data() {
  static Fixture f = [] {
    Fixture f;
    QString error;
    testkit::BrowserDataManifest manifest;
    const QByteArray dataDir = qgetenv("QX_BENCH_DATA");
    if (!g_buildInto.isEmpty()) {
      f.root = g_buildInto;
    } else if (!dataDir.isEmpty()) {
      // A child measuring its first run works on the data its parent built.
      f.root = QString::fromLocal8Bit(dataDir);
    } else {
      f.root = f.dir.path();
    }
    const bool child = !dataDir.isEmpty();
    if (child) {
      f.FromTree();
      return f;
    }
    if (!icbench::BuildBigData(f.root, &manifest, &error)) {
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
    win::SetMachine(win::MachineForFolder(f.root, {}, QStringLiteral("Alex")));
    f.ok = true;
    return f;
  }();
  return f;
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
  (void)Run_IC_Worker(ic, [&] { Search_All_Browsers(ic, o); });
  return tree.TotalCount();
}

// Every run of a measurement: its best and its mean.
struct Timing {
  double best = 0;
  double sum = 0;
  int runs = 0;
  void Add(double ms) {
    best = runs == 0 ? ms : std::min(best, ms);
    sum += ms;
    ++runs;
  }
  double Mean() const { return runs ? sum / runs : 0; }
  explicit operator bool() const { return runs > 0; }
};

Timing g_search, g_firstSearch, g_walk, g_firstWalk, g_layer, g_delete, g_oneDelete, g_truncate;
// Delete of everything, [0]: files still in the page cache, [1]: files on the disk.
Timing g_deleteAll[2], g_unlinkAll[2];

// The largest peak resident size of the first-run children.
long long g_searchPeakKb = 0, g_walkPeakKb = 0;

void Best(Timing& slot, double ms) {
  slot.Add(ms);
}

std::pair<std::int64_t, std::int64_t> PlainWalkAndRows(const Fixture& f) {
  std::int64_t files = 0, rows = 0, bytes = 0;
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
  return {files, rows};
}

// The engine's repeat search and the plain walk in alternating pairs (the side that goes first
// swapped every pair).
void BM_SearchPairs(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  TInternetCleaner2 ic(&tree);
  std::int64_t items = 0;
  std::pair<std::int64_t, std::int64_t> counted;
  int pair = 0;
  for (auto _ : state) {
    const auto engine = [&] {
      QElapsedTimer t;
      t.start();
      items = Search(tree, ic);
      g_search.Add(t.nsecsElapsed() / 1e6);
    };
    const auto plain = [&] {
      QElapsedTimer t;
      t.start();
      counted = PlainWalkAndRows(f);
      g_walk.Add(t.nsecsElapsed() / 1e6);
    };
    if (pair++ % 2 == 0)
      engine(), plain();
    else
      plain(), engine();
  }
  state.counters["items"] = double(items);
  state.counters["files"] = double(counted.first);
  state.counters["rows"] = double(counted.second);
}

// The first run in a new process (no path cache, no warm allocator): this program started
// again on the same data, alternating the engine's search and the plain walk.
double FirstRunInChild(const Fixture& f, const char* what, long long* peakKb = nullptr) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QX_BENCH_DATA"), f.root);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first=") + QLatin1String(what)});
  child.waitForFinished(-1);
  const QByteArray out = child.readAllStandardOutput();
  const int kb = out.lastIndexOf("peak_kb=");
  if (peakKb && kb >= 0)
    *peakKb = out.mid(kb + 8, out.indexOf(' ', kb) - kb - 8).toLongLong();
  const int at = out.lastIndexOf(" ms=");
  return at < 0 ? 0 : out.mid(at + 4).trimmed().toDouble();
}

void BM_FirstRunsInNewProcesses(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  for (auto _ : state) {
    long long searchKb = 0, walkKb = 0;
    // The side that goes first swaps every pair.
    double search = 0, walk = 0;
    if (state.iterations() % 2 == 0) {
      search = FirstRunInChild(f, "search", &searchKb);
      walk = FirstRunInChild(f, "walk", &walkKb);
    } else {
      walk = FirstRunInChild(f, "walk", &walkKb);
      search = FirstRunInChild(f, "search", &searchKb);
    }
    g_searchPeakKb = std::max(g_searchPeakKb, searchKb);
    g_walkPeakKb = std::max(g_walkPeakKb, walkKb);
    if (search <= 0 || walk <= 0)
      return state.SkipWithError("a child run failed");
    g_firstSearch.Add(search);
    g_firstWalk.Add(walk);
  }
}

// The peak memory of a search and a delete of everything found, as the page runs them, in a
// new process on a fresh, synced copy of the data; and what that delete left.
long long g_deletePeakKb = 0;
long long g_deleteLeft = -1;

void BM_SearchAndDeleteMemory(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  for (auto _ : state) {
    QTemporaryDir copy;
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), f.root + QStringLiteral("/."), copy.path()});
    ::sync();
    Fixture c;
    c.root = copy.path();
    long long kb = 0;
    if (FirstRunInChild(c, "search-delete", &kb) <= 0)
      return state.SkipWithError("the child run failed");
    g_deletePeakKb = std::max(g_deletePeakKb, kb);
    // What is left: a search of the copy after the delete.
    win::SetMachine(win::MachineForFolder(copy.path(), {}, QStringLiteral("Alex")));
    win::InvalidatePathCache();
    VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
    TInternetCleaner2 ic(&tree);
    Search(tree, ic);
    g_deleteLeft = ic.Collect_Checked_Items({}, bt_Any, bo_Any).size();
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(f.root, {}, QStringLiteral("Alex")));
    win::InvalidatePathCache();
  }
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

// One DELETE per database of the found rows, named by their keys (a temporary key table,
// filled before the clock starts); returns the milliseconds and adds the rows it removed. A
// DELETE without WHERE would be SQLite's truncation, which no selective delete can use; it is
// printed for information.
double KeyedDeletePerDatabase(const Fixture& f, bool byKeys, std::int64_t* removed) {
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
                           (byKeys ? " WHERE rowid IN (SELECT k FROM temp.found)" : "") + ";";
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    *removed += sqlite3_changes(db);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ms += t.nsecsElapsed() / 1e6;
  }
  return ms;
}

// Rows each side of the cookie delete removed in its last run (they must agree).
std::int64_t g_cookieRowsEngine = 0, g_cookieRowsPlain = 0;

// The engine's delete of the found cookie rows and the keyed DELETE, in alternating pairs,
// each on fresh copies of the databases.
void BM_CookieDeletePairs(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  RestoreCookieDbs(f, true);
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  TInternetCleaner2 ic(&tree);
  Search(tree, ic);
  const QList<TICDeleteItem> items = ic.Collect_Checked_Items({}, bt_Any, bo_Cookie);
  int pair = 0;
  for (auto _ : state) {
    const auto engine = [&] {
      RestoreCookieDbs(f, false);
      ic.NewSearch();
      ic.Stat_DeletedDBEntries = 0;
      QElapsedTimer t;
      t.start();
      (void)ic.DeleteChecked(items);
      g_delete.Add(t.nsecsElapsed() / 1e6);
      g_cookieRowsEngine = ic.Stat_DeletedDBEntries;
    };
    const auto plain = [&] {
      RestoreCookieDbs(f, false);
      g_cookieRowsPlain = 0;
      g_oneDelete.Add(KeyedDeletePerDatabase(f, true, &g_cookieRowsPlain));
    };
    if (pair++ % 2 == 0)
      engine(), plain();
    else
      plain(), engine();
  }
  state.counters["rows"] = double(items.size());
  state.counters["deleted"] = double(g_cookieRowsEngine);
  RestoreCookieDbs(f, false);
}

void BM_TruncatePerDatabase(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  RestoreCookieDbs(f, true);
  for (auto _ : state) {
    state.PauseTiming();
    RestoreCookieDbs(f, false);
    state.ResumeTiming();
    std::int64_t removed = 0;
    g_truncate.Add(KeyedDeletePerDatabase(f, false, &removed));
  }
  RestoreCookieDbs(f, false);
}

// The profile tree as the search found it, restored (untimed) before every delete run.
void SaveOrRestoreUsers(const Fixture& f, bool save) {
  const QString users = f.root + QStringLiteral("/Users");
  const QString kept = f.root + QStringLiteral("/Users.bench");
  if (save) {
    QDir(kept).removeRecursively();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), users, kept});
  } else {
    QDir(users).removeRecursively();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), kept, users});
  }
  win::InvalidatePathCache();
}

// Both sides of a delete of everything start from the same state, after the same steps (the
// restore, then a search). A file whose data still waits in the page cache is removed far more
// cheaply than one on the disk, as a user's files are: with `onDisk` every file is written out
// first.
void Settle(bool onDisk) {
  if (onDisk)
    ::sync();
}

// Everything a full search finds: the items for the engine, and for the plain side the host
// paths of the files and the keys of the rows per database and table.
struct AllItems {
  QList<TICDeleteItem> items;
  std::vector<std::string> files;
  struct Keys {
    QString db, table, column;
    QList<qint64> keys;
  };
  QList<Keys> rows;
  QList<std::pair<QString, QString>> tables;   // host database, table
};

AllItems FindAll(const Fixture& f) {
  AllItems all;
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  TInternetCleaner2 ic(&tree);
  Search(tree, ic);
  all.items = ic.Collect_Checked_Items({}, bt_Any, bo_Any);
  QHash<QString, int> groups;
  for (const TICDeleteItem& i : all.items) {
    const TInternetCleaner2NodeData& d = i.Record;
    switch (ItemKindOf(d)) {
      case TICItemKind::File:
        all.files.push_back(win::HostPathOf(d.FullFileName()).toStdString());
        break;
      case TICItemKind::Row: {
        const QString key = d.DBFile() + QLatin1Char('|') + d.DBTable();
        if (!groups.contains(key)) {
          groups.insert(key, int(all.rows.size()));
          all.rows.append({win::HostPathOf(d.DBFile()), d.DBTable(), d.KeyColumn(), {}});
        }
        all.rows[groups.value(key)].keys.append(d.KeyValue().toLongLong());
        break;
      }
      case TICItemKind::Table:
        all.tables.append({win::HostPathOf(d.DBFile()), d.DBTable()});
        break;
      default:
        break;
    }
  }
  return all;
}

// Files and rows each side of the delete of everything removed in its last run.
std::int64_t g_allFilesEngine = 0, g_allFilesPlain = 0, g_allFound = 0;

// The engine's delete of everything found and unlink + keyed DELETE, in alternating pairs; each
// side restores the tree, searches it and settles it the same way before its clock starts.
void BM_DeleteAllPairs(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  const bool onDisk = state.range(0) != 0;
  SaveOrRestoreUsers(f, true);
  int pair = 0;
  for (auto _ : state) {
    const auto engine = [&] {
      SaveOrRestoreUsers(f, false);
      // Searched again on the restored copy: a delete refuses a path that names another file
      // than the search saw, and the copy made new files.
      const AllItems all = FindAll(f);
      VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
      TInternetCleaner2 ic(&tree);
      Settle(onDisk);
      QElapsedTimer t;
      t.start();
      (void)ic.DeleteChecked(all.items);
      g_deleteAll[onDisk].Add(t.nsecsElapsed() / 1e6);
      g_allFilesEngine = ic.Stat_DeletedFiles;
      g_allFound = all.files.size();
    };
    const auto plain = [&] {
      SaveOrRestoreUsers(f, false);
      // The same steps as the engine's side: its search found these files, too.
      const AllItems all = FindAll(f);
      Settle(onDisk);
      QElapsedTimer t;
      t.start();
      std::int64_t removed = 0;
      for (const std::string& file : all.files)
        removed += ::unlink(file.c_str()) == 0 ? 1 : 0;
      for (const AllItems::Keys& k : all.rows) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(k.db.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* del = nullptr;
        sqlite3_prepare_v2(db, ("DELETE FROM " + k.table + " WHERE " + k.column + " = ?").toUtf8().constData(), -1,
                           &del, nullptr);
        for (qint64 key : k.keys) {
          sqlite3_bind_int64(del, 1, key);
          sqlite3_step(del);
          sqlite3_reset(del);
        }
        sqlite3_finalize(del);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
      }
      for (const auto& [file, table] : all.tables) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, ("DELETE FROM " + table).toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
      }
      g_unlinkAll[onDisk].Add(t.nsecsElapsed() / 1e6);
      g_allFilesPlain = removed;
    };
    if (pair++ % 2 == 0)
      engine(), plain();
    else
      plain(), engine();
  }
  state.counters["files"] = double(g_allFilesEngine);
  SaveOrRestoreUsers(f, false);
}

// The engine's delete of every file of one folder holding N files, synced, per file: flat from
// 1,000 to 22,000 files (no folder is listed again per deleted file).
std::map<int, Timing> g_perFolder;

void BM_EngineDeletePerFolder(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok)
    return state.SkipWithError("no data");
  const int files = int(state.range(0));
  const QString rel = QStringLiteral("Users/Alex/AppData/Local/PerFolder/%1").arg(files);
  const QString host = f.root + QLatin1Char('/') + rel;
  const QString windows = QStringLiteral("C:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('\\');
  for (auto _ : state) {
    state.PauseTiming();
    QDir().mkpath(host);
    for (int i = 0; i < files; ++i) {
      QFile file(host + QStringLiteral("/f_%1").arg(i, 6, 10, QLatin1Char('0')));
      if (file.open(QIODevice::WriteOnly))
        file.write("x");
    }
    // Every size deletes files on the disk: unsynced, a large folder is partly written back
    // while it is made and a small one not at all, and removing a written file costs more.
    ::sync();
    VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
    TInternetCleaner2 ic(&tree);
    int count = 0;
    ic.Add_FilesFromDir(windows, QStringLiteral("*.*"), {bt_Chrome, bo_Cache}, bt_Chrome, bo_Cache, false, false, count);
    const QList<TICDeleteItem> items = ic.Collect_Checked_Items({}, bt_Any, bo_Any);
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    ic.DeleteChecked(items);
    g_perFolder[files].Add(t.nsecsElapsed() / 1e3 / std::max(1, int(items.size())));
    state.counters["deleted"] = double(ic.Stat_DeletedFiles);
  }
  QDir(host).removeRecursively();
}

BENCHMARK(BM_SearchPairs)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_LayerWalk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CookieDeletePairs)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_TruncatePerDatabase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirstRunsInNewProcesses)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SearchAndDeleteMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EngineDeletePerFolder)->Arg(1000)->Arg(3000)->Arg(22000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DeleteAllPairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The goal holds for the mean of the paired runs: the best alone would flatter.
void Print(const char* what, const Timing& engine, const Timing& plain, double goal) {
  if (!engine || !plain)
    return;
  const double ratio = engine.Mean() / plain.Mean();
  const std::string g = "<= " + QString::number(goal).toStdString();
  std::printf("%s: engine best %.0f ms mean %.0f ms; baseline best %.0f ms mean %.0f ms; ratio of best %.2f, of mean "
              "%.2f %s\n",
              what, engine.best, engine.Mean(), plain.best, plain.Mean(), engine.best / plain.best, ratio,
              pagebench::Goal(g.c_str(), ratio <= goal).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A child started by BM_FirstRunsInNewProcesses: one run, its time on standard output.
  const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (first.startsWith(QLatin1String("--first="))) {
    Fixture& f = Data();
    long long items = 0;
    QElapsedTimer t;
    t.start();
    if (first.endsWith(QLatin1String("search-delete"))) {
      // As the page does: search; collect and delete on the worker; move what went to the
      // deleted-items tree.
      VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
      TInternetCleaner2 ic(&tree);
      Search(tree, ic);
      (void)Run_IC_Worker(ic, [&] { items = ic.DeleteChecked(VNode{}, bt_Any, bo_Any); });
      VTreeStore deleted(VRecordType::Of<TInternetCleaner2NodeData>());
      BuildHeaders(deleted);
      TInternetCleaner2::MoveDeletedNodes(tree, deleted);
    } else if (first.endsWith(QLatin1String("search"))) {
      VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
      TInternetCleaner2 ic(&tree);
      items = Search(tree, ic);
    } else {
      items = PlainWalkAndRows(f).first;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    // The peak of this program's own memory: ru_maxrss would keep the parent's size from the
    // fork across the exec.
    long peakKb = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
          peakKb = line.mid(6).trimmed().split(' ').value(0).toLong();
    std::printf("items=%lld peak_kb=%ld ms=%.3f\n", items, peakKb, ms);
    return 0;
  }
  if (first.startsWith(QLatin1String("--build-data="))) {
    g_buildInto = first.mid(13);
    return Data().ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Print("first search in a new process / the plain walk, also first", g_firstSearch, g_firstWalk, 1.5);
  Print("repeat search / the plain walk + rows", g_search, g_walk, 1.5);
  if (g_searchPeakKb && g_walkPeakKb)
    std::printf("peak memory of the first search: %.1f MB, of the plain walk %.1f MB %s\n", g_searchPeakKb / 1024.0,
                g_walkPeakKb / 1024.0, pagebench::Goal("<= 120 MB", g_searchPeakKb <= 120 * 1024).c_str());
  if (g_deletePeakKb)
    std::printf("peak memory of a search and a delete of everything found: %.1f MB %s\n", g_deletePeakKb / 1024.0,
                pagebench::Goal("<= 100 MB", g_deletePeakKb <= 100 * 1024).c_str());
  if (g_deleteLeft >= 0)
    std::printf("items a search finds again after that delete: %lld\n", g_deleteLeft);
  if (g_layer)
    std::printf("the same folders through FindFirstFileExW alone: best %.0f ms mean %.0f ms\n", g_layer.best,
                g_layer.Mean());
  if (g_delete)
    std::printf("cookie rows removed: engine %lld, keyed DELETE %lld%s\n", static_cast<long long>(g_cookieRowsEngine),
                static_cast<long long>(g_cookieRowsPlain), g_cookieRowsEngine == g_cookieRowsPlain ? "" : " (DIFFER)");
  Print("delete of the found cookie rows / one keyed DELETE per database", g_delete, g_oneDelete, 2);
  if (g_truncate)
    std::printf("DELETE of the whole cookie tables (truncation): best %.0f ms\n", g_truncate.best);
  if (g_deleteAll[0] || g_deleteAll[1])
    std::printf("files removed by the delete of everything: engine %lld, unlink %lld, of %lld found\n",
                static_cast<long long>(g_allFilesEngine), static_cast<long long>(g_allFilesPlain),
                static_cast<long long>(g_allFound));
  Print("delete of everything found, files on the disk / unlink + keyed DELETE", g_deleteAll[1], g_unlinkAll[1], 2);
  Print("delete of everything found, files in the page cache / unlink + keyed DELETE", g_deleteAll[0], g_unlinkAll[0],
        2);
  for (const auto& [files, t] : g_perFolder)
    std::printf("delete of all %d files of one folder: best %.1f us per file, mean %.1f us\n", files, t.best, t.Mean());
  if (g_perFolder.size() > 1) {
    const double flat = g_perFolder.rbegin()->second.Mean() / g_perFolder.begin()->second.Mean();
    std::printf("delete per file, most files / fewest: ratio of mean %.2f %s\n", flat,
                pagebench::Goal("<= 1.3, flat", flat <= 1.3).c_str());
  }
  return 0;
}

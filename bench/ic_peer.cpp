// The internet-trace engine against a peer cleaner (bleachbit; install it with bench/peer-setup)
// on the same large browser data (scaled by QX_BENCH_CACHE_FILES and QX_BENCH_ROWS), laid out
// a second time as three Linux homes (copied, not linked). Both sides work on cache, cookies
// and history of Chrome, Edge (through the chromium cleaners) and Firefox; the runs alternate,
// each on a fresh copy. What each side removed is counted the same way for both (files gone,
// database rows gone) and printed with the ratios:
//   preview: engine search / bleachbit --preview (goal <= 0.5)
//   clean:   engine delete / bleachbit --clean (goal <= 1.0)
#include "bench/ic_bigdata.h"
#include "bench/ic_search_delete_headers.h"
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_run.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "testkit/browser_data.h"
#include "testkit/demo_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

const QStringList kUsers = {QStringLiteral("Alex"), QStringLiteral("Sam"), QStringLiteral("Kim")};
const QStringList kCleaners = {
    QStringLiteral("chromium.cache"),     QStringLiteral("chromium.cookies"),     QStringLiteral("chromium.history"),
    QStringLiteral("google_chrome.cache"), QStringLiteral("google_chrome.cookies"), QStringLiteral("google_chrome.history"),
    QStringLiteral("firefox.cache"),      QStringLiteral("firefox.cookies"),      QStringLiteral("firefox.history")};

bool Cp(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// The Windows profile folders copied to where the browsers keep them on Linux.
bool LayOutHomes(const QString& windows, const QString& homes) {
  for (const QString& u : kUsers) {
    const QString app = windows + QStringLiteral("/Users/") + u + QStringLiteral("/AppData/");
    const QString home = homes + QLatin1Char('/') + u;
    const struct {
      const char* from;
      const char* config;
      const char* cache;
    } chromium[] = {{"Local/Google/Chrome/User Data", ".config/google-chrome", ".cache/google-chrome"},
                    {"Local/Microsoft/Edge/User Data", ".config/chromium", ".cache/chromium"}};
    for (const auto& c : chromium) {
      if (!Cp(app + QLatin1String(c.from), home + QLatin1Char('/') + QLatin1String(c.config)))
        return false;
      // The disk cache lives apart on Linux.
      const QString profile = home + QLatin1Char('/') + QLatin1String(c.config) + QStringLiteral("/Default");
      QDir().mkpath(home + QLatin1Char('/') + QLatin1String(c.cache) + QStringLiteral("/Default"));
      QDir().rename(profile + QStringLiteral("/Cache"),
                    home + QLatin1Char('/') + QLatin1String(c.cache) + QStringLiteral("/Default/Cache"));
    }
    if (!Cp(app + QStringLiteral("Roaming/Mozilla/Firefox/Profiles"), home + QStringLiteral("/.mozilla/firefox")) ||
        !Cp(app + QStringLiteral("Local/Mozilla/Firefox/Profiles"), home + QStringLiteral("/.cache/mozilla/firefox")))
      return false;
  }
  return true;
}

// Files and database rows below a folder: what a clean is measured by.
struct Census {
  QSet<QString> files;
  qint64 rows = 0;
};
Census Count(const QString& root) {
  Census c;
  for (QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    c.files.insert(path.mid(root.size()));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3\0", 16))
      continue;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    QStringList tables;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    for (const QString& t : tables) {
      sqlite3_prepare_v2(db, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t).toUtf8().constData(), -1, &s, nullptr);
      if (sqlite3_step(s) == SQLITE_ROW)
        c.rows += sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
  }
  return c;
}
struct Removed {
  qint64 files = 0;
  qint64 rows = 0;
};
Removed Diff(const Census& before, const Census& after) {
  return {qint64((before.files - after.files).size()), before.rows - after.rows};
}

// Runs the peer once per home; returns the milliseconds it took in all.
double Peer(const QString& homes, const QString& mode) {
  QElapsedTimer t;
  t.start();
  for (const QString& u : kUsers) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homes + QLatin1Char('/') + u);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bleachbit"), QStringList{mode} + kCleaners);
    p.waitForFinished(-1);
    p.readAll();
  }
  return t.nsecsElapsed() / 1e6;
}

struct EngineRun {
  double searchMs = 0, deleteMs = 0;
  qint64 items = 0;
};
EngineRun Engine(const QString& windows, bool clean) {
  win::RegCloseAll();
  win::SetMachine(win::MachineForFolder(windows, {}, QStringLiteral("Alex")));
  win::InvalidatePathCache();
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  BuildHeaders(tree);   // as the page does before every search
  TInternetCleaner2 ic(&tree);
  ic.FLAG_SEARCH_PROFILES_CHROME = true;
  ic.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = ic.FLAG_SEARCHOTHERUSERFOLDERS_CHROME =
      ic.FLAG_SEARCHOTHERUSERFOLDERS_EDGECHROME = true;
  TICBrowserSwitches on;
  on.Browser = on.Cache = on.Cookies = on.History = on.DownloadHistory = true;
  EngineRun r;
  QElapsedTimer t;
  t.start();
  {
    VTreeUpdate update(tree);
    (void)Run_IC_Worker(ic, [&] { Search_All_Browsers(ic, TICSearchOptions{on, on, on}); });
  }
  r.searchMs = t.nsecsElapsed() / 1e6;
  r.items = tree.TotalCount();
  if (clean) {
    const QList<TICDeleteItem> items = ic.Collect_Checked_Items({}, bt_Any, bo_Any);
    t.restart();
    (void)Run_IC_Worker(ic, [&] { ic.DeleteChecked(items); });
    r.deleteMs = t.nsecsElapsed() / 1e6;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (QStandardPaths::findExecutable(QStringLiteral("bleachbit")).isEmpty()) {
    std::fprintf(stderr, "bleachbit is not installed: run bench/peer-setup first\n");
    return 1;
  }
  const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2;
  QTemporaryDir pristine;
  QString error;
  if (!icbench::BuildBigData(pristine.path(), nullptr, &error)) {
    std::fprintf(stderr, "cannot build the browser data: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  double engineSearch = 0, peerPreview = 0, engineClean = 0, peerClean = 0;
  Removed engineRemoved, peerRemoved;
  for (int round = 0; round < rounds; ++round) {
    // Engine: search, then a fresh copy for search + delete.
    for (bool clean : {false, true}) {
      QTemporaryDir w;
      Cp(pristine.path() + QStringLiteral("/."), w.path());
      const Census before = clean ? Count(w.path() + QStringLiteral("/Users")) : Census{};
      const EngineRun r = Engine(w.path(), clean);
      if (clean) {
        engineClean += r.deleteMs;
        engineRemoved = Diff(before, Count(w.path() + QStringLiteral("/Users")));
      } else {
        engineSearch += r.searchMs;
      }
    }
    // Peer: preview, then a fresh copy for the clean.
    for (bool clean : {false, true}) {
      QTemporaryDir homes;
      if (!LayOutHomes(pristine.path(), homes.path())) {
        std::fprintf(stderr, "cannot lay out the homes\n");
        return 1;
      }
      const Census before = clean ? Count(homes.path()) : Census{};
      const double ms = Peer(homes.path(), clean ? QStringLiteral("--clean") : QStringLiteral("--preview"));
      if (clean) {
        peerClean += ms;
        peerRemoved = Diff(before, Count(homes.path()));
      } else {
        peerPreview += ms;
      }
    }
  }
  std::printf("preview: engine search %.0f ms, bleachbit --preview %.0f ms, ratio %.2f (goal <= 0.5)\n",
              engineSearch / rounds, peerPreview / rounds, engineSearch / peerPreview);
  std::printf("clean: engine delete %.0f ms, bleachbit --clean %.0f ms, ratio %.2f (goal <= 1.0)\n",
              engineClean / rounds, peerClean / rounds, engineClean / peerClean);
  std::printf("removed: engine %lld files and %lld rows, bleachbit %lld files and %lld rows, file ratio %.2f\n",
              static_cast<long long>(engineRemoved.files), static_cast<long long>(engineRemoved.rows),
              static_cast<long long>(peerRemoved.files), static_cast<long long>(peerRemoved.rows),
              peerRemoved.files ? double(engineRemoved.files) / double(peerRemoved.files) : 0.0);
  return 0;
}

// The internet-trace engine against a peer cleaner (bleachbit; install it with bench/peer-setup)
// on the same large browser data (scaled by QX_BENCH_CACHE_FILES and QX_BENCH_ROWS), laid out
// a second time as three Linux homes (copied, not linked), with each file where the installed
// peer looks for it. Both sides are whole processes (this program started again for the
// engine, one peer process per home), each run on a fresh copy written out to the disk
// first, the two sides in alternating pairs (the side that goes first swapped every pair).
// Both sides clean cache, cookies and history of Chrome, Edge (through the chromium cleaners)
// and Firefox; the peer's option names are checked against its --list. What each side
// removed is counted the same way for both (files gone, database rows gone) and printed
// with the ratios and the peak memory of each side:
//   preview: engine search / bleachbit --preview (goal <= 0.5)
//   clean:   engine search + delete / bleachbit --clean (goal <= 1.0)
#include "bench/ic_bigdata.h"
#include "bench/ic_search_delete_headers.h"
#include "bench/page_bench.h"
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

#include <unistd.h>

namespace {

const QStringList kUsers = {QStringLiteral("Alex"), QStringLiteral("Sam"), QStringLiteral("Kim")};
const QStringList kCleaners = {
    QStringLiteral("chromium.cache"),     QStringLiteral("chromium.cookies"),     QStringLiteral("chromium.history"),
    QStringLiteral("google_chrome.cache"), QStringLiteral("google_chrome.cookies"), QStringLiteral("google_chrome.history"),
    QStringLiteral("firefox.cache"),      QStringLiteral("firefox.cookies"),      QStringLiteral("firefox.url_history")};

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
      // The disk cache lives apart on Linux, and the peer looks for the cookies beside the
      // history (where Chromium kept them before its Network folder).
      const QString profile = home + QLatin1Char('/') + QLatin1String(c.config) + QStringLiteral("/Default");
      QDir().rename(profile + QStringLiteral("/Network/Cookies"), profile + QStringLiteral("/Cookies"));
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

// One whole process under /usr/bin/time (the same for both sides): its wall time in ms and
// its peak resident size in kB.
struct ProcessRun {
  double ms = 0;
  long long peakKb = 0;
  bool ok = false;
};
ProcessRun Timed(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QTemporaryDir dir;
  const QString report = dir.path() + QStringLiteral("/time");
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer t;
  t.start();
  p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                                                       report, program} + args);
  p.waitForFinished(-1);
  ProcessRun r;
  r.ms = t.nsecsElapsed() / 1e6;
  p.readAll();
  QFile f(report);
  if (f.open(QIODevice::ReadOnly))
    r.peakKb = f.readAll().trimmed().split('\n').last().toLongLong();
  r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return r;
}

// The peer once per home, one after the other: their times add up, the peak is the largest.
ProcessRun Peer(const QString& homes, const QString& mode) {
  ProcessRun all;
  all.ok = true;
  for (const QString& u : kUsers) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homes + QLatin1Char('/') + u);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    const ProcessRun r = Timed(QStringLiteral("bleachbit"), QStringList{mode} + kCleaners, env);
    all.ms += r.ms;
    all.peakKb = std::max(all.peakKb, r.peakKb);
    all.ok = all.ok && r.ok;
  }
  return all;
}

// The engine's side in this process: a search of every user's browsers as the page runs it,
// and with `clean` the delete of everything found after it.
int EngineChild(const QString& windows, bool clean) {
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
  {
    VTreeUpdate update(tree);
    if (Run_IC_Worker(ic, [&] { Search_All_Browsers(ic, TICSearchOptions{on, on, on}); }).Failed)
      return 1;
  }
  if (clean && Run_IC_Worker(ic, [&] { (void)ic.DeleteChecked(VNode{}, bt_Any, bo_Any); }).Failed)
    return 1;
  std::printf("items=%lld\n", static_cast<long long>(tree.TotalCount()));
  return 0;
}

ProcessRun Engine(const QString& windows, bool clean) {
  return Timed(QCoreApplication::applicationFilePath(),
               {clean ? QStringLiteral("--engine-clean=") + windows : QStringLiteral("--engine-search=") + windows},
               QProcessEnvironment::systemEnvironment());
}

// The peer's options this bench asks for, each one it really has (an unknown one is skipped
// by it without a word).
bool PeerKnowsOptions() {
  QProcess p;
  p.start(QStringLiteral("bleachbit"), {QStringLiteral("--list")});
  p.waitForFinished(-1);
  const QStringList known = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
  bool all = true;
  for (const QString& c : kCleaners)
    if (!known.contains(c)) {
      std::fprintf(stderr, "bleachbit has no option %s\n", c.toLocal8Bit().constData());
      all = false;
    }
  return all;
}

struct Side {
  pagebench::Stat ms;
  long long peakKb = 0;
  Removed removed;
  void Add(const ProcessRun& r) {
    ms.Add(r.ms);
    peakKb = std::max(peakKb, r.peakKb);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString arg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (arg.startsWith(QLatin1String("--engine-search=")))
    return EngineChild(arg.mid(16), false);
  if (arg.startsWith(QLatin1String("--engine-clean=")))
    return EngineChild(arg.mid(15), true);
  if (QStandardPaths::findExecutable(QStringLiteral("bleachbit")).isEmpty()) {
    std::fprintf(stderr, "bleachbit is not installed: run bench/peer-setup first\n");
    return 1;
  }
  if (!PeerKnowsOptions())
    return 1;
  const int rounds = !arg.isEmpty() ? arg.toInt() : 2;
  QTemporaryDir pristine;
  QString error;
  if (!icbench::BuildBigData(pristine.path(), nullptr, &error)) {
    std::fprintf(stderr, "cannot build the browser data: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  Side enginePreview, peerPreview, engineClean, peerClean;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    for (bool clean : {false, true}) {
      const auto engine = [&] {
        QTemporaryDir w;
        Cp(pristine.path() + QStringLiteral("/."), w.path());
        const Census before = clean ? Count(w.path() + QStringLiteral("/Users")) : Census{};
        ::sync();
        const ProcessRun r = Engine(w.path(), clean);
        failed = failed || !r.ok;
        (clean ? engineClean : enginePreview).Add(r);
        if (clean)
          engineClean.removed = Diff(before, Count(w.path() + QStringLiteral("/Users")));
      };
      const auto peer = [&] {
        QTemporaryDir homes;
        if (!LayOutHomes(pristine.path(), homes.path())) {
          failed = true;
          return;
        }
        const Census before = clean ? Count(homes.path()) : Census{};
        ::sync();
        const ProcessRun r = Peer(homes.path(), clean ? QStringLiteral("--clean") : QStringLiteral("--preview"));
        failed = failed || !r.ok;
        (clean ? peerClean : peerPreview).Add(r);
        if (clean)
          peerClean.removed = Diff(before, Count(homes.path()));
      };
      if (round % 2 == 0)
        engine(), peer();
      else
        peer(), engine();
    }
  }
  if (failed)
    std::fprintf(stderr, "a run failed: the figures below are not to be trusted\n");
  using pagebench::Goal;
  const double preview = enginePreview.ms.Mean() / peerPreview.ms.Mean();
  const double clean = engineClean.ms.Mean() / peerClean.ms.Mean();
  std::printf("preview: engine search %.0f ms, bleachbit --preview %.0f ms (means of %d), ratio %.2f %s\n",
              enginePreview.ms.Mean(), peerPreview.ms.Mean(), rounds, preview, Goal("<= 0.5", preview <= 0.5).c_str());
  std::printf("clean: engine search + delete %.0f ms, bleachbit --clean %.0f ms (means of %d), ratio %.2f %s\n",
              engineClean.ms.Mean(), peerClean.ms.Mean(), rounds, clean, Goal("<= 1.0", clean <= 1.0).c_str());
  std::printf("peak memory: engine search %.1f MB, search + delete %.1f MB; bleachbit --preview %.1f MB, --clean %.1f MB\n",
              enginePreview.peakKb / 1024.0, engineClean.peakKb / 1024.0, peerPreview.peakKb / 1024.0,
              peerClean.peakKb / 1024.0);
  std::printf("removed: engine %lld files and %lld rows, bleachbit %lld files and %lld rows, file ratio %.2f\n",
              static_cast<long long>(engineClean.removed.files), static_cast<long long>(engineClean.removed.rows),
              static_cast<long long>(peerClean.removed.files), static_cast<long long>(peerClean.removed.rows),
              peerClean.removed.files ? double(engineClean.removed.files) / double(peerClean.removed.files) : 0.0);
  return failed ? 1 : 0;
}

// The activity's event-log source over a large System log (300,000 records, one in a hundred a
// start, shut-down or sleep) against a bare libevtx loop that reads the same fields of every
// record. Each side runs in a child process of its own, in alternating pairs, so that its peak
// memory (VmHWM) is its own. Goals: time at most 1.2x the bare loop, and no memory of the
// source's own that grows with the log: its peak at most 1.2x the bare loop's, whose growth is
// libevtx's own record index.
#include "bench/goal.h"
#include "platform/win/eventlog.h"
#include "testkit/evtx_writer.h"
#include "testkit/registry_fixture.h"
#include "windows/nogui_Activity_eventlog.h"
#include "windows/nogui_Activity_sources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <libevtx.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

QList<testkit::EvtxEvent> SystemLog(int records) {
  QList<testkit::EvtxEvent> events;
  events.reserve(records);
  const std::uint64_t t0 = testkit::FileTimeFromIso(QStringLiteral("2024-03-01T08:15:00Z"));
  for (int i = 0; i < records; ++i) {
    testkit::EvtxEvent e;
    e.Channel = QStringLiteral("System");
    e.FileTime = t0 + std::uint64_t(i) * 10'000'000u;
    if (i % 100 == 0) {
      e.EventId = 6006;
      e.Provider = QStringLiteral("EventLog");
    } else {
      e.EventId = std::uint16_t(7036 + i % 5);
      e.Provider = QStringLiteral("Service Control Manager");
      e.Data = {QStringLiteral("Windows Update"), QStringLiteral("running"), QStringLiteral("77007500610075000000")};
    }
    events.append(e);
  }
  return events;
}

double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The bare loop: every record's identifier, level, time, source and strings, through libevtx.
long long BareLoop(const QString& host) {
  libevtx_file_t* f = nullptr;
  libevtx_file_initialize(&f, nullptr);
  if (libevtx_file_open(f, QFile::encodeName(host).constData(), libevtx_get_access_flags_read(), nullptr) != 1)
    return -1;
  int count = 0;
  libevtx_file_get_number_of_records(f, &count, nullptr);
  long long chars = 0;
  std::vector<std::uint16_t> buffer(4096);
  for (int i = 0; i < count; ++i) {
    libevtx_record_t* r = nullptr;
    if (libevtx_file_get_record_by_index(f, i, &r, nullptr) != 1)
      continue;
    std::uint32_t id = 0;
    std::uint8_t level = 0;
    std::uint64_t written = 0;
    libevtx_record_get_event_identifier(r, &id, nullptr);
    libevtx_record_get_event_level(r, &level, nullptr);
    libevtx_record_get_written_time(r, &written, nullptr);
    size_t size = 0;
    if (libevtx_record_get_utf16_source_name_size(r, &size, nullptr) == 1 && size > 0 && size < buffer.size())
      chars += libevtx_record_get_utf16_source_name(r, buffer.data(), size, nullptr) == 1 ? static_cast<long long>(size) : 0;
    int strings = 0;
    libevtx_record_get_number_of_strings(r, &strings, nullptr);
    for (int s = 0; s < strings; ++s)
      if (libevtx_record_get_utf16_string_size(r, s, &size, nullptr) == 1 && size > 0 && size < buffer.size())
        chars += libevtx_record_get_utf16_string(r, s, buffer.data(), size, nullptr) == 1 ? static_cast<long long>(size) : 0;
    libevtx_record_free(&r, nullptr);
  }
  libevtx_file_close(f, nullptr);
  libevtx_file_free(&f, nullptr);
  return chars;
}

struct Run {
  double seconds = 0;
  double peakMb = 0;
  long long result = 0;
};

// Runs `work` in a child; its time, peak memory and result come back through a pipe.
template <typename F>
Run InChild(F work) {
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const long long result = work();
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakMb = PeakMb();
    r.result = result;
    (void)!write(fds[1], &r, sizeof r);
    _exit(0);
  }
  close(fds[1]);
  Run r;
  (void)!read(fds[0], &r, sizeof r);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

long long SourceRun() {
  long long items = 0;
  TActivitySourceContext ctx;
  ctx.Add = [&](TActivityNodeData&&) { ++items; };
  Search_EventLog(ctx);
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testkit::DemoMachine machine;
  if (!machine.ok()) {
    std::fprintf(stderr, "no demo system\n");
    return 1;
  }
  const QString logs = machine.root() + QStringLiteral("/Windows/System32/winevt/Logs");
  QDir().mkpath(logs);
  const QString host = logs + QStringLiteral("/System.evtx");
  // Only the System log counts here; the demo's other logs would add their own items.
  QFile::remove(logs + QStringLiteral("/Security.evtx"));
  QFile::remove(logs + QStringLiteral("/Application.evtx"));

  std::vector<double> ours, bare;
  double peakSmall = 0, peakLarge = 0, peakBare = 0;
  long long expected = 0, got = 0;
  for (const int records : {30'000, 300'000}) {
    if (!testkit::WriteEvtx(host, SystemLog(records)))
      return 1;
    for (int pair = 0; pair < 3; ++pair) {
      const Run b = InChild([&] { return BareLoop(host); });
      const Run o = InChild(SourceRun);
      if (records == 300'000) {
        bare.push_back(b.seconds);
        ours.push_back(o.seconds);
        peakLarge = std::max(peakLarge, o.peakMb);
        peakBare = std::max(peakBare, b.peakMb);
        got = o.result;
        expected = records / 100;
      } else {
        peakSmall = std::max(peakSmall, o.peakMb);
      }
    }
  }
  const double bestOurs = *std::min_element(ours.begin(), ours.end());
  const double bestBare = *std::min_element(bare.begin(), bare.end());
  const double ratio = bestOurs / bestBare;
  const double growth = peakLarge / std::max(peakBare, 1.0);
  std::printf("event log, 300,000 records: source %.2f s, bare libevtx loop %.2f s: %.2f %s\n", bestOurs, bestBare, ratio,
              pagebench::Goal("<= 1.2", ratio <= 1.2).c_str());
  std::printf("peak memory at 300,000 records: source %.1f MB, bare loop %.1f MB: %.2f %s; source at 30,000 records "
              "%.1f MB\n",
              peakLarge, peakBare, growth, pagebench::Goal("<= 1.2", growth <= 1.2).c_str(), peakSmall);
  std::printf("items found %lld of %lld%s\n", got, expected, got == expected ? "" : "  WRONG");
  return got == expected ? 0 : 1;
}

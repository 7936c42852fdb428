// The DNS client's operational log of a Windows tree as the DNS page reads it. First byte odd:
// the rest is the log file; even: events written as Windows writes them, each a byte for its
// kind (completed query, query called, other) and status, two for the type, eight for the time,
// then the name and the results, each a length byte and its text.
#include <cstdlib>
#include "frame/lib/tosk_apptools2.h"
#include "testkit/demo_dns.h"
#include "tests/fuzz/fuzz_webdb.h"
#include "tools/nogui_DNS.h"

#include <cstddef>
#include <cstdint>

// Seeds: the demo system's log as a file and as events.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString out = fuzzweb::SeedFolder();
  if (out.isEmpty())
    return 0;
  const QList<testkit::EvtxEvent> demo = testkit::DemoDnsEvents();
  fuzzweb::WriteSeed(out, QStringLiteral("file"), QByteArray(1, '\1') + testkit::BuildEvtx(demo));
  QByteArray events(1, '\0');
  for (const testkit::EvtxEvent& e : demo) {
    const bool completed = e.EventId == 3008;
    const int status = completed ? e.Data.value(3).toInt() : 0;
    // Completed (status 0, or a failure's status with the high bit), called, or another event.
    events += char(completed ? (status ? 0x81 : 0) : e.EventId == 3006 ? 1 : 2);
    const int type = e.Data.value(1).toInt();
    events += char(type & 0xff);
    events += char(type >> 8);
    for (int b = 0; b < 8; ++b)
      events += char(e.FileTime >> (8 * b));
    const QByteArray name = e.Data.value(0).toUtf8(), results = completed ? e.Data.value(4).toUtf8() : QByteArray();
    events += char(name.size());
    events += name;
    events += char(results.size());
    events += results;
  }
  fuzzweb::WriteSeed(out, QStringLiteral("events"), events);
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzzweb::kMaxInput)
    return 0;
  static const QString path = [] {
    fuzzweb::Profiles();   // the tree
    InitAppTools2();
    return fuzzweb::HostPath(QStringLiteral("C:\\Windows\\System32\\winevt\\Logs\\Microsoft-Windows-DNS-Client%4Operational.evtx"));
  }();
  fuzzweb::Input in(data, size);
  if (in.Byte() & 1) {
    fuzzweb::WriteFile(path, in.Rest());
  } else {
    QList<testkit::EvtxEvent> events;
    while (in.More() && events.size() < 256) {
      const std::uint8_t kind = in.Byte();
      const int type = int(in.Bytes(2));
      const std::uint64_t time = in.Bytes(8);
      const QString name = QString::fromUtf8(in.Take(in.Byte()));
      const QString results = QString::fromUtf8(in.Take(in.Byte()));
      testkit::EvtxEvent e = kind % 3 == 1 ? testkit::DnsQueryCalled(QStringLiteral("2026-01-01T00:00:00Z"), name, type)
                                           : testkit::DnsQueryCompleted(QStringLiteral("2026-01-01T00:00:00Z"), name, type,
                                                                        kind & 0x80 ? kind : 0, results);
      if (kind % 3 == 2)
        e.EventId = std::uint16_t(3000 + kind);
      e.FileTime = time;
      events << e;
    }
    fuzzweb::WriteFile(path, testkit::BuildEvtx(events));
  }
  bool found = false;
  const TDNSRead read = ReadDNSClientLog([] { return false; }, &found);
  if (!found)
    std::abort();
  const TDNSList list = DNSListOf(read);
  for (const TDNSGroup& g : list.Groups)
    for (const TDNSRow& r : g.Rows)
      DNSRowMatches(r, QStringLiteral("EXAMPLE"));
  return 0;
}

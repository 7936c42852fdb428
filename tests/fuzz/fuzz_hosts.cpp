// The hosts file of a Windows tree as the DNS page lists it: the input is the file.
#include <QFile>
#include "testkit/demo_dns.h"
#include "frame/lib/tosk_apptools2.h"
#include "tests/fuzz/fuzz_webdb.h"
#include "tools/nogui_DNS.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Seeds: the demo system's file and one of the builder's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString out = fuzzweb::SeedFolder();
  if (out.isEmpty())
    return 0;
  QFile f(fuzzweb::DemoSystem() + QStringLiteral("/Windows/System32/drivers/etc/hosts"));
  if (!f.open(QIODevice::ReadOnly))
    std::abort();
  fuzzweb::WriteSeed(out, QStringLiteral("demo"), f.readAll());
  fuzzweb::WriteSeed(out, QStringLiteral("lines"), testkit::HostsFileOfLines(12));
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzzweb::kMaxInput)
    return 0;
  static const QString path = [] {
    fuzzweb::Profiles();   // the tree
    InitAppTools2();
    return fuzzweb::HostPath(QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hosts"));
  }();
  fuzzweb::WriteFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  TDNSRead read;
  ReadDNSHostsRows(read);
  if (read.HostsLines < int(read.Hosts.size()))
    std::abort();
  const TDNSList list = DNSListOf(read);
  for (const TDNSGroup& g : list.Groups)
    for (const TDNSRow& r : g.Rows)
      DNSRowMatches(r, QStringLiteral("EXAMPLE"));
  DNSStatusText(list.Rows, list.HostsRows, list.Rows);
  return 0;
}

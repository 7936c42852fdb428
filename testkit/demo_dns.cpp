#include "testkit/demo_dns.h"

namespace testkit {
namespace {

constexpr const char* kProvider = "Microsoft-Windows-DNS-Client";
constexpr const char* kChannel = "Microsoft-Windows-DNS-Client/Operational";

EvtxEvent DnsEvent(const QString& isoUtc, std::uint16_t id, const QStringList& names, const QStringList& data) {
  EvtxEvent e;
  e.EventId = id;
  e.Provider = QLatin1String(kProvider);
  e.Channel = QLatin1String(kChannel);
  e.FileTime = FileTimeFromIso(isoUtc);
  e.DataNames = names;
  e.Data = data;
  return e;
}

}  // namespace

EvtxEvent DnsQueryCompleted(const QString& isoUtc, const QString& name, int type, int status, const QString& results) {
  return DnsEvent(isoUtc, 3008, {"QueryName", "QueryType", "QueryOptions", "QueryStatus", "QueryResults"},
                  {name, QString::number(type), QStringLiteral("140737488355328"), QString::number(status), results});
}

EvtxEvent DnsQueryCalled(const QString& isoUtc, const QString& name, int type) {
  return DnsEvent(isoUtc, 3006,
                  {"QueryName", "QueryType", "QueryOptions", "ServerList", "IsNetworkQuery", "NetworkQueryIndex",
                   "InterfaceIndex", "IsAsyncQuery"},
                  {name, QString::number(type), QStringLiteral("140737488355328"), QString(), QStringLiteral("0"),
                   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
}

QString DnsClientLogPath(const QString& root) {
  return root + QStringLiteral("/Windows/System32/winevt/Logs/Microsoft-Windows-DNS-Client%4Operational.evtx");
}

bool WriteDnsClientLog(const QString& root, const QList<EvtxEvent>& events) {
  return WriteEvtx(DnsClientLogPath(root), events);
}

QList<EvtxEvent> DemoDnsEvents() {
  const QString cname = QStringLiteral("type:  5 www.example.com.cdn.example.net;");
  // A query response (3020) carries results too; only completed queries count.
  const EvtxEvent response = DnsEvent(QStringLiteral("2026-12-12T09:05:30Z"), 3020,
                                      {"QueryName", "QueryType", "NetworkIndex", "InterfaceIndex", "Status", "QueryResults"},
                                      {QStringLiteral("ads.example.com"), QStringLiteral("1"), QStringLiteral("0"),
                                       QStringLiteral("12"), QStringLiteral("0"), QStringLiteral("::ffff:203.0.113.9;")});
  return {DnsQueryCalled(QStringLiteral("2026-12-12T09:00:00Z"), QStringLiteral("www.example.com"), 1),
          DnsQueryCompleted(QStringLiteral("2026-12-12T09:00:01Z"), QStringLiteral("www.example.com"), 1, 0,
                            cname + QStringLiteral("::ffff:93.184.216.34;")),
          DnsQueryCompleted(QStringLiteral("2026-12-12T09:00:02Z"), QStringLiteral("www.example.com"), 28, 0,
                            cname + QStringLiteral("2606:2800:220:1:248:1893:25c8:1946;")),
          DnsQueryCompleted(QStringLiteral("2026-12-12T09:05:00Z"), QStringLiteral("mail.example.org"), 1, 0,
                            QStringLiteral("::ffff:192.0.2.25;")),
          response,
          DnsQueryCompleted(QStringLiteral("2026-12-12T09:06:00Z"), QStringLiteral("nosuchhost.example"), 1, 9003, QString()),
          DnsQueryCalled(QStringLiteral("2026-12-12T09:07:00Z"), QStringLiteral("pending.example"), 1),
          DnsQueryCompleted(QStringLiteral("2026-12-12T09:10:00Z"), QStringLiteral("news.example.net"), 1, 0,
                            QStringLiteral("::ffff:198.51.100.7;::ffff:198.51.100.8;")),
          DnsQueryCompleted(QStringLiteral("2026-12-12T10:00:00Z"), QStringLiteral("mail.example.org"), 1, 0,
                            QStringLiteral("::ffff:192.0.2.26;"))};
}

bool BuildDemoDns(const QString& root, QString* error) {
  if (WriteDnsClientLog(root, DemoDnsEvents()))
    return true;
  if (error)
    *error = QStringLiteral("cannot write the demo DNS client log");
  return false;
}

QByteArray HostsFileOfLines(int lines) {
  QByteArray text;
  for (int i = 0; i < lines; ++i) {
    text += i == 0 ? QByteArray("# hosts file of the tests") : QByteArray("0.0.0.0 host") + QByteArray::number(i) + ".example";
    text += "\r\n";
  }
  return text;
}

}  // namespace testkit

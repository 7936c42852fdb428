#pragma once
// The DNS client of the demo system: its operational log with query events as Windows 10
// writes them (Microsoft-Windows-DNS-Client, named event data), and hosts files of a given
// number of lines.
#include "testkit/evtx_writer.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testkit {

// Event 3008, "query completed": QueryName, QueryType, QueryOptions, QueryStatus, QueryResults.
// `results` as Windows writes them: "type:  5 alias;" for a CNAME, "::ffff:a.b.c.d;" for IPv4.
EvtxEvent DnsQueryCompleted(const QString& isoUtc, const QString& name, int type, int status, const QString& results);
// Event 3006, "query called" (no results).
EvtxEvent DnsQueryCalled(const QString& isoUtc, const QString& name, int type);

// Host path of the log in the tree at `root`.
QString DnsClientLogPath(const QString& root);
bool WriteDnsClientLog(const QString& root, const QList<EvtxEvent>& events);

// The demo's queries; the page lists, grouped by the name looked up:
//   www.example.com: CNAME www.example.com.cdn.example.net, then its A and AAAA records;
//   mail.example.org: A 192.0.2.26 (the newer of two answers);
//   news.example.net: A 198.51.100.7 and 198.51.100.8.
// A failed lookup, a query without completion and a query response event are not listed.
QList<EvtxEvent> DemoDnsEvents();
bool BuildDemoDns(const QString& root, QString* error = nullptr);

// A hosts file of `lines` lines (CR LF): one comment line, then "0.0.0.0 host<n>.example" lines.
QByteArray HostsFileOfLines(int lines);

}  // namespace testkit

/*
 * Builds the DNS page's rows for a Windows tree from two sources: the completed-query events of
 * the DNS client log and the non-comment lines of the hosts file. TDNSTreeSource::Read runs
 * ReadDNSClientLog and then ReadDNSHostsRows into one TDNSRead. The log keeps the newest answer
 * per name and type, and each distinct record becomes one row. DNSListOf turns a read into groups
 * by entry, or into one flat group for large reads, while DNSRowMatches and DNSStatusText serve
 * the search and the status line. This source cannot clear anything: Clear always fails with the
 * refusal text.
 */
#include "tools/nogui_DNS.h"

#include "frame/lib/ProjectMessages.h"
#include "platform/win/debugout.h"
#include "platform/win/eventlog.h"
#include "tools/HostsfileChecker.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// The data of a completed query; by name, else by their place in the provider's event.
struct TQueryEvent {
  QString Name;
  int Type = 0;
  // −1 when the event's status is not a number, so it never passes the test for success, which is
  // 0.
  int Status = -1;
  QString Results;
};

TQueryEvent QueryOf(const win::EventLogRecord& r) {
  TQueryEvent q;
  // Events that carry field names are read by name. Otherwise fields are read by position, 0, 1, 3
  // and 4 for name, type, status and results, with an empty string past the end.
  auto value = [&](const char* name, int index) {
    if (!r.DataNames.isEmpty())
      return r.Data(QLatin1String(name));
    return index < r.Inserts.size() ? r.Inserts[index] : QString();
  };
  q.Name = value("QueryName", 0).trimmed();
  // A type that is not a number reads as 0.
  q.Type = value("QueryType", 1).trimmed().toInt();
  bool ok = false;
  q.Status = value("QueryStatus", 3).trimmed().toInt(&ok);
  if (!ok)
    q.Status = -1;
  q.Results = value("QueryResults", 4);
  return q;
}

bool IsIPv4(const QString& s) {
  static const QRegularExpression kV4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
  return kV4.match(s).hasMatch();
}

class TDNSTreeSource final : public TDNSSource {
 public:
  TDNSRead Read(const std::function<bool()>& stop) override {
    bool found = false;
    TDNSRead read = ReadDNSClientLog(stop, &found);
    // Kept for Note, which adds the log-off hint when the log is missing.
    logFound_ = found;
    win::DebugLine(QStringLiteral("Read DNS Cache : DNS-Cache has entries=%1").arg(read.Cache.size()));
    ReadDNSHostsRows(read);
    return read;
  }
  QString ClearRefusal() const override { return MESSAGE_DNS_CLEAR_NOT_HERE; }
  bool Clear(QString* error) override {
    if (error)
      *error = MESSAGE_DNS_CLEAR_NOT_HERE;
    return false;
  }
  QString Note() const override {
    return logFound_ ? MESSAGE_DNS_TREE_NOTE : MESSAGE_DNS_TREE_NOTE + QLatin1Char(' ') + MESSAGE_DNS_LOG_OFF;
  }

 private:
  // True until the first read, so Note adds no hint before then.
  bool logFound_ = true;
};

}  // namespace

std::unique_ptr<TDNSSource> NewDNSTreeSource() { return std::make_unique<TDNSTreeSource>(); }

// The name of a record type number: for example, 28 gives "AAAA" and 99 gives "TYPE99".
QString DNSTypeName(int type) {
  switch (type) {
    case 1: return QStringLiteral("A");
    case 2: return QStringLiteral("NS");
    case 5: return QStringLiteral("CNAME");
    case 6: return QStringLiteral("SOA");
    case 12: return QStringLiteral("PTR");
    case 15: return QStringLiteral("MX");
    case 16: return QStringLiteral("TXT");
    case 28: return QStringLiteral("AAAA");
    case 33: return QStringLiteral("SRV");
    case 64: return QStringLiteral("SVCB");
    case 65: return QStringLiteral("HTTPS");
    case 255: return QStringLiteral("ANY");
    default: return QStringLiteral("TYPE%1").arg(type);
  }
}

std::vector<TDNSRow> DNSRowsOfQuery(const QString& name, int type, const QString& results, const QDateTime& time) {
  std::vector<TDNSRow> rows;
  QString owner = name;   // a CNAME hands its target on to the records after it
  for (const QString& part : results.split(u';')) {
    const QString item = part.trimmed();
    if (item.isEmpty())
      continue;
    TDNSRow row;
    row.Entry = name;
    row.Name = owner;
    row.Time = time;
    if (item.startsWith(QLatin1String("type:"), Qt::CaseInsensitive)) {
      const QString rest = item.mid(5).trimmed();
      const qsizetype blank = rest.indexOf(u' ');
      bool ok = false;
      // The number before the first blank is the record type; when it is not a number, the query's
      // type is used instead.
      const int recordType = rest.left(blank < 0 ? rest.size() : blank).toInt(&ok);
      row.Type = DNSTypeName(ok ? recordType : type);
      row.Data = blank < 0 ? QString() : rest.mid(blank + 1).trimmed();
      // Only a CNAME with a target of at most kDNSMaxName characters becomes the owner of the
      // records after it.
      if (ok && recordType == 5 && !row.Data.isEmpty() && row.Data.size() <= kDNSMaxName)
        owner = row.Data;
    } else if (item.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive) && IsIPv4(item.mid(7))) {
      row.Type = DNSTypeName(1);
      row.Data = item.mid(7);
    } else if (IsIPv4(item)) {
      row.Type = DNSTypeName(1);
      row.Data = item;
    } else if (item.contains(u':')) {
      row.Type = DNSTypeName(28);
      row.Data = item;
    } else {
      row.Type = DNSTypeName(type);
      row.Data = item;
    }
    // An item without data, such as "type: 5" alone, gives no row.
    if (!row.Data.isEmpty())
      rows.push_back(std::move(row));
  }
  return rows;
}

TDNSRead ReadDNSClientLog(const std::function<bool()>& stop, bool* found) {
  TDNSRead read;
  const bool exists = win::EventLogExists(QLatin1String(kDNSClientLog));
  if (found)
    *found = exists;
  if (!exists)
    return read;
  struct TAnswer {
    TQueryEvent Query;
    QDateTime Time;
  };
  std::vector<TAnswer> answers;
  // A later event for the same key overwrites the stored answer in its slot, so the list keeps the
  // order in which keys first appeared.
  QHash<QString, std::size_t> index;   // lower-cased name and type: the newest answer wins
  // Events are filtered by id from their head alone, and stop is asked during the walk.
  const bool ok = win::ForEachEventLogRecord(
      QLatin1String(kDNSClientLog), [](const win::EventLogHead& h) { return h.EventId == kDNSQueryCompleted; },
      [&](win::EventLogRecord&& r) {
        TQueryEvent q = QueryOf(r);
        // A name longer than DNS allows is none: each of the query's rows carries it.
        if (q.Name.isEmpty() || q.Name.size() > kDNSMaxName || q.Status != 0 || q.Results.trimmed().isEmpty())
          return;
        const QString key = q.Name.toLower() + QLatin1Char('/') + QString::number(q.Type);
        TAnswer a{std::move(q), r.LocalTime.toUTC()};
        if (const auto it = index.constFind(key); it != index.constEnd()) {
          answers[*it] = std::move(a);
        } else {
          index.insert(key, answers.size());
          answers.push_back(std::move(a));
        }
      },
      stop, win::EventLogData::Named);
  // A log read only in part keeps the answers it found; only the problem text is added.
  if (!ok)
    read.Problem = MESSAGE_DNS_LOG_UNREADABLE;
  QSet<QString> seen;   // a record that two answers carry (a CNAME of A and AAAA) is one row
  for (const TAnswer& a : answers) {
    if (stop && stop())
      break;
    for (TDNSRow& row : DNSRowsOfQuery(a.Query.Name, a.Query.Type, a.Query.Results, a.Time)) {
      // The fields are joined with NUL characters so they cannot run into one another and produce
      // a false match.
      const QString key = QStringList{row.Entry.toLower(), row.Name.toLower(), row.Type, row.Data.toLower()}.join(QChar(0));
      if (!seen.contains(key)) {
        seen.insert(key);
        read.Cache.push_back(std::move(row));
      }
    }
  }
  return read;
}

void ReadDNSHostsRows(TDNSRead& read) {
  THostsFileChecker hosts;
  // A missing file adds nothing. A refused one adds its reason to any earlier problem, separated
  // by "; ".
  if (!hosts.RELOAD_HOSTFILE()) {
    if (!hosts.Refusal.isEmpty()) {
      const QString refused = FormatMessageText(MESSAGE_DNS_HOSTS_NOT_READ, {hosts.GetFullPath_HostsFile(), hosts.Refusal});
      read.Problem = read.Problem.isEmpty() ? refused : read.Problem + QStringLiteral("; ") + refused;
    }
    return;
  }
  // Counts all lines, comments included, because DNSListOf weighs the size of the file, not the
  // number of its rows.
  read.HostsLines = int(hosts.Entries.size());
  win::DebugLine(QStringLiteral("Hostsfile Comments = %1").arg(hosts.count_comment));
  win::DebugLine(QStringLiteral("Hostsfile Filter = %1").arg(hosts.count_filter));
  win::DebugLine(QStringLiteral("Hostsfile Redirects = %1").arg(hosts.count_redirect));
  for (const THostsFileNodeData& d : hosts.Entries) {
    if (d.IsComment)
      continue;
    TDNSRow row;
    row.Entry = MESSAGE_DNS_HOSTSFILE;
    row.Name = d.HostName;
    row.Type = QStringLiteral("-");   // the hosts file names no record type
    row.Data = d.Address;
    row.FromHosts = true;
    read.Hosts.push_back(std::move(row));
  }
}

TDNSList DNSListOf(TDNSRead read) {
  TDNSList list;
  // The list stays grouped only while both counts are below kDNSFlatFrom. For example, 499 cache
  // rows with 600 hosts lines give the flat list: cache rows first, then hosts rows.
  list.Grouped = int(read.Cache.size()) < kDNSFlatFrom && read.HostsLines < kDNSFlatFrom;
  list.HostsRows = int(read.Hosts.size());
  list.Rows = int(read.Cache.size()) + list.HostsRows;
  if (!list.Grouped) {
    TDNSGroup flat;
    flat.Rows = std::move(read.Cache);
    for (TDNSRow& r : read.Hosts)
      flat.Rows.push_back(std::move(r));
    if (!flat.Rows.empty())
      list.Groups.push_back(std::move(flat));
    return list;
  }
  // Entries compare exactly, so "A.x" and "a.x" make two groups.
  QHash<QString, std::size_t> groups;
  for (TDNSRow& r : read.Cache) {
    auto it = groups.constFind(r.Entry);
    if (it == groups.constEnd()) {
      it = groups.insert(r.Entry, list.Groups.size());
      list.Groups.push_back({r.Entry, {}});
    }
    list.Groups[*it].Rows.push_back(std::move(r));
  }
  if (!read.Hosts.empty())
    list.Groups.push_back({MESSAGE_DNS_HOSTSFILE, std::move(read.Hosts)});
  return list;
}

// The type column is not searched.
bool DNSRowMatches(const TDNSRow& row, const QString& upperNeedle) {
  if (upperNeedle.isEmpty())
    return true;
  return row.Entry.toUpper().contains(upperNeedle) || row.Name.toUpper().contains(upperNeedle) ||
         row.Data.toUpper().contains(upperNeedle);
}

// For example, rows 10, hostsRows 3 and visible 4 give the header for 10, then " ; " and the hosts
// part for 3, then the filtered note with 4 in parentheses.
QString DNSStatusText(int rows, int hostsRows, int visible) {
  QString text = FormatMessageText(MESSAGE_DNS_HEADER, {QString::number(rows)});
  if (hostsRows > 0)
    text += QStringLiteral(" ; ") + FormatMessageText(MESSAGE_DNS_HEADER_ADDER_HOSTSFILE, {QString::number(hostsRows)});
  if (visible != rows)
    text += QStringLiteral(" (") + QString(MESSAGE_DNS_HEADER_FILTERED).replace(QStringLiteral("%1"), QString::number(visible)) +
            QLatin1Char(')');
  return text;
}

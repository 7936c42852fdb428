#pragma once
// The DNS page's engine: the rows of a DNS cache as one source gives them, grouped by their
// entry with the hosts file's entries as the last group, and the search over them. The source
// of a Windows tree is that Windows' DNS client log and its hosts file: the cache itself lives
// in the memory of a running Windows and is empty while it is not running. No widgets.
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct TDNSRow {
  QString Entry;   // the group key: the name that was looked up, or the hosts file's group
  QString Name;    // the record's name (after a CNAME: its target)
  QString Type;    // "A", "AAAA", "CNAME", ...
  QString Data;    // the address or the target name
  QDateTime Time;  // when the answer was recorded (UTC); invalid for hosts rows
  bool FromHosts = false;
};

struct TDNSRead {
  std::vector<TDNSRow> Cache;
  std::vector<TDNSRow> Hosts;
  int HostsLines = 0;   // lines of the hosts file, comments included
  QString Problem;      // a part that could not be read (shown; the rest is listed)
};

class TDNSSource {
 public:
  TDNSSource() = default;
  virtual ~TDNSSource() = default;
  TDNSSource(const TDNSSource&) = delete;
  TDNSSource& operator=(const TDNSSource&) = delete;

  // Runs on a worker; `stop` is asked between records.
  virtual TDNSRead Read(const std::function<bool()>& stop) = 0;
  // Empty when Clear can work; otherwise why it cannot (the Clear button's tip).
  virtual QString ClearRefusal() const = 0;
  // Empties the cache (on a worker); false with `error` set when that failed.
  virtual bool Clear(QString* error) = 0;
  // One line on what the list holds; empty for a source that is the cache itself.
  virtual QString Note() const = 0;
};

// The Windows tree's source: the answers its DNS client log recorded and its hosts file's
// entries; nothing to clear.
std::unique_ptr<TDNSSource> NewDNSTreeSource();

// The DNS client's operational log and the event of a completed query.
inline constexpr const char* kDNSClientLog = "Microsoft-Windows-DNS-Client/Operational";
inline constexpr unsigned kDNSQueryCompleted = 3008;

// The longest name DNS carries; a longer query name is not listed, a longer CNAME target owns
// no records after it.
inline constexpr int kDNSMaxName = 255;

// "A", "AAAA", ... of a query type number; "TYPE<n>" for one without a name.
QString DNSTypeName(int type);
// The rows of one completed query: `results` as the log writes them ("type:  5 alias;" for a
// CNAME, "::ffff:a.b.c.d;" for an IPv4 address, an IPv6 address as it is).
std::vector<TDNSRow> DNSRowsOfQuery(const QString& name, int type, const QString& results, const QDateTime& time);

// Reads the tree's DNS client log: for each name and type the newest successful answer, in the
// order the names were first looked up. `Problem` is set when the log is there but unreadable;
// `found` (when given) tells whether the log exists at all.
TDNSRead ReadDNSClientLog(const std::function<bool()>& stop, bool* found = nullptr);
// The hosts file's entries as rows (every line that is not a comment), with its line count.
void ReadDNSHostsRows(TDNSRead& read);

// Group view is given up from this many cache rows or hosts-file lines on.
inline constexpr int kDNSFlatFrom = 500;

struct TDNSGroup {
  QString Header;   // empty in the flat list
  std::vector<TDNSRow> Rows;
};
struct TDNSList {
  bool Grouped = true;
  std::vector<TDNSGroup> Groups;   // the flat list: one group without a header
  int Rows = 0;
  int HostsRows = 0;
};
// The list of a read: one group per distinct entry (compared exactly) in the order of first
// appearance, then the hosts file's group; one flat group from kDNSFlatFrom cache rows or
// hosts-file lines on. Hosts rows are listed without any cache row as well.
TDNSList DNSListOf(TDNSRead read);

// The search (upper-cased needle): found in the entry, the name or the data; an empty one
// keeps every row. The same in the grouped and the flat list.
bool DNSRowMatches(const TDNSRow& row, const QString& upperNeedle);

// The status: all rows, the hosts rows among them when there are any, the shown ones when the
// search hides some.
QString DNSStatusText(int rows, int hostsRows, int visible);

// The DNS page's engine on a Windows tree: the DNS client's operational log (real EVTX with the
// provider's named event data) read through the platform reader, the query results as rows,
// the hosts file's rows, the group view's 499/500 thresholds and an unreadable log.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/eventlog.h"
#include "testkit/demo_dns.h"
#include "testkit/registry_fixture.h"
#include "tools/nogui_Hosts.h"
#include "tools/nogui_DNS.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flattens rows to "Entry | Name Type Data" so whole result lists compare as one string list;
// Entry is the queried name that groups the rows, Name the owner of the record.
QStringList Texts(const std::vector<TDNSRow>& rows) {
  QStringList out;
  for (const TDNSRow& r : rows)
    out << r.Entry + QStringLiteral(" | ") + r.Name + QLatin1Char(' ') + r.Type + QLatin1Char(' ') + r.Data;
  return out;
}

TEST(DNSRows, QueryResultsGiveRecords) {
  // Every row takes this time unchanged, as the loop checks.
  const QDateTime t = QDateTime::fromSecsSinceEpoch(1797000000, Qt::UTC);
  // Worked cases: "::ffff:" addresses come out as plain IPv4; ";" separates results and an empty
  // piece is skipped; "type:  5 X" is a CNAME to X whose following records belong to X; type 28 is
  // AAAA and 12 is PTR.
  const struct {
    const char* name;
    int type;
    const char* results;
    QStringList rows;
  } cases[] = {
      {"a.example", 1, "::ffff:192.0.2.1;", {"a.example | a.example A 192.0.2.1"}},
      {"a.example", 1, "192.0.2.1;192.0.2.2", {"a.example | a.example A 192.0.2.1", "a.example | a.example A 192.0.2.2"}},
      {"a.example", 28, "2001:db8::1;", {"a.example | a.example AAAA 2001:db8::1"}},
      // A CNAME chain: each target owns the records after it.
      {"www.example", 1, "type:  5 www.cdn.example;type:  5 edge.cdn.example;::ffff:198.51.100.1;",
       {"www.example | www.example CNAME www.cdn.example", "www.example | www.cdn.example CNAME edge.cdn.example",
        "www.example | edge.cdn.example A 198.51.100.1"}},
      {"1.2.0.192.in-addr.arpa", 12, "host.example;", {"1.2.0.192.in-addr.arpa | 1.2.0.192.in-addr.arpa PTR host.example"}},
      {"svc.example", 65, "type:  65 ;", {}},   // a record without data is not listed
      {"a.example", 1, "", {}},
      {"a.example", 1, " ; ;", {}},
  };
  for (const auto& c : cases) {
    const std::vector<TDNSRow> rows = DNSRowsOfQuery(QLatin1String(c.name), c.type, QLatin1String(c.results), t);
    EXPECT_EQ(Texts(rows), c.rows) << c.results;
    for (const TDNSRow& r : rows)
      EXPECT_EQ(r.Time, t);
  }
  // A type with no name falls back to TYPE plus the decimal number.
  EXPECT_EQ(DNSTypeName(33), QStringLiteral("SRV"));
  EXPECT_EQ(DNSTypeName(99), QStringLiteral("TYPE99"));
}

class DNSTree : public ::testing::Test {
 protected:
  // One demo machine for the whole suite; the English messages are loaded once so the MESSAGE_
  // constants compare with their text.
  static void SetUpTestSuite() {
    machine_ = new testkit::DemoMachine();
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
  }
  static void TearDownTestSuite() {
    ProjectMessages_Reset();
    delete machine_;
    machine_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(machine_->ok());
    Reg_Initialize();
    InitAppTools2();
    // The demo log is rewritten before each test, since several tests overwrite or replace it.
    ASSERT_TRUE(testkit::WriteDnsClientLog(machine_->root(), testkit::DemoDnsEvents()));
    QFile hosts(HostsPath());
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    // The hosts file's original bytes, written back in TearDown.
    hosts_ = hosts.readAll();
  }
  void TearDown() override { WriteHosts(hosts_); }
  static QString HostsPath() { return machine_->root() + QStringLiteral("/Windows/System32/drivers/etc/hosts"); }
  static void WriteHosts(const QByteArray& text) {
    QFile f(HostsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // A log of `names` distinct names with one address each.
  static void WriteNames(int names) {
    // Each name gets one A answer; i % 250 keeps the last octet in range for counts above 250.
    QList<testkit::EvtxEvent> events;
    for (int i = 0; i < names; ++i)
      events << testkit::DnsQueryCompleted(QStringLiteral("2026-12-12T09:00:00Z"), QStringLiteral("n%1.example").arg(i), 1, 0,
                                           QStringLiteral("::ffff:192.0.2.%1;").arg(i % 250));
    ASSERT_TRUE(testkit::WriteDnsClientLog(machine_->root(), events));
  }
  // A fresh source per read, so no state from an earlier read carries over.
  static TDNSRead Read() { return NewDNSTreeSource()->Read({}); }
  static testkit::DemoMachine* machine_;
  QByteArray hosts_;
};
testkit::DemoMachine* DNSTree::machine_ = nullptr;

TEST_F(DNSTree, TheOperationalLogIsReadWithItsDataNames) {
  EXPECT_EQ(win::EventLogFile(QLatin1String(kDNSClientLog)),
            QStringLiteral("C:\\Windows\\System32\\winevt\\Logs\\Microsoft-Windows-DNS-Client%4Operational.evtx"));
  EXPECT_TRUE(win::EventLogExists(QLatin1String(kDNSClientLog)));
  EXPECT_FALSE(win::EventLogExists(QStringLiteral("Microsoft-Windows-Nothing/Operational")));
  QList<win::EventLogRecord> records;
  ASSERT_TRUE(win::ForEachEventLogRecord(
      QLatin1String(kDNSClientLog), {}, [&](win::EventLogRecord&& r) { records.append(std::move(r)); }, {},
      win::EventLogData::Named));
  ASSERT_EQ(records.size(), testkit::DemoDnsEvents().size());
  // The second demo event is the completed query; the first is the called event.
  const win::EventLogRecord& completed = records[1];
  EXPECT_EQ(completed.EventId, kDNSQueryCompleted);
  EXPECT_EQ(completed.Source, QStringLiteral("Microsoft-Windows-DNS-Client"));
  EXPECT_EQ(completed.DataNames, (QStringList{"QueryName", "QueryType", "QueryOptions", "QueryStatus", "QueryResults"}));
  EXPECT_EQ(completed.Data(QStringLiteral("QueryName")), QStringLiteral("www.example.com"));
  EXPECT_EQ(completed.Data(QStringLiteral("QueryResults")),
            QStringLiteral("type:  5 www.example.com.cdn.example.net;::ffff:93.184.216.34;"));
  EXPECT_TRUE(completed.Data(QStringLiteral("NoSuchName")).isEmpty());
  // The called event's template gives it eight names of its own, not the completed event's five.
  EXPECT_EQ(records[0].DataNames.size(), 8);   // the called event's template has names of its own
  // Without asking for names the strings alone, as for classic logs.
  const auto plain = win::ReadEventLog(QLatin1String(kDNSClientLog));
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE((*plain)[1].DataNames.isEmpty());
  EXPECT_EQ((*plain)[1].Inserts, completed.Inserts);
}

TEST_F(DNSTree, DemoLogGivesTheNewestAnswerOfEachNameAndHostsRowsStandAlone) {
  std::unique_ptr<TDNSSource> source = NewDNSTreeSource();
  TDNSRead read = source->Read({});
  EXPECT_TRUE(read.Problem.isEmpty());
  ASSERT_EQ(Texts(read.Cache), (QStringList{"www.example.com | www.example.com CNAME www.example.com.cdn.example.net",
                                            "www.example.com | www.example.com.cdn.example.net A 93.184.216.34",
                                            "www.example.com | www.example.com.cdn.example.net AAAA 2606:2800:220:1:248:1893:25c8:1946",
                                            "mail.example.org | mail.example.org A 192.0.2.26",
                                            "news.example.net | news.example.net A 198.51.100.7",
                                            "news.example.net | news.example.net A 198.51.100.8"}));
  EXPECT_EQ(read.Cache[3].Time, QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC));
  EXPECT_TRUE(read.Hosts.empty());   // the demo hosts file holds comments only
  // Seven lines counted though none gives a row.
  EXPECT_EQ(read.HostsLines, 7);
  EXPECT_EQ(source->Note(), MESSAGE_DNS_TREE_NOTE);
  EXPECT_EQ(source->ClearRefusal(), MESSAGE_DNS_CLEAR_NOT_HERE);
  QString error;
  // Clearing is refused on a tree source, with the same message as ClearRefusal.
  EXPECT_FALSE(source->Clear(&error));
  EXPECT_EQ(error, MESSAGE_DNS_CLEAR_NOT_HERE);

  // Groups in the order of first appearance, the hosts file's last; without the log the hosts
  // rows are listed alone.
  WriteHosts("# local\r\n127.0.0.1 localhost\r\n0.0.0.0 ads.example\r\n::1 v6.example\r\n");
  // The three hosts rows go after the log's names in one last group.
  TDNSList list = DNSListOf(Read());
  ASSERT_TRUE(list.Grouped);
  QStringList headers;
  for (const TDNSGroup& g : list.Groups)
    headers << g.Header + QStringLiteral(" %1").arg(g.Rows.size());
  EXPECT_EQ(headers, (QStringList{"www.example.com 3", "mail.example.org 1", "news.example.net 2", "Hosts file 3"}));
  // Hosts rows show the name, "-" as type and the address as data.
  EXPECT_EQ(Texts(list.Groups.back().Rows), (QStringList{"Hosts file | localhost - 127.0.0.1", "Hosts file | ads.example - 0.0.0.0",
                                                          "Hosts file | v6.example - ::1"}));
  // Nine rows: six from the log and three from the hosts file.
  EXPECT_EQ(list.Rows, 9);
  EXPECT_EQ(list.HostsRows, 3);
  // Without the log only the hosts group remains, and the note gains the log-off message.
  ASSERT_TRUE(QFile::remove(testkit::DnsClientLogPath(machine_->root())));
  source = NewDNSTreeSource();
  list = DNSListOf(source->Read({}));
  ASSERT_EQ(list.Groups.size(), 1u);
  EXPECT_EQ(list.Groups[0].Header, MESSAGE_DNS_HOSTSFILE);
  EXPECT_EQ(source->Note(), MESSAGE_DNS_TREE_NOTE + QLatin1Char(' ') + MESSAGE_DNS_LOG_OFF);
}

// A log the tree replaced by a link to a file elsewhere, or by a FIFO, is not read at all.
TEST_F(DNSTree, ALogThatIsNoPlainFileOfTheTreeIsNotRead) {
  const QString log = testkit::DnsClientLogPath(machine_->root());
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.filePath(QStringLiteral("elsewhere.evtx"));
  // The outside copy is a valid log, so the refusal is due to the link, not the content.
  ASSERT_TRUE(QFile::copy(log, outside));
  const struct {
    const char* name;
    std::function<bool()> plant;
  } cases[] = {
      {"a link to a log outside", [&] { return ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(log).constData()) == 0; }},
      {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(log).constData(), 0600) == 0; }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(QFile::remove(log)) << c.name;
    ASSERT_TRUE(c.plant()) << c.name;
    int seen = 0;
    // The read fails and the callback never runs, for both the link and the FIFO.
    EXPECT_FALSE(win::ForEachEventLogRecord(
        QLatin1String(kDNSClientLog), {}, [&](win::EventLogRecord&&) { ++seen; }, {}, win::EventLogData::Named))
        << c.name;
    EXPECT_EQ(seen, 0) << c.name;
  }
  // Removes the planted entry; SetUp writes a fresh log for the next test.
  ASSERT_TRUE(QFile::remove(log));
}

TEST_F(DNSTree, GroupViewEndsAt500CacheRowsOr500HostsLines) {
  const struct {
    int names, hostsLines;
    bool grouped;
  } cases[] = {{499, 1, true}, {500, 1, false}, {3, 499, true}, {3, 500, false}};
  for (const auto& c : cases) {
    WriteNames(c.names);
    WriteHosts(testkit::HostsFileOfLines(c.hostsLines));
    const TDNSList list = DNSListOf(Read());
    // HostsFileOfLines writes a comment line first, so n lines give n - 1 rows.
    const int hostsRows = c.hostsLines - 1;   // below the comment line
    EXPECT_EQ(list.Grouped, c.grouped) << c.names << "/" << c.hostsLines;
    EXPECT_EQ(list.Rows, c.names + hostsRows);
    EXPECT_EQ(list.HostsRows, hostsRows);
    // The flat list is one group without a header, the hosts rows after the cache rows.
    if (!c.grouped) {
      ASSERT_EQ(list.Groups.size(), 1u);
      EXPECT_TRUE(list.Groups[0].Header.isEmpty());
      // In the flat list the last row comes from the hosts file whenever there is one.
      EXPECT_EQ(list.Groups[0].Rows.back().FromHosts, hostsRows > 0);
    } else {
      // Grouped view: one group per name, plus one for the hosts file when it has rows.
      EXPECT_EQ(int(list.Groups.size()), c.names + (hostsRows > 0 ? 1 : 0));
    }
  }
}

// Names from the network may hold markup characters; they reach the rows as they are.
TEST_F(DNSTree, NamesWithMarkupCharactersAreRead) {
  // Markup characters stay as they are in the rows.
  const QString odd = QStringLiteral("a&b<c>\"d'.example");
  ASSERT_TRUE(testkit::WriteDnsClientLog(
      machine_->root(), {testkit::DnsQueryCompleted(QStringLiteral("2026-12-12T09:00:00Z"), odd, 1, 0, QStringLiteral("::ffff:192.0.2.9;"))}));
  EXPECT_EQ(Texts(Read().Cache), QStringList{odd + QStringLiteral(" | ") + odd + QStringLiteral(" A 192.0.2.9")});
}

TEST_F(DNSTree, AnUnreadableLogIsSaidAndTheHostsRowsStay) {
  QFile log(testkit::DnsClientLogPath(machine_->root()));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // 8192 bytes of one repeated value, which is no event log the reader accepts.
  log.write(QByteArray(8192, '\x5a'));
  log.close();
  WriteHosts("0.0.0.0 ads.example\r\n");
  const TDNSRead read = Read();
  EXPECT_EQ(read.Problem, MESSAGE_DNS_LOG_UNREADABLE);
  EXPECT_TRUE(read.Cache.empty());
  // The hosts file is still read when the log is not.
  EXPECT_EQ(read.Hosts.size(), 1u);
}

// Crafted trees: a hosts file past the bound (a sparse one of 4 GB is not read whole) is named
// in the problem and the cache rows stay; names longer than DNS allows carry no rows; a query
// of many results is read row by row.
TEST_F(DNSTree, CraftedLogsAndHostsFilesAreBounded) {
  // 308 characters, over the 255 a DNS name may have; fullName is exactly 255 and is kept.
  const QString longName = QString(300, u'a') + QStringLiteral(".example");
  const QString fullName = QString(247, u'b') + QStringLiteral(".example");   // 255 characters
  QString many;
  for (int i = 0; i < 1000; ++i)
    many += QStringLiteral("::ffff:10.%1.%2.%3;").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
  const auto completed = [](const QString& name, const QString& results) {
    return testkit::DnsQueryCompleted(QStringLiteral("2026-12-12T09:00:00Z"), name, 1, 0, results);
  };
  const struct {
    const char* name;
    QList<testkit::EvtxEvent> events;
    qint64 hostsSize;   // > 0: the hosts file made that large (sparse)
    QStringList cache;  // the rows, or only their number when `rows` is set
    int rows;
    bool named;         // the problem names the hosts file
  } cases[] = {
      {"hosts file of 4 GB", testkit::DemoDnsEvents(), qint64(4) << 30, {}, 6, true},
      {"hosts file one byte past the bound", testkit::DemoDnsEvents(), kHostsMaxBytes + 1, {}, 6, true},
      {"query name longer than DNS allows",
       {completed(longName, QStringLiteral("::ffff:192.0.2.1;")), completed(fullName, QStringLiteral("::ffff:192.0.2.2;"))},
       0,
       {fullName + QStringLiteral(" | ") + fullName + QStringLiteral(" A 192.0.2.2")},
       -1,
       false},
      {"CNAME target longer than a name", {completed(QStringLiteral("c.example"), QStringLiteral("type:  5 ") + longName + QStringLiteral(";::ffff:192.0.2.3;"))},
       0,
       {QStringLiteral("c.example | c.example CNAME ") + longName, QStringLiteral("c.example | c.example A 192.0.2.3")},
       -1,
       false},
      {"1,000 results of one query", {completed(fullName, many)}, 0, {}, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testkit::WriteDnsClientLog(machine_->root(), c.events));
    WriteHosts("0.0.0.0 ads.example\r\n");
    if (c.hostsSize > 0) {
      // Resizing after writing gives a sparse file of that size; the read must reject it by its
      // size without reading it whole.
      ASSERT_TRUE(QFile::resize(HostsPath(), c.hostsSize));
    }
    const TDNSRead read = Read();
    // rows >= 0 checks only the count; -1 compares the full row texts.
    if (c.rows >= 0) {
      EXPECT_EQ(int(read.Cache.size()), c.rows);
    } else {
      EXPECT_EQ(Texts(read.Cache), c.cache);
    }
    if (c.named) {
      EXPECT_TRUE(read.Problem.contains(QStringLiteral("hosts"))) << read.Problem.toStdString();
      EXPECT_TRUE(read.Problem.contains(QStringLiteral("32 MB"))) << read.Problem.toStdString();
      EXPECT_TRUE(read.Hosts.empty());
    } else {
      EXPECT_TRUE(read.Problem.isEmpty()) << read.Problem.toStdString();
      EXPECT_EQ(read.Hosts.size(), 1u);
    }
  }
}

TEST(DNSStatus, AllRowsHostsRowsAndShownOnes) {
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
  const struct {
    int rows, hosts, visible;
    const char* text;
  } cases[] = {
      {6, 0, 6, "6 entries in the DNS cache"},
      {9, 3, 9, "9 entries in the DNS cache ; 3 of them from the hosts file"},
      {9, 3, 2, "9 entries in the DNS cache ; 3 of them from the hosts file (2 shown)"},
      {0, 0, 0, "0 entries in the DNS cache"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DNSStatusText(c.rows, c.hosts, c.visible), QLatin1String(c.text));
  TDNSRow row{QStringLiteral("www.example.com"), QStringLiteral("edge.cdn.net"), QStringLiteral("A"), QStringLiteral("192.0.2.1"), {}, false};
  for (const char* hit : {"", "WWW.EX", "EDGE", "0.2.1"})
    EXPECT_TRUE(DNSRowMatches(row, QLatin1String(hit))) << hit;
  // No field contains MAIL, so the row is filtered out.
  EXPECT_FALSE(DNSRowMatches(row, QStringLiteral("MAIL")));
  // Unloads the messages so later suites start without them.
  ProjectMessages_Reset();
}

}  // namespace

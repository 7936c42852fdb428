// The saved log-ins engine on the demo system: Chromium log-ins and address profiles in both
// layouts, Firefox's logins.json and logins.db, and deletes of exactly the checked rows.
#include "browsers/nogui_WebLogIns.h"
#include "platform/win/debugout.h"
#include "platform/win/paths.h"
#include "testkit/browser_data.h"
#include "testkit/browser_db.h"
#include "testkit/browser_logins.h"
#include "testkit/file_lock.h"
#include "testkit/hostile_files.h"
#include "tests/browsers/webdata_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace {

using json = nlohmann::ordered_json;
using testkit::LoginsJsonForm;
using webtest::Db;

// ordered_json keeps members in file order, which the key-order compare in ExpectOnlyRemoved
// depends on.
json Parse(const QByteArray& bytes) { return json::parse(bytes.constBegin(), bytes.constEnd()); }

// The size of each entry as measured on the text: the characters between its braces (an
// entry ends at "}," or, the last one, "}]"; a GUID's own braces stand inside quotes).
QList<std::int64_t> EntrySizes(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  QList<std::int64_t> out;
  // Each entry starts at an {"id": opener. The nearer of the next "}," and "}]" ends it, and the
  // size is the characters strictly between its braces. For {"id":1} at p = 0 the closing brace is
  // at 7, giving 7 − 0 − 1 = 6, the length of "id":1.
  for (qsizetype p = text.indexOf(QLatin1String("{\"id\":")); p >= 0; p = text.indexOf(QLatin1String("{\"id\":"), p + 1)) {
    qsizetype end = text.indexOf(QLatin1String("},"), p);
    if (const qsizetype last = text.indexOf(QLatin1String("}]"), p); end < 0 || (last >= 0 && last < end))
      end = last;
    out << end - p - 1;
  }
  return out;
}

// A file that cannot be opened reads as an empty array, so a missing file compares as empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The write truncates first. A failed open stops only this helper through ASSERT_TRUE, and the
// calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Every entry not removed is there, in its order, with the same members and values; every
// other member of the file is as it was.
void ExpectOnlyRemoved(const QByteArray& before, const QByteArray& after, const QSet<std::int64_t>& removed) {
  // The expected list is the before file's logins without the removed ids. An id not in the file
  // removes nothing, so the {9} case must leave the list whole.
  const json a = Parse(before);
  const json b = Parse(after);
  json kept = json::array();
  for (const json& l : a["logins"])
    if (!removed.contains(l["id"].get<std::int64_t>()))
      kept.push_back(l);
  EXPECT_EQ(b["logins"], kept);
  // Every top-level member other than logins must be equal. The size check then makes sure after
  // has no extra member.
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (it.key() != "logins") {
      EXPECT_EQ(b.at(it.key()), it.value()) << it.key();
    }
  }
  EXPECT_EQ(b.size(), a.size());
  // Members in their order, as Firefox wrote them.
  std::vector<std::string> ka, kb;
  for (auto it = a.begin(); it != a.end(); ++it)
    ka.push_back(it.key());
  for (auto it = b.begin(); it != b.end(); ++it)
    kb.push_back(it.key());
  EXPECT_EQ(ka, kb);
}

// Every id set is applied to both file forms. Ids 1, 2 and 3 are the first entry, the middle one
// without timesUsed and the last one with a non-ASCII host. The {9} case matches no entry.
TEST(WebLogInsJson, RemovesExactlyTheCheckedEntriesWhereverTheyStand) {
  const QList<testkit::FirefoxLogin> three = testkit::FirefoxLoginCases();
  const struct {
    int entries;
    QSet<std::int64_t> ids;
    const char* what;
  } cases[] = {
      {3, {1}, "first"}, {3, {2}, "middle, without timesUsed"}, {3, {3}, "last, non-ASCII host"},
      {3, {1, 3}, "first and last"}, {1, {1}, "the only one"}, {3, {1, 2, 3}, "all"}, {3, {9}, "none of them"},
  };
  for (LoginsJsonForm form : {LoginsJsonForm::Current, LoginsJsonForm::DisabledHosts})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (form == LoginsJsonForm::Current ? " (today's form)" : " (disabledHosts form)"));
      // mid(0, entries) takes either only the first case or all three.
      const QByteArray before = testkit::FirefoxLoginsJson(three.mid(0, c.entries), form);
      QByteArray after;
      QString error;
      ASSERT_TRUE(TWebLogIns::RemoveLoginsJson(before, c.ids, &after, &error)) << error.toStdString();
      ExpectOnlyRemoved(before, after, c.ids);
      EXPECT_FALSE(after.contains('\n'));   // compact, one line
      // Only when entry 3 is kept can its host be in the output, and there it must appear as raw
      // UTF-8.
      if (c.entries == 3 && !c.ids.contains(3)) {
        EXPECT_TRUE(after.contains("bücher"));   // UTF-8 as it stands, not escaped
      }
    }
  // A byte-order mark stays.
  const QByteArray bom = QByteArray("\xEF\xBB\xBF") + testkit::FirefoxLoginsJson(three, LoginsJsonForm::Current);
  // A leading UTF-8 byte-order mark must survive the removal; the error pointer may be null.
  QByteArray after;
  ASSERT_TRUE(TWebLogIns::RemoveLoginsJson(bom, {2}, &after, nullptr));
  EXPECT_TRUE(after.startsWith("\xEF\xBB\xBF"));
}

// The middle entry has no timesUsed member and lists 0. LastUsed of the first is 1600000000123 ms.
// Each DataSize must equal what EntrySizes measures on the same bytes, so the size covers the
// whole entry text.
TEST(WebLogInsJson, ListsEveryEntryWithItsTimesAndMeasuredSize) {
  std::vector<TWebLogInsNodeData> rows;
  ASSERT_TRUE(TWebLogIns::ParseLoginsJson(testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), LoginsJsonForm::DisabledHosts),
                                          rows, nullptr));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].URL, QStringLiteral("https://bücher.example"));
  EXPECT_EQ(rows[0].TimesUsed, 3);
  EXPECT_EQ(rows[1].TimesUsed, 0);   // no timesUsed member
  // 13-digit milliseconds as local time.
  EXPECT_EQ(QDateTimeFromDateTime(rows[0].LastUsed).toMSecsSinceEpoch(), 1600000000123);
  // The entry's text as stored, not only its two encrypted members.
  const QList<std::int64_t> sizes =
      EntrySizes(testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), LoginsJsonForm::DisabledHosts));
  ASSERT_EQ(sizes.size(), 3);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].DataSize, sizes[qsizetype(i)]) << i;
  EXPECT_GT(rows[0].DataSize, 2 * 56);
}

// Entry 2 with an empty hostname is dropped, and the rows keep ids 1 and 3 in file order.
TEST(WebLogInsJson, AnEntryWithoutHostIsNotListed) {
  QList<testkit::FirefoxLogin> logins = testkit::FirefoxLoginCases();
  logins[1].hostname.clear();
  std::vector<TWebLogInsNodeData> rows;
  ASSERT_TRUE(TWebLogIns::ParseLoginsJson(testkit::FirefoxLoginsJson(logins, LoginsJsonForm::Current), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, 1);
  EXPECT_EQ(rows[1].ID, 3);
}

// A last use in milliseconds past what microseconds hold: the latest time, never a wrapped one.
TEST(WebLogInsJson, StampsPastTheLastTimeStayTheLatest) {
  // latest is the largest millisecond count whose microsecond value still fits in int64:
  // 9223372036854775807 / 1000 = 9223372036854775. The stamps latest + 1, 2^62 and int64 max all
  // go past it. Each must give the same LastUsed as latest itself.
  const std::int64_t latest = std::numeric_limits<std::int64_t>::max() / 1000;
  const QList<testkit::FirefoxLogin> logins = {{1, QStringLiteral("https://a.example"), QStringLiteral("{a}"), latest, 1},
                                               {2, QStringLiteral("https://b.example"), QStringLiteral("{b}"), latest + 1, 1},
                                               {3, QStringLiteral("https://c.example"), QStringLiteral("{c}"), std::int64_t(1) << 62, 1},
                                               {4, QStringLiteral("https://d.example"), QStringLiteral("{d}"),
                                                std::numeric_limits<std::int64_t>::max(), 1}};
  std::vector<TWebLogInsNodeData> rows;
  ASSERT_TRUE(TWebLogIns::ParseLoginsJson(testkit::FirefoxLoginsJson(logins, LoginsJsonForm::Current), rows, nullptr));
  ASSERT_EQ(rows.size(), 4u);
  for (const TWebLogInsNodeData& d : rows)
    EXPECT_EQ(d.LastUsed, FireFoxTime_ToDateTime(latest * 1000)) << d.URL.toStdString();
}

// twice rewrites id 2 as a second id 1. Each bad input must make RemoveLoginsJson return false
// with a reason and leave out untouched, and ParseLoginsJson must refuse it as well.
TEST(WebLogInsJson, BadFilesAreRefusedWithAReason) {
  const QByteArray good = testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), LoginsJsonForm::Current);
  QByteArray twice = good;
  twice.replace("\"id\":2,", "\"id\":1,");
  const struct {
    QByteArray bytes;
    const char* what;
  } cases[] = {
      {"this is not json", "not JSON"},
      {good.left(good.size() / 2), "truncated"},
      {twice, "an id twice"},
      {"{\"nextId\":1,\"version\":3}", "no list"},
      {"", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray out = "untouched";
    QString error;
    std::vector<TWebLogInsNodeData> rows;
    EXPECT_FALSE(TWebLogIns::RemoveLoginsJson(c.bytes, {1}, &out, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(out, QByteArray("untouched"));
    EXPECT_FALSE(TWebLogIns::ParseLoginsJson(c.bytes, rows, nullptr));
  }
}

// A log-in shows its size with the unit, after its login name and " ; " when one is set. A profile
// joins its non-empty fields with " ; ", and with none it falls back to the size, 0 here.
TEST(WebLogInsText, StoredDataColumn) {
  TWebLogInsNodeData login;
  login.DataSize = 34;
  TWebLogInsNodeData named = login;
  named.LoginName = QStringLiteral("alex@example.com");
  TWebLogInsNodeData profile;
  profile.Kind = kind_Profile;
  profile.FullName = QStringLiteral("Ann Example");
  profile.Email = QStringLiteral("ann@example.com");
  TWebLogInsNodeData city;
  city.Kind = kind_Profile;
  city.City = QStringLiteral("Springfield");
  city.ZipCode = QStringLiteral("AB1");
  TWebLogInsNodeData empty;
  empty.Kind = kind_Profile;
  const struct {
    const TWebLogInsNodeData* d;
    const char* text;
  } cases[] = {
      {&login, "34 Bytes"},
      {&named, "alex@example.com ; 34 Bytes"},
      {&profile, "Ann Example ; ann@example.com"},
      {&city, "Springfield ; AB1"},   // no leading " ; "
      {&empty, "0 Bytes"},            // a profile with nothing to show
  };
  for (const auto& c : cases)
    EXPECT_EQ(TWebLogIns::StoredDataText(*c.d, QStringLiteral("Bytes")), QString::fromUtf8(c.text));
}

// The fixture starts a fresh demo machine and adds Chromium log-ins and address profiles to
// Default. It writes the three-entry logins.json byte for byte, keeping the bytes in jsonBefore_
// for later compares, and fills logins.db.
class WebLogIns : public webtest::WebDataMachine {
 protected:
  void SetUp() override {
    Fresh();
    chrome_ = ProfileFolder(testkit::BrowserKind::Chrome, QStringLiteral("Alex"), QStringLiteral("Default"));
    QString error;
    ASSERT_TRUE(testkit::AddChromiumLogInCases(chrome_, &addresses_, &error)) << error.toStdString();
    jsonBefore_ = testkit::FirefoxLoginsJson(testkit::FirefoxLoginCases(), LoginsJsonForm::Current);
    WriteAll(FirefoxFile(QStringLiteral("logins.json")), jsonBefore_);
    ASSERT_TRUE(testkit::AddFirefoxLoginsDbRows(FirefoxFile(QStringLiteral("logins.db")), &error)) << error.toStdString();
  }

  // "source|url|text" of one profile folder's rows.
  static QStringList Rows(const std::vector<TWebLogInsNodeData>& rows, const QString& folderEnd) {
    // Rows are picked by the end of their profile-folder path and shown with "B" as the unit.
    QStringList out;
    for (const TWebLogInsNodeData& d : rows)
      if (d.ProfileFolder.endsWith(folderEnd))
        out << QStringLiteral("%1|%2|%3").arg(d.SourceFile, d.URL, TWebLogIns::StoredDataText(d, QStringLiteral("B")));
    return out;
  }

  QString chrome_;
  QList<testkit::BuiltAddress> addresses_;
  QByteArray jsonBefore_;
};

TEST_F(WebLogIns, ListsLogInsAndAddressProfilesOfEveryStore) {
  VTreeStore tree;
  TWebLogIns engine(&tree, profiles_.get());
  const TWebLogInsRead read = engine.Read({QStringLiteral("Alex")});
  EXPECT_TRUE(read.Notes.Unreadable.isEmpty()) << webtest::Lines(read.Notes.Unreadable);
  EXPECT_EQ(webtest::Lines(Rows(read.Rows, QStringLiteral("Chrome\\User Data\\Default"))),
            webtest::Lines({QStringLiteral("Login Data|https://login.example.com/signin|alex@example.com ; 43 B"),
                            QStringLiteral("Login Data|https://mail.example.org/signin|alex@example.com ; 43 B"),
                            QStringLiteral("Login Data|https://shop.example.net/login|34 B"),
                            QStringLiteral("Web Data||") + addresses_[0].text, QStringLiteral("Web Data||") + addresses_[1].text}));
  // The logins.json sizes are measured from the same bytes the fixture wrote, so the expected
  // texts follow the file.
  const QList<std::int64_t> jsonSizes = EntrySizes(jsonBefore_);
  EXPECT_EQ(webtest::Lines(Rows(read.Rows, QStringLiteral("k3m9x2qa.default-release"))),
            webtest::Lines({QStringLiteral("logins.json|https://a.example|%1 B").arg(jsonSizes.value(0)),
                            QStringLiteral("logins.json|https://b.example|%1 B").arg(jsonSizes.value(1)),
                            QStringLiteral("logins.json|https://bücher.example|%1 B").arg(jsonSizes.value(2)),
                            // Not the deleted local row, not the overridden mirror row.
                            QStringLiteral("logins.db|https://l1.example|47 B"), QStringLiteral("logins.db|https://l2.example|47 B"),
                            QStringLiteral("logins.db|https://m1.example|47 B")}));
  // Address-profile GUIDs are listed in lower case.
  for (const TWebLogInsNodeData& d : read.Rows) {
    if (d.Kind == kind_Profile) {
      EXPECT_EQ(d.GUID, d.GUID.toLower());
    }
  }
}

// The older layout: rows of one profile fill it in turn, a later value taking the place of an
// earlier one but an empty one never blanking a filled one; values are trimmed; a row
// without GUID, or with nothing but blanks, makes no profile.
TEST_F(WebLogIns, OlderAddressRowsFillTheirProfileInTurn) {
  {
    testkit::BrowserDb web(chrome_ + QStringLiteral("/Web Data"));
    const struct {
      const char* table;
      QStringList values;   // guid first
    } rows[] = {
        {"autofill_profile_names", {"g-ann", "Ann", "", "One"}},
        {"autofill_profile_names", {"g-ann", " Ann ", "", "Two "}},
        {"autofill_profile_addresses", {"g-ann", " 1 Road", "Town", ""}},
        {"autofill_profile_addresses", {"G-ANN", "", "", "Z9"}},
        {"autofill_profile_emails", {"g-ann", ""}},
        {"autofill_profile_emails", {"g-cy", "cy@example.org"}},
        {"autofill_profile_emails", {"g-cy", "  "}},
        {"autofill_profile_phones", {"g-cy", "0123"}},
        {"autofill_profile_names", {"", "No", "", "Guid"}},
        {"autofill_profile_phones", {"  ", "999"}},
        {"autofill_profile_names", {"g-blank", " ", "", ""}},
        {"autofill_profile_addresses", {"g-blank", "", " ", ""}},
    };
    // Values map to these columns by position, guid first.
    const QMap<QString, QStringList> columns = {
        {QStringLiteral("autofill_profile_names"), {"guid", "first_name", "middle_name", "last_name"}},
        {QStringLiteral("autofill_profile_addresses"), {"guid", "street_address", "city", "zip_code"}},
        {QStringLiteral("autofill_profile_emails"), {"guid", "email"}},
        {QStringLiteral("autofill_profile_phones"), {"guid", "number"}},
    };
    for (const auto& r : rows) {
      testkit::Row row;
      const QStringList names = columns.value(QLatin1String(r.table));
      for (int i = 0; i < names.size(); ++i)
        row << qMakePair(names[i], QVariant(r.values[i]));
      ASSERT_GE(web.insert(QLatin1String(r.table), row), 0) << web.error().toStdString();
    }
  }
  VTreeStore tree;
  TWebLogIns engine(&tree, profiles_.get());
  const TWebLogInsRead read = engine.Read({QStringLiteral("Alex")});
  QStringList profiles;
  for (const TWebLogInsNodeData& d : read.Rows)
    if (d.Kind == kind_Profile && d.ProfileFolder.endsWith(QStringLiteral("Chrome\\User Data\\Default")))
      profiles << d.GUID + QLatin1Char('|') + TWebLogIns::StoredDataText(d, QStringLiteral("B"));
  EXPECT_EQ(webtest::Lines(profiles),
            webtest::Lines({addresses_[0].guid.toLower() + QLatin1Char('|') + addresses_[0].text,
                            addresses_[1].guid.toLower() + QLatin1Char('|') + addresses_[1].text,
                            QStringLiteral("g-ann|Ann Two ; 1 Road ; Town ; Z9"), QStringLiteral("g-cy|cy@example.org ; 0123")}));
}

// int64 max is written straight into timeLastUsed of L1; the UPDATE returns no rows. The read must
// clamp it to latest × 1000 and list L1 exactly once.
TEST_F(WebLogIns, LastUsePastTheLastTimeInLoginsDbIsTheLatest) {
  const std::int64_t latest = std::numeric_limits<std::int64_t>::max() / 1000;
  EXPECT_EQ(Db(FirefoxFile(QStringLiteral("logins.db")))
                .Column(QStringLiteral("UPDATE loginsL SET timeLastUsed = 9223372036854775807 WHERE guid = 'L1'")),
            QStringList());
  VTreeStore tree;
  TWebLogIns engine(&tree, profiles_.get());
  int seen = 0;
  for (const TWebLogInsNodeData& d : engine.Read({QStringLiteral("Alex")}).Rows)
    if (d.SourceFile == QLatin1String("logins.db") && d.GUID == QLatin1String("L1")) {
      EXPECT_EQ(d.LastUsed, FireFoxTime_ToDateTime(latest * 1000));
      ++seen;
    }
  EXPECT_EQ(seen, 1);
}

// Five rows are checked: the mail. log-in in Login Data, JSON id 2, L1 and M1 in logins.db, and
// the second address profile. L1 and M1 share logins.db, so four files change.
TEST_F(WebLogIns, DeletesOnlyTheCheckedRowsOfTheirProfile) {
  VTreeStore tree;
  TWebLogIns engine(&tree, profiles_.get());
  const TWebLogInsRead read = engine.Read({QStringLiteral("Alex")});
  const QString loginData = chrome_ + QStringLiteral("/Login Data");
  const QString webData = chrome_ + QStringLiteral("/Web Data");
  const QString loginsJson = FirefoxFile(QStringLiteral("logins.json"));
  const QString loginsDb = FirefoxFile(QStringLiteral("logins.db"));
  // Another profile keeps the same ids: it must not lose its log-ins.
  const QString other = ProfileFolder(testkit::BrowserKind::Chrome, QStringLiteral("Alex"), QStringLiteral("Profile 1"));
  const QStringList otherBefore = Db(other + QStringLiteral("/Login Data")).Content();
  const QStringList otherWebData = Db(other + QStringLiteral("/Web Data")).Content();

  std::vector<TWebLogInsNodeData> checked;
  for (const TWebLogInsNodeData& d : read.Rows) {
    const bool mine = d.ProfileFolder.endsWith(QStringLiteral("Chrome\\User Data\\Default")) || d.ProfileFolder.endsWith(QStringLiteral("k3m9x2qa.default-release"));
    if (!mine || d.UserName != QStringLiteral("Alex"))
      continue;
    if ((d.SourceFile == QStringLiteral("Login Data") && d.URL.contains(QStringLiteral("mail."))) ||
        (d.SourceFile == QStringLiteral("logins.json") && d.ID == 2) ||
        (d.SourceFile == QStringLiteral("logins.db") && (d.GUID == QStringLiteral("L1") || d.GUID == QStringLiteral("M1"))) ||
        (d.Kind == kind_Profile && d.GUID == addresses_[1].guid.toLower()))
      checked.push_back(d);
  }
  ASSERT_EQ(checked.size(), 5u);
  // Only Default's Login Data is recorded here; the other profile's files were recorded above to
  // show they stay untouched.
  const QStringList loginsBefore = Db(loginData).Column(QStringLiteral("SELECT id, origin_url FROM logins ORDER BY id"));

  const TWebDeleteOutcome out = engine.Delete_Checked(checked);
  EXPECT_TRUE(out.Clean()) << webtest::Lines(out.Failed);
  EXPECT_EQ(out.Changed, 4);
  // Each changed file's backup is named for the person, as a Windows path (the profile
  // folders spelled as found).
  const QString winFolder = QStringLiteral("C:\\Users\\Alex\\AppData\\");
  const QStringList backups = {winFolder + QStringLiteral("Local\\Google\\Chrome\\User Data\\Default\\Login Data-QX"),
                                winFolder + QStringLiteral("Local\\Google\\Chrome\\User Data\\Default\\Web Data-QX"),
                                winFolder + QStringLiteral("Roaming\\Mozilla\\Firefox\\Profiles\\k3m9x2qa.default-release\\logins.json-QX"),
                                winFolder + QStringLiteral("Roaming\\Mozilla\\Firefox\\Profiles\\k3m9x2qa.default-release\\logins-QX.db")};
  // Paths are compared in lower case because the profile folders are spelled as found on disk.
  EXPECT_EQ(out.Backups.join(QLatin1Char('\n')).toLower().toStdString(), backups.join(QLatin1Char('\n')).toLower().toStdString());
  for (const QString& f : {loginData, webData, loginsDb})
    webtest::ExpectSound(f);

  // In the test data the mail. log-in is the second row by id, so dropping index 1 gives the
  // expected list.
  QStringList loginsAfter = loginsBefore;
  loginsAfter.removeAt(1);
  EXPECT_EQ(Db(loginData).Column(QStringLiteral("SELECT id, origin_url FROM logins ORDER BY id")), loginsAfter);
  Db web(webData);
  // The checked profile is gone from the old profile tables. The address tables keep one row and
  // nine type tokens, and the four form-autofill rows are untouched.
  EXPECT_EQ(web.One(QStringLiteral("SELECT count(*) FROM autofill_profiles")), QStringLiteral("0"));
  EXPECT_EQ(web.One(QStringLiteral("SELECT count(*) FROM autofill_profile_names")), QStringLiteral("0"));
  EXPECT_EQ(web.One(QStringLiteral("SELECT count(*) FROM autofill_profile_emails")), QStringLiteral("0"));   // stored in lower case
  EXPECT_EQ(web.One(QStringLiteral("SELECT count(*) FROM addresses")), QStringLiteral("1"));
  EXPECT_EQ(web.One(QStringLiteral("SELECT count(*) FROM address_type_tokens")), QStringLiteral("9"));
  EXPECT_EQ(web.One(QStringLiteral("SELECT count(*) FROM autofill")), QStringLiteral("4"));

  const QByteArray jsonAfter = ReadAll(loginsJson);
  ExpectOnlyRemoved(jsonBefore_, jsonAfter, {2});
  EXPECT_EQ(ReadAll(loginsJson + QStringLiteral("-QX")), jsonBefore_);

  // Firefox's store: tombstones without secrets, the mirror overridden; the rest as it was.
  Db fx(loginsDb);
  // L1 and M1 become tombstones: is_deleted 1, sync_status 1, and origin and secFields emptied. L2
  // and the already deleted LD keep their values.
  EXPECT_EQ(fx.Column(QStringLiteral("SELECT guid, is_deleted, sync_status, origin, secFields FROM loginsL ORDER BY guid")),
            (QStringList{QStringLiteral("L1|1|1||"), QStringLiteral("L2|0|2|https://l2.example|eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..dummy2"),
                         QStringLiteral("LD|1|2|https://gone.example|eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..dummy3"),
                         QStringLiteral("M1|1|1||")}));
  // M1's mirror row is now marked overridden, like L2's.
  EXPECT_EQ(fx.Column(QStringLiteral("SELECT guid, is_overridden FROM loginsM ORDER BY guid")),
            (QStringList{QStringLiteral("L2|1"), QStringLiteral("M1|1")}));

  // Other profiles untouched, backups made once, each no more readable than its source.
  EXPECT_EQ(Db(other + QStringLiteral("/Login Data")).Content(), otherBefore);
  EXPECT_EQ(Db(other + QStringLiteral("/Web Data")).Content(), otherWebData);
  EXPECT_FALSE(QFile::exists(other + QStringLiteral("/Login Data-QX")));
  // Each backup must have the same permissions as its source.
  for (const QString& source : {loginData, webData, loginsJson}) {
    const QString backup = source + QStringLiteral("-QX");
    ASSERT_TRUE(QFile::exists(backup)) << backup.toStdString();
    EXPECT_EQ(QFile::permissions(backup), QFile::permissions(source));
  }
  EXPECT_TRUE(QFile::exists(FirefoxFile(QStringLiteral("logins-QX.db"))));
  // The backup keeps the source name's spelling; a lower-cased name must not appear.
  EXPECT_FALSE(QFile::exists(chrome_ + QStringLiteral("/web data-QX")));

  // A second delete keeps the first backups.
  const QByteArray backup = ReadAll(loginsJson + QStringLiteral("-QX"));
  std::vector<TWebLogInsNodeData> again;
  for (const TWebLogInsNodeData& d : engine.Read({QStringLiteral("Alex")}).Rows)
    if (d.SourceFile == QStringLiteral("logins.json") && d.ID == 1 && d.ProfileFolder.endsWith(QStringLiteral("k3m9x2qa.default-release")))
      again.push_back(d);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(engine.Delete_Checked(again).Clean());
  EXPECT_EQ(ReadAll(loginsJson + QStringLiteral("-QX")), backup);
  ExpectOnlyRemoved(jsonBefore_, ReadAll(loginsJson), {1, 2});
}

// All six Firefox rows are checked: three from logins.json and three from logins.db. While
// logins.db is held, logins.json must not change either, and no backup may be made.
TEST_F(WebLogIns, LeavesFilesAsTheyWereWhenItMayNotOrCannotChangeThem) {
  VTreeStore tree;
  TWebLogIns engine(&tree, profiles_.get());
  std::vector<TWebLogInsNodeData> checked;
  for (const TWebLogInsNodeData& d : engine.Read({QStringLiteral("Alex")}).Rows)
    if (d.Browser == browser_FireFox && d.UserName == QStringLiteral("Alex") && d.ProfileFolder.endsWith(QStringLiteral("k3m9x2qa.default-release")))
      checked.push_back(d);
  ASSERT_EQ(checked.size(), 6u);
  const QString loginsJson = FirefoxFile(QStringLiteral("logins.json"));
  const QStringList dbBefore = Db(FirefoxFile(QStringLiteral("logins.db"))).Content();
  {
    // Firefox holds its store: nothing of it changes, Firefox is reported.
    testkit::DatabaseHolder held(FirefoxFile(QStringLiteral("logins.db")));
    ASSERT_TRUE(held.ok());
    const TWebDeleteOutcome out = engine.Delete_Checked(checked);
    EXPECT_TRUE(out.Running.Contains(browser_FireFox));
    EXPECT_EQ(out.Changed, 0);
  }
  EXPECT_EQ(ReadAll(loginsJson), jsonBefore_);
  EXPECT_EQ(Db(FirefoxFile(QStringLiteral("logins.db"))).Content(), dbBefore);
  EXPECT_FALSE(QFile::exists(loginsJson + QStringLiteral("-QX")));

  // A damaged logins.json is named and stays as it is; a missing one is nothing to delete.
  const QByteArray broken = jsonBefore_.left(jsonBefore_.size() - 20);
  // A logins.json cut short by 20 bytes must give one failure and stay byte-equal. Once the file
  // is removed, the same delete is clean with no change and does not create the file again.
  WriteAll(loginsJson, broken);
  std::vector<TWebLogInsNodeData> json;
  for (const TWebLogInsNodeData& d : checked)
    if (d.SourceFile == QStringLiteral("logins.json"))
      json.push_back(d);
  TWebDeleteOutcome out = engine.Delete_Checked(json);
  EXPECT_EQ(out.Failed.size(), 1);
  EXPECT_EQ(ReadAll(loginsJson), broken);
  ASSERT_TRUE(QFile::remove(loginsJson));
  out = engine.Delete_Checked(json);
  EXPECT_TRUE(out.Clean());
  EXPECT_EQ(out.Changed, 0);
  EXPECT_FALSE(QFile::exists(loginsJson));
}

// A logins.json that is no small regular file of the tree, or nests without end, is named and
// left as it stands; the profile's other stores are listed as ever.
TEST_F(WebLogIns, ALoginsJsonThatCannotBeReadSafelyIsNamedAndTheRestGoesOn) {
  using testkit::Hostile;
  // The bait is a file outside the profile tree, built from a one-entry logins.json. It must be
  // unchanged at the end.
  QTemporaryDir outside;
  const testkit::HostBait bait(outside.path(), testkit::FirefoxLoginsJson({{1, QStringLiteral("https://host.example"), {}, 0, 1}},
                                                                          LoginsJsonForm::Current));
  VTreeStore tree;
  TWebLogIns engine(&tree, profiles_.get());
  std::vector<TWebLogInsNodeData> json;
  for (const TWebLogInsNodeData& d : engine.Read({QStringLiteral("Alex")}).Rows)
    if (d.SourceFile == QStringLiteral("logins.json") && d.ProfileFolder.endsWith(QStringLiteral("k3m9x2qa.default-release")))
      json.push_back(d);
  ASSERT_EQ(json.size(), 3u);
  const QString loginsJson = FirefoxFile(QStringLiteral("logins.json"));
  const QString windowsName = win::WindowsPathFromHost(loginsJson);
  // The member x holds JSON nested 100000 levels deep.
  const QByteArray deep = "{\"nextId\":2,\"logins\":[{\"id\":1,\"hostname\":\"https://deep.example\",\"x\":" +
                          testkit::NestedJson(100000) + "}],\"version\":3}";
  const struct {
    const char* what;
    std::optional<Hostile> kind;   // none: `deep` as the file
  } cases[] = {
      {"a FIFO", Hostile::Fifo},
      {"a link to /dev/zero", Hostile::LinkToDevZero},
      {"a link to a host file", Hostile::LinkToHostFile},
      {"a sparse 6 GB file", Hostile::Sparse6G},
      {"nested 100,000 deep", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind) {
      ASSERT_TRUE(testkit::PutHostile(loginsJson, *c.kind, bait.path()));
    } else {
      WriteAll(loginsJson, deep);
    }
    // lstat records the entry itself, not what a link points to. The same inode, mode and size
    // afterwards show the link, FIFO or file was not replaced.
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(loginsJson).constData(), &before), 0);
    win::DebugCapture debug;
    const TWebLogInsRead read = engine.Read({QStringLiteral("Alex")});
    const QStringList rows = Rows(read.Rows, QStringLiteral("k3m9x2qa.default-release"));
    EXPECT_EQ(webtest::Lines(rows.filter(QStringLiteral("logins.json|"))), "");
    EXPECT_EQ(rows.filter(QStringLiteral("logins.db|")).size(), 3);
    EXPECT_EQ(Rows(read.Rows, QStringLiteral("Chrome\\User Data\\Default")).size(), 5);
    EXPECT_EQ(read.Notes.Unreadable.size(), 1);
    EXPECT_EQ(debug.lines().filter(QStringLiteral("FireFox: ") + windowsName, Qt::CaseInsensitive).size(), 1) << webtest::Lines(debug.lines());

    // Its delete is not done (a failure naming the file, or the running-browser report that a
    // FIFO gives today); the entry stays what it was, and no backup is made.
    const TWebDeleteOutcome out = engine.Delete_Checked(json);
    // Every failure listed must name logins.json by its Windows path. Changed must stay 0, and no
    // backup may exist.
    EXPECT_FALSE(out.Clean());
    EXPECT_EQ(out.Changed, 0);
    for (const QString& failed : out.Failed)
      EXPECT_EQ(failed.compare(windowsName, Qt::CaseInsensitive), 0) << failed.toStdString();
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(loginsJson).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_FALSE(QFile::exists(loginsJson + QStringLiteral("-QX")));
  }
  EXPECT_TRUE(bait.intact());
}

// Many log-ins, or one with very many members, are read and removed in one pass each.
TEST_F(WebLogIns, LargeFilesAreReadAndClearedInOnePass) {
  // 20000 entries must parse to 20000 rows in order, the last being s20000, and removing every id
  // must leave an empty list.
  constexpr int kMany = 20000;
  QList<testkit::FirefoxLogin> many;
  for (int i = 1; i <= kMany; ++i)
    many.push_back({i, QStringLiteral("https://s%1.example").arg(i), {}, 0, 1});
  const QByteArray manyJson = testkit::FirefoxLoginsJson(many, LoginsJsonForm::Current);
  std::vector<TWebLogInsNodeData> rows;
  ASSERT_TRUE(TWebLogIns::ParseLoginsJson(manyJson, rows, nullptr));
  ASSERT_EQ(rows.size(), std::size_t(kMany));
  EXPECT_EQ(rows.back().URL, QStringLiteral("https://s20000.example"));
  QSet<std::int64_t> all;
  for (int i = 1; i <= kMany; ++i)
    all.insert(i);
  QByteArray after;
  ASSERT_TRUE(TWebLogIns::RemoveLoginsJson(manyJson, all, &after, nullptr));
  EXPECT_EQ(Parse(after)["logins"], json::array());

  // One log-in of 200,000 members.
  QByteArray wide = "{\"nextId\":2,\"logins\":[{\"id\":1,\"hostname\":\"https://wide.example\"," + testkit::WideJsonObject(200000).mid(1) +
                    "],\"version\":3}";
  // WideJsonObject(200000).mid(1) drops the object's opening brace, so its members continue the
  // entry opened before it. A single row with the wide host is expected.
  rows.clear();
  ASSERT_TRUE(TWebLogIns::ParseLoginsJson(wide, rows, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].URL, QStringLiteral("https://wide.example"));
}

}  // namespace

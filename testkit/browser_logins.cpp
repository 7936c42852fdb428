#include "testkit/browser_logins.h"

#include "testkit/browser_db.h"


namespace testkit {

namespace {

QString Json(const QString& s) {
  // A JSON string as JSON.stringify writes it: non-ASCII stays as it is.
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

QString Blob(qint64 id, int salt) {
  QByteArray b("\x30\x4a\x04\x10", 4);
  for (int i = 0; i < 36; ++i)
    b += char((id * 31 + salt * 7 + i * 13) & 0xff);
  return QString::fromLatin1(b.toBase64());
}

bool Fail(QString* error, const QString& why) {
  if (error)
    *error = why;
  return false;
}

}  // namespace

QByteArray FirefoxLoginsJson(const QList<FirefoxLogin>& logins, LoginsJsonForm form) {
  qint64 next = 1;
  QString items;
  for (const FirefoxLogin& l : logins) {
    next = qMax(next, l.id + 1);
    if (!items.isEmpty())
      items += QLatin1Char(',');
    items += QStringLiteral("{\"id\":%1,\"hostname\":%2,\"httpRealm\":null,\"formSubmitURL\":%2,\"usernameField\":\"u\","
                            "\"passwordField\":\"p\",\"encryptedUsername\":%3,\"encryptedPassword\":%4,\"guid\":%5,"
                            "\"encType\":1,\"timeCreated\":1600000000000,\"timeLastUsed\":%6,\"timePasswordChanged\":1600000000000")
                 .arg(l.id)
                 .arg(Json(l.hostname), Json(Blob(l.id, 1)), Json(Blob(l.id, 2)), Json(l.guid))
                 .arg(l.timeLastUsed);
    if (l.timesUsed >= 0)
      items += QStringLiteral(",\"timesUsed\":%1").arg(l.timesUsed);
    if (form == LoginsJsonForm::Current)
      items += QStringLiteral(",\"syncCounter\":0,\"everSynced\":false,\"encryptedUnknownFields\":null");
    items += QLatin1Char('}');
  }
  const QString tail = form == LoginsJsonForm::Current
                           ? QStringLiteral("],\"potentiallyVulnerablePasswords\":[],\"dismissedBreachAlertsByLoginGUID\":{},\"version\":3}")
                           : QStringLiteral("],\"disabledHosts\":[],\"version\":1}");
  return (QStringLiteral("{\"nextId\":%1,\"logins\":[").arg(next) + items + tail).toUtf8();
}

QList<FirefoxLogin> FirefoxLoginCases() {
  return {{1, QStringLiteral("https://a.example"), QStringLiteral("{0b1c0000-1111-4222-8333-444455556666}"), 1600000000123, 3},
          {2, QStringLiteral("https://b.example"), QStringLiteral("{0b1c0000-1111-4222-8333-444455557777}"), 1600000100000, -1},
          {3, QStringLiteral("https://bücher.example"), QStringLiteral("{0b1c0000-1111-4222-8333-444455558888}"), 1600000200000, 7}};
}

bool AddChromiumLogInCases(const QString& profileFolder, QList<BuiltAddress>* addresses, QString* error) {
  {
    BrowserDb db(profileFolder + QStringLiteral("/Login Data"));
    if (db.insert(QStringLiteral("logins"), {{QStringLiteral("origin_url"), QStringLiteral("https://shop.example.net/login")},
                                             {QStringLiteral("signon_realm"), QStringLiteral("https://shop.example.net/")},
                                             {QStringLiteral("username_value"), QString()},
                                             {QStringLiteral("password_value"), QByteArray(24, '\x5a')},
                                             {QStringLiteral("form_data"), QByteArray(10, '\x01')},
                                             {QStringLiteral("date_created"), 13350000000000000LL},
                                             {QStringLiteral("blacklisted_by_user"), 0},
                                             {QStringLiteral("scheme"), 0},
                                             {QStringLiteral("times_used"), 1},
                                             {QStringLiteral("date_last_used"), 13350000000000000LL}}) < 0)
      return Fail(error, db.error());
  }
  BrowserDb db(profileFolder + QStringLiteral("/Web Data"));
  const QString guid = QStringLiteral("5e1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  if (db.insert(QStringLiteral("addresses"), {{QStringLiteral("guid"), guid},
                                              {QStringLiteral("use_count"), 4},
                                              {QStringLiteral("use_date"), 1705900000},
                                              {QStringLiteral("date_modified"), 1705900000}}) < 0)
    return Fail(error, db.error());
  const struct {
    int type;
    const char* value;
  } tokens[] = {{7, "Ann Example"}, {3, "Ann"}, {5, "Example"}, {9, "ann@example.com"}, {14, "+44 20 7946 0000"},
                {77, "1 High Street"}, {33, "Springfield"}, {35, "AB1 2CD"}, {36, "GB"}};
  for (const auto& t : tokens)
    if (db.insert(QStringLiteral("address_type_tokens"),
                  {{QStringLiteral("guid"), guid}, {QStringLiteral("type"), t.type}, {QStringLiteral("value"), QString::fromUtf8(t.value)}}) < 0)
      return Fail(error, db.error());
  // The older layout, as profiles from before the address tables kept it.
  const QString old = QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
  if (!db.exec(QStringLiteral(
          "CREATE TABLE autofill_profiles (guid VARCHAR PRIMARY KEY, company_name VARCHAR, street_address VARCHAR, city VARCHAR, "
          "zipcode VARCHAR, date_modified INTEGER NOT NULL DEFAULT 0, use_count INTEGER NOT NULL DEFAULT 0, use_date INTEGER NOT NULL DEFAULT 0);"
          "CREATE TABLE autofill_profile_names (guid VARCHAR, first_name VARCHAR, middle_name VARCHAR, last_name VARCHAR);"
          "CREATE TABLE autofill_profile_emails (guid VARCHAR, email VARCHAR);"
          "CREATE TABLE autofill_profile_addresses (guid VARCHAR, street_address VARCHAR, city VARCHAR, zip_code VARCHAR);"
          "CREATE TABLE autofill_profile_phones (guid VARCHAR, number VARCHAR);")) ||
      db.insert(QStringLiteral("autofill_profiles"), {{QStringLiteral("guid"), old}}) < 0 ||
      db.insert(QStringLiteral("autofill_profile_names"), {{QStringLiteral("guid"), old}, {QStringLiteral("first_name"), QStringLiteral("Bo")},
                                                           {QStringLiteral("middle_name"), QString()}, {QStringLiteral("last_name"), QStringLiteral("Old")}}) < 0 ||
      db.insert(QStringLiteral("autofill_profile_emails"), {{QStringLiteral("guid"), old.toLower()}, {QStringLiteral("email"), QStringLiteral("bo@example.org")}}) < 0)
    return Fail(error, db.error());
  if (addresses) {
    *addresses << BuiltAddress{guid, false, QStringLiteral("Ann Example ; 1 High Street ; ann@example.com ; +44 20 7946 0000 ; Springfield ; AB1 2CD")}
               << BuiltAddress{old, true, QStringLiteral("Bo Old ; bo@example.org")};
  }
  return true;
}

bool AddFirefoxLoginsDbRows(const QString& loginsDb, QString* error) {
  BrowserDb db(loginsDb);
  auto row = [](const char* guid, const char* origin, int used) -> Row {
    return {{QStringLiteral("guid"), QLatin1String(guid)},
            {QStringLiteral("origin"), QLatin1String(origin)},
            {QStringLiteral("formActionOrigin"), QLatin1String(origin)},
            {QStringLiteral("usernameField"), QStringLiteral("u")},
            {QStringLiteral("passwordField"), QStringLiteral("p")},
            {QStringLiteral("timesUsed"), used},
            {QStringLiteral("timeCreated"), 1600000000000LL},
            {QStringLiteral("timeLastUsed"), 1600000000000LL + used},
            {QStringLiteral("timePasswordChanged"), 1600000000000LL},
            {QStringLiteral("secFields"), QStringLiteral("eyJhbGciOiJkaXIiLCJlbmMiOiJBMjU2R0NNIn0..dummy%1").arg(used)}};
  };
  auto local = [&](const char* guid, const char* origin, int used, int deleted) {
    Row r = row(guid, origin, used);
    r << QPair<QString, QVariant>{QStringLiteral("is_deleted"), deleted} << QPair<QString, QVariant>{QStringLiteral("sync_status"), 2};
    return db.insert(QStringLiteral("loginsL"), r) >= 0;
  };
  auto mirror = [&](const char* guid, const char* origin, int used, int overridden) {
    Row r = row(guid, origin, used);
    r << QPair<QString, QVariant>{QStringLiteral("server_modified"), 1600000000000LL}
      << QPair<QString, QVariant>{QStringLiteral("is_overridden"), overridden};
    return db.insert(QStringLiteral("loginsM"), r) >= 0;
  };
  if (!local("L1", "https://l1.example", 1, 0) || !local("L2", "https://l2.example", 2, 0) ||
      !local("LD", "https://gone.example", 3, 1) || !mirror("M1", "https://m1.example", 4, 0) ||
      !mirror("L2", "https://l2.example", 5, 1))
    return Fail(error, db.error());
  return true;
}

}  // namespace testkit

namespace testkit {

bool AddEdgeAutofillExtended(const QString& webData, QString* error) {
  BrowserDb db(webData);
  if (!db.exec(QStringLiteral("CREATE TABLE autofill_edge_extended (name VARCHAR, value VARCHAR, url_domain VARCHAR, "
                              "date_last_used INTEGER DEFAULT 0)")))
    return Fail(error, db.error());
  for (int i = 0; i < 2; ++i)
    if (db.insert(QStringLiteral("autofill_edge_extended"),
                  {{QStringLiteral("name"), i ? QStringLiteral("zip") : QStringLiteral("email")},
                   {QStringLiteral("value"), i ? QStringLiteral("AB1 2CD") : QStringLiteral("edge@example.com")},
                   {QStringLiteral("url_domain"), i ? QStringLiteral("shop.example.net") : QStringLiteral("mail.example.org")},
                   {QStringLiteral("date_last_used"), 1705900000 + i}}) < 0)
      return Fail(error, db.error());
  return true;
}

}  // namespace testkit

#include "testkit/browser_visits.h"

#include <algorithm>
#include <cstdint>

namespace testkit {

namespace {

constexpr qint64 kChromiumBase = 13390000000000000;   // µs since 1601, in 2025
constexpr qint64 kFirefoxBase = 1735000000000000;     // µs since 1970, in 2024

QList<VisitAddress> Addresses(int count) {
  QList<VisitAddress> out;
  for (int i = 0; i < count; ++i)
    out << VisitAddress{1000 + i, QStringLiteral("https://visits%1.example/page?n=%1").arg(i),
                        QStringLiteral("Visit page %1").arg(i)};
  return out;
}

}  // namespace

VisitCases ChromiumVisitCases() {
  VisitCases c;
  c.addresses = Addresses(8);
  qint64 t = kChromiumBase;
  auto add = [&](qint64 id, qint64 address, qint64 from, qint64 transition, qint64 opener = 0, qint64 duration = 0) {
    c.visits << VisitRow{id, address, t, from, transition, opener, duration, 0};
    t += 1000000;
  };
  add(1000, 1000, 0, 1, 0, 2500000);   // chain 1000 -> 1001 -> 1002
  add(1001, 1001, 1000, 0);
  add(1002, 1002, 1001, 0);
  add(1010, 1003, 0, 1);               // its child 1011 is gone
  add(1012, 1004, 1011, 0);
  add(1020, 1005, 0, 1);               // opened from 1020 without a referrer
  add(1021, 1006, 0, 0, 1020);
  add(1022, 1006, 1020, 0, 1000);      // both: the referrer counts
  add(1030, 1007, 1031, 0);            // a loop
  add(1031, 1007, 1030, 0);
  add(1035, 1007, 1035, 0);            // its own referrer
  add(1040, 4242, 0, 1);               // no address row
  c.visits << VisitRow{1041, 1000, 0, 0, 1, 0, 0, 0};   // time 0
  // Every core (and one unknown) with each qualifier, as the browser stores the 32 bits.
  qint64 id = 1100;
  for (std::uint32_t core = 0; core <= 11; ++core)
    for (std::uint32_t q : {0u, 0x40000000u, 0x80000000u, 0x01000000u, 0x02000000u, 0x04000000u, 0x00800000u, 0x08000000u})
      add(id++, 1000, 0, std::int32_t(core | q));
  return c;
}

VisitCases FirefoxVisitCases() {
  VisitCases c;
  c.addresses = Addresses(8);
  qint64 t = kFirefoxBase;
  auto add = [&](qint64 id, qint64 address, qint64 from, qint64 type, int source = 0) {
    c.visits << VisitRow{id, address, t, from, type, 0, 0, source};
    t += 1000000;
  };
  add(1000, 1000, 0, 2);   // chain 1000 -> 1001 -> 1002
  add(1001, 1001, 1000, 1);
  add(1002, 1002, 1001, 1);
  add(1012, 1003, 1011, 1);   // its referrer is gone
  add(1050, 1004, 1051, 1);   // its referrer comes later in the table
  add(1051, 1005, 0, 2);
  add(1060, 1006, 0, 1, 1);   // sources: kinds, not visits
  add(1061, 1006, 0, 1, 2);
  add(1062, 1006, 0, 1, 3);
  add(1040, 4242, 0, 2);      // no address row
  c.visits << VisitRow{1041, 1007, 0, 0, 2, 0, 0, 0};   // time 0
  for (qint64 type = 0; type <= 10; ++type)
    add(1100 + type, 1007, 0, type);
  return c;
}

VisitCases ManyVisits(SchemaFamily family, int visits, int addresses, qint64 firstId) {
  VisitCases c;
  const bool chromium = family == SchemaFamily::Chromium;
  addresses = std::max(addresses, 1);
  c.addresses.reserve(addresses);
  for (int i = 0; i < addresses; ++i)
    c.addresses << VisitAddress{firstId + i, QStringLiteral("https://many%1.example/read?item=%2").arg(i % 97).arg(i),
                                QStringLiteral("Many visits page %1").arg(i)};
  c.visits.reserve(visits);
  const qint64 base = chromium ? kChromiumBase : kFirefoxBase;
  for (int i = 0; i < visits; ++i) {
    const qint64 id = firstId + i;
    const bool link = i % 10 != 0;   // chains of ten: typed, then nine links
    c.visits << VisitRow{id, firstId + i % addresses, base + qint64(i) * 1000000, link ? id - 1 : 0,
                         chromium ? (link ? 0 : 1) : (link ? 1 : 2), 0, chromium ? 1500000 : 0, 0};
  }
  return c;
}

bool AddVisits(const QString& path, SchemaFamily family, const VisitCases& cases, QString* error) {
  BrowserDb db(path);
  bool ok = db.ok() && db.begin();
  const bool chromium = family == SchemaFamily::Chromium;
  for (const VisitAddress& a : cases.addresses) {
    if (!ok)
      break;
    if (chromium)
      ok = db.insert(QStringLiteral("urls"), {{QStringLiteral("id"), a.id}, {QStringLiteral("url"), a.url},
                                               {QStringLiteral("title"), a.title}, {QStringLiteral("visit_count"), 1},
                                               {QStringLiteral("last_visit_time"), kChromiumBase}}) >= 0;
    else
      ok = db.insert(QStringLiteral("moz_places"), {{QStringLiteral("id"), a.id}, {QStringLiteral("url"), a.url},
                                                     {QStringLiteral("title"), a.title}, {QStringLiteral("visit_count"), 1},
                                                     {QStringLiteral("last_visit_date"), kFirefoxBase},
                                                     {QStringLiteral("guid"), QStringLiteral("visitcase%1").arg(a.id)}}) >= 0;
  }
  for (const VisitRow& v : cases.visits) {
    if (!ok)
      break;
    if (chromium)
      ok = db.insert(QStringLiteral("visits"), {{QStringLiteral("id"), v.id}, {QStringLiteral("url"), v.address},
                                                 {QStringLiteral("visit_time"), v.time}, {QStringLiteral("from_visit"), v.fromVisit},
                                                 {QStringLiteral("transition"), v.transition},
                                                 {QStringLiteral("visit_duration"), v.duration},
                                                 {QStringLiteral("opener_visit"), v.opener}}) >= 0;
    else
      ok = db.insert(QStringLiteral("moz_historyvisits"),
                     {{QStringLiteral("id"), v.id}, {QStringLiteral("from_visit"), v.fromVisit},
                      {QStringLiteral("place_id"), v.address}, {QStringLiteral("visit_date"), v.time},
                      {QStringLiteral("visit_type"), v.transition}, {QStringLiteral("source"), v.source}}) >= 0;
  }
  ok = ok && db.commit();
  if (!ok && error)
    *error = db.error();
  return ok;
}

bool DropOpenerVisit(const QString& historyPath, QString* error) {
  BrowserDb db(historyPath);
  const bool ok = db.ok() && db.exec(QStringLiteral("ALTER TABLE visits DROP COLUMN opener_visit"));
  if (!ok && error)
    *error = db.error();
  return ok;
}

}  // namespace testkit

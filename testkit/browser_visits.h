#pragma once
// Visit histories beyond the demo's flat ones: referrer chains (one with its middle visit
// gone, one that loops), a Firefox referrer later in table order, Chromium visits with only
// an opener, every Chromium core with each qualifier (stored as the browser stores the
// 32-bit value, negative when the top bit is set), every Firefox visit type, visits at time
// 0, visits whose address row is missing, and Firefox sources 1-3. They are added to an
// existing database of the browser's real schema, ids from 1000 on.
#include "testkit/browser_db.h"

#include <QList>
#include <QString>

namespace testkit {

struct VisitAddress {
  qint64 id = 0;
  QString url;
  QString title;
};

struct VisitRow {
  qint64 id = 0;
  qint64 address = 0;     // urls.id / moz_places.id
  qint64 time = 0;        // as stored (Chromium: µs since 1601, Firefox: µs since 1970)
  qint64 fromVisit = 0;
  qint64 transition = 0;  // Chromium: the 32-bit value; Firefox: visit_type
  qint64 opener = 0;      // Chromium only
  qint64 duration = 0;    // Chromium only, µs
  int source = 0;         // Firefox only
};

struct VisitCases {
  QList<VisitAddress> addresses;
  QList<VisitRow> visits;   // in table order
};

VisitCases ChromiumVisitCases();
VisitCases FirefoxVisitCases();

// A large history: `visits` visits of `addresses` addresses, ids from `firstId` on, in chains of
// ten (a typed visit, then nine links each from the one before), one second apart.
VisitCases ManyVisits(SchemaFamily family, int visits, int addresses, qint64 firstId = 100000);

// Adds the cases to a Chromium "History" or a Firefox "places.sqlite".
bool AddVisits(const QString& path, SchemaFamily family, const VisitCases& cases, QString* error = nullptr);
// Makes a Chromium history's visits table the older one, without opener_visit.
bool DropOpenerVisit(const QString& historyPath, QString* error = nullptr);

}  // namespace testkit

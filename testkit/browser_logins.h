#pragma once
// Saved log-ins and address profiles in the browsers' own formats, added to a built profile:
// Firefox's logins.json (today's form and the older one with "disabledHosts"), rows of its
// logins.db, a Chromium log-in without user name, and address profiles in Chromium's
// addresses/address_type_tokens tables and in the older autofill_profile_* layout.
#include "testkit/browser_data.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testkit {

struct FirefoxLogin {
  qint64 id = 0;
  QString hostname;
  QString guid;           // "{…}"
  qint64 timeLastUsed = 0;   // ms since 1970
  int timesUsed = -1;     // -1: the member is left out, as some older files have it
};

enum class LoginsJsonForm { Current, DisabledHosts };

// The file as Firefox writes it: compact, one line, members in its order. The encrypted
// fields are dummy base64 blobs.
QByteArray FirefoxLoginsJson(const QList<FirefoxLogin>& logins, LoginsJsonForm form);

// Three log-ins: a plain one, one without timesUsed and one with a non-ASCII host.
QList<FirefoxLogin> FirefoxLoginCases();

// The address profiles added to a Chromium Web Data.
struct BuiltAddress {
  QString guid;         // as stored
  bool oldLayout = false;
  QString text;         // the list's text of it
};

// Adds to a Chromium profile folder (host path): a third log-in without user name in
// "Login Data", and to "Web Data" one profile in today's tables and one, with an upper-case
// GUID, in the older four autofill_profile_* tables plus autofill_profiles (created from their
// columns, the current schema has none of them).
bool AddChromiumLogInCases(const QString& profileFolder, QList<BuiltAddress>* addresses = nullptr,
                           QString* error = nullptr);

// Rows of a Firefox logins.db (host path): local "L1" and "L2", a local row marked deleted
// ("LD"), a mirror-only row ("M1") and a mirror row overridden by "L2".
bool AddFirefoxLoginsDbRows(const QString& loginsDb, QString* error = nullptr);

}  // namespace testkit

namespace testkit {

// Edge's autofill_edge_extended in a Chromium "Web Data" (host path), built from the columns
// the page reads (name, value, url_domain, date_last_used): no Edge schema is at hand. Two rows.
bool AddEdgeAutofillExtended(const QString& webData, QString* error = nullptr);

}  // namespace testkit

#pragma once
// Browser data of the demo users: Firefox, Chrome and Edge (Chromium) profiles written into
// Users/<name>/AppData the way the browsers lay them out on Windows, with databases of the
// browsers' real schemas and profile files in their real formats. Every file and row that
// is a browser trace is listed in a manifest, so tests can compare what a search finds
// with what was put there.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace testkit {

enum class BrowserKind { Firefox, Chrome, Edge };

// What a file or row is a trace of; None for profile internals that no search lists.
enum class TraceKind { Cache, Cookie, SiteData, History, Downloads, FormData, Passwords, Session, Other, None };

// How a Chromium Preferences file is written.
enum class PreferencesStyle {
  Compact,            // as Chromium writes it: compact JSON, keys sorted
  ExtensionNameFirst, // compact, with an extension's "name" before profile.name
  Pretty,             // indented with "name": "…" (a hand-edited or tool-written file)
  EmptyName,          // profile.name is ""
};

struct BrowserProfileSpec {
  QString folder;        // "Default", "Profile 1", "abcd1234.default-release"
  QString displayName;   // Chromium: name in Local State and Preferences; Firefox: Name= in profiles.ini
  bool disabled = false; // switched off in the options (DisabledBrowserProfile = 1)
  PreferencesStyle preferences = PreferencesStyle::Compact;
  bool legacyCookies = false;  // Chromium: the cookie database in the profile folder, not in Network\.
};

struct BrowserSpec {
  BrowserKind kind = BrowserKind::Chrome;
  QList<BrowserProfileSpec> profiles;
  bool localState = true;  // Chromium: write "User Data\Local State" naming the profiles
};

struct UserBrowsers {
  QString user;  // account folder under Users\ (created when missing)
  QList<BrowserSpec> browsers;
};

// Amounts per profile.
struct BrowserDataSizes {
  int cacheFiles = 6;    // entries of the main cache folder (Cache_Data, cache2\entries)
  int cookieRows = 8;
  int historyRows = 12;  // visit rows (urls/moz_places get one row per two visits)
  // The history's odd rows besides them: addresses without visits, local files, one without
  // a path, a term on two result pages and in two spellings, a term whose page is gone.
  bool historyCases = true;
};

struct BuiltProfile {
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString folderName;
  QString displayName;
  QString hostFolder;     // the profile folder on the host (Firefox: the Roaming one)
  QString windowsFolder;  // the same as "C:\Users\…", no trailing backslash
  QString localHostFolder;  // Firefox: the Local profile folder (caches); Chromium: = hostFolder
  bool disabled = false;
};

struct BuiltFile {
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString profile;   // profile folder name; empty for files kept once per browser and user
  TraceKind kind = TraceKind::None;
  QString hostPath;
  qint64 size = 0;
  QString site;      // site data: the site the folder belongs to
  bool sqliteSideFile = false;  // a -wal, -shm or -journal file of a database beside it
};

struct BuiltCookie {
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString profile;
  QString database;   // host path of the cookie database
  qint64 rowid = 0;   // Firefox: the id column
  QString host;       // as stored (may begin with ".")
  QString name;
  int valueLength = 0;     // Chromium stores the value encrypted; value is then ""
  qint64 creationUtc = 0;  // Chromium creation_utc, Firefox creationTime
};

struct BuiltTable {
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString profile;
  QString database;  // host path
  QString table;
  qint64 rows = 0;
};

// One row of urls (Chromium) or moz_places (Firefox).
struct BuiltHistoryRow {
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString profile;
  QString database;   // host path
  qint64 id = 0;
  QString url;
  QString title;
  int visits = 0;
  bool bookmarked = false;
};

// One search term: Chromium keyword_search_terms, Firefox moz_formhistory or
// moz_inputhistory rows, or an Explorer WordWheelQuery value (browser Chrome, no profile).
struct BuiltSearchTerm {
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString profile;
  QString source;     // the table, or "WordWheelQuery"
  QString term;
  qint64 urlId = 0;   // Chromium: the result page's urls.id; Firefox input history: the place
};

struct BrowserDataManifest {
  QList<BuiltProfile> profiles;
  QList<BuiltFile> files;
  QList<BuiltCookie> cookies;
  QList<BuiltTable> tables;
  QList<BuiltHistoryRow> history;
  QList<BuiltSearchTerm> searchTerms;

  QList<BuiltFile> filesOf(BrowserKind browser, TraceKind kind, const QString& user = {}) const;
  qint64 rowsOf(BrowserKind browser, const QString& table, const QString& user = {}) const;
};

// The profiles of the demo accounts: Alex has Chrome (three profiles, one switched off),
// Edge (two) and Firefox (two, plus installs.ini); Sam has Chrome without Local State
// (one profile, older cookie location) and Firefox (one).
QList<UserBrowsers> DemoBrowserSpecs();

// Writes the browsers of every user into the system tree at `root` (the folder that is C:).
// Switched-off profiles are written to the SOFTWARE hive at root.
bool BuildBrowserData(const QString& root, const QList<UserBrowsers>& users, const BrowserDataSizes& sizes,
                      BrowserDataManifest* manifest = nullptr, QString* error = nullptr);

// The demo accounts' browsers at the default sizes.
bool BuildDemoBrowserData(const QString& root, QString* error = nullptr, BrowserDataManifest* manifest = nullptr);

// Three users with one profile of each browser; the totals are spread over the nine profiles.
struct LargeBrowserDataTotals {
  QStringList users = {QStringLiteral("Alex"), QStringLiteral("Sam"), QStringLiteral("Kim")};
  qint64 cacheFiles = 200000;
  qint64 cookieRows = 100000;
  qint64 historyRows = 100000;
};
bool BuildLargeBrowserData(const QString& root, const LargeBrowserDataTotals& totals = {},
                           BrowserDataManifest* manifest = nullptr, QString* error = nullptr);

// Host folders of a user's browsers below `root`.
QString ChromiumUserDataFolder(const QString& root, const QString& user, BrowserKind browser);
QString FirefoxRoamingFolder(const QString& root, const QString& user);  // …\Roaming\Mozilla\Firefox
QString FirefoxLocalFolder(const QString& root, const QString& user);    // …\Local\Mozilla\Firefox

// The profile files in the browsers' formats, for tests that write their own variants.
struct LocalStateMember {
  QString folder;
  QString name;
};
QByteArray ChromiumLocalState(const QList<LocalStateMember>& members);  // members in the given order
QByteArray ChromiumPreferences(const QString& name, PreferencesStyle style);
struct FirefoxIniProfile {
  QString name;
  QString folder;  // the folder name below Profiles
  bool isDefault = false;
};
QByteArray FirefoxProfilesIni(const QList<FirefoxIniProfile>& profiles, const QString& installHash);
QByteArray FirefoxInstallsIni(const QString& installHash, const QString& defaultFolder);

// Sets the options' DisabledBrowserProfile value named by `windowsFolder` in the SOFTWARE hive.
bool SetDisabledBrowserProfile(const QString& root, const QString& windowsFolder, std::uint32_t value,
                               QString* error = nullptr);
// The key below the SOFTWARE hive's root that holds those values.
QString DisabledBrowserProfileKey();

// The console user's Explorer search-box terms in `user`'s NTUSER.DAT, as Windows keeps them
// under WordWheelQuery: numbered REG_BINARY values of UTF-16 text, "MRUListEx" (their order,
// ending in FF FF FF FF), and a "-1" and a name that is no number, which hold no term.
// The demo system gives them to its first account.
QStringList ExplorerSearchTerms();
bool WriteExplorerSearchTerms(const QString& root, const QString& user, BrowserDataManifest* manifest = nullptr,
                              QString* error = nullptr);

// A Firefox "mozLz4" file (session store) holding `json`.
QByteArray MozLz4(const QByteArray& json);

}  // namespace testkit

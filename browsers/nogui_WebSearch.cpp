/*
 * Collects search terms from Chromium's History, Firefox's search-bar form history and URL-bar
 * input history, and Windows Explorer's WordWheelQuery registry key, and deletes them. Read
 * creates a SearchReader per user. Its two hash maps merge the Chromium terms of one browser, user
 * and profile unless FLAG_SHOW_ALL_PARAMS is set, and Firefox rows are never merged. Read and
 * Read_ExplorerSearch build rows without the tree and Fill adds them, while Search_all and
 * Search_ExplorerSearch_Registry do both in one step. Delete_all passes the same tables to
 * Delete_Profiles, and Delete_ExplorerSearch_Registry removes every value under the key.
 */
#include "browsers/nogui_WebSearch.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QHash>

#include <limits>

namespace {

const QString kWordWheelKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery");

// Starts from HKEY_CURRENT_USER and lets MapCurrentUserRoot adjust the root and the key; the
// reader and the delete both use it, so they address the same key.
void WordWheelRoot(HKEY& root, QString& key) {
  root = HKEY_CURRENT_USER;
  key = kWordWheelKey;
  MapCurrentUserRoot(root, key);
}

// The numbered values hold the terms; "MRUListEx" (their order) and any other name is none.
bool IsTermValueName(const QString& name) {
  // e.g. "0" and "12" are terms, "MRUListEx" fails the number parse, and "-1" is left out
  // explicitly.
  bool number = false;
  const qlonglong n = name.toLongLong(&number);
  return number && n != -1;
}

// Counts come from the file: a merged sum stops at the ends of the 64-bit range.
std::int64_t AddUses(std::int64_t sum, std::int64_t uses) {
  std::int64_t out = 0;
  // __builtin_add_overflow reports whether the true sum fits. On overflow the sign of uses tells
  // which end was passed; e.g. max plus 1 stays at max.
  if (__builtin_add_overflow(sum, uses, &out))
    return uses > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

// One reader is created per user in Read, and showAll decides whether Chromium terms merge across
// result addresses. Both maps hold indexes into out.Rows, which stay valid because rows are only
// appended.
struct SearchReader {
  bool showAll;
  TWebSearchRead& out;
  // Keyed by the term key plus the upper-cased URL: the same term at the same address always
  // merges.
  QHash<QString, std::size_t> byTermAndUrl;
  // Keyed by the term key alone and consulted only when showAll is off, so rows of one term at
  // other addresses merge into the first one.
  QHash<QString, std::size_t> byTerm;

  // Browser, user, profile name and the trimmed, upper-cased term, joined by a separator
  // character; e.g. " Cats" and "cats " in one profile give the same key.
  static QString KeyOf(const TBrowserProfile& p, TBrowser b, const QString& term) {
    return QString::number(int(b)) + QChar(0x1f) + p.UserName + QChar(0x1f) + p.DisplayName + QChar(0x1f) +
           term.trimmed().toUpper();
  }

  TWebSearchNodeData Head(TBrowser b, const TBrowserProfile& p) {
    TWebSearchNodeData d;
    d.Browser = b;
    d.UserName = p.UserName;
    d.ProfileName = p.DisplayName;
    return d;
  }

  // When a matching row exists, adds the visits to its count with clamping and keeps the later
  // time; otherwise appends a new row that both maps point to. A merged row keeps the ID, UrlID
  // and URL of the first one.
  void ChromiumTerm(TBrowser b, const TBrowserProfile& p, std::int64_t keyword, std::int64_t urlId, const QString& term,
                    const QString& url, std::int64_t visits, std::int64_t stamp) {
    const TDateTime time = stamp > 0 ? ChromiumTime_ToDateTime(stamp) : 0;
    const QString termKey = KeyOf(p, b, term);
    const QString fullKey = termKey + QChar(0x1f) + url.toUpper();
    auto merge = [&](std::size_t at) {
      TWebSearchNodeData& d = out.Rows[at];
      d.UseCount = AddUses(d.UseCount, visits);
      if (time > d.LastUsed)
        d.LastUsed = time;
    };
    if (const auto f = byTermAndUrl.constFind(fullKey); f != byTermAndUrl.constEnd())
      return merge(f.value());
    // With showAll off, a term already seen at another address merges into that earlier row.
    if (!showAll)
      if (const auto f = byTerm.constFind(termKey); f != byTerm.constEnd())
        return merge(f.value());
    TWebSearchNodeData d = Head(b, p);
    d.ID = keyword;
    d.UrlID = urlId;
    d.Term = term;
    d.URL = url;
    d.Host = TWebSearch::ExtractHost(url);
    d.LastUsed = time;
    d.UseCount = visits;
    byTermAndUrl.insert(fullKey, out.Rows.size());
    byTerm.insert(termKey, out.Rows.size());
    out.Rows.push_back(std::move(d));
  }

  // Reads keyword_search_terms of one Chromium profile; a missing History file returns before any
  // logging or note.
  void Chromium(TBrowser b, const TBrowserProfile& p) {
    if (!win::FileExists(ProfileFile(p, QStringLiteral("History"))))
      return;
    win::DebugLine((b == browser_Chrome ? QStringLiteral("Chrome-WebSearch=") : QStringLiteral("EdgeChrome-WebSearch=")) +
                   ProfileFile(p, QStringLiteral("History")));
    const auto rd = OpenProfileDatabase(p, QStringLiteral("History"), out.Notes);
    if (!rd)
      return;
    // Raw rows are gathered first and merged only after the query succeeded, so an error leaves
    // out.Rows and the maps without any row of this profile.
    struct Raw {
      std::int64_t keyword, urlId;
      QString term, url;
      std::int64_t visits, stamp;
    };
    std::vector<Raw> rows;
    try {
      TSQLiteDatabase& db = rd->Db();
      if (!db.TableExists(QStringLiteral("keyword_search_terms")))
        return;
      // A term whose result page is gone is listed all the same, without address.
      const QString sql =
          db.TableExists(QStringLiteral("urls"))
              ? QStringLiteral("SELECT k.keyword_id, k.url_id, k.term, u.url, u.visit_count, u.last_visit_time "
                               "FROM keyword_search_terms k LEFT JOIN urls u ON u.id = k.url_id")
              : QStringLiteral("SELECT keyword_id, url_id, term, NULL, 0, 0 FROM keyword_search_terms");
      for (TSQLiteTable t = db.GetTable(sql); !t.Eof(); t.Next())
        rows.push_back({t.FieldAsInteger(0), t.FieldAsInteger(1), t.FieldAsString(2), t.FieldAsString(3),
                        t.FieldAsInteger(4), t.FieldAsInteger(5)});
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebSearch: Chromium: keyword_search_terms: ") + e.Message());
      out.Notes.Add(p);
      return;
    }
    for (const Raw& r : rows)
      ChromiumTerm(b, p, r.keyword, r.urlId, r.term, r.url, r.visits, r.stamp);
  }

  // Search-bar history (never merged).
  void FormHistory(const TBrowserProfile& p) {
    // Reads only rows of the kSearchBarField field, the ones the form-data reader leaves out.
    const auto rd = OpenProfileDatabase(p, QStringLiteral("formhistory.sqlite"), out.Notes);
    if (!rd)
      return;
    std::vector<TWebSearchNodeData> rows;
    try {
      TSQLiteDatabase& db = rd->Db();
      if (!db.TableExists(QStringLiteral("moz_formhistory")))
        return;
      // The source lookup needs both link tables; without them the column is NULL and the rows get
      // no address.
      const bool sources =
          db.TableExists(QStringLiteral("moz_history_to_sources")) && db.TableExists(QStringLiteral("moz_sources"));
      const QString source = sources ? QStringLiteral(
                                           "(SELECT s.source FROM moz_history_to_sources h JOIN moz_sources s ON "
                                           "s.id = h.source_id WHERE h.history_id = f.id LIMIT 1)")
                                     : QStringLiteral("NULL");
      // Takes only the first linked source of each row (LIMIT 1).
      TSQLiteTable t = db.GetTable(QStringLiteral("SELECT f.id, f.value, f.timesUsed, f.lastUsed, %1 FROM moz_formhistory f "
                                                  "WHERE f.fieldname = ?1 COLLATE NOCASE")
                                       .arg(source),
                                   {QLatin1String(kSearchBarField)});
      for (; !t.Eof(); t.Next()) {
        TWebSearchNodeData d = Head(browser_FireFox, p);
        d.SourceTable = QStringLiteral("moz_formhistory");
        d.ID = t.FieldAsInteger(0);
        d.Term = t.FieldAsString(1);
        d.UseCount = t.FieldAsInteger(2);
        const std::int64_t used = t.FieldAsInteger(3);
        d.LastUsed = used > 0 ? FireFoxTime_ToDateTime(used) : 0;
        // With a source, URL and Host both become MESSAGE_WEBSEARCH_ADRESSBAR, " - " and the
        // source name.
        if (!t.FieldIsNull(4))
          d.URL = d.Host = MESSAGE_WEBSEARCH_ADRESSBAR + QStringLiteral(" - ") + t.FieldAsString(4);
        rows.push_back(std::move(d));
      }
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebSearch: FireFox: error accessing table moz_formhistory: ") + e.Message());
      out.Notes.Add(p);
      return;
    }
    for (TWebSearchNodeData& d : rows)
      out.Rows.push_back(std::move(d));
  }

  // Reads moz_inputhistory from places.sqlite, with the place id as ID; without moz_places the
  // rows have no URL, host or counts.
  void InputHistory(const TBrowserProfile& p) {
    const auto rd = OpenProfileDatabase(p, QStringLiteral("places.sqlite"), out.Notes);
    if (!rd)
      return;
    std::vector<TWebSearchNodeData> rows;
    try {
      TSQLiteDatabase& db = rd->Db();
      if (!db.TableExists(QStringLiteral("moz_inputhistory")))
        return;
      const QString sql =
          db.TableExists(QStringLiteral("moz_places"))
              ? QStringLiteral("SELECT i.place_id, i.input, p.url, p.visit_count, p.last_visit_date "
                               "FROM moz_inputhistory i LEFT JOIN moz_places p ON p.id = i.place_id")
              : QStringLiteral("SELECT place_id, input, NULL, 0, 0 FROM moz_inputhistory");
      for (TSQLiteTable t = db.GetTable(sql); !t.Eof(); t.Next()) {
        TWebSearchNodeData d = Head(browser_FireFox, p);
        d.SourceTable = QStringLiteral("moz_inputhistory");
        d.ID = t.FieldAsInteger(0);
        d.Term = t.FieldAsString(1);
        d.URL = t.FieldAsString(2);
        // An empty URL, as when no place matches, keeps Host empty instead of being parsed.
        d.Host = d.URL.isEmpty() ? QString() : TWebSearch::ExtractHost(d.URL);
        d.UseCount = t.FieldAsInteger(3);
        const std::int64_t stamp = t.FieldAsInteger(4);
        d.LastUsed = stamp > 0 ? FireFoxTime_ToDateTime(stamp) : 0;
        rows.push_back(std::move(d));
      }
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebSearch: FireFox: error accessing table moz_inputhistory: ") + e.Message());
      out.Notes.Add(p);
      return;
    }
    for (TWebSearchNodeData& d : rows)
      out.Rows.push_back(std::move(d));
  }
};

// The delete step for formhistory.sqlite and the exact complement of DeleteFormHistory. It removes
// only the search-bar rows, deleting their source links first while the subquery can still find
// their ids.
void DeleteSearchBarRows(TSQLiteDatabase& db) {
  if (!db.TableExists(QStringLiteral("moz_formhistory")))
    return;
  const QVariantList field = {QLatin1String(kSearchBarField)};
  if (db.TableExists(QStringLiteral("moz_history_to_sources")))
    db.ExecSQL(QStringLiteral("DELETE FROM moz_history_to_sources WHERE history_id IN "
                              "(SELECT id FROM moz_formhistory WHERE fieldname = ?1 COLLATE NOCASE)"),
               field);
  db.ExecSQL(QStringLiteral("DELETE FROM moz_formhistory WHERE fieldname = ?1 COLLATE NOCASE"), field);
}

void EmptyTable(TSQLiteDatabase& db, const char* table) {
  if (db.TableExists(QLatin1String(table)))
    db.ExecSQL(QStringLiteral("DELETE FROM ") + TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)));
}

}  // namespace

TWebSearch::TWebSearch(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebSearchNodeData>();
  fTree->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    return CompareRows(*t.GetNodeData<TWebSearchNodeData>(a), *t.GetNodeData<TWebSearchNodeData>(b), column);
  };
}

const TWebNodeHead* TWebSearch::HeadOf(VNode node) const { return fTree->GetNodeData<TWebSearchNodeData>(node); }

QString TWebSearch::ExtractHost(const QString& url) {
  QString rest = url;
  for (QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
    if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
      rest = rest.mid(scheme.size());
      break;
    }
  qsizetype at = rest.indexOf(QLatin1Char('/'));
  if (at < 0)
    at = rest.indexOf(QLatin1Char('?'));
  return at < 0 ? rest : rest.left(at);
}

// Each user gets a fresh SearchReader, so merging never crosses users. Chrome, Firefox and Edge
// are read in that order, and STOP_NOW ends the loop only between users.
TWebSearchRead TWebSearch::Read(const QStringList& UserNames) const {
  TWebSearchRead out;
  for (const QString& user : UserNames) {
    SearchReader reader{FLAG_SHOW_ALL_PARAMS, out, {}, {}};
    win::DebugLine(QStringLiteral("WebSearch:Search:Chrome: Username=") + user);
    for (const TBrowserProfile& p : ProfilesOf(browser_Chrome, user))
      reader.Chromium(browser_Chrome, p);
    win::DebugLine(QStringLiteral("WebSearch:Search:FireFox: Username=") + user);
    for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, user)) {
      reader.FormHistory(p);
      reader.InputHistory(p);
    }
    win::DebugLine(QStringLiteral("WebSearch:Search:EdgeChrome: Username=") + user);
    for (const TBrowserProfile& p : ProfilesOf(browser_EdgeChrome, user))
      reader.Chromium(browser_EdgeChrome, p);
    win::DebugLine(QStringLiteral("WebSearch:Search done"));
    if (STOP_NOW)
      break;
  }
  return out;
}

QString TWebSearch::ExplorerUserName() {
  if (!ConsoleUserSid.isEmpty()) {
    QString profile = Reg_ReadString(HKEY_LOCAL_MACHINE,
                                     QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + ConsoleUserSid,
                                     QStringLiteral("ProfileImagePath"));
    while (profile.endsWith(QLatin1Char('\\')))
      profile.chop(1);
    if (!profile.isEmpty())
      return profile.mid(profile.lastIndexOf(QLatin1Char('\\')) + 1);
  }
  return GetCurrentUserName();
}

// Lists the numbered values under WordWheelQuery as terms of browser_ie rows, with the user name
// from ExplorerUserName; a key that cannot be listed gives no rows.
std::vector<TWebSearchNodeData> TWebSearch::Read_ExplorerSearch() {
  win::DebugLine(QStringLiteral("WebSearch:Search:Registry: Username=") + GetCurrentUserName());
  std::vector<TWebSearchNodeData> rows;
  HKEY root;
  QString key;
  WordWheelRoot(root, key);
  QStringList names;
  if (!Reg_ListValueNames(root, key, names))
    return rows;
  const QString user = ExplorerUserName();
  for (const QString& name : std::as_const(names)) {
    if (!IsTermValueName(name))
      continue;
    TWebSearchNodeData d;
    d.Browser = browser_ie;
    d.Kind = kind_Explorer;
    d.UserName = user;
    d.Term = Reg_ReadString(root, key, name);
    rows.push_back(std::move(d));
  }
  return rows;
}

void TWebSearch::Fill(const std::vector<TWebSearchNodeData>& rows, std::size_t from, std::size_t to) {
  FillRows(rows, from, to);
}

// Reads and fills in one step for one user and returns the read notes.
TWebReadNotes TWebSearch::Search_all(const QString& UserName) {
  TWebSearchRead read = Read({UserName});
  Fill(read.Rows, 0, read.Rows.size());
  return read.Notes;
}

void TWebSearch::Search_ExplorerSearch_Registry() {
  const std::vector<TWebSearchNodeData> rows = Read_ExplorerSearch();
  Fill(rows, 0, rows.size());
}

// Firefox loses the search-bar rows of formhistory.sqlite and all of moz_inputhistory, and
// Chromium loses all of keyword_search_terms in History, each file with its -QX backup name.
TWebDeleteOutcome TWebSearch::Delete_all(const QString& UserName) {
  return Delete_Profiles(
      UserName,
      {{QStringLiteral("formhistory.sqlite"), QStringLiteral("formhistory-QX.sqlite"), DeleteSearchBarRows},
       {QStringLiteral("places.sqlite"), QStringLiteral("places-QX.sqlite"), [](TSQLiteDatabase& db) { EmptyTable(db, "moz_inputhistory"); }}},
      {{QStringLiteral("History"), QStringLiteral("History-QX"), [](TSQLiteDatabase& db) { EmptyTable(db, "keyword_search_terms"); }}});
}

// A key that cannot be listed counts as done. Every value is deleted, MRUListEx included, and each
// delete is attempted even after a failure, because the delete comes first in the && expression.
bool TWebSearch::Delete_ExplorerSearch_Registry() {
  HKEY root;
  QString key;
  WordWheelRoot(root, key);
  QStringList names;
  if (!Reg_ListValueNames(root, key, names))
    return true;
  bool all = true;
  for (const QString& name : std::as_const(names))
    all = Reg_DeleteValue(root, key, name) && all;
  return all;
}

// Walks only the top-level nodes through GetNextSibling and returns true at the first Explorer
// row.
bool TWebSearch::HasExplorerRows() const {
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (fTree->GetNodeData<TWebSearchNodeData>(n)->Kind == kind_Explorer)
      return true;
  return false;
}

// Unknown columns compare equal.
int TWebSearch::CompareRows(const TWebSearchNodeData& a, const TWebSearchNodeData& b, int column) {
  switch (column) {
    case 0: return CompareTextsNoCase(a.Term, b.Term);
    case 1: return CompareTextsNoCase(a.URL, b.URL);
    case 2: return CompareDoubles(a.LastUsed, b.LastUsed);
    case 3: return CompareInt64s(a.UseCount, b.UseCount);
    case 4: return CompareTextsNoCase(a.UserName, b.UserName);
    default: return 0;
  }
}

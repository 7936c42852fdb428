/*
 * Reads form data from browser profile databases into rows for a tree, and deletes it per user.
 * Read goes through each user's Chrome, Firefox and Edge profiles in that order. The Chromium
 * reader takes the autofill table and, for Edge only, autofill_edge_extended. The Firefox reader
 * takes moz_formhistory without the kSearchBarField rows. Each reader gathers its rows locally and
 * appends them to the shared result only after every query succeeded, so a profile that fails
 * midway adds a note and no rows. Delete_all hands per-file delete steps and backup names to
 * Delete_Profiles, and CompareRows drives the tree's column sorting.
 */
#include "browsers/nogui_WebFormData.h"

#include "browsers/nogui_WebSearch.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"

namespace {

// Chromium's profile database name, used for reading and as the file Delete_all clears.
const QString kWebData = QStringLiteral("Web Data");
// Firefox's form history database, read by FireFox and passed to Delete_Profiles with its backup
// name.
const QString kFormHistory = QStringLiteral("formhistory.sqlite");

// Fills the fields every row shares from the browser and profile; callers then set the fields of
// their own table.
TWebFormDataNodeData Head(TBrowser b, const TBrowserProfile& p, TWebFormDataKind kind) {
  TWebFormDataNodeData d;
  d.Browser = b;
  d.UserName = p.UserName;
  d.ProfileName = p.DisplayName;
  d.Kind = kind;
  return d;
}

// Chromium keeps Unix seconds here; shown in local time like every other page's times.
TDateTime Seconds(std::int64_t s) { return s > 0 ? ChromiumTime_ToDateTime(s) : 0; }

// Reads one Chromium profile and returns with nothing added when OpenProfileDatabase gives no
// reader. Rows from autofill carry a use count. Rows from Edge's extended table carry a domain but
// keep TimesUsed at 0.
void Chromium(TBrowser b, const TBrowserProfile& p, TWebFormDataRead& out) {
  const auto rd = OpenProfileDatabase(p, kWebData, out.Notes);
  if (!rd)
    return;
  std::vector<TWebFormDataNodeData> rows;
  try {
    TSQLiteDatabase& db = rd->Db();
    // Each table is queried only when present, so a profile with neither table yields no rows and
    // no note.
    if (db.TableExists(QStringLiteral("autofill")))
      for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT name, value, count, date_last_used FROM autofill")); !t.Eof(); t.Next()) {
        TWebFormDataNodeData d = Head(b, p, kind_Autofill);
        d.FieldName = t.FieldAsString(0);
        d.Value = t.FieldAsString(1);
        d.TimesUsed = t.FieldAsInteger(2);
        d.LastUsed = Seconds(t.FieldAsInteger(3));
        rows.push_back(std::move(d));
      }
    // Checked only for Edge: Chrome profiles never read this table, even when it exists.
    if (b == browser_EdgeChrome && db.TableExists(QStringLiteral("autofill_edge_extended")))
      for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT name, value, url_domain, date_last_used FROM autofill_edge_extended"));
           !t.Eof(); t.Next()) {
        TWebFormDataNodeData d = Head(b, p, kind_Autofill);
        d.FieldName = t.FieldAsString(0);
        d.Value = t.FieldAsString(1);
        d.Domain = t.FieldAsString(2);
        d.LastUsed = Seconds(t.FieldAsInteger(3));
        rows.push_back(std::move(d));
      }
  } catch (const ESQLiteException& e) {
    // On any SQL error the rows gathered so far are dropped: the profile is logged and noted, and
    // none of its rows reach out.Rows.
    win::DebugLine(QStringLiteral("*** ERROR: WebFormData: Chromium: autofill: ") + e.Message());
    out.Notes.Add(p);
    return;
  }
  // Appended only after all queries succeeded, so out.Rows never holds half a profile.
  for (TWebFormDataNodeData& d : rows)
    out.Rows.push_back(std::move(d));
}

// Reads moz_formhistory of one Firefox profile, leaving out rows whose field name equals
// kSearchBarField regardless of case; the search page's reader lists those.
void FireFox(const TBrowserProfile& p, TWebFormDataRead& out) {
  const auto rd = OpenProfileDatabase(p, kFormHistory, out.Notes);
  if (!rd)
    return;
  std::vector<TWebFormDataNodeData> rows;
  try {
    TSQLiteDatabase& db = rd->Db();
    // A missing table returns before anything is added, without a note.
    if (!db.TableExists(QStringLiteral("moz_formhistory")))
      return;
    for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT id, fieldname, value, timesUsed, lastUsed FROM moz_formhistory "
                                                     "WHERE fieldname <> ?1 COLLATE NOCASE"),
                                      {QLatin1String(kSearchBarField)});
         !t.Eof(); t.Next()) {
      // kind_FireFoxForm rows keep the table's id in ID, unlike Chromium rows.
      TWebFormDataNodeData d = Head(browser_FireFox, p, kind_FireFoxForm);
      d.ID = t.FieldAsInteger(0);
      d.FieldName = t.FieldAsString(1);
      d.Value = t.FieldAsString(2);
      d.TimesUsed = t.FieldAsInteger(3);
      const std::int64_t used = t.FieldAsInteger(4);
      // Stamps of 0 or less stay 0 instead of being converted.
      d.LastUsed = used > 0 ? FireFoxTime_ToDateTime(used) : 0;
      rows.push_back(std::move(d));
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("*** ERROR: WebFormData: FireFox: moz_formhistory: ") + e.Message());
    out.Notes.Add(p);
    return;
  }
  for (TWebFormDataNodeData& d : rows)
    out.Rows.push_back(std::move(d));
}

// The delete step for formhistory.sqlite handed to Delete_Profiles: removes every form-history row
// except the search-bar field, the same rows FireFox reads.
void DeleteFormHistory(TSQLiteDatabase& db) {
  if (!db.TableExists(QStringLiteral("moz_formhistory")))
    return;
  const QVariantList field = {QLatin1String(kSearchBarField)};
  // Link rows go first, while the subquery can still find the ids of the form rows they point to;
  // after the next statement those ids would be gone and the links would remain.
  if (db.TableExists(QStringLiteral("moz_history_to_sources")))
    db.ExecSQL(QStringLiteral("DELETE FROM moz_history_to_sources WHERE history_id IN "
                              "(SELECT id FROM moz_formhistory WHERE fieldname <> ?1 COLLATE NOCASE)"),
               field);
  db.ExecSQL(QStringLiteral("DELETE FROM moz_formhistory WHERE fieldname <> ?1 COLLATE NOCASE"), field);
}

// The delete step for Web Data: empties both autofill tables where present, and skips an absent
// table, so a profile without Edge's table still succeeds.
void DeleteAutofill(TSQLiteDatabase& db) {
  for (const char* table : {"autofill", "autofill_edge_extended"})
    if (db.TableExists(QLatin1String(table)))
      db.ExecSQL(QStringLiteral("DELETE FROM ") + TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)));
}

}  // namespace

// Registers the row type with the tree and routes its column sorting through CompareRows.
TWebFormData::TWebFormData(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebFormDataNodeData>();
  fTree->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    return CompareRows(*t.GetNodeData<TWebFormDataNodeData>(a), *t.GetNodeData<TWebFormDataNodeData>(b), column);
  };
}

const TWebNodeHead* TWebFormData::HeadOf(VNode node) const { return fTree->GetNodeData<TWebFormDataNodeData>(node); }

// Builds the rows of these users without touching the tree; Fill adds them later. STOP_NOW is
// checked only after a user is fully read, so a stop takes effect between users.
TWebFormDataRead TWebFormData::Read(const QStringList& UserNames) const {
  TWebFormDataRead out;
  for (const QString& user : UserNames) {
    win::DebugLine(QStringLiteral("BrowserData:Search:Chrome: Username=") + user);
    for (const TBrowserProfile& p : ProfilesOf(browser_Chrome, user))
      Chromium(browser_Chrome, p, out);
    win::DebugLine(QStringLiteral("BrowserData:Search:FireFox: Username=") + user);
    for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, user))
      FireFox(p, out);
    win::DebugLine(QStringLiteral("BrowserData:Search:Edge: Username=") + user);
    for (const TBrowserProfile& p : ProfilesOf(browser_EdgeChrome, user))
      Chromium(browser_EdgeChrome, p, out);
    win::DebugLine(QStringLiteral("BrowserData:Search done"));
    if (STOP_NOW)
      break;
  }
  return out;
}

// Passes the slice from `from` up to `to` of a Read result to the shared FillRows.
void TWebFormData::Fill(const std::vector<TWebFormDataNodeData>& rows, std::size_t from, std::size_t to) {
  FillRows(rows, from, to);
}

// Passes formhistory.sqlite with its backup name and DeleteFormHistory in the first list, and Web
// Data with DeleteAutofill in the second; Delete_Profiles finds the profiles and makes the
// backups.
TWebDeleteOutcome TWebFormData::Delete_all(const QString& UserName) {
  return Delete_Profiles(UserName, {{kFormHistory, QStringLiteral("formhistory-QX.sqlite"), DeleteFormHistory}},
                         {{kWebData, QStringLiteral("Web Data-QX"), DeleteAutofill}});
}

// Column 0 sorts by field name and, for equal names, by value, both ignoring case; e.g.
// "email"/"b@x" sorts before "Email"/"c@x". Unknown columns compare equal.
int TWebFormData::CompareRows(const TWebFormDataNodeData& a, const TWebFormDataNodeData& b, int column) {
  switch (column) {
    case 0: {
      const int c = CompareTextsNoCase(a.FieldName, b.FieldName);
      return c ? c : CompareTextsNoCase(a.Value, b.Value);
    }
    case 1: return CompareInt64s(a.TimesUsed, b.TimesUsed);
    case 2: return CompareDoubles(a.LastUsed, b.LastUsed);
    case 3: return CompareTextsNoCase(a.UserName, b.UserName);
    default: return 0;
  }
}

/*
 * Reads saved log-ins and address profiles from Chromium and Firefox profiles, and deletes checked
 * rows from the files they came from. Read hands each user's Chrome and Edge profiles to the
 * Reader's two Chromium methods, and each Firefox profile to its JSON and database methods, all
 * appending to one TWebLogInsRead. Every row records its profile folder and source file, which
 * Delete_Checked joins into the path it groups rows by. logins.json is rewritten through
 * ParseLogins and RemoveLoginsJson after a backup copy. The SQLite files go through
 * Change_BrowserDatabase with a change step per file. Secret columns are only measured by length.
 */
#include "browsers/nogui_WebLogIns.h"

#include "frame/lib/BoundedJson.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/tosk_strings.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/textfile.h"

#include <QDateTime>
#include <QHash>
#include <QMap>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace {

using json = nlohmann::ordered_json;

// These file names double as the SourceFile of each row, which Delete_Checked compares to pick the
// delete step.
const QString kLoginData = QStringLiteral("Login Data");
const QString kWebData = QStringLiteral("Web Data");
const QString kLoginsJson = QStringLiteral("logins.json");
// Firefox's log-in database, with the local table loginsL and the mirror table loginsM.
const QString kLoginsDb = QStringLiteral("logins.db");

// Kept so that a rewritten logins.json starts with the mark exactly when the file read did.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Missing or non-string members give an empty string instead of throwing.
QString Str(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Missing or non-integer members give 0; ParseLogins already rejects entries whose id is not an
// integer.
std::int64_t Int(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Firefox keeps every saved log-in of a profile in the one file: thousands stay far below this.
constexpr std::int64_t kLoginsJsonBound = std::int64_t(64) << 20;

// The parsed file, or an error text without any of its content.
bool ParseLogins(const QByteArray& bytes, json& doc, QString* error) {
  // Sets the error text only when the caller gave a place for it, and always yields false, so each
  // check can return it.
  auto fail = [&](const char* why) {
    if (error)
      *error = QLatin1String(why);
    return false;
  };
  // ParseBoundedJson fills the error itself on failure, so this path returns without calling fail.
  auto parsed = ParseBoundedJson(bytes, error);
  if (!parsed)
    return false;
  doc = std::move(*parsed);
  // The document must be an object holding a logins array; anything else is refused, and none of
  // its content goes into the error text.
  if (!doc.is_object() || !doc.contains("logins") || !doc["logins"].is_array())
    return fail("no list of log-ins");
  // Every entry needs a unique integer id, because RemoveLoginsJson selects entries by id. With
  // two entries of id 5, deleting one would remove both, so such a file is refused.
  QSet<std::int64_t> ids;
  for (const json& l : doc["logins"]) {
    if (!l.is_object() || !l.contains("id") || !l["id"].is_number_integer())
      return fail("a log-in without id");
    const std::int64_t id = l["id"].get<std::int64_t>();
    if (ids.contains(id))
      return fail("an id given twice");
    ids.insert(id);
  }
  return true;
}

// Besides the common head fields, records the profile folder and source file that Delete_Checked
// needs to find the file again.
TWebLogInsNodeData Head(TBrowser b, const TBrowserProfile& p, const QString& source) {
  TWebLogInsNodeData d;
  d.Browser = b;
  d.UserName = p.UserName;
  d.ProfileName = p.DisplayName;
  d.ProfileFolder = p.FullFolder;
  d.SourceFile = source;
  return d;
}

// Milliseconds since 1970; a stamp past what microseconds hold is the latest of them, not a wrapped one.
TDateTime FromMilliseconds(std::int64_t ms) {
  // The largest millisecond count whose product by 1000 still fits in int64. A larger stamp is
  // clamped here before the multiplication, so it cannot wrap to a negative value.
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max() / 1000;
  return ms > 0 ? FireFoxTime_ToDateTime(std::min(ms, kLatest) * 1000) : 0;
}

// Holds the shared result that every reading method appends to; each method handles one file of
// one profile.
struct Reader {
  TWebLogInsRead& out;

  // Reads logins from Login Data. Rows are appended as they are read, so after an SQL error midway
  // the earlier rows of this profile stay in out.Rows next to the note.
  void ChromiumLogIns(TBrowser b, const TBrowserProfile& p) {
    const auto rd = OpenProfileDatabase(p, kLoginData, out.Notes);
    if (!rd)
      return;
    try {
      TSQLiteDatabase& db = rd->Db();
      if (!db.TableExists(QStringLiteral("logins")))
        return;
      // DataSize is the byte length of password_value plus form_data, each cast to a blob and
      // counted as 0 when NULL; e.g. 32 and NULL give 32. Only lengths are selected, never the
      // contents.
      for (TSQLiteTable t = db.GetTable(QStringLiteral(
               "SELECT id, origin_url, username_value, ifnull(length(CAST(password_value AS BLOB)), 0) + "
               "ifnull(length(CAST(form_data AS BLOB)), 0), times_used, date_last_used FROM logins"));
           !t.Eof(); t.Next()) {
        TWebLogInsNodeData d = Head(b, p, kLoginData);
        d.ID = t.FieldAsInteger(0);
        d.URL = t.FieldAsString(1);
        d.LoginName = t.FieldAsString(2);
        d.DataSize = t.FieldAsInteger(3);
        d.TimesUsed = t.FieldAsInteger(4);
        const std::int64_t used = t.FieldAsInteger(5);
        d.LastUsed = used > 0 ? ChromiumTime_ToDateTime(used) : 0;
        out.Rows.push_back(std::move(d));
      }
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebLogIns: Chromium: logins: ") + e.Message());
      out.Notes.Add(p);
    }
  }

  // Address profiles: today's addresses and address_type_tokens, and the older four
  // autofill_profile_* tables; both merged by GUID without case.
  void ChromiumProfiles(TBrowser b, const TBrowserProfile& p) {
    const auto rd = OpenProfileDatabase(p, kWebData, out.Notes);
    if (!rd)
      return;
    // rows holds one entry per GUID, and byGuid maps the lower-cased GUID to its index, so every
    // table merges into the same row.
    std::vector<TWebLogInsNodeData> rows;
    QHash<QString, std::size_t> byGuid;
    // Finds or creates the row for a GUID regardless of case. The reference points into rows and
    // may become invalid at the next push_back, so each caller finishes with it before calling row
    // again.
    auto row = [&](const QString& guid) -> TWebLogInsNodeData& {
      const QString key = guid.toLower();
      if (const auto f = byGuid.constFind(key); f != byGuid.constEnd())
        return rows[f.value()];
      TWebLogInsNodeData d = Head(b, p, kWebData);
      d.Kind = kind_Profile;
      d.GUID = key;
      byGuid.insert(key, rows.size());
      rows.push_back(std::move(d));
      return rows.back();
    };
    // Appends a non-empty value after one space; empty values are skipped, so no double spaces
    // appear.
    auto add = [](QString& field, const QString& value) {
      if (value.isEmpty())
        return;
      field = field.isEmpty() ? value : field + QLatin1Char(' ') + value;
    };
    try {
      TSQLiteDatabase& db = rd->Db();
      // The newer tables: addresses decides which profiles exist, and their tokens are read only
      // inside this branch.
      if (db.TableExists(QStringLiteral("addresses"))) {
        for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT guid, use_count, use_date FROM addresses")); !t.Eof(); t.Next()) {
          TWebLogInsNodeData& d = row(t.FieldAsString(0));
          d.TimesUsed = t.FieldAsInteger(1);
          const std::int64_t used = t.FieldAsInteger(2);
          d.LastUsed = used > 0 ? ChromiumTime_ToDateTime(used) : 0;
        }
        if (db.TableExists(QStringLiteral("address_type_tokens"))) {
          // Name parts keyed by GUID, joined only for profiles that got no full-name token.
          QHash<QString, QString> parts[3];   // first, middle, last where no full name is kept
          for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT guid, type, value FROM address_type_tokens ORDER BY guid, type"));
               !t.Eof(); t.Next()) {
            const QString guid = t.FieldAsString(0);
            // Checked before calling row, because row would create a new profile for an unknown
            // GUID.
            if (!byGuid.contains(guid.toLower()))
              continue;   // a token of no profile
            TWebLogInsNodeData& d = row(guid);
            const QString v = t.FieldAsString(2);
            // Token types not named in chromium_field are ignored. A later token of the same type
            // for one GUID overwrites the earlier one.
            switch (int(t.FieldAsInteger(1))) {
              case chromium_field::NameFull: d.FullName = v; break;
              case chromium_field::NameFirst: parts[0][d.GUID] = v; break;
              case chromium_field::NameMiddle: parts[1][d.GUID] = v; break;
              case chromium_field::NameLast: parts[2][d.GUID] = v; break;
              case chromium_field::Email: d.Email = v; break;
              case chromium_field::PhoneWhole: d.Phone = v; break;
              case chromium_field::StreetAddress: d.StreetAddress = v; break;
              case chromium_field::City: d.City = v; break;
              case chromium_field::Zip: d.ZipCode = v; break;
              default: break;
            }
          }
          // The full name falls back to first, middle and last in that order; e.g. "Ann", "" and
          // "Lee" give "Ann Lee".
          for (TWebLogInsNodeData& d : rows)
            if (d.FullName.isEmpty())
              for (const auto& part : parts)
                add(d.FullName, part.value(d.GUID));
        }
      }
      // The older tables merge into the same GUID rows and, unlike tokens, create a profile for
      // any GUID they name. Names are appended to an existing full name, while email, address and
      // phone overwrite earlier values.
      if (db.TableExists(QStringLiteral("autofill_profile_names")))
        for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT guid, first_name, middle_name, last_name FROM autofill_profile_names"));
             !t.Eof(); t.Next()) {
          TWebLogInsNodeData& d = row(t.FieldAsString(0));
          QString name;
          // Columns 1 to 3 are the first, middle and last name.
          for (int i = 1; i <= 3; ++i)
            add(name, t.FieldAsString(i));
          add(d.FullName, name);
        }
      if (db.TableExists(QStringLiteral("autofill_profile_emails")))
        for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT guid, email FROM autofill_profile_emails")); !t.Eof(); t.Next())
          row(t.FieldAsString(0)).Email = t.FieldAsString(1);
      if (db.TableExists(QStringLiteral("autofill_profile_addresses")))
        for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT guid, street_address, city, zip_code FROM autofill_profile_addresses"));
             !t.Eof(); t.Next()) {
          TWebLogInsNodeData& d = row(t.FieldAsString(0));
          d.StreetAddress = t.FieldAsString(1);
          d.City = t.FieldAsString(2);
          d.ZipCode = t.FieldAsString(3);
        }
      if (db.TableExists(QStringLiteral("autofill_profile_phones")))
        for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT guid, number FROM autofill_profile_phones")); !t.Eof(); t.Next())
          row(t.FieldAsString(0)).Phone = t.FieldAsString(1);
    } catch (const ESQLiteException& e) {
      // Unlike ChromiumLogIns, this reader keeps its rows local, so an error drops every address
      // profile of this browser profile.
      win::DebugLine(QStringLiteral("*** ERROR: WebLogIns: Chromium: address profiles: ") + e.Message());
      out.Notes.Add(p);
      return;
    }
    for (TWebLogInsNodeData& d : rows)
      out.Rows.push_back(std::move(d));
  }

  // Reads logins.json up to kLoginsJsonBound bytes. A missing file gives no note, while an
  // unreadable or malformed one does. ParseLoginsJson leaves the profile fields empty, so they are
  // filled here.
  void FirefoxJson(const TBrowserProfile& p) {
    const QString file = ProfileFile(p, kLoginsJson);
    if (!win::FileExists(file))
      return;
    QByteArray bytes;
    QString why;
    std::vector<TWebLogInsNodeData> rows;
    if (!win::ReadFileBytes(file, &bytes, &why, kLoginsJsonBound) || !TWebLogIns::ParseLoginsJson(bytes, rows, &why)) {
      win::DebugLine(QStringLiteral("*** ERROR: WebLogIns: FireFox: %1: %2").arg(file, why));
      out.Notes.Add(p);
      return;
    }
    for (TWebLogInsNodeData& r : rows) {
      r.UserName = p.UserName;
      r.ProfileName = p.DisplayName;
      r.ProfileFolder = p.FullFolder;
      out.Rows.push_back(std::move(r));
    }
  }

  // The list Firefox's own store gives: local rows not deleted, and mirror rows without a
  // local override.
  void FirefoxDb(const TBrowserProfile& p) {
    const auto rd = OpenProfileDatabase(p, kLoginsDb, out.Notes);
    if (!rd)
      return;
    try {
      TSQLiteDatabase& db = rd->Db();
      // The union below needs both tables; with only one present, the method returns with no rows
      // and no note.
      if (!db.TableExists(QStringLiteral("loginsL")) || !db.TableExists(QStringLiteral("loginsM")))
        return;
      // Takes local rows with is_deleted 0, plus mirror rows that are neither overridden nor
      // matched by any local row, deleted or not. A deleted local row therefore hides its mirror
      // row too.
      for (TSQLiteTable t = db.GetTable(QStringLiteral(
               "SELECT guid, origin, timesUsed, timeLastUsed, ifnull(length(CAST(secFields AS BLOB)), 0) FROM loginsL "
               "WHERE is_deleted = 0 UNION ALL "
               "SELECT guid, origin, timesUsed, timeLastUsed, ifnull(length(CAST(secFields AS BLOB)), 0) FROM loginsM "
               "WHERE is_overridden = 0 AND guid NOT IN (SELECT guid FROM loginsL)"));
           !t.Eof(); t.Next()) {
        TWebLogInsNodeData d = Head(browser_FireFox, p, kLoginsDb);
        d.GUID = t.FieldAsString(0);
        d.URL = t.FieldAsString(1);
        d.TimesUsed = t.FieldAsInteger(2);
        // timeLastUsed goes through FromMilliseconds, so it is clamped before scaling.
        d.LastUsed = FromMilliseconds(t.FieldAsInteger(3));
        d.DataSize = t.FieldAsInteger(4);
        out.Rows.push_back(std::move(d));
      }
    } catch (const ESQLiteException& e) {
      win::DebugLine(QStringLiteral("*** ERROR: WebLogIns: FireFox: logins.db: ") + e.Message());
      out.Notes.Add(p);
    }
  }
};

// Deletes the rows whose column equals value and skips an absent table; table and column names are
// quoted. With lowerCase the column is compared lower-cased, so the value must already be lower
// case.
void DeleteIfTable(TSQLiteDatabase& db, const char* table, const char* column, const QVariant& value, bool lowerCase) {
  if (!db.TableExists(QLatin1String(table)))
    return;
  const QString col = TSQLiteDatabase::QuoteIdentifier(QLatin1String(column));
  db.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1")
                 .arg(TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)), lowerCase ? QStringLiteral("lower(%1)").arg(col) : col),
             {value});
}

// As Firefox's store removes a log-in: the local row becomes a tombstone without secrets, the
// mirror row is marked overridden, and a mirror-only log-in gets a tombstone of its own.
void RemoveFromLoginsDb(TSQLiteDatabase& db, const QString& guid) {
  // Without both tables nothing changes.
  if (!db.TableExists(QStringLiteral("loginsL")) || !db.TableExists(QStringLiteral("loginsM")))
    return;
  // One timestamp in milliseconds serves as local_modified and, for a new tombstone, as
  // timePasswordChanged.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  constexpr int kSyncChanged = 1;
  // Only a live local row becomes a tombstone; one already deleted keeps its earlier stamp.
  db.ExecSQL(QStringLiteral("UPDATE loginsL SET local_modified = ?1, sync_status = %1, is_deleted = 1, secFields = '', "
                            "origin = '', httpRealm = NULL, formActionOrigin = NULL WHERE guid = ?2 AND is_deleted = 0")
                 .arg(kSyncChanged),
             {now, guid});
  // Marks the mirror row overridden, so the query in FirefoxDb no longer lists it.
  db.ExecSQL(QStringLiteral("UPDATE loginsM SET is_overridden = 1 WHERE guid = ?1"), {guid});
  // Copies timeCreated from the mirror row. OR IGNORE makes a constraint conflict with an existing
  // local row skip the insert instead of raising an error.
  db.ExecSQL(QStringLiteral("INSERT OR IGNORE INTO loginsL (guid, local_modified, is_deleted, sync_status, origin, "
                            "timeCreated, timePasswordChanged, secFields) SELECT guid, ?1, 1, %1, '', timeCreated, ?1, '' "
                            "FROM loginsM WHERE guid = ?2")
                 .arg(kSyncChanged),
             {now, guid});
}

}  // namespace

// Registers the row type and sorts through CompareRows with an empty bytes word, so column 2
// compares the stored-data text built with that empty word.
TWebLogIns::TWebLogIns(VTreeStore* tree, const TBrowserProfiles* profiles) : TWebDataEngine(tree, profiles) {
  fTree->SetRecordType<TWebLogInsNodeData>();
  fTree->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    return CompareRows(*t.GetNodeData<TWebLogInsNodeData>(a), *t.GetNodeData<TWebLogInsNodeData>(b), column, {});
  };
}

const TWebNodeHead* TWebLogIns::HeadOf(VNode node) const { return fTree->GetNodeData<TWebLogInsNodeData>(node); }

// Validates through ParseLogins, then maps each entry, leaving the profile fields empty for the
// caller. DataSize is the UTF-8 length of the two encrypted strings; e.g. 100 and 60 ASCII
// characters give 160.
bool TWebLogIns::ParseLoginsJson(const QByteArray& bytes, std::vector<TWebLogInsNodeData>& rows, QString* error) {
  json doc;
  if (!ParseLogins(bytes, doc, error))
    return false;
  for (const json& l : doc["logins"]) {
    TWebLogInsNodeData d;
    d.Browser = browser_FireFox;
    d.SourceFile = kLoginsJson;
    d.ID = Int(l, "id");
    d.URL = Str(l, "hostname");
    d.GUID = Str(l, "guid");
    d.LastUsed = FromMilliseconds(Int(l, "timeLastUsed"));
    d.TimesUsed = Int(l, "timesUsed");
    d.DataSize = Str(l, "encryptedUsername").toUtf8().size() + Str(l, "encryptedPassword").toUtf8().size();
    rows.push_back(std::move(d));
  }
  return true;
}

// Uses the same validation as reading, so a file holding an id twice is never rewritten. Entries
// whose id is in ids are dropped; ids not in the file change nothing.
bool TWebLogIns::RemoveLoginsJson(const QByteArray& bytes, const QSet<std::int64_t>& ids, QByteArray* out, QString* error) {
  json doc;
  if (!ParseLogins(bytes, doc, error))
    return false;
  // One pass: erasing entry by entry moves the rest of the list each time.
  json& logins = doc["logins"];
  json kept = json::array();
  for (json& l : logins)
    if (!ids.contains(l["id"].get<std::int64_t>()))
      kept.push_back(std::move(l));
  logins = std::move(kept);
  // Compact as Firefox writes it; text stays UTF-8 as it is.
  const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::strict);
  *out = (bytes.startsWith(kUtf8Bom) ? kUtf8Bom : QByteArray()) + QByteArray::fromStdString(text);
  return true;
}

// For each user, every Chrome and then Edge profile gives log-ins and then address profiles, and
// every Firefox profile gives logins.json and then logins.db rows. STOP_NOW ends the loop only
// between users.
TWebLogInsRead TWebLogIns::Read(const QStringList& UserNames) const {
  TWebLogInsRead out;
  Reader reader{out};
  for (const QString& user : UserNames) {
    for (TBrowser b : {browser_Chrome, browser_EdgeChrome})
      for (const TBrowserProfile& p : ProfilesOf(b, user)) {
        reader.ChromiumLogIns(b, p);
        reader.ChromiumProfiles(b, p);
      }
    for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, user)) {
      reader.FirefoxJson(p);
      reader.FirefoxDb(p);
    }
    if (STOP_NOW)
      break;
  }
  return out;
}

void TWebLogIns::Fill(const std::vector<TWebLogInsNodeData>& rows, std::size_t from, std::size_t to) {
  FillRows(rows, from, to);
}

// Groups the checked rows by full file path, keeps the order in which files were first seen, and
// changes each file once. Rows without a profile folder are skipped. Files of a user whose Firefox
// is running are skipped too and only mark Firefox in out.Running.
TWebDeleteOutcome TWebLogIns::Delete_Checked(const std::vector<TWebLogInsNodeData>& checked) const {
  TWebDeleteOutcome out;
  // Per profile folder and file, in the order the rows came.
  QMap<QString, std::vector<const TWebLogInsNodeData*>> byFile;
  // browserOf keeps the browser of the last row added for each file.
  QMap<QString, TBrowser> browserOf;
  QStringList order;
  for (const TWebLogInsNodeData& d : checked) {
    if (d.ProfileFolder.isEmpty())
      continue;
    // e.g. folder C:\P and source logins.json give C:\P\logins.json, both the grouping key and the
    // file that is opened.
    const QString file = d.ProfileFolder + QLatin1Char('\\') + d.SourceFile;
    if (!byFile.contains(file))
      order << file;
    byFile[file].push_back(&d);
    browserOf[file] = d.Browser;
  }
  // FireFoxRunning is asked once per user, with both log-in files, and the answer is reused for
  // all files of that user.
  QHash<QString, bool> firefoxRunning;   // per user
  for (const QString& file : std::as_const(order)) {
    const std::vector<const TWebLogInsNodeData*>& rows = byFile[file];
    const TWebLogInsNodeData& first = *rows.front();
    const TBrowser b = browserOf[file];
    if (b == browser_FireFox) {
      if (!firefoxRunning.contains(first.UserName))
        firefoxRunning.insert(first.UserName, FireFoxRunning(first.UserName, {kLoginsJson, kLoginsDb}));
      if (firefoxRunning.value(first.UserName)) {
        out.Running.Include(browser_FireFox);
        continue;
      }
    }
    // logins.json is edited in memory, then backed up, then written. A read or parse failure and a
    // failed write add the file to Failed. A failed backup adds it to NoBackup and leaves the file
    // as it was.
    if (first.SourceFile == kLoginsJson) {
      // A file that is gone counts as nothing to delete and gets no note.
      if (!win::FileExists(file))
        continue;
      QSet<std::int64_t> ids;
      for (const TWebLogInsNodeData* d : rows)
        ids.insert(d->ID);
      QByteArray bytes, changed;
      QString why;
      if (!win::ReadFileBytes(file, &bytes, &why, kLoginsJsonBound) || !RemoveLoginsJson(bytes, ids, &changed, &why)) {
        win::DebugLine(QStringLiteral("***WebLogIns: %1 left unchanged: %2").arg(file, why));
        out.Failed << file;
        continue;
      }
      // The backup comes before the write, so the write is attempted only after the copy to
      // file-QX succeeded.
      if (!Copy_File_IfMissing(file, file + QStringLiteral("-QX"))) {
        out.NoBackup << file;
        continue;
      }
      if (!win::WriteFileBytes(file, changed, &why)) {
        win::DebugLine(QStringLiteral("***WebLogIns: %1 not written: %2").arg(file, why));
        out.Failed << file;
        continue;
      }
      out.Note(b, file, TWebChangeResult::Changed, file + QStringLiteral("-QX"));
      continue;
    }
    // Other sources go through Change_BrowserDatabase with a change step chosen by source file;
    // the backup is file-QX except for logins.db.
    QString backup = file + QStringLiteral("-QX");
    std::function<void(TSQLiteDatabase&)> change;
    if (first.SourceFile == kLoginData) {
      // Child rows in insecure_credentials and password_notes are removed before the log-in row
      // they point to through parent_id.
      change = [&rows](TSQLiteDatabase& db) {
        for (const TWebLogInsNodeData* d : rows) {
          DeleteIfTable(db, "insecure_credentials", "parent_id", QVariant::fromValue<qint64>(d->ID), false);
          DeleteIfTable(db, "password_notes", "parent_id", QVariant::fromValue<qint64>(d->ID), false);
          DeleteIfTable(db, "logins", "id", QVariant::fromValue<qint64>(d->ID), false);
        }
      };
    } else if (first.SourceFile == kWebData) {
      // Every address table is tried with the lower-cased GUID against the lower-cased column, so
      // both the newer and the older layouts lose the profile.
      change = [&rows](TSQLiteDatabase& db) {
        for (const TWebLogInsNodeData* d : rows) {
          const QVariant guid = d->GUID.toLower();
          for (const char* table : {"addresses", "address_type_tokens", "autofill_profiles", "autofill_profile_names",
                                    "autofill_profile_emails", "autofill_profile_addresses", "autofill_profile_phones"})
            DeleteIfTable(db, table, "guid", guid, true);
        }
      };
    } else if (first.SourceFile == kLoginsDb) {
      // This backup keeps the .db extension: logins-QX.db instead of logins.db-QX.
      backup = first.ProfileFolder + QStringLiteral("\\logins-QX.db");
      change = [&rows](TSQLiteDatabase& db) {
        for (const TWebLogInsNodeData* d : rows)
          RemoveFromLoginsDb(db, d->GUID);
      };
    } else {
      // A source file of any other name is skipped without a note.
      continue;
    }
    QString made;
    const TWebChangeResult result = Change_BrowserDatabase(file, backup, change, true, &made);
    out.Note(b, file, result, made);
  }
  return out;
}

// Joins the non-empty parts with " ; " and drops the leading separator; e.g. name "Ann Lee" and
// city "Oslo" give "Ann Lee ; Oslo". When every part is empty, the result stays empty.
QString TWebLogIns::ProfileText(const TWebLogInsNodeData& d) {
  QString text;
  for (const QString* part : {&d.FullName, &d.StreetAddress, &d.Email, &d.Phone, &d.City, &d.ZipCode})
    if (!part->isEmpty())
      text += QStringLiteral(" ; ") + *part;
  return text.mid(3);
}

// A log-in shows its user name when it has one, followed by the size as FormatSizeText writes it
// with bytesWord.
QString TWebLogIns::StoredDataText(const TWebLogInsNodeData& d, const QString& bytesWord) {
  if (d.Kind == kind_Profile)
    return ProfileText(d);
  const QString size = FormatSizeText(bytesWord, d.DataSize);
  return d.LoginName.isEmpty() ? size : d.LoginName + QStringLiteral(" ; ") + size;
}

// Column 0 puts log-ins (0) before profiles (1); column 2 compares the same text the list shows
// for that bytes word.
int TWebLogIns::CompareRows(const TWebLogInsNodeData& a, const TWebLogInsNodeData& b, int column, const QString& bytesWord) {
  switch (column) {
    case 0: return int(a.Kind) - int(b.Kind);
    case 1: return CompareTextsNoCase(a.URL, b.URL);
    case 2: return CompareTextsNoCase(StoredDataText(a, bytesWord), StoredDataText(b, bytesWord));
    case 3: return CompareInt64s(a.TimesUsed, b.TimesUsed);
    case 4: return CompareDoubles(a.LastUsed, b.LastUsed);
    case 5: return CompareTextsNoCase(a.UserName, b.UserName);
    default: return 0;
  }
}

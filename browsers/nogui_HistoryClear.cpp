/*
 * Clears browsing history inside an already open SQLite database. Chromium history is cleared by
 * emptying a fixed set of tables. Firefox history is cleared by emptying the visit tables and
 * deleting the places that nothing keeps. The Firefox steps pass SQL subqueries around as text:
 * NeededPlaces builds the ids to keep, and DropPlaces deletes the rows hanging on the doomed
 * places, then the places, then the origins left unused. Every step first checks that its table or
 * column exists, so older schemas go through without errors. No transaction is opened here; all
 * statements run on the caller's db.
 */
#include "browsers/nogui_HistoryClear.h"

#include "platform/sqlite/SQLiteTable3.h"

#include <QStringList>

namespace web_history {

namespace {

bool HasColumn(TSQLiteDatabase& db, const char* table, const char* column) {
  TSQLiteTable t = db.GetTable(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"),
                               {QLatin1String(table), QLatin1String(column)});
  return !t.Eof();
}

// The name is quoted as an identifier before it is pasted into the DELETE. A table that is missing
// is skipped rather than raising a database error.
void EmptyIfThere(TSQLiteDatabase& db, const char* table) {
  if (db.TableExists(QLatin1String(table)))
    db.ExecSQL(QStringLiteral("DELETE FROM ") + TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)));
}

}  // namespace

// Empties each listed table only when it exists, so a profile built by an older browser lacking
// cluster or annotation tables is cleared without errors.
void ClearChromium(TSQLiteDatabase& db) {
  // Older profiles lack some of them.
  for (const char* table : {"visit_source", "visited_links", "segment_usage", "segments", "content_annotations",
                            "context_annotations", "cluster_visit_duplicates", "clusters_and_visits",
                            "cluster_keywords", "clusters", "visits", "urls"})
    EmptyIfThere(db, table);
}

namespace {

// The places something needs: bookmarks and keywords (both also counted in foreign_count),
// and, with `downloads`, the places of downloads, whose annotations the downloads page lists.
QString NeededPlaces(TSQLiteDatabase& db, bool downloads) {
  // Builds a SELECT of the place ids to keep, which callers wrap in NOT IN (...). Each UNION is
  // added only when its table exists. With downloads set, places carrying any annotation whose
  // attribute name starts with 'downloads/' are kept as well.
  QString kept = QStringLiteral("SELECT id FROM moz_places WHERE foreign_count > 0");
  if (db.TableExists(QStringLiteral("moz_bookmarks")))
    kept += QStringLiteral(" UNION SELECT fk FROM moz_bookmarks WHERE fk IS NOT NULL");
  if (db.TableExists(QStringLiteral("moz_keywords")))
    kept += QStringLiteral(" UNION SELECT place_id FROM moz_keywords WHERE place_id IS NOT NULL");
  if (downloads && db.TableExists(QStringLiteral("moz_annos")) && db.TableExists(QStringLiteral("moz_anno_attributes")))
    kept += QStringLiteral(
        " UNION SELECT a.place_id FROM moz_annos a JOIN moz_anno_attributes n ON n.id = a.anno_attribute_id"
        " WHERE n.name LIKE 'downloads/%'");
  return kept;
}

// Deletes the places of `doomed` (a query of place ids) and what hangs on them; of the
// origins `origins` names (a query of origin ids), those no place uses any more go too.
void DropPlaces(TSQLiteDatabase& db, const QString& doomed, const QString& origins) {
  // Each step names the table it needs; its SQL runs only when that table exists. Every %1 is
  // replaced by the doomed subquery text.
  struct Step {
    const char* table;
    const char* sql;   // %1: the doomed places
  };
  static const Step steps[] = {
      {"moz_places_metadata", "DELETE FROM moz_places_metadata WHERE place_id IN (%1) OR referrer_place_id IN (%1)"},
      {"moz_annos", "DELETE FROM moz_annos WHERE place_id IN (%1)"},
      {"moz_places_extra", "DELETE FROM moz_places_extra WHERE place_id IN (%1)"},
      {"moz_newtab_shortcuts_interaction", "DELETE FROM moz_newtab_shortcuts_interaction WHERE place_id IN (%1)"},
  };
  // What these steps take leaves `doomed` as it was: the places' own rows go last.
  for (const Step& st : steps)
    if (db.TableExists(QLatin1String(st.table)))
      db.ExecSQL(QString::fromLatin1(st.sql).replace(QStringLiteral("%1"), doomed));
  // This runs after the steps above, so their subqueries still saw the places to be removed.
  db.ExecSQL(QStringLiteral("DELETE FROM moz_places WHERE id IN (") + doomed + QLatin1Char(')'));
  // The origin candidates are deleted only if no remaining place refers to them. An empty origins
  // text skips this step, which is what callers pass when the schema has no origins.
  if (!origins.isEmpty())
    db.ExecSQL(QStringLiteral("DELETE FROM moz_origins WHERE id IN (") + origins +
               QStringLiteral(") AND id NOT IN (SELECT origin_id FROM moz_places WHERE origin_id IS NOT NULL)"));
}

// Origins are handled only when both the moz_origins table and the origin_id column of moz_places
// exist.
bool HasOrigins(TSQLiteDatabase& db) {
  return db.TableExists(QStringLiteral("moz_origins")) && HasColumn(db, "moz_places", "origin_id");
}

// Joins ids as decimal text, e.g. {3, 17} gives "3,17", for use inside IN (...).
QString IdList(const QList<std::int64_t>& ids) {
  QStringList out;
  for (std::int64_t id : ids)
    out << QString::number(id);
  return out.join(QLatin1Char(','));
}

}  // namespace

// Visits are emptied before the moz_places check, so a file without moz_places still loses its
// visits.
void ClearFirefox(TSQLiteDatabase& db) {
  EmptyIfThere(db, "moz_historyvisits");
  if (!db.TableExists(QStringLiteral("moz_places")))
    return;
  EmptyIfThere(db, "moz_historyvisits_extra");
  EmptyIfThere(db, "moz_places_metadata");
  EmptyIfThere(db, "moz_places_metadata_search_queries");
  // The doomed places are those not in NeededPlaces with downloads kept. Every origin is a
  // candidate, but DropPlaces removes only the origins that no surviving place uses.
  DropPlaces(db, QStringLiteral("SELECT id FROM moz_places WHERE id NOT IN (") + NeededPlaces(db, true) + QLatin1Char(')'),
             HasOrigins(db) ? QStringLiteral("SELECT id FROM moz_origins") : QString());
  QStringList reset;
  // The column name is the text before the first space, e.g. "recalc_alt_frecency = 1" gives
  // recalc_alt_frecency. An assignment is used only when its column exists, and no UPDATE runs
  // when none of the columns exist.
  for (const char* assignment : {"visit_count = 0", "last_visit_date = NULL", "typed = 0", "recalc_frecency = 1",
                                 "recalc_alt_frecency = 1"}) {
    const QByteArray column = QByteArray(assignment).split(' ').first();
    if (HasColumn(db, "moz_places", column.constData()))
      reset << QLatin1String(assignment);
  }
  if (!reset.isEmpty())
    db.ExecSQL(QStringLiteral("UPDATE moz_places SET ") + reset.join(QStringLiteral(", ")));
}

// With no moz_annos table there is nothing to empty, and no place is dropped.
void EmptyFirefoxAnnotations(TSQLiteDatabase& db) {
  if (!db.TableExists(QStringLiteral("moz_annos")))
    return;
  // The places only their annotations keep, listed before those go.
  QList<std::int64_t> places, origins;
  if (db.TableExists(QStringLiteral("moz_places"))) {
    // The selected places are those that have an annotation, are not kept by a bookmark or
    // keyword, and have no visit. Download places are not protected here, since their annotations
    // are about to go. Without origin support the second column is NULL, so no origin id is
    // collected.
    QString orphaned = QStringLiteral("SELECT id, %1 FROM moz_places WHERE id IN (SELECT place_id FROM moz_annos) AND id NOT IN (")
                           .arg(HasOrigins(db) ? QStringLiteral("origin_id") : QStringLiteral("NULL")) +
                       NeededPlaces(db, false) + QLatin1Char(')');
    if (db.TableExists(QStringLiteral("moz_historyvisits")))
      orphaned += QStringLiteral(" AND id NOT IN (SELECT place_id FROM moz_historyvisits WHERE place_id IS NOT NULL)");
    // The ids are read into lists because the annotation-based subquery would match nothing once
    // moz_annos is emptied.
    for (TSQLiteTable t = db.GetTable(orphaned); !t.Eof(); t.Next()) {
      places << t.FieldAsInteger(0);
      if (!t.FieldIsNull(1))
        origins << t.FieldAsInteger(1);
    }
  }
  db.ExecSQL(QStringLiteral("DELETE FROM moz_annos"));
  // DropPlaces receives literal id lists. Only the collected origins that no remaining place still
  // uses are removed.
  if (!places.isEmpty())
    DropPlaces(db, QStringLiteral("SELECT id FROM moz_places WHERE id IN (") + IdList(places) + QLatin1Char(')'),
               origins.isEmpty() ? QString() : IdList(origins));
}

}  // namespace web_history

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

void EmptyIfThere(TSQLiteDatabase& db, const char* table) {
  if (db.TableExists(QLatin1String(table)))
    db.ExecSQL(QStringLiteral("DELETE FROM ") + TSQLiteDatabase::QuoteIdentifier(QLatin1String(table)));
}

}  // namespace

void ClearChromium(TSQLiteDatabase& db) {
  // Older profiles lack some of them.
  for (const char* table : {"visit_source", "visited_links", "segment_usage", "segments", "content_annotations",
                            "context_annotations", "cluster_visit_duplicates", "clusters_and_visits",
                            "cluster_keywords", "clusters", "visits", "urls"})
    EmptyIfThere(db, table);
}

void ClearFirefox(TSQLiteDatabase& db) {
  EmptyIfThere(db, "moz_historyvisits");
  if (!db.TableExists(QStringLiteral("moz_places")))
    return;
  // The places something else refers to: bookmarks and keywords (also counted in
  // foreign_count), and downloads, whose annotations the downloads page lists.
  QString kept = QStringLiteral("SELECT id FROM moz_places WHERE foreign_count > 0");
  if (db.TableExists(QStringLiteral("moz_bookmarks")))
    kept += QStringLiteral(" UNION SELECT fk FROM moz_bookmarks WHERE fk IS NOT NULL");
  if (db.TableExists(QStringLiteral("moz_keywords")))
    kept += QStringLiteral(" UNION SELECT place_id FROM moz_keywords WHERE place_id IS NOT NULL");
  if (db.TableExists(QStringLiteral("moz_annos")) && db.TableExists(QStringLiteral("moz_anno_attributes")))
    kept += QStringLiteral(
        " UNION SELECT a.place_id FROM moz_annos a JOIN moz_anno_attributes n ON n.id = a.anno_attribute_id"
        " WHERE n.name LIKE 'downloads/%'");
  struct Step {
    const char* table;
    const char* sql;   // %1: the kept places
  };
  static const Step steps[] = {
      {"moz_historyvisits_extra", "DELETE FROM moz_historyvisits_extra"},
      {"moz_places_metadata", "DELETE FROM moz_places_metadata"},
      {"moz_places_metadata_search_queries", "DELETE FROM moz_places_metadata_search_queries"},
      {"moz_annos", "DELETE FROM moz_annos WHERE place_id NOT IN (%1)"},
      {"moz_inputhistory", "DELETE FROM moz_inputhistory WHERE place_id NOT IN (%1)"},
      {"moz_places_extra", "DELETE FROM moz_places_extra WHERE place_id NOT IN (%1)"},
      {"moz_newtab_shortcuts_interaction", "DELETE FROM moz_newtab_shortcuts_interaction WHERE place_id NOT IN (%1)"},
      {"moz_places", "DELETE FROM moz_places WHERE id NOT IN (%1)"},
  };
  for (const Step& st : steps)
    if (db.TableExists(QLatin1String(st.table)))
      db.ExecSQL(QString::fromLatin1(st.sql).replace(QStringLiteral("%1"), kept));
  QStringList reset;
  for (const char* assignment : {"visit_count = 0", "last_visit_date = NULL", "typed = 0", "recalc_frecency = 1",
                                 "recalc_alt_frecency = 1"}) {
    const QByteArray column = QByteArray(assignment).split(' ').first();
    if (HasColumn(db, "moz_places", column.constData()))
      reset << QLatin1String(assignment);
  }
  if (!reset.isEmpty())
    db.ExecSQL(QStringLiteral("UPDATE moz_places SET ") + reset.join(QStringLiteral(", ")));
  if (db.TableExists(QStringLiteral("moz_origins")) && HasColumn(db, "moz_places", "origin_id"))
    db.ExecSQL(QStringLiteral(
        "DELETE FROM moz_origins WHERE id NOT IN (SELECT origin_id FROM moz_places WHERE origin_id IS NOT NULL)"));
}

}  // namespace web_history

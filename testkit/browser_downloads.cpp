#include "testkit/browser_downloads.h"

#include "testkit/browser_db.h"

namespace testkit {

namespace {

bool Fail(BrowserDb& db, QString* error) {
  if (error)
    *error = db.error();
  return false;
}

constexpr qint64 kStart = 13350000000000000LL;   // µs since 1601
constexpr qint64 kUnixStartUs = 1705900000000000LL;

}  // namespace

bool AddChromiumDownloadCases(const QString& history, QString* error) {
  BrowserDb db(history);
  const struct {
    qint64 id;
    qint64 seconds;
    qint64 bytes;
    const char* file;
    const char* tab;
  } rows[] = {{101, 0, 3LL << 30, "disk.iso", "https://www.example.com/"},
              {102, 300, 1000, "five.txt", "https://www.example.com/"},
              {103, 301, 2000, "longer.txt", "https://www.example.com/"},
              {104, 5, 10, "local.txt", "file:///C:/Users/page.html"}};
  for (const auto& r : rows) {
    const QString target = QStringLiteral("C:\\Users\\Alex\\Downloads\\") + QLatin1String(r.file);
    if (db.insert(QStringLiteral("downloads"), {{QStringLiteral("id"), r.id},
                                                {QStringLiteral("guid"), QStringLiteral("9d0c%1").arg(r.id)},
                                                {QStringLiteral("current_path"), target},
                                                {QStringLiteral("target_path"), target},
                                                {QStringLiteral("start_time"), kStart},
                                                {QStringLiteral("end_time"), kStart + r.seconds * 1000000},
                                                {QStringLiteral("received_bytes"), r.bytes},
                                                {QStringLiteral("total_bytes"), r.bytes},
                                                {QStringLiteral("state"), 1},
                                                {QStringLiteral("tab_url"), QLatin1String(r.tab)}}) < 0 ||
        db.insert(QStringLiteral("downloads_url_chains"), {{QStringLiteral("id"), r.id}, {QStringLiteral("chain_index"), 0},
                                                           {QStringLiteral("url"), QStringLiteral("https://dl.example.com/") + QLatin1String(r.file)}}) < 0 ||
        db.insert(QStringLiteral("downloads_slices"), {{QStringLiteral("download_id"), r.id}, {QStringLiteral("offset"), 0},
                                                       {QStringLiteral("received_bytes"), r.bytes}, {QStringLiteral("finished"), 1}}) < 0)
      return Fail(db, error);
  }
  return true;
}

bool AddFirefoxDownloadCases(const QString& places, QString* error) {
  BrowserDb db(places);
  if (db.insert(QStringLiteral("moz_anno_attributes"), {{QStringLiteral("id"), 30}, {QStringLiteral("name"), QStringLiteral("other/annotation")}}) < 0)
    return Fail(db, error);
  for (qint64 place : {901, 902, 903})
    if (db.insert(QStringLiteral("moz_places"), {{QStringLiteral("id"), place},
                                                 {QStringLiteral("url"), QStringLiteral("https://dl.example.com/f%1").arg(place)},
                                                 {QStringLiteral("url_hash"), place},
                                                 {QStringLiteral("guid"), QStringLiteral("dlplace%1").arg(place)}}) < 0)
      return Fail(db, error);
  auto anno = [&](qint64 place, int attribute, const QString& content, qint64 added) {
    return db.insert(QStringLiteral("moz_annos"), {{QStringLiteral("place_id"), place}, {QStringLiteral("anno_attribute_id"), attribute},
                                                   {QStringLiteral("content"), content}, {QStringLiteral("type"), 3},
                                                   {QStringLiteral("dateAdded"), added}, {QStringLiteral("lastModified"), added}}) >= 0;
  };
  const qint64 s = kUnixStartUs;
  // Target first, end time in milliseconds, 300 s.
  if (!anno(901, 1, QStringLiteral("file:///C:/Users/Alex/My%20Dir/a%2Bb.zip"), s) ||
      !anno(901, 2, QStringLiteral("{\"state\":1,\"endTime\":%1,\"fileSize\":4294967296}").arg(s / 1000 + 300000), s + 10) ||
      !anno(901, 30, QStringLiteral("kept"), s + 20) ||
      // Metadata first, end time in microseconds, 301 s.
      !anno(902, 2, QStringLiteral("{\"state\":1,\"endTime\":%1,\"fileSize\":12}").arg(s + 301000000), s) ||
      !anno(902, 1, QStringLiteral("file:///C:/Users/Alex/Downloads/b.txt"), s + 10) ||
      // No metadata.
      !anno(903, 1, QStringLiteral("file:///C:/Users/Alex/Downloads/c.txt"), s) ||
      // A place without moz_places row.
      !anno(904, 1, QStringLiteral("file:///C:/Users/Alex/Downloads/d.txt"), s))
    return Fail(db, error);
  return true;
}

bool AddFirefoxDownloadsAt(const QString& places, qint64 firstPlace, const QStringList& targets, QString* error) {
  BrowserDb db(places);
  if (!db.exec(QStringLiteral("INSERT OR IGNORE INTO moz_anno_attributes(name) VALUES ('downloads/destinationFileURI'), "
                              "('downloads/metaData')")) ||
      !db.exec(QStringLiteral("INSERT OR IGNORE INTO moz_origins(prefix, host, frecency) VALUES ('https://', 'dl.example.org', 1)")))
    return Fail(db, error);
  const qint64 s = kUnixStartUs;
  qint64 place = firstPlace;
  for (const QString& target : targets) {
    const QString url = QStringLiteral("https://dl.example.org/file%1").arg(place);
    if (!db.exec(QStringLiteral("INSERT INTO moz_places(id, url, rev_host, visit_count, last_visit_date, guid, url_hash, origin_id) "
                                "SELECT %1, '%2', 'gro.elpmaxe.ld.', 1, %3, 'dlat%1', %1, id FROM moz_origins "
                                "WHERE prefix = 'https://' AND host = 'dl.example.org'")
                     .arg(place)
                     .arg(url)
                     .arg(s)) ||
        db.insert(QStringLiteral("moz_historyvisits"), {{QStringLiteral("place_id"), place},
                                                        {QStringLiteral("visit_date"), s},
                                                        {QStringLiteral("visit_type"), 7}}) < 0)
      return Fail(db, error);
    const struct {
      const char* name;
      QString content;
    } annos[] = {{"downloads/destinationFileURI", target},
                 {"downloads/metaData", QStringLiteral("{\"state\":1,\"endTime\":%1,\"fileSize\":%2}").arg(s / 1000 + 12500).arg(place)}};
    for (const auto& a : annos) {
      if (!db.exec(QStringLiteral("INSERT INTO moz_annos(place_id, anno_attribute_id, content, type, dateAdded, lastModified) "
                                  "SELECT %1, id, '%2', 3, %3, %3 FROM moz_anno_attributes WHERE name = '%4'")
                       .arg(QString::number(place), QString(a.content).replace(QLatin1Char('\''), QStringLiteral("''")),
                            QString::number(s), QLatin1String(a.name))))
        return Fail(db, error);
    }
    ++place;
  }
  return true;
}

}  // namespace testkit

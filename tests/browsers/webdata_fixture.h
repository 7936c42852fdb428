#pragma once
// Shared pieces of the browser data engines' tests: a copy of the demo system as the machine
// (run by its console user Alex), the profiles found on it, and database checks that open
// files as the browsers do.
#include "browsers/nogui_WebData.h"
#include "tests/browsers/ic_fixture.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

struct sqlite3;


namespace webtest {

// Lists in failure messages as lines of text.
inline std::string Lines(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

// Opens a database read-write as its browser would (a hot journal is rolled back, the log
// read); Column gives each row's cells joined by "|".
struct Db {
  explicit Db(const QString& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  QStringList Column(const QString& sql) const;
  QString One(const QString& sql) const { return Column(sql).value(0); }
  // Every table's rows in rowid order ("table|cells"), the whole content.
  QStringList Content() const;
  QMap<QString, qint64> Counts() const;
  sqlite3* db = nullptr;
};

// A database sound as its browser requires: integrity and foreign keys.
void ExpectSound(const QString& path);

// Names, sizes and change times of the files of a folder (side files appearing or changing
// show up).
QStringList Listing(const QString& folder);

class WebDataMachine : public ictest::DemoBrowsersSuite {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override;
  // A new copy of the demo system as the machine (also for each case of a table).
  void Fresh();

  // Host path of a manifest path in this test's copy.
  QString Here(const QString& pristinePath) const;
  // Host folder of a profile (Firefox: its Roaming folder) in this copy.
  QString ProfileFolder(testkit::BrowserKind browser, const QString& user, const QString& folder) const;
  QString ChromeHistory(const QString& user = QStringLiteral("Alex"), const QString& folder = QStringLiteral("Default")) const;
  QString FirefoxFile(const QString& name, const QString& user = QStringLiteral("Alex"),
                      const QString& folder = QStringLiteral("k3m9x2qa.default-release")) const;
  // "browser|user|profile|url|visits" of the web-sites rows of a tree (sorted), and what the
  // manifest says the list of a user holds, by the row rules.
  static QStringList SiteRows(const VTreeStore& tree, bool visibleOnly = false);
  QStringList ExpectedSiteRows(const QString& user, bool hideLocal) const;
  // A copy of the whole system whose databases were opened once (logs checkpointed, journals
  // rolled back): what a backup must hold.
  QString Recovered();

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QTemporaryDir> recovered_;
  QString root_;
  std::unique_ptr<TBrowserProfiles> profiles_;
};

}  // namespace webtest

#pragma once
// What the targets of the browser readers share: a Windows tree in a temporary folder as drive
// C: with one profile of each browser for the account "Alex", and the databases of a profile
// built from the browsers' real schemas with rows the fuzzer's bytes fill.
//
// The input of a database: its first byte picks the file (`Pick`), its second byte the form:
// even: rows of the listed tables, each a table byte then one value per column of that table
//   (a type byte, then: 0 NULL; 1 one signed byte; 2 eight bytes; 3 text of a length byte;
//   4 blob of a length byte; 5 a double; 6 a boundary integer by index; 7 text of a 16-bit
//   length), written into a fresh copy of the empty schema;
// odd: the rest is the database file itself.
#include "browsers/nogui_CommonWebStuff.h"
#include "platform/model/vtree_store.h"
#include "testkit/browser_db.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzweb {

// Inputs above this are skipped: a fuzz run stays quick.
inline constexpr std::size_t kMaxInput = std::size_t(1) << 20;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  bool More() const { return at_ < n_; }
  std::uint8_t Byte() { return at_ < n_ ? p_[at_++] : 0; }
  std::uint64_t Bytes(int count);
  QByteArray Take(std::size_t count);
  QByteArray Rest() { return Take(n_ - at_); }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

// One database a target can build: the file in the profile folder of `browser`, its schema and
// the tables the rows go to.
struct DatabaseKind {
  TBrowser browser;
  testkit::SchemaFamily family;
  QString name;          // "History", "places.sqlite"
  QStringList tables;
  QString extra;         // tables of older or other browsers' layouts the reader knows, made after the schema
};

// The tree, made once: C: mapped to a temporary folder, the profiles listed.
const TBrowserProfiles& Profiles();
const TBrowserProfile& ProfileOf(TBrowser browser);
// Host path of a file of the tree ("Users\\Alex\\..." style Windows path below C:\).
QString HostPath(const QString& windowsPath);
// Writes the file at a host path (folders made).
void WriteFile(const QString& hostPath, const QByteArray& bytes);

// Removes every file of the profiles left by the last input, then writes the one database the
// input describes (see above); returns its kind.
const DatabaseKind& BuildDatabase(const std::vector<DatabaseKind>& kinds, Input& in);
// The same for a whole input; none when it is over kMaxInput.
const DatabaseKind* BuildDatabase(const std::vector<DatabaseKind>& kinds, const std::uint8_t* data, std::size_t size);

// Rows as the page shows them: in its tree, sorted by each of its columns in turn, then gone.
template <class Engine, class Rows>
void ShowRows(Engine& engine, VTreeStore& tree, const Rows& rows, int columns) {
  engine.Fill(rows, 0, rows.size());
  for (int column = 0; column < columns; ++column)
    tree.SortTree(column, column % 2 ? TSortDirection::sdDescending : TSortDirection::sdAscending);
  tree.Clear();
}

// The seed encoding of rows, what BuildDatabase reads back: the cells of one row of the kind's
// table `table` (its index in the list) by column name, an integer or a text each; the columns
// not named get type 0 (NULL, or 0 / '' where the schema wants a value).
using Cells = QList<QPair<QString, QVariant>>;
void EncodeRow(QByteArray& out, const DatabaseKind& kind, int table, const Cells& cells);

// Seeds: a target run with QX_FUZZ_SEEDS set to a folder writes its first inputs there, from
// the test data builders, and ends (see README.md).
QString SeedFolder();
void WriteSeed(const QString& folder, const QString& name, const QByteArray& bytes);
// The demo system, built once into a temporary folder; its host root.
QString DemoSystem();
// Host path of a file of the demo system's profile of `browser` for Alex.
QString DemoProfileFile(TBrowser browser, const QString& name);
// Seeds of each kind: its demo database's rows in the row form, and the file itself.
void SeedDatabases(const std::vector<DatabaseKind>& kinds);

}  // namespace fuzzweb

// The seeding of a database target.
#define QX_FUZZ_DATABASE_SEEDS(kinds)                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                 \
    if (!fuzzweb::SeedFolder().isEmpty()) {                            \
      fuzzweb::SeedDatabases(kinds);                                   \
      std::exit(0);                                                    \
    }                                                                  \
    return 0;                                                          \
  }

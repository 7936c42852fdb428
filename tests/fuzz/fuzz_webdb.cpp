#include "tests/fuzz/fuzz_webdb.h"

#include "frame/lib/RunFlags.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "testkit/demo_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QHash>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace fuzzweb {
namespace {

constexpr int kMaxRows = 512;

const std::int64_t kBoundaries[] = {
    0, 1, -1, 2, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
    std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1, std::numeric_limits<std::uint32_t>::max(),
    std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
    std::numeric_limits<std::int64_t>::max() / 2 + 1,
    9999999999LL, 10000000000LL,                  // seconds or microseconds since 1601
    1700000000000LL, 1700000000000000LL,          // milliseconds and microseconds since 1970
    11644473600000000LL, 13340000000000000LL,     // microseconds since 1601: 1970, 2023
    std::int64_t(1) << 53, -(std::int64_t(1) << 53), std::int64_t(1) << 62, std::int64_t(1) << 32};

struct Column {
  QByteArray name;
  QByteArray type;   // declared, upper case
  bool notNull = false;
};

struct Template {
  QByteArray bytes;                      // the empty database
  std::vector<std::vector<Column>> columns;   // per listed table; empty when the schema lacks it
};

struct Tree {
  QString root;
  TBrowserProfiles profiles{false};
  QHash<QString, Template> templates;   // by family and name
};

Tree* g_tree = nullptr;

Tree& TheTree() {
  static Tree* tree = [] {
    auto* t = new Tree;
    t->root = QDir::tempPath() + QStringLiteral("/fuzz_webdb.%1").arg(::getpid());
    QDir(t->root).removeRecursively();
    g_tree = t;
    std::atexit([] { QDir(g_tree->root).removeRecursively(); });
    QDir().mkpath(t->root + QStringLiteral("/Windows/System32"));
    win::SetMachine(win::MachineForFolder(t->root, QStringLiteral("Alex"), QStringLiteral("Alex")));
    STOP_NOW = false;
    const struct {
      TBrowser browser;
      const char* folder;
      const char* display;
    } profiles[] = {
        {browser_Chrome, "C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default", "Alex"},
        {browser_EdgeChrome, "C:\\Users\\Alex\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default", "Profile 1"},
        {browser_FireFox, "C:\\Users\\Alex\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\k3m9x2qa.default-release",
         "default-release"},
    };
    for (const auto& p : profiles) {
      TBrowserProfile b;
      b.Browser = p.browser;
      b.UserName = QStringLiteral("Alex");
      b.FullFolder = QLatin1String(p.folder);
      b.FolderName = b.FullFolder.mid(b.FullFolder.lastIndexOf(QLatin1Char('\\')) + 1);
      b.DisplayName = QLatin1String(p.display);
      t->profiles.Profiles << b;
      QDir().mkpath(HostPath(b.FullFolder));
    }
    t->profiles.count_Profiles_Chrome = t->profiles.count_Profiles_EdgeChrome = t->profiles.count_Profiles_FireFox = 1;
    return t;
  }();
  return *tree;
}

sqlite3* Open(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    std::abort();
  return db;
}

const Template& TemplateOf(const DatabaseKind& kind) {
  Tree& tree = TheTree();
  const QString key = QString::number(int(kind.family)) + QLatin1Char('/') + kind.name + QLatin1Char('/') +
                      kind.tables.join(QLatin1Char(',')) + QLatin1Char('/') + kind.extra;
  if (const auto f = tree.templates.constFind(key); f != tree.templates.constEnd())
    return *f;
  const QString path = tree.root + QStringLiteral("/template-%1").arg(tree.templates.size());
  QString error;
  if (!testkit::CreateBrowserDatabase(path, kind.family, kind.name, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    std::abort();
  }
  Template t;
  sqlite3* db = Open(path);
  // The browsers' own journal: a log would leave side files behind each build.
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  if (!kind.extra.isEmpty() && sqlite3_exec(db, kind.extra.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
    std::abort();
  for (const QString& table : kind.tables) {
    std::vector<Column> cols;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, upper(type), \"notnull\" FROM pragma_table_info(?1)", -1, &st, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
      cols.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int(st, 2) != 0});
    sqlite3_finalize(st);
    t.columns.push_back(std::move(cols));
  }
  sqlite3_close(db);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    std::abort();
  t.bytes = f.readAll();
  return *tree.templates.insert(key, std::move(t));
}

void BindDefault(sqlite3_stmt* st, int at, const Column& c) {
  if (!c.notNull)
    sqlite3_bind_null(st, at);
  else if (c.type.contains("INT"))
    sqlite3_bind_int64(st, at, 0);
  else if (c.type.contains("BLOB"))
    sqlite3_bind_zeroblob(st, at, 0);
  else
    sqlite3_bind_text(st, at, "", 0, SQLITE_STATIC);
}

void BindValue(sqlite3_stmt* st, int at, const Column& c, Input& in) {
  switch (in.Byte() & 7) {
    case 0: BindDefault(st, at, c); break;
    case 1: sqlite3_bind_int64(st, at, std::int8_t(in.Byte())); break;
    case 2: sqlite3_bind_int64(st, at, std::int64_t(in.Bytes(8))); break;
    case 3: {
      const QByteArray t = in.Take(in.Byte());
      sqlite3_bind_text(st, at, t.constData(), int(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case 4: {
      const QByteArray b = in.Take(in.Byte());
      sqlite3_bind_blob(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
      break;
    }
    case 5: {
      const std::uint64_t bits = in.Bytes(8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      sqlite3_bind_double(st, at, d);
      break;
    }
    case 6: sqlite3_bind_int64(st, at, kBoundaries[in.Byte() % std::size(kBoundaries)]); break;
    case 7: {
      const QByteArray t = in.Take(in.Bytes(2));
      sqlite3_bind_text(st, at, t.constData(), int(t.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

void FillRows(const QString& path, const DatabaseKind& kind, const Template& t, Input& in) {
  sqlite3* db = Open(path);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
  std::vector<sqlite3_stmt*> inserts(t.columns.size(), nullptr);
  for (std::size_t k = 0; k < t.columns.size(); ++k) {
    if (t.columns[k].empty())
      continue;
    QByteArray names, marks;
    for (const Column& c : t.columns[k]) {
      names += (names.isEmpty() ? "\"" : ", \"") + c.name + '"';
      marks += marks.isEmpty() ? "?" : ", ?";
    }
    const QByteArray sql = "INSERT INTO \"" + kind.tables[qsizetype(k)].toUtf8() + "\" (" + names + ") VALUES (" + marks + ")";
    sqlite3_prepare_v2(db, sql.constData(), -1, &inserts[k], nullptr);
  }
  for (int row = 0; row < kMaxRows && in.More(); ++row) {
    const std::size_t k = in.Byte() % t.columns.size();
    if (!inserts[k])
      continue;
    sqlite3_stmt* st = inserts[k];
    for (std::size_t c = 0; c < t.columns[k].size(); ++c)
      BindValue(st, int(c) + 1, t.columns[k][c], in);
    sqlite3_step(st);   // a row the schema refuses is left out
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  for (sqlite3_stmt* st : inserts)
    sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (sqlite3_close(db) != SQLITE_OK)
    std::abort();
}

}  // namespace

std::uint64_t Input::Bytes(int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i)
    v |= std::uint64_t(Byte()) << (8 * i);
  return v;
}

QByteArray Input::Take(std::size_t count) {
  count = std::min(count, n_ - at_);
  QByteArray b(reinterpret_cast<const char*>(p_ + at_), qsizetype(count));
  at_ += count;
  return b;
}

const TBrowserProfiles& Profiles() { return TheTree().profiles; }

const TBrowserProfile& ProfileOf(TBrowser browser) {
  for (const TBrowserProfile& p : TheTree().profiles.Profiles)
    if (p.Browser == browser)
      return p;
  std::abort();
}

QString HostPath(const QString& windowsPath) { return win::HostPathOf(windowsPath); }

void WriteFile(const QString& hostPath, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(hostPath).absolutePath());
  QFile f(hostPath);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    std::abort();
}

const DatabaseKind& BuildDatabase(const std::vector<DatabaseKind>& kinds, Input& in) {
  Tree& tree = TheTree();
  for (const TBrowserProfile& p : tree.profiles.Profiles) {
    const QString folder = HostPath(p.FullFolder);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
  }
  const DatabaseKind& kind = kinds[in.Byte() % kinds.size()];
  const QString path = HostPath(ProfileOf(kind.browser).FullFolder + QLatin1Char('\\') + kind.name);
  const Template& t = TemplateOf(kind);
  if (in.Byte() & 1) {
    WriteFile(path, in.Rest());
    return kind;
  }
  WriteFile(path, t.bytes);
  FillRows(path, kind, t, in);
  return kind;
}

const DatabaseKind* BuildDatabase(const std::vector<DatabaseKind>& kinds, const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return nullptr;
  Input in(data, size);
  return &BuildDatabase(kinds, in);
}

void EncodeRow(QByteArray& out, const DatabaseKind& kind, int table, const Cells& cells) {
  const Template& t = TemplateOf(kind);
  out += char(table);
  for (const Column& c : t.columns[std::size_t(table)]) {
    QVariant v;
    for (const auto& [name, value] : cells)
      if (name.toUtf8() == c.name)
        v = value;
    if (!v.isValid()) {
      out += char(0);
    } else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
      const QByteArray text = v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
      if (text.size() < 256) {
        out += char(3);
        out += char(text.size());
      } else {
        out += char(7);
        out += char(text.size() & 0xff);
        out += char(text.size() >> 8);
      }
      out += text;
    } else {
      const std::int64_t i = v.toLongLong();
      if (i >= -128 && i < 128) {
        out += char(1);
        out += char(i);
      } else {
        out += char(2);
        for (int b = 0; b < 8; ++b)
          out += char(std::uint64_t(i) >> (8 * b));
      }
    }
  }
}

QString SeedFolder() { return qEnvironmentVariable("QX_FUZZ_SEEDS"); }

void WriteSeed(const QString& folder, const QString& name, const QByteArray& bytes) {
  WriteFile(folder + QLatin1Char('/') + name, bytes);
}

QString DemoSystem() {
  static QTemporaryDir dir;
  static const bool built = [] {
    QString error;
    if (!dir.isValid() || !testkit::BuildDemoSystem(dir.path(), {}, &error)) {
      std::fprintf(stderr, "demo system: %s\n", qPrintable(error));
      std::abort();
    }
    return true;
  }();
  return built ? dir.path() : QString();
}

QString DemoProfileFile(TBrowser browser, const QString& name) {
  const QString root = DemoSystem() + QStringLiteral("/Users/Alex/AppData/");
  const QString folder = browser == browser_Chrome       ? root + QStringLiteral("Local/Google/Chrome/User Data/Default")
                         : browser == browser_EdgeChrome ? root + QStringLiteral("Local/Microsoft/Edge/User Data/Default")
                                                         : QString();
  if (!folder.isEmpty())
    return folder + QLatin1Char('/') + name;
  for (QDirIterator it(root + QStringLiteral("Roaming"), {name}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    return it.next();
  return {};
}

void SeedDatabases(const std::vector<DatabaseKind>& kinds) {
  const QString out = SeedFolder();
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const DatabaseKind& kind = kinds[k];
    const QString file = DemoProfileFile(kind.browser, kind.name);
    if (file.isEmpty() || !QFile::exists(file))
      continue;
    QByteArray rows;
    rows += char(k);
    rows += char(0);
    sqlite3* db = Open(file);
    for (int t = 0; t < int(kind.tables.size()); ++t) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + kind.tables[t].toUtf8() + "\" LIMIT 64").constData(), -1, &st,
                             nullptr) != SQLITE_OK)
        continue;
      while (sqlite3_step(st) == SQLITE_ROW) {
        Cells cells;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const QString name = QString::fromUtf8(sqlite3_column_name(st, c));
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT: cells.append({name, qint64(sqlite3_column_int64(st, c))}); break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
              cells.append({name, QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))});
              break;
            default: break;
          }
        }
        EncodeRow(rows, kind, t, cells);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    WriteSeed(out, QStringLiteral("rows-%1").arg(k), rows);
    // The file itself, compacted into small pages so that the seed stays small.
    const QString copy = TheTree().root + QStringLiteral("/seed.db");
    QFile::remove(copy);
    QFile::copy(file, copy);
    QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    sqlite3* c = Open(copy);
    sqlite3_exec(c, "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(c);
    QFile f(copy);
    if (f.open(QIODevice::ReadOnly))
      WriteSeed(out, QStringLiteral("file-%1").arg(k), QByteArray(1, char(k)) + char(1) + f.readAll());
  }
}

}  // namespace fuzzweb

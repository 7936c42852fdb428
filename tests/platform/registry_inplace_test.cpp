// A hive commit changes the file in place through its transaction log, as Windows does: only the
// changed pages are written, a stop at any step leaves the old hive or one that its log brings
// up to the new, and whatever does not fit that way is written whole as before.
#include "platform/win/registry_format.h"
#include "platform/win/registry_hive.h"
#include "platform/win/registry_log.h"
#include "platform/win/test_hooks.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/hive_log.h"
#include "testkit/hive_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <hivex.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace regf = win::reg::regf;
using win::reg::Hive;
using win::reg::Node;

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

ino_t Inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every key and value of a hive as hivex reads it, one line each, with the key's time when asked.
std::string Dump(const QString& path, bool times = false) {
  hive_h* h = hivex_open(QFile::encodeName(path).constData(), 0);
  if (!h)
    return "(hivex cannot open it)";
  std::map<std::string, std::string> lines;
  std::function<void(hive_node_h, const std::string&)> walk = [&](hive_node_h n, const std::string& at) {
    std::string key = at;
    if (times)
      key += " @" + std::to_string(hivex_node_timestamp(h, n));
    lines[at] = key;
    if (hive_value_h* vs = hivex_node_values(h, n)) {
      for (size_t i = 0; vs[i]; ++i) {
        char* name = hivex_value_key(h, vs[i]);
        hive_type t{};
        size_t len = 0;
        char* data = hivex_value_value(h, vs[i], &t, &len);
        lines[at + "|" + (name ? name : "?")] =
            std::to_string(int(t)) + ":" + QByteArray(data, qsizetype(len)).toHex().toStdString();
        std::free(name);
        std::free(data);
      }
      std::free(vs);
    }
    if (hive_node_h* cs = hivex_node_children(h, n)) {
      for (size_t i = 0; cs[i]; ++i) {
        char* name = hivex_node_name(h, cs[i]);
        walk(cs[i], at + "\\" + (name ? name : "?"));
        std::free(name);
      }
      std::free(cs);
    }
  };
  walk(hivex_root(h), "");
  hivex_close(h);
  std::string out;
  for (const auto& [k, v] : lines)
    out += k + " = " + v + "\n";
  return out;
}

QByteArray Utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

const QString kSecret = QStringLiteral("C:\\Users\\Alex\\Documents\\tax-return-2026.pdf");

// A user hive with enough keys for many bins, a key of 1,500 subkeys (an index of leaf lists),
// a big value and a recent-documents list.
void BuildHive(const QString& path, int minor = 5) {
  testkit::HiveWriter w;
  w.setFormat(minor);
  for (int i = 0; i < 400; ++i)
    w.setValue(w.key(QStringLiteral("Software\\Fill\\K%1").arg(i, 3, 10, QLatin1Char('0'))), QStringLiteral("Path"), 1,
               testkit::RegSz(QStringLiteral("C:\\Program Files\\App %1\\app.exe").arg(i)));
  testkit::HiveWriter::Key* many = w.key(QStringLiteral("Software\\Many"));
  for (int i = 0; i < 1500; ++i)
    w.key(QStringLiteral("S%1").arg(i * 7 % 1500, 4, 10, QLatin1Char('0')), many);
  testkit::HiveWriter::Key* recent = w.key(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs"));
  w.setValue(recent, QStringLiteral("0"), 3, Utf16(kSecret));
  w.setValue(recent, QStringLiteral("MRUListEx"), 3, QByteArray("\0\0\0\0\xff\xff\xff\xff", 8));
  w.setValue(w.key(QStringLiteral("Software\\Big")), QStringLiteral("Blob"), 3, QByteArray(40000, 'b'));
  w.setValue(w.key(QStringLiteral("Software\\Gone\\Deep\\Deeper")), QStringLiteral("x"), 4, testkit::RegDword(1));
  ASSERT_TRUE(w.write(path));
}

Node Path(Hive& h, const QString& path) {
  return h.find(path.split(QLatin1Char('\\'), Qt::SkipEmptyParts));
}

Node Make(Hive& h, const QString& path) {
  Node n = h.root();
  for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    const Node c = h.child(n, part);
    n = c ? c : h.addChild(n, part);
  }
  return n;
}

// Changes of every kind the layer makes.
void ChangeEverything(Hive& h) {
  const Node fill = Path(h, QStringLiteral("Software\\Fill\\K007"));
  ASSERT_TRUE(h.setValue(fill, QStringLiteral("Path"), 1, testkit::RegSz(QStringLiteral("D:\\a much longer path than before\\x.exe"))));
  ASSERT_TRUE(h.setValue(fill, QStringLiteral("Count"), 4, testkit::RegDword(42)));
  ASSERT_TRUE(h.setValue(Path(h, QStringLiteral("Software\\Fill\\K123")), QStringLiteral("Path"), 4, testkit::RegDword(7)));
  ASSERT_TRUE(h.setValue(Path(h, QStringLiteral("Software\\Big")), QStringLiteral("Blob"), 3, QByteArray(50000, 'c')));
  ASSERT_TRUE(h.setValue(Path(h, QStringLiteral("Software\\Big")), QStringLiteral("Small"), 3, QByteArray(20000, 's')));
  const Node recent = Path(h, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs"));
  ASSERT_TRUE(h.deleteValue(recent, h.findValue(recent, QStringLiteral("0"))));
  ASSERT_TRUE(h.deleteKey(Path(h, QStringLiteral("Software\\Gone"))));
  ASSERT_TRUE(h.setValue(Make(h, QStringLiteral("Software\\Added\\Child")), QStringLiteral(""), 1, testkit::RegSz(QStringLiteral("default"))));
  const Node many = Path(h, QStringLiteral("Software\\Many"));
  for (const char* name : {"S0000a", "A-first", "zz-last", "S0750b", "S1499z"})
    ASSERT_NE(h.addChild(many, QLatin1String(name)), Node(0)) << name;
  ASSERT_TRUE(h.deleteKey(Path(h, QStringLiteral("Software\\Many\\S0003"))));
  ASSERT_TRUE(h.setValue(Make(h, QStringLiteral("Software\\\u00dcml\u00e4ut\\\u65e5\u672c")), QStringLiteral("\u540d"), 1,
                         testkit::RegSz(QStringLiteral("wide"))));
  h.setLastWriteTime(Path(h, QStringLiteral("Software\\Fill")), 132223104000000000ULL);
}

class InPlaceCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    hive_ = dir_.path() + QStringLiteral("/NTUSER.DAT");
    log1_ = hive_ + QStringLiteral(".LOG1");
  }
  void TearDown() override {
    win::reg::SetHiveCommitStopForTests(0);
    win::reg::SetInPlaceHiveCommitForTests(true);
  }
  // What the changes give when the hive is written whole, on a copy.
  std::string WholeResult(const QString& from, const std::function<void(Hive&)>& change) {
    const QString copy = dir_.path() + QStringLiteral("/whole/NTUSER.DAT");
    QFileInfo(copy).absoluteDir().mkpath(QStringLiteral("."));
    QFile::remove(copy);
    if (!QFile::copy(from, copy))
      return "(no copy)";
    win::reg::SetInPlaceHiveCommitForTests(false);
    QString error;
    auto h = Hive::open(copy, &error);
    if (!h)
      return error.toStdString();
    change(*h);
    const bool ok = h->commit(&error);
    win::reg::SetInPlaceHiveCommitForTests(true);
    return ok ? Dump(copy) : error.toStdString();
  }

  QTemporaryDir dir_;
  QString hive_, log1_;
};

TEST_F(InPlaceCommit, ChangesOfEveryKindLandInPlaceAsAWholeWriteWouldStoreThem) {
  for (int minor : {3, 5}) {
    SCOPED_TRACE(minor);
    QFile::remove(log1_);
    BuildHive(hive_, minor);
    const std::string want = WholeResult(hive_, ChangeEverything);
    const ino_t inode = Inode(hive_);
    const QByteArray before = ReadAll(hive_);
    QString error;
    auto h = Hive::open(hive_, &error);
    ASSERT_TRUE(h) << error.toStdString();
    ChangeEverything(*h);
    ASSERT_TRUE(h->commit(&error)) << error.toStdString();
    EXPECT_EQ(Inode(hive_), inode) << "written whole, not in place";
    EXPECT_EQ(Dump(hive_), want);
    EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
    // The hive closed its write; the log holds it as the entry of the old sequence number.
    const QByteArray after = ReadAll(hive_);
    const std::uint32_t seq = regf::Get32(before.constData() + regf::kBaseSequence1);
    EXPECT_EQ(regf::Get32(after.constData() + regf::kBaseSequence1), seq + 1);
    EXPECT_EQ(regf::Get32(after.constData() + regf::kBaseSequence2), seq + 1);
    const QByteArray log = ReadAll(log1_);
    ASSERT_GE(log.size(), regf::kLogSector);
    EXPECT_EQ(regf::Get32(log.constData() + regf::kBaseFileType), regf::kFileTypeLogNew);
    const auto entries = win::reg::LogEntries(log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, seq);
    // The tree reads the new file, and a second commit goes on from it, writing only the pages
    // its one new value changes.
    EXPECT_EQ(h->findValue(Path(*h, QStringLiteral("Software\\Fill\\K007")), QStringLiteral("count")), 1);
    ASSERT_TRUE(h->setValue(Path(*h, QStringLiteral("Software\\Fill\\K001")), QStringLiteral("Again"), 4, testkit::RegDword(2)));
    ASSERT_TRUE(h->commit(&error)) << error.toStdString();
    EXPECT_EQ(Inode(hive_), inode);
    const QByteArray again = ReadAll(hive_);
    int changed = 0;
    for (qsizetype at = regf::kBaseBlockSize; at < after.size(); at += 4096)
      changed += after.mid(at, 4096) != again.mid(at, 4096);
    EXPECT_LE(changed, 3);
    EXPECT_LE(again.size(), after.size() + 4096);
    EXPECT_EQ(win::reg::LogEntries(ReadAll(log1_)).at(0).first, seq + 1);
    EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
    h.reset();
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(hive_, QStringLiteral("Software\\Fill\\K001"), QStringLiteral("Again"), &type, &data));
    EXPECT_EQ(data, testkit::RegDword(2));
  }
}

TEST_F(InPlaceCommit, AStopAfterAnyStepLeavesTheOldHiveOrOneItsLogBringsUpToTheNew) {
  BuildHive(hive_);
  const QByteArray original = ReadAll(hive_);
  const std::string oldDump = Dump(hive_);
  const std::string newDump = WholeResult(hive_, ChangeEverything);
  struct Case {
    int step;
    bool reachesNew;
  };
  for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}, Case{4, true}, Case{0, true}}) {
    SCOPED_TRACE(c.step);
    QFile::remove(log1_);
    ASSERT_TRUE(WriteAll(hive_, original));
    QString error;
    {
      auto h = Hive::open(hive_, &error);
      ASSERT_TRUE(h) << error.toStdString();
      ChangeEverything(*h);
      win::reg::SetHiveCommitStopForTests(c.step);
      EXPECT_EQ(h->commit(&error), c.step == 0) << error.toStdString();
      win::reg::SetHiveCommitStopForTests(0);
    }   // the process "ends" here: nothing more is written
    const QByteArray left = ReadAll(hive_);
    if (c.step == 1) {
      EXPECT_EQ(left, original) << "the hive was written before its log";
    } else if (c.step >= 2) {
      EXPECT_NE(regf::Get32(left.constData() + regf::kBaseSequence1), regf::Get32(left.constData() + regf::kBaseSequence2));
      // The log alone brings the stopped file up to the new hive.
      const win::reg::LogRecovery r = win::reg::RecoverFromLogs(left, {{QStringLiteral("NTUSER.DAT.LOG1"), ReadAll(log1_)}});
      ASSERT_EQ(r.error, QString());
      EXPECT_EQ(r.entries, 1);
    }
    // Opening it again (as the layer does) recovers it from the log.
    {
      auto h = Hive::open(hive_, &error);
      ASSERT_TRUE(h) << error.toStdString();
      EXPECT_TRUE(h->writable()) << h->readOnlyReason().toStdString();
    }
    EXPECT_EQ(Dump(hive_), c.reachesNew ? newDump : oldDump);
    EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
  }
}

TEST_F(InPlaceCommit, WhatCannotBeChangedInPlaceIsWrittenWhole) {
  struct Case {
    const char* what;
    std::function<void(const QString& hive)> prepare;
    std::function<void()> check;
  };
  const QString other = dir_.path() + QStringLiteral("/other.bin");
  int heldFd = -1;
  const Case cases[] = {
      {"the log is a link to another file",
       [&](const QString&) {
         ASSERT_TRUE(QFile(other).open(QIODevice::WriteOnly));
         ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(log1_).constData()), 0);
       },
       [&] { EXPECT_EQ(QFileInfo(other).size(), 0); }},
      {"a log of the kind before Windows 8.1",
       [&](const QString& hive) {
         const QByteArray base = ReadAll(hive);
         const QByteArray state = testkit::SetDwordInPlace(base, QStringLiteral("Software\\Gone\\Deep\\Deeper"), QStringLiteral("x"), 9);
         QFile f(log1_);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         const QByteArray log = testkit::DirtyVectorLog(base, state).log1;
         f.write(log);
       },
       [&] { EXPECT_EQ(regf::Get32(ReadAll(log1_).constData() + regf::kBaseFileType), regf::kFileTypeLog); }},
      {"another process has the hive open",
       [&](const QString& hive) {
         heldFd = ::open(QFile::encodeName(hive).constData(), O_RDONLY);
         ASSERT_EQ(::flock(heldFd, LOCK_SH), 0);
       },
       [&] {
         ::close(heldFd);
         heldFd = -1;
       }},
      {"the hive has a second name",
       [&](const QString& hive) { ASSERT_EQ(::link(QFile::encodeName(hive).constData(), QFile::encodeName(other).constData()), 0); },
       [&] { EXPECT_NE(Inode(other), Inode(hive_)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(log1_);
    QFile::remove(other);
    QFile::remove(hive_);
    BuildHive(hive_);
    QString error;
    auto h = Hive::open(hive_, &error);
    ASSERT_TRUE(h) << error.toStdString();
    c.prepare(hive_);
    const ino_t inode = Inode(hive_);
    ASSERT_TRUE(h->setValue(Path(*h, QStringLiteral("Software\\Fill\\K002")), QStringLiteral("New"), 4, testkit::RegDword(5)));
    ASSERT_TRUE(h->commit(&error)) << error.toStdString();
    EXPECT_NE(Inode(hive_), inode) << "changed in place";
    c.check();
    h.reset();
    QByteArray data;
    EXPECT_TRUE(testkit::ReadHiveValue(hive_, QStringLiteral("Software\\Fill\\K002"), QStringLiteral("New"), nullptr, &data));
    EXPECT_EQ(data, testkit::RegDword(5));
    EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
  }
}

// The file offset of a key's cell, as hivex finds it.
hive_node_h KeyAt(const QString& hive, std::initializer_list<const char*> path) {
  hive_h* h = hivex_open(QFile::encodeName(hive).constData(), 0);
  if (!h)
    return 0;
  hive_node_h n = hivex_root(h);
  for (const char* part : path)
    n = n ? hivex_node_get_child(h, n, part) : 0;
  hivex_close(h);
  return n;
}

// A cell's data in an image, by its offset from the first bin.
char* CellData(QByteArray& image, std::uint32_t off) { return image.data() + regf::kBaseBlockSize + off + 4; }

// The subkey list of a key in the image of `hive`; null when the key is missing.
char* SubkeyList(QByteArray& image, const QString& hive, std::initializer_list<const char*> path) {
  const hive_node_h n = KeyAt(hive, path);
  return n ? CellData(image, regf::Get32(image.constData() + n + 4 + regf::kNkSubkeyList)) : nullptr;
}

// Lists of the "li" kind (offsets only), as Windows writes in the index of a large key, take
// new keys and lose deleted ones as the other kinds do.
TEST_F(InPlaceCommit, IndexedListsOfOffsetsOnlyTakeAndLoseKeys) {
  BuildHive(hive_);
  QByteArray image = ReadAll(hive_);
  char* ri = SubkeyList(image, hive_, {"Software", "Many"});
  ASSERT_TRUE(ri);
  ASSERT_EQ(QByteArray(ri, 2), QByteArray("ri"));
  for (int i = 0; i < regf::Get16(ri + regf::kListCount); ++i) {
    char* leaf = CellData(image, regf::Get32(ri + regf::kListEntries + 4 * i));
    ASSERT_EQ(QByteArray(leaf, 2), QByteArray("lh"));
    std::memcpy(leaf, "li", 2);
    const int n = regf::Get16(leaf + regf::kListCount);
    for (int e = 0; e < n; ++e)
      std::memmove(leaf + regf::kListEntries + 4 * e, leaf + regf::kListEntries + 8 * e, 4);
    std::memset(leaf + regf::kListEntries + 4 * n, 0, size_t(4 * n));
  }
  ASSERT_TRUE(WriteAll(hive_, image));
  ASSERT_EQ(testkit::AllHiveFaults(hive_), QString());
  auto change = [](Hive& h) {
    const Node m = Path(h, QStringLiteral("Software\\Many"));
    for (const char* name : {"S0000a", "A-first", "zz-last", "S0999b"})
      ASSERT_NE(h.addChild(m, QLatin1String(name)), Node(0)) << name;
    for (const char* name : {"S0003", "S1200"})
      ASSERT_TRUE(h.deleteKey(h.child(m, QLatin1String(name)))) << name;
    ASSERT_TRUE(h.setValue(h.child(m, QStringLiteral("S0500")), QStringLiteral("v"), 1, QByteArray(900, 'v')));
  };
  const std::string want = WholeResult(hive_, change);
  const ino_t inode = Inode(hive_);
  QString error;
  auto h = Hive::open(hive_, &error);
  ASSERT_TRUE(h) << error.toStdString();
  change(*h);
  ASSERT_TRUE(h->commit(&error)) << error.toStdString();
  h.reset();
  EXPECT_EQ(Inode(hive_), inode);
  EXPECT_EQ(Dump(hive_), want);
  EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
}

// Another tool may leave a subkey list out of Windows' order: its keys are still found by name.
TEST_F(InPlaceCommit, KeysOfAListOutOfOrderAreFoundAndChanged) {
  BuildHive(hive_);
  QByteArray image = ReadAll(hive_);
  {
    char* leaf = SubkeyList(image, hive_, {"Software", "Fill"});
    ASSERT_TRUE(leaf);
    ASSERT_EQ(QByteArray(leaf, 2), QByteArray("lh"));
    ASSERT_EQ(regf::Get16(leaf + regf::kListCount), 400);
    char* first = leaf + regf::kListEntries;
    char* last = first + 8 * 399;
    char keep[8];
    std::memcpy(keep, first, 8);
    std::memcpy(first, last, 8);
    std::memcpy(last, keep, 8);
    ASSERT_TRUE(WriteAll(hive_, image));
  }
  QString error;
  auto h = Hive::open(hive_, &error);
  ASSERT_TRUE(h) << error.toStdString();
  const ino_t inode = Inode(hive_);
  for (const char* key : {"Software\\Fill\\K000", "Software\\Fill\\K399", "Software\\Fill\\K200"})
    ASSERT_TRUE(h->setValue(Path(*h, QLatin1String(key)), QStringLiteral("Moved"), 4, testkit::RegDword(1))) << key;
  ASSERT_TRUE(h->commit(&error)) << error.toStdString();
  EXPECT_EQ(Inode(hive_), inode);
  h.reset();
  for (const char* key : {"Software\\Fill\\K000", "Software\\Fill\\K399", "Software\\Fill\\K200"}) {
    QByteArray data;
    EXPECT_TRUE(testkit::ReadHiveValue(hive_, QLatin1String(key), QStringLiteral("Moved"), nullptr, &data)) << key;
    EXPECT_EQ(data, testkit::RegDword(1)) << key;
  }
  EXPECT_EQ(testkit::ExternalReaderFaults(hive_), QString());
}

TEST_F(InPlaceCommit, DeletedDataLeavesNoTraceAndRewritesDoNotGrowTheHive) {
  BuildHive(hive_);
  QString error;
  auto h = Hive::open(hive_, &error);
  ASSERT_TRUE(h) << error.toStdString();
  const QString recentPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs");
  const Node recent = Path(*h, recentPath);
  ASSERT_TRUE(h->deleteValue(recent, h->findValue(recent, QStringLiteral("0"))));
  ASSERT_TRUE(h->deleteKey(Path(*h, QStringLiteral("Software\\Gone"))));
  // With as much added, the commit stays in place (one that only deletes is written compacted).
  ASSERT_TRUE(h->setValue(recent, QStringLiteral("1"), 3, QByteArray(600, 'n')));
  const ino_t inode = Inode(hive_);
  ASSERT_TRUE(h->commit(&error)) << error.toStdString();
  EXPECT_EQ(Inode(hive_), inode);
  for (const QString& file : {hive_, log1_}) {
    const QByteArray bytes = ReadAll(file);
    EXPECT_FALSE(bytes.contains(Utf16(kSecret))) << file.toStdString();
    EXPECT_FALSE(bytes.contains("Deeper")) << file.toStdString();
  }
  // Values rewritten again and again reuse the cells they free.
  const qint64 size = QFileInfo(hive_).size();
  for (int round = 0; round < 40; ++round) {
    const Node big = Path(*h, QStringLiteral("Software\\Big"));
    ASSERT_TRUE(h->setValue(big, QStringLiteral("Blob"), 3, QByteArray(40000 + round % 3 * 10, char('a' + round % 26))));
    ASSERT_TRUE(h->setValue(Path(*h, QStringLiteral("Software\\Fill\\K010")), QStringLiteral("Path"), 1,
                            testkit::RegSz(QString(round % 7 * 20, QLatin1Char('p')))));
    ASSERT_TRUE(h->commit(&error)) << error.toStdString();
  }
  EXPECT_LE(QFileInfo(hive_).size(), size + 64 * 1024);
  EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
}

}  // namespace

// Hives the layer writes follow Windows' rules (big data, hashes, order, security cells, no
// growth), failed calls change nothing, damaged and dirty hives are never written, and a
// hive that cannot be written is reported.
#include "platform/win/debugout.h"
#include "platform/win/registry.h"
#include "platform/win/registry_format.h"
#include "platform/win/registry_hive.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/hive_writer.h"
#include "testkit/registry_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

namespace regf = win::reg::regf;

constexpr int kCellMax = regf::kMaxCellData;
constexpr int kMegabyte = 1024 * 1024;

QByteArray Pattern(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 7 + seed) & 0xff);
  return b;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(data), data.size());
}

using testkit::Diff;

LSTATUS Set(const QString& key, const QString& name, DWORD type, const QByteArray& data) {
  HKEY h = nullptr;
  LSTATUS st =
      RegCreateKeyExW(HKEY_CURRENT_USER, W(key), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  if (st != ERROR_SUCCESS)
    return st;
  st = RegSetValueExW(h, W(name), 0, type, reinterpret_cast<const BYTE*>(data.constData()),
                      DWORD(data.size()));
  RegCloseKey(h);
  return st;
}

LSTATUS Get(const QString& key, const QString& name, DWORD* type, QByteArray* data) {
  HKEY h = nullptr;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, W(key), 0, KEY_READ, &h);
  if (st != ERROR_SUCCESS)
    return st;
  DWORD size = 0;
  st = RegQueryValueExW(h, W(name), nullptr, type, nullptr, &size);
  if (st == ERROR_SUCCESS) {
    data->resize(qsizetype(size));
    st = RegQueryValueExW(h, W(name), nullptr, type, reinterpret_cast<BYTE*>(data->data()), &size);
  }
  RegCloseKey(h);
  return st;
}

LSTATUS Delete(const QString& key, const QString& name) {
  HKEY h = nullptr;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, W(key), 0, KEY_ALL_ACCESS, &h);
  if (st != ERROR_SUCCESS)
    return st;
  st = RegDeleteValueW(h, W(name));
  RegCloseKey(h);
  return st;
}

// A user hive with what real hives hold: values around the big-data limit and of 1 MB, keys
// with non-ASCII names, many keys sharing one security cell, a class name.
void WriteUserFixture(const QString& path, int minor) {
  testkit::HiveWriter w;
  w.setFormat(minor);
  testkit::HiveWriter::Key* big = w.key(QStringLiteral("Fixture\\Big"));
  w.setValue(big, QStringLiteral("AtLimit"), REG_BINARY, Pattern(kCellMax, 1));
  w.setValue(big, QStringLiteral("OverLimit"), REG_BINARY, Pattern(kCellMax + 1, 2));
  w.setValue(big, QStringLiteral("Mega"), REG_BINARY, Pattern(kMegabyte, 3));
  w.setValue(big, QStringLiteral("Small"), REG_DWORD, testkit::RegDword(7));
  for (const char16_t* name : {u"Schön", u"Ключ", u"日本語", u"ǅemal", u"Zebra", u"apple"})
    w.setValue(w.key(QStringLiteral("Fixture\\Names\\") + QString::fromUtf16(name)), QStringLiteral("v"), REG_SZ,
               testkit::RegSz(QString::fromUtf16(name)));
  for (int i = 0; i < 1200; ++i)
    w.setValue(w.key(QStringLiteral("Fixture\\Many\\K%1").arg(i, 4, 10, QLatin1Char('0'))), QStringLiteral("n"), REG_DWORD,
               testkit::RegDword(std::uint32_t(i)));
  w.setClassName(w.key(QStringLiteral("Fixture\\Classy")), QStringLiteral("ClassName"));
  ASSERT_TRUE(w.write(path));
  ASSERT_EQ(testkit::AllHiveFaults(path), QString());
}

class RegistryRules : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    win::RegCloseAll();
    hive_ = m_.userHive();
    WriteUserFixture(hive_, GetParam());
  }
  void TearDown() override { win::RegCloseAll(); }

  testkit::DemoMachine m_;
  QString hive_;
};

TEST_P(RegistryRules, TableOfWritesLeavesAHiveEveryReaderReadsExactly) {
  struct Expect {
    QString key, name;
    DWORD type;
    QByteArray data;
  };
  std::vector<Expect> expected;
  // One DWORD set beside large values rewrites the key's values: they must stay whole.
  expected.push_back({QStringLiteral("Fixture\\Big"), QStringLiteral("Small"), REG_DWORD, testkit::RegDword(8)});
  expected.push_back({QStringLiteral("Fixture\\Big"), QStringLiteral("AtLimit"), REG_BINARY, Pattern(kCellMax, 1)});
  expected.push_back({QStringLiteral("Fixture\\Big"), QStringLiteral("OverLimit"), REG_BINARY, Pattern(kCellMax + 1, 2)});
  expected.push_back({QStringLiteral("Fixture\\Big"), QStringLiteral("Mega"), REG_BINARY, Pattern(kMegabyte, 3)});
  const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD, 0x12345};
  const int sizes[] = {0, 4, kCellMax, kCellMax + 1, kMegabyte};
  int seed = 10;
  for (DWORD type : types)
    for (int size : sizes)
      expected.push_back({QStringLiteral("Fixture\\Written\\T%1").arg(type), QStringLiteral("S%1").arg(size), type,
                          Pattern(size, seed++)});
  expected.push_back({QStringLiteral("Fixture\\Names\\Über\\日本"), QStringLiteral("back\\slash"), REG_SZ,
                      testkit::RegSz(QStringLiteral("ü"))});
  expected.push_back({QStringLiteral("Fixture\\Names\\ß"), QString(), REG_SZ, testkit::RegSz(QStringLiteral("default"))});
  for (const Expect& e : expected)
    ASSERT_EQ(Set(e.key, e.name, e.type, e.data), ERROR_SUCCESS) << e.key.toStdString() << " " << e.name.toStdString();
  ASSERT_EQ(Delete(QStringLiteral("Fixture\\Big"), QStringLiteral("AtLimit")), ERROR_SUCCESS);
  expected.erase(expected.begin() + 1);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Fixture\\Many"), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());

  EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
  for (const Expect& e : expected) {
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(hive_, e.key, e.name, &type, &data)) << e.key.toStdString() << " " << e.name.toStdString();
    EXPECT_EQ(type, e.type) << e.key.toStdString() << " " << e.name.toStdString();
    EXPECT_EQ(Diff(data, e.data), "") << e.key.toStdString() << " " << e.name.toStdString();
  }
  EXPECT_FALSE(testkit::HiveKeyExists(hive_, QStringLiteral("Fixture\\Many")));
  EXPECT_FALSE(testkit::ReadHiveValue(hive_, QStringLiteral("Fixture\\Big"), QStringLiteral("AtLimit"), nullptr, nullptr));
  EXPECT_EQ(testkit::HiveSubKeys(hive_, QStringLiteral("Fixture\\Names")),
            (QStringList{QStringLiteral("apple"), QStringLiteral("Schön"), QStringLiteral("Zebra"), QStringLiteral("Über"),
                         QStringLiteral("ß"), QStringLiteral("ǅemal"), QStringLiteral("Ключ"), QStringLiteral("日本語")}));

  // The layer reads back the same, from the file.
  win::RegCloseAll();
  for (const Expect& e : expected) {
    DWORD type = 0;
    QByteArray data;
    ASSERT_EQ(Get(e.key, e.name, &type, &data), ERROR_SUCCESS) << e.key.toStdString() << " " << e.name.toStdString();
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(Diff(data, e.data), "") << e.key.toStdString() << " " << e.name.toStdString();
  }
  QString error;
  auto hive = win::reg::Hive::open(hive_, &error);
  ASSERT_TRUE(hive) << error.toStdString();
  EXPECT_EQ(hive->formatMinor(), GetParam());
  EXPECT_EQ(hive->className(hive->find({QStringLiteral("Fixture"), QStringLiteral("Classy")})), QStringLiteral("ClassName"));
}

TEST_P(RegistryRules, RepeatedChangesAndDeletesDoNotGrowTheHive) {
  const qint64 fresh = QFileInfo(hive_).size();
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(Set(QStringLiteral("Fixture\\Big"), QStringLiteral("Small"), REG_DWORD, testkit::RegDword(std::uint32_t(i))),
                ERROR_SUCCESS);
    ASSERT_TRUE(win::RegFlushAll());
  }
  ASSERT_EQ(Set(QStringLiteral("Fixture\\Big"), QStringLiteral("Small"), REG_DWORD, testkit::RegDword(7)), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_LE(QFileInfo(hive_).size(), fresh + fresh / 20);
  EXPECT_EQ(testkit::HiveFaults(hive_), QString());

  for (int i = 0; i < 1200; i += 10) {
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            W(QStringLiteral("Fixture\\Many\\K%1").arg(i, 4, 10, QLatin1Char('0'))), 0,
                            KEY_ALL_ACCESS, &h),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(h, u"n"), ERROR_SUCCESS);
    RegCloseKey(h);
    if (i % 200 == 190) {
      ASSERT_TRUE(win::RegFlushAll());
    }
  }
  EXPECT_LT(QFileInfo(hive_).size(), fresh);
  EXPECT_EQ(testkit::HiveFaults(hive_), QString());
}

TEST_P(RegistryRules, CommitMovesTheBaseBlockOnAndKeepsItClean) {
  const QByteArray before = ReadAll(hive_);
  const std::uint64_t start = win::reg::NowFileTime();
  ASSERT_EQ(Set(QStringLiteral("Fixture"), QStringLiteral("x"), REG_DWORD, testkit::RegDword(1)), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  const QByteArray after = ReadAll(hive_);
  const std::uint32_t seq = regf::Get32(before.constData() + regf::kBaseSequence1);
  EXPECT_EQ(regf::Get32(after.constData() + regf::kBaseSequence1), seq + 1);
  EXPECT_EQ(regf::Get32(after.constData() + regf::kBaseSequence2), seq + 1);
  EXPECT_GE(regf::Get64(after.constData() + regf::kBaseTimestamp), start);
  EXPECT_EQ(regf::Get32(after.constData() + regf::kBaseMinor), std::uint32_t(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Formats, RegistryRules, ::testing::Values(3, 5),
                         [](const ::testing::TestParamInfo<int>& i) { return "v1_" + std::to_string(i.param); });

// Offset of the key cell (its size field) whose name is `name`, in a written image.
int KeyCell(const QByteArray& image, const QByteArray& name) {
  const int at = image.indexOf(name);
  return at < 0 ? -1 : at - regf::kNkName - 4;
}

class RegistryRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    win::RegCloseAll();
    hive_ = m_.userHive();
    testkit::HiveWriter w;
    w.setFormat(5);
    w.setValue(w.key(QStringLiteral("Outer\\CycleKid")), QStringLiteral("v"), REG_BINARY, Pattern(64, 1));
    w.setValue(w.key(QStringLiteral("Outer")), QStringLiteral("Large"), REG_BINARY, Pattern(3 * kCellMax, 2));
    ASSERT_TRUE(w.write(hive_));
    image_ = ReadAll(hive_);
  }
  void TearDown() override { win::RegCloseAll(); }

  testkit::DemoMachine m_;
  QString hive_;
  QByteArray image_;
};

TEST_F(RegistryRefusals, DamagedHivesAreRefusedWithOneLineAndNeverWritten) {
  const int outer = KeyCell(image_, "Outer");
  const int kid = KeyCell(image_, "CycleKid");
  ASSERT_GT(outer, 0);
  ASSERT_GT(kid, 0);
  auto field = [](int cell, int off) { return cell + 4 + off; };
  auto put32 = [](QByteArray& b, int at, std::uint32_t v) { regf::Put32(b.data() + at, v); };
  const struct {
    const char* what;
    std::function<void(QByteArray&)> damage;
  } cases[] = {
      {"a subkey cycle",
       [&](QByteArray& b) {
         put32(b, field(kid, regf::kNkSubkeyCount), 1);
         put32(b, field(kid, regf::kNkSubkeyList), regf::Get32(b.constData() + field(outer, regf::kNkSubkeyList)));
       }},
      {"a value list out of bounds", [&](QByteArray& b) { put32(b, field(outer, regf::kNkValueList), 0x7FFFFFF0u); }},
      {"a bad cell size", [&](QByteArray& b) { put32(b, kid, 0xFFFFFFF3u); }},
      {"more subkeys counted than listed", [&](QByteArray& b) { put32(b, field(outer, regf::kNkSubkeyCount), 5); }},
      {"a key name over its cell", [&](QByteArray& b) { regf::Put16(b.data() + field(kid, regf::kNkNameLength), 4000); }},
      {"a broken checksum", [&](QByteArray& b) { b[regf::kBaseChecksum] = char(b[regf::kBaseChecksum] ^ 0x55); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray damaged = image_;
    c.damage(damaged);
    if (std::string(c.what) != "a broken checksum")
      regf::SealBaseBlock(damaged.data());
    win::RegCloseAll();
    WriteAll(hive_, damaged);
    win::DebugCapture capture;
    HKEY h = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Outer", 0, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_NE(Set(QStringLiteral("Outer"), QStringLiteral("w"), REG_DWORD, testkit::RegDword(1)), ERROR_SUCCESS);
    win::RegFlushAll();
    EXPECT_EQ(ReadAll(hive_), damaged);
    EXPECT_EQ(capture.lines().join(QLatin1Char('\n')).count(QStringLiteral("***Registry")), 1) << capture.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(capture.contains(hive_)) << capture.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(testkit::HiveFaults(hive_), QString());
  }
}

TEST_F(RegistryRefusals, AHiveWithChangesInItsLogsIsReadButNotWritten) {
  QByteArray dirty = image_;
  regf::Put32(dirty.data() + regf::kBaseSequence2, regf::Get32(dirty.constData() + regf::kBaseSequence1) + 1);
  regf::SealBaseBlock(dirty.data());
  WriteAll(hive_, dirty);
  WriteAll(hive_ + QStringLiteral(".LOG1"), QByteArray(512, 'L'));
  win::DebugCapture capture;
  DWORD type = 0;
  QByteArray data;
  EXPECT_EQ(Get(QStringLiteral("Outer\\CycleKid"), QStringLiteral("v"), &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Pattern(64, 1));
  EXPECT_EQ(Set(QStringLiteral("Outer"), QStringLiteral("w"), REG_DWORD, testkit::RegDword(1)), ERROR_ACCESS_DENIED);
  win::RegFlushAll();
  EXPECT_EQ(ReadAll(hive_), dirty);
  EXPECT_TRUE(capture.contains(QStringLiteral(".LOG1"))) << capture.lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(capture.contains(QStringLiteral("read-only")));
}

TEST_F(RegistryRefusals, AStaleCommitFileIsRemovedAtMount) {
  const QString stale = hive_ + QStringLiteral(".qxnew");
  WriteAll(stale, QByteArray(100000, 'x'));
  DWORD type = 0;
  QByteArray data;
  EXPECT_EQ(Get(QStringLiteral("Outer\\CycleKid"), QStringLiteral("v"), &type, &data), ERROR_SUCCESS);
  EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(RegistryRefusals, AFailedValueWriteLeavesTheHiveUnchanged) {
  QString error;
  auto hive = win::reg::Hive::open(hive_, &error);
  ASSERT_TRUE(hive) << error.toStdString();
  const win::reg::Node outer = hive->find({QStringLiteral("Outer")});
  ASSERT_TRUE(outer);
  EXPECT_FALSE(hive->setValue(outer, QStringLiteral("Huge"), REG_BINARY, QByteArray(hive->maxValueSize() + 1, 'h')));
  EXPECT_FALSE(hive->dirty());
  EXPECT_EQ(hive->values(outer).size(), 1u);
  ASSERT_TRUE(hive->commit(&error));
  EXPECT_EQ(ReadAll(hive_), image_);
}

TEST_F(RegistryRefusals, AValueNameWithAnUnpairedSurrogateKeepsItsName) {
  const QString name = QString(QChar(0xD800)) + QStringLiteral("lone");
  ASSERT_EQ(Set(QStringLiteral("Outer"), name, REG_DWORD, testkit::RegDword(5)), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  win::RegCloseAll();
  EXPECT_EQ(testkit::HiveFaults(hive_), QString());
  DWORD type = 0;
  QByteArray data;
  ASSERT_EQ(Get(QStringLiteral("Outer"), name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, testkit::RegDword(5));
  EXPECT_EQ(Get(QStringLiteral("Outer"), QString(), &type, &data), ERROR_FILE_NOT_FOUND);
}

// A commit that cannot be written (here: the file size limit, as a full disk) is reported
// once, leaves the file as it was, and is retried; the final flush says what was not saved.
TEST_F(RegistryRefusals, AFailedCommitIsReportedOnceRetriedAndNamedAtShutdown) {
  QStringList reports;
  win::SetRegFailureReport([&reports](const QString& m) { reports << m; });
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  small.rlim_cur = rlim_t(image_.size() / 2);
  ASSERT_EQ(Set(QStringLiteral("Outer"), QStringLiteral("kept"), REG_DWORD, testkit::RegDword(9)), ERROR_SUCCESS);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool first = win::RegFlushAll();
  const bool second = win::RegFlushAll();
  ::setrlimit(RLIMIT_FSIZE, &was);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(ReadAll(hive_), image_);
  EXPECT_FALSE(QFileInfo::exists(hive_ + QStringLiteral(".qxnew")));
  ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(reports[0].contains(hive_));

  // The change was kept: the next commit that can write saves it.
  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  EXPECT_TRUE(testkit::ReadHiveValue(hive_, QStringLiteral("Outer"), QStringLiteral("kept"), &type, &data));
  EXPECT_EQ(data, testkit::RegDword(9));

  // At the end, what could not be saved is named.
  ASSERT_EQ(Set(QStringLiteral("Outer"), QStringLiteral("lost"), REG_DWORD, testkit::RegDword(1)), ERROR_SUCCESS);
  reports.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool shutdown = win::RegShutdown();
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, previous);
  win::SetRegFailureReport({});
  EXPECT_FALSE(shutdown);
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(reports[0].contains(hive_));
  EXPECT_TRUE(reports[0].contains(QStringLiteral("not saved")));
  EXPECT_EQ(testkit::HiveFaults(hive_), QString());
}

TEST(RegistryHandles, ClosedAndStaleHandlesAreRefusedAndNeverReused) {
  testkit::DemoMachine m;
  ASSERT_TRUE(m.ok());
  HKEY a = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &a), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &b), ERROR_SUCCESS);
  EXPECT_NE(a, b);
  DWORD subkeys = 0;
  EXPECT_EQ(RegQueryInfoKeyW(a, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryInfoKeyW(b, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t(0x12345678))), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
}

// A view asked for once stays with the key through any depth of handle-relative opens.
TEST(RegistryHandles, TheViewAKeyWasOpenedInHoldsForItsDescendants) {
  testkit::DemoMachine m;
  ASSERT_TRUE(m.ok());
  HKEY top = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ViewTest\\One\\Two", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &top, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(top);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ViewTest", 0, KEY_READ | KEY_WOW64_64KEY, &top), ERROR_SUCCESS);
  HKEY one = nullptr, two = nullptr;
  ASSERT_EQ(RegOpenKeyExW(top, u"One", 0, KEY_READ, &one), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(one, u"Two", 0, KEY_READ, &two), ERROR_SUCCESS);
  if (two)
    RegCloseKey(two);
  RegCloseKey(one);
  RegCloseKey(top);
}

}  // namespace

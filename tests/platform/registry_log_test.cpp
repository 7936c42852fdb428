// A hive that Windows left dirty is brought up to date from its transaction logs before it is
// changed, written as a new generation with its logs emptied; when a log is missing, damaged or
// out of sequence the hive stays as it is, read-only, with one line saying why.
#include "platform/win/debugout.h"
#include "platform/win/registry.h"
#include "platform/win/registry_format.h"
#include "platform/win/registry_log.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/hive_log.h"
#include "testkit/hive_writer.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace regf = win::reg::regf;

const QString kTelemetry = QStringLiteral("Software\\Policies\\Microsoft\\Windows\\DataCollection");
const QString kAdvertising = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo");

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

std::uint32_t Seq(const QByteArray& image, int field) { return regf::Get32(image.constData() + field); }

// A user hive as Windows keeps one: the settings the tool changes among enough keys for
// several bins.
QByteArray BaseHive(int minor) {
  testkit::HiveWriter w;
  w.setFormat(minor);
  w.setValue(w.key(kTelemetry), QStringLiteral("AllowTelemetry"), REG_DWORD, testkit::RegDword(3));
  w.setValue(w.key(kAdvertising), QStringLiteral("Enabled"), REG_DWORD, testkit::RegDword(1));
  for (int i = 0; i < 300; ++i)
    w.setValue(w.key(QStringLiteral("Software\\Fill\\K%1").arg(i, 3, 10, QLatin1Char('0'))), QStringLiteral("Path"),
               REG_SZ, testkit::RegSz(QStringLiteral("C:\\Program Files\\App %1\\app.exe").arg(i)));
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/NTUSER.DAT");
  return w.write(path) ? ReadAll(path) : QByteArray();
}

// `image` changed through the layer's own writer (the whole hive written anew).
QByteArray Rewritten(const QByteArray& image, const std::function<void(testkit::HiveBuilder&)>& change) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/NTUSER.DAT");
  if (!WriteAll(path, image))
    return {};
  {
    testkit::HiveBuilder b(path);
    change(b);
    if (!b.commit())
      return {};
  }
  return ReadAll(path);
}

// Three writes Windows would log: a value changed in place, the hive grown by a new key with
// a big value, another value changed in place.
struct States {
  QByteArray base, s1, s2, s3;
};

States MakeStates(int minor) {
  States s;
  s.base = BaseHive(minor);
  s.s1 = testkit::SetDwordInPlace(s.base, kTelemetry, QStringLiteral("AllowTelemetry"), 1);
  s.s2 = Rewritten(s.s1, [](testkit::HiveBuilder& b) {
    b.setDword(QStringLiteral("Software\\Added"), QStringLiteral("New"), 7);
    b.setBinary(QStringLiteral("Software\\Added"), QStringLiteral("Blob"), QByteArray(40000, 'b'));
  });
  s.s3 = testkit::SetDwordInPlace(s.s2, kAdvertising, QStringLiteral("Enabled"), 0);
  return s;
}

LSTATUS GetDword(const QString& key, const QString& name, DWORD* value, HKEY root = HKEY_CURRENT_USER) {
  HKEY h = nullptr;
  LSTATUS st = RegOpenKeyExW(root, W(key), 0, KEY_READ, &h);
  if (st != ERROR_SUCCESS)
    return st;
  DWORD type = 0, size = sizeof *value;
  st = RegQueryValueExW(h, W(name), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(h);
  return st;
}

LSTATUS SetDword(const QString& key, const QString& name, DWORD value, HKEY root = HKEY_CURRENT_USER) {
  HKEY h = nullptr;
  LSTATUS st = RegCreateKeyExW(root, W(key), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  if (st != ERROR_SUCCESS)
    return st;
  st = RegSetValueExW(h, W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(h);
  return st;
}

std::string Lines(const win::DebugCapture& c) { return c.lines().join(QLatin1Char('\n')).toStdString(); }

class HiveLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    win::RegCloseAll();
    hive_ = m_.userHive();
    for (const char* suffix : {".LOG1", ".LOG2", ".LOG"})
      QFile::remove(hive_ + QLatin1String(suffix));
  }
  void TearDown() override { win::RegCloseAll(); }

  void put(const testkit::DirtyHive& files) {
    win::RegCloseAll();
    const QDir folder = QFileInfo(hive_).absoluteDir();
    for (const QString& log : folder.entryList({QStringLiteral("*.LOG*")}, QDir::Files | QDir::System))
      QFile::remove(folder.filePath(log));
    QString error;
    ASSERT_TRUE(files.write(hive_, &error)) << error.toStdString();
  }

  testkit::DemoMachine m_;
  QString hive_;
};

TEST_F(HiveLogs, DirtyHivesAreBroughtUpToDateWrittenAnewAndThenChanged) {
  const States v5 = MakeStates(5);
  const States v3 = MakeStates(3);
  for (const QByteArray* s : {&v5.s1, &v5.s2, &v5.s3, &v3.s2})
    ASSERT_FALSE(s->isEmpty());
  QTemporaryDir outside;
  const QString victim = outside.path() + QStringLiteral("/victim");
  ASSERT_TRUE(WriteAll(victim, QByteArray(4096, 'v')));
  struct Case {
    const char* what;
    std::function<testkit::DirtyHive()> files;
    const QByteArray* expected;   // the state the logs lead to
    DWORD telemetry, advertising;
    std::function<void(const QString&)> after = {};
  };
  const Case cases[] = {
      {"three entries in .LOG1", [&] { return testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3}); }, &v5.s3, 1, 0},
      {"the entries continue in .LOG2", [&] { return testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3}, 1); },
       &v5.s3, 1, 0},
      {".LOG2 written before .LOG1",
       [&] {
         testkit::DirtyHive h = testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3}, 1);
         std::swap(h.log1, h.log2);
         return h;
       },
       &v5.s3, 1, 0},
      {"entries already applied follow the live ones",
       [&] {
         testkit::DirtyHive h = testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2});
         h.log1 += testkit::LogEntry(v5.s2, v5.s3, Seq(v5.base, regf::kBaseSequence2) - 3);
         return h;
       },
       &v5.s2, 1, 1},
      {"a reconcile cut short left new pages in the primary",
       [&] {
         testkit::DirtyHive h = testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3});
         std::memcpy(h.primary.data() + regf::kBaseBlockSize, v5.s3.constData() + regf::kBaseBlockSize, 8192);
         return h;
       },
       &v5.s3, 1, 0},
      {"format 1.3, dirty-vector .LOG1", [&] { return testkit::DirtyVectorLog(v3.base, v3.s2); }, &v3.s2, 1, 1},
      {"the new generation's name taken by a link to a file outside",
       [&] { return testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3}); }, &v5.s3, 1, 0,
       [&](const QString& hive) {
         ASSERT_EQ(::symlink(QFile::encodeName(victim), QFile::encodeName(hive + ".qxnew")), 0);
       }},
      {"the logs named as Windows 10 names a user hive's", [&] { return testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3}, 1); },
       &v5.s3, 1, 0,
       [](const QString& hive) {
         const QString folder = QFileInfo(hive).absolutePath();
         ASSERT_TRUE(QFile::rename(hive + QStringLiteral(".LOG1"), folder + QStringLiteral("/ntuser.dat.LOG1")));
         ASSERT_TRUE(QFile::rename(hive + QStringLiteral(".LOG2"), folder + QStringLiteral("/ntuser.dat.LOG2")));
       }},
      {"format 1.3, the primary half written", [&] { return testkit::DirtyVectorLog(v3.base, v3.s2, 2); }, &v3.s2, 1,
       1},
      {"format 1.3, the single .LOG of Windows XP",
       [&] { return testkit::DirtyVectorLog(v3.base, v3.s2, 1, QStringLiteral("LOG")); }, &v3.s2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::DirtyHive files = c.files();
    put(files);
    if (c.after)
      c.after(hive_);
    win::DebugCapture capture;
    DWORD value = 0;
    ASSERT_EQ(GetDword(kTelemetry, QStringLiteral("AllowTelemetry"), &value), ERROR_SUCCESS);
    EXPECT_EQ(value, c.telemetry);
    ASSERT_EQ(GetDword(kAdvertising, QStringLiteral("Enabled"), &value), ERROR_SUCCESS);
    EXPECT_EQ(value, c.advertising);

    // The recovered generation is on disk before any change: the bins of the last state,
    // both sequence numbers equal, the logs emptied.
    const QByteArray recovered = ReadAll(hive_);
    EXPECT_EQ(testkit::Diff(recovered.mid(regf::kBaseBlockSize), c.expected->mid(regf::kBaseBlockSize)), "");
    EXPECT_EQ(Seq(recovered, regf::kBaseSequence1), Seq(recovered, regf::kBaseSequence2));
    EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
    const QFileInfoList logFiles = QDir(QFileInfo(hive_).absolutePath()).entryInfoList({QStringLiteral("*.LOG*")}, QDir::Files);
    EXPECT_FALSE(logFiles.isEmpty());
    for (const QFileInfo& log : logFiles)
      EXPECT_EQ(log.size(), 0) << log.fileName().toStdString();

    EXPECT_EQ(SetDword(kTelemetry, QStringLiteral("AllowTelemetry"), 0), ERROR_SUCCESS);
    win::RegFlushAll();
    EXPECT_EQ(capture.lines().join(QLatin1Char('\n')).count(QStringLiteral("***Registry")), 0) << Lines(capture);
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(hive_, kTelemetry, QStringLiteral("AllowTelemetry"), &type, &data));
    EXPECT_EQ(data, testkit::RegDword(0));
    EXPECT_EQ(testkit::AllHiveFaults(hive_), QString());
    EXPECT_EQ(ReadAll(victim), QByteArray(4096, 'v'));
    QFile::remove(hive_ + QStringLiteral(".qxnew"));
    if (c.expected == &v5.s3) {
      ASSERT_TRUE(testkit::ReadHiveValue(hive_, QStringLiteral("Software\\Added"), QStringLiteral("Blob"), &type, &data));
      EXPECT_EQ(data, QByteArray(40000, 'b'));
    }
  }
}

TEST_F(HiveLogs, ALogMissingDamagedOrOutOfSequenceLeavesTheHiveReadOnlyAndUntouched) {
  const States v5 = MakeStates(5);
  const States v3 = MakeStates(3);
  auto logs = [&](int log2From = -1) { return testkit::NewFormatLogs(v5.base, {v5.s1, v5.s2, v5.s3}, log2From); };
  // Edits an entry of .LOG1 and seals it again, so that only the edit is wrong.
  auto resealed = [&](int entry, std::function<void(char*)> edit) {
    return std::function<testkit::DirtyHive()>([=, &logs] {
      testkit::DirtyHive h = logs();
      char* e = h.log1.data() + testkit::LogEntryOffsets(h.log1)[size_t(entry)];
      edit(e);
      testkit::SealLogEntry(e);
      return h;
    });
  };
  QTemporaryDir outside;
  const QString victim = outside.path() + QStringLiteral("/victim");
  ASSERT_TRUE(WriteAll(victim, QByteArray(4096, 'v')));
  struct Case {
    const char* what;
    std::function<testkit::DirtyHive()> files;
    const char* reason;
    std::function<void(const QString&)> after = {};   // makes what cannot be written as bytes
    bool readable = true;   // a half-written primary cannot even be read
  };
  const Case cases[] = {
      {"no log at all",
       [&] {
         testkit::DirtyHive h = logs();
         h.log1.clear();
         return h;
       },
       "logs are missing"},
      {".LOG1 missing, .LOG2 continues it",
       [&] {
         testkit::DirtyHive h = logs(1);
         h.log1.clear();
         return h;
       },
       "no entry with the hive's sequence number"},
      {"the log's base block damaged",
       [&] {
         testkit::DirtyHive h = logs();
         h.log1[100] = char(h.log1[100] ^ 1);
         return h;
       },
       "checksum wrong"},
      {"a page of an entry changed",
       [&] {
         testkit::DirtyHive h = logs();
         const int e = testkit::LogEntryOffsets(h.log1)[1];
         h.log1[e + 600] = char(h.log1[e + 600] ^ 0x40);
         return h;
       },
       "pages' hash is wrong"},
      {"an entry's header changed",
       [&] {
         testkit::DirtyHive h = logs();
         const int e = testkit::LogEntryOffsets(h.log1)[2];
         regf::Put32(h.log1.data() + e + regf::kLeFlags, 1);
         return h;
       },
       "header's hash is wrong"},
      {"the entries start past the hive's sequence number",
       [&] {
         testkit::DirtyHive h = logs();
         for (int e : testkit::LogEntryOffsets(h.log1)) {
           regf::Put32(h.log1.data() + e + regf::kLeSequence, regf::Get32(h.log1.constData() + e + regf::kLeSequence) + 1);
           testkit::SealLogEntry(h.log1.data() + e);
         }
         return h;
       },
       "no entry with the hive's sequence number"},
      {"an entry after a gap",
       resealed(2, [&](char* e) { regf::Put32(e + regf::kLeSequence, regf::Get32(e + regf::kLeSequence) + 1); }),
       "after a gap in the sequence"},
      {"a page outside the hive",
       resealed(0, [&](char* e) { regf::Put32(e + regf::kLeRefs, regf::Get32(e + regf::kLeDataSize)); }),
       "lies outside the hive"},
      {"an entry grows the hive past its pages",
       resealed(0, [&](char* e) { regf::Put32(e + regf::kLeDataSize, 0x40000000); }), "grows by more"},
      {"the pages would damage the hive",
       resealed(2,
                [&](char* e) {
                  regf::Put32(e + regf::kLeRefs, 0);   // over the first bin's header
                  std::memset(e + regf::kLeRefs + regf::kLeRefSize, 0, 4);
                }),
       "would be damaged"},
      {"the last entry unfinished",
       [&] {
         testkit::DirtyHive h = logs();
         h.log1.chop(4096);
         return h;
       },
       "does not fit the log"},
      {".LOG1 a link to a file outside",
       [&] {
         testkit::DirtyHive h = logs();
         h.log1.clear();
         return h;
       },
       "is a link",
       [&](const QString& hive) { ASSERT_EQ(::symlink(QFile::encodeName(victim), QFile::encodeName(hive + ".LOG1")), 0); }},
      {".LOG2 a FIFO",
       [&] { return logs(); },
       "is no file",
       [&](const QString& hive) { ASSERT_EQ(::mkfifo(QFile::encodeName(hive + ".LOG2"), 0644), 0); }},
      {"format 1.3, a log of another write",
       [&] {
         testkit::DirtyHive h = testkit::DirtyVectorLog(v3.base, v3.s2);
         regf::Put64(h.log1.data() + regf::kBaseTimestamp, 1);
         regf::SealBaseBlock(h.log1.data());
         return h;
       },
       "of another write", {}, false},
      {"format 1.3, dirty pages missing",
       [&] {
         testkit::DirtyHive h = testkit::DirtyVectorLog(v3.base, v3.s2);
         h.log1.chop(4096);
         return h;
       },
       "fewer in the file", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::DirtyHive files = c.files();
    put(files);
    if (c.after)
      c.after(hive_);
    const QByteArray primary = ReadAll(hive_);
    const QByteArray log1 = ReadAll(hive_ + QStringLiteral(".LOG1"));
    win::DebugCapture capture;
    DWORD value = 0;
    if (c.readable) {
      EXPECT_EQ(GetDword(kTelemetry, QStringLiteral("AllowTelemetry"), &value), ERROR_SUCCESS);
      EXPECT_EQ(value, 3u);   // the primary file as it is
      EXPECT_EQ(SetDword(kTelemetry, QStringLiteral("AllowTelemetry"), 0), ERROR_ACCESS_DENIED);
    } else {
      EXPECT_NE(GetDword(kTelemetry, QStringLiteral("AllowTelemetry"), &value), ERROR_SUCCESS);
      EXPECT_NE(SetDword(kTelemetry, QStringLiteral("AllowTelemetry"), 0), ERROR_SUCCESS);
    }
    win::RegFlushAll();
    EXPECT_EQ(ReadAll(hive_), primary);
    EXPECT_EQ(ReadAll(hive_ + QStringLiteral(".LOG1")), log1);
    EXPECT_EQ(ReadAll(victim), QByteArray(4096, 'v'));
    const QString text = capture.lines().join(QLatin1Char('\n'));
    EXPECT_EQ(text.count(QStringLiteral("***Registry")), 1) << Lines(capture);
    EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << Lines(capture);
    EXPECT_TRUE(text.contains(c.readable ? QStringLiteral("read-only") : QStringLiteral("cannot be applied"))) << Lines(capture);
    win::RegCloseAll();
    QFile::remove(hive_ + QStringLiteral(".LOG1"));
    QFile::remove(hive_ + QStringLiteral(".LOG2"));
  }
}

// The machine's SYSTEM hive after a Fast Startup shut-down: a service disabled in place, then
// another through a larger write, both only in the logs. Sound logs are applied and the
// services read through CurrentControlSet as the logs left them; a damaged .LOG2 leaves the
// hive as it was.
TEST_F(HiveLogs, TheSystemHiveOfAFastStartupShutDown) {
  const QString system = m_.system();
  const QByteArray base = ReadAll(system);
  const QByteArray s1 = testkit::SetDwordInPlace(base, QStringLiteral("ControlSet001\\Services\\DiagTrack"),
                                                 QStringLiteral("Start"), 4);
  const QByteArray s2 = Rewritten(s1, [](testkit::HiveBuilder& b) {
    b.setDword(QStringLiteral("ControlSet001\\Services\\dmwappushservice"), QStringLiteral("Start"), 4);
  });
  ASSERT_FALSE(s1.isEmpty());
  ASSERT_FALSE(s2.isEmpty());
  const QString services = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\");
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged .LOG2" : "sound logs");
    win::RegCloseAll();
    testkit::DirtyHive files = testkit::NewFormatLogs(base, {s1, s2}, 1);
    if (damaged)
      files.log2[regf::kLogSector + 700] = char(files.log2[regf::kLogSector + 700] ^ 1);
    QString error;
    ASSERT_TRUE(files.write(system, &error)) << error.toStdString();
    const QByteArray before = ReadAll(system);
    win::DebugCapture capture;
    DWORD start = 0;
    ASSERT_EQ(GetDword(services + QStringLiteral("DiagTrack"), QStringLiteral("Start"), &start, HKEY_LOCAL_MACHINE),
              ERROR_SUCCESS);
    EXPECT_EQ(start, damaged ? 2u : 4u);
    ASSERT_EQ(GetDword(services + QStringLiteral("dmwappushservice"), QStringLiteral("Start"), &start, HKEY_LOCAL_MACHINE),
              ERROR_SUCCESS);
    EXPECT_EQ(start, damaged ? 3u : 4u);
    EXPECT_EQ(SetDword(services + QStringLiteral("WerSvc"), QStringLiteral("Start"), 4, HKEY_LOCAL_MACHINE),
              damaged ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
    win::RegFlushAll();
    if (damaged) {
      EXPECT_EQ(ReadAll(system), before);
      EXPECT_TRUE(capture.contains(QStringLiteral("SYSTEM.LOG2 is damaged"))) << Lines(capture);
    } else {
      EXPECT_EQ(testkit::HiveDwordValues(system, QStringLiteral("ControlSet001\\Services\\WerSvc")).value(QStringLiteral("Start")), 4u);
      EXPECT_EQ(testkit::AllHiveFaults(system), QString());
      // Windows' entries are gone; what .LOG1 holds now is the layer's own write, applied.
      const QByteArray now = ReadAll(system);
      for (const auto& [seq, at] : win::reg::LogEntries(ReadAll(system + QStringLiteral(".LOG1"))))
        EXPECT_LT(int(seq - regf::Get32(now.constData() + regf::kBaseSequence2)), 0) << seq;
      EXPECT_EQ(QFileInfo(system + QStringLiteral(".LOG2")).size(), 0);
    }
    win::RegCloseAll();
    QFile::remove(system + QStringLiteral(".LOG1"));
    QFile::remove(system + QStringLiteral(".LOG2"));
    QFile f(system);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(base) == base.size());
  }
}

}  // namespace

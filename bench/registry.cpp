// Registry routines against hivex, both sides doing the same work in alternating pairs on
// fresh, synced copies, each result read back. Prints each goal and flags it MISSED:
//   read:    10,000 Reg_ReadString/Reg_ReadInteger calls / the same reads through hivex (goal <= 2)
//   durable: 1,000 Reg_WriteValue calls made durable by the layer's commit / the same 1,000 writes
//            through hivex, hivex_commit and fsync, on a SOFTWARE-sized hive (goal <= 1.5)
//   commit:  the layer's commit of a 100 MB hive for one changed value / writing the file once
//            with fsync (goal <= 1.5)
//   growth:  the hive after 1,000 value changes / the same content written fresh (goal <= 1.05)
#include "frame/lib/tosk_REG.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "platform/win/registry_hive.h"
#include "testkit/demo_system.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <hivex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kVendors = 300;
constexpr int kProducts = 1000;
constexpr int kReads = 10000;
constexpr int kWrites = 1000;

QString VendorName(int v) { return QStringLiteral("Vendor%1").arg(v, 3, 10, QLatin1Char('0')); }
QString ProductName(int p) { return QStringLiteral("Product%1").arg(p, 4, 10, QLatin1Char('0')); }

struct Fixture {
  QTemporaryDir dir;
  QString software;
  std::vector<std::pair<int, int>> readKeys;    // (vendor, product)
  std::vector<std::pair<int, int>> writeKeys;

  Fixture() {
    testkit::BuildDemoSystem(dir.path());
    software = testkit::SoftwareHive(dir.path());
    testkit::HiveWriter w;
    // The profile list, so that the machine's users are found as in the demo system.
    const QString pl = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\");
    for (const testkit::DemoAccount& a : testkit::DemoAccounts())
      w.setValue(w.key(pl + a.sid), QStringLiteral("ProfileImagePath"), 2, testkit::RegSz(QStringLiteral("C:\\Users\\") + a.name));
    const QString text = QStringLiteral("C:\\Program Files\\Some Vendor\\Some Product\\bin\\app.exe");
    for (int v = 0; v < kVendors; ++v) {
      testkit::HiveWriter::Key* vendor = w.key(VendorName(v));
      for (int p = 0; p < kProducts; ++p) {
        testkit::HiveWriter::Key* k = w.key(ProductName(p), vendor);
        w.setValue(k, QStringLiteral("InstallPath"), 1, testkit::RegSz(text));
        w.setValue(k, QStringLiteral("Version"), 4, testkit::RegDword(std::uint32_t(p)));
        w.setValue(k, QStringLiteral("Flags"), 3, QByteArray(16, char(v)));
      }
    }
    w.write(software);
    std::mt19937 rng(42);
    for (int i = 0; i < kReads; ++i)
      readKeys.push_back({int(rng() % kVendors), int(rng() % kProducts)});
    for (int i = 0; i < kWrites; ++i)
      writeKeys.push_back({int(rng() % kVendors), int(rng() % kProducts)});
    win::SetMachine(win::MachineForFolder(dir.path(), {}, QStringLiteral("Alex")));
    Reg_Initialize();
    std::fprintf(stderr, "hive %s: %.1f MB, %d keys\n", qPrintable(software),
                 double(QFileInfo(software).size()) / 1e6, kVendors * kProducts);
  }
  ~Fixture() {
    win::RegCloseAll();
    win::SetMachine({});
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

hive_node_h Walk(hive_h* h, const std::string& vendor, const std::string& product) {
  hive_node_h n = hivex_node_get_child(h, hivex_root(h), vendor.c_str());
  return n ? hivex_node_get_child(h, n, product.c_str()) : 0;
}

// Both read sides time the reads alone: hivex's open and the key list are set up before.
std::int64_t ReadHivex(double& seconds) {
  hive_h* h = hivex_open(QFile::encodeName(F().software).constData(), 0);
  std::vector<std::pair<std::string, std::string>> paths;
  for (const auto& [v, p] : F().readKeys)
    paths.push_back({VendorName(v).toStdString(), ProductName(p).toStdString()});
  std::int64_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < paths.size(); ++i) {
    const hive_node_h n = Walk(h, paths[i].first, paths[i].second);
    const hive_value_h val = hivex_node_get_value(h, n, i % 2 ? "Version" : "InstallPath");
    std::uint32_t type = 0;
    size_t len = 0;
    char* data = hivex_value_value(h, val, reinterpret_cast<hive_type*>(&type), &len);
    if (i % 2) {
      std::int32_t v = 0;
      std::memcpy(&v, data, std::min<size_t>(len, 4));
      sum += v;
    } else {
      sum += QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(len / 2 - 1)).size();
    }
    std::free(data);
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  hivex_close(h);
  return sum;
}

std::int64_t ReadRoutines(double& seconds) {
  std::vector<QString> keys;
  for (const auto& [v, p] : F().readKeys)
    keys.push_back(QStringLiteral("SOFTWARE\\") + VendorName(v) + QLatin1Char('\\') + ProductName(p));
  const QString path = QStringLiteral("InstallPath"), version = QStringLiteral("Version");
  std::int64_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i % 2)
      sum += Reg_ReadInteger(HKEY_LOCAL_MACHINE, keys[i], version);
    else
      sum += Reg_ReadString(HKEY_LOCAL_MACHINE, keys[i], path).size();
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return sum;
}

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const Clock::time_point t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool SyncPath(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A fresh copy of `from`, synced with its folder, so neither side reads the other's writes.
bool FreshCopy(const QString& from, const QString& to) {
  QFile::remove(to);
  if (!QFile::copy(from, to))
    return false;
  QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
  return SyncPath(QFile::encodeName(to)) && SyncPath(QFile::encodeName(QFileInfo(to).absolutePath()));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// What each written key must read back: the last counter written to it.
std::map<std::pair<int, int>, std::uint32_t> Expected() {
  std::map<std::pair<int, int>, std::uint32_t> last;
  std::uint32_t counter = 0;
  for (const auto& k : F().writeKeys)
    last[k] = ++counter;
  return last;
}

bool ReadsBack(const QString& hivePath, const std::map<std::pair<int, int>, std::uint32_t>& expected) {
  hive_h* h = hivex_open(QFile::encodeName(hivePath).constData(), 0);
  if (!h)
    return false;
  bool ok = true;
  for (const auto& [k, want] : expected) {
    const hive_node_h n = Walk(h, VendorName(k.first).toStdString(), ProductName(k.second).toStdString());
    const hive_value_h v = n ? hivex_node_get_value(h, n, "Counter") : 0;
    if (!v || std::uint32_t(hivex_value_dword(h, v)) != want) {
      ok = false;
      break;
    }
  }
  hivex_close(h);
  return ok;
}

// 1,000 writes through hivex, made durable by hivex_commit and fsync.
bool DurableHivex(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  hive_h* h = hivex_open(native.constData(), HIVEX_OPEN_WRITE);
  if (!h)
    return false;
  std::uint32_t counter = 0;
  bool ok = true;
  for (const auto& [v, p] : F().writeKeys) {
    // The same work as the routines: find the key, then set the value.
    const hive_node_h n = Walk(h, VendorName(v).toStdString(), ProductName(p).toStdString());
    ++counter;
    hive_set_value val;
    char key[] = "Counter";
    val.key = key;
    val.t = hive_t_REG_DWORD;
    val.len = 4;
    val.value = reinterpret_cast<char*>(&counter);
    ok = ok && n && hivex_node_set_value(h, n, &val, 0) == 0;
  }
  ok = ok && hivex_commit(h, nullptr, 0) == 0;
  hivex_close(h);
  return ok && SyncPath(native);
}

// The same 1,000 writes through the routines, made durable by the layer's commit.
bool DurableRoutines() {
  const QString name = QStringLiteral("Counter");
  DWORD counter = 0;
  bool ok = true;
  for (const auto& [v, p] : F().writeKeys) {
    ++counter;
    const QString key = QStringLiteral("SOFTWARE\\") + VendorName(v) + QLatin1Char('\\') + ProductName(p);
    ok = Reg_WriteValue(HKEY_LOCAL_MACHINE, key, name, &counter, 4, REG_DWORD) && ok;
  }
  return win::RegFlushAll() && ok;
}

// A 100 MB hive: 100 keys of 1,000 subkeys with a 1 KB value each.
struct BigHive {
  QTemporaryDir dir;
  QString path;
  BigHive() {
    path = dir.path() + QStringLiteral("/BIG");
    testkit::HiveWriter w;
    w.setFormat(5);
    const QByteArray blob(1000, 'b');
    for (int v = 0; v < 100; ++v) {
      testkit::HiveWriter::Key* vendor = w.key(VendorName(v));
      for (int p = 0; p < 1000; ++p)
        w.setValue(w.key(ProductName(p), vendor), QStringLiteral("Blob"), 3, blob);
    }
    w.write(path);
    std::fprintf(stderr, "big hive: %.1f MB\n", double(QFileInfo(path).size()) / 1e6);
  }
};

BigHive& Big() {
  static BigHive b;
  return b;
}

bool TouchReadsBack(const QString& path, int v, int p, std::uint32_t want) {
  hive_h* h = hivex_open(QFile::encodeName(path).constData(), 0);
  if (!h)
    return false;
  const hive_node_h n = Walk(h, VendorName(v).toStdString(), ProductName(p).toStdString());
  const hive_value_h val = n ? hivex_node_get_value(h, n, "Touch") : 0;
  const bool ok = val && std::uint32_t(hivex_value_dword(h, val)) == want;
  hivex_close(h);
  return ok;
}

// Writing the file once: the same size, one write and fsync of a new file.
bool WriteOnce(const QByteArray& data, const QByteArray& out) {
  const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return false;
  const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size()) && ::fsync(fd) == 0;
  ::close(fd);
  ::unlink(out.constData());
  return ok;
}

// Not timed: the size after 1,000 value changes against the same content written fresh.
double GrowthRatio() {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/NTUSER.DAT");
  auto build = [](const QString& to, int rounds) {
    testkit::HiveWriter w;
    w.setFormat(5);
    for (int i = 0; i < 150; ++i)
      w.setValue(w.key(QStringLiteral("Big")), QStringLiteral("V%1").arg(i), 3, QByteArray(20000, char(rounds)));
    w.write(to);
  };
  build(path, 0);
  QString error;
  auto hive = win::reg::Hive::open(path, &error);
  for (int i = 0; i < 1000; ++i) {
    const win::reg::Node big = hive->find({QStringLiteral("Big")});   // a commit starts the tree again
    hive->setValue(big, QStringLiteral("V%1").arg(i % 150), 3, QByteArray(20000, char(1)));
    if (i % 10 == 9)
      hive->commit(&error);
  }
  hive->commit(&error);
  const QString fresh = dir.path() + QStringLiteral("/FRESH");
  build(fresh, 1);
  return double(QFileInfo(path).size()) / double(QFileInfo(fresh).size());
}


bool g_missed = false;

void Goal(const char* what, double ours, double theirs, double goal, const char* unit = "s") {
  const double ratio = theirs > 0 ? ours / theirs : 0;
  const bool missed = !(ratio <= goal);
  g_missed = g_missed || missed;
  std::printf("%-8s ours %8.3f %s  peer %8.3f %s  ratio %5.2f  (goal <= %.2f: %s)\n", what, ours, unit, theirs, unit,
              ratio, goal, missed ? "MISSED" : "met");
  std::fflush(stdout);
}

void Fail(const char* what) {
  std::printf("%s: FAILED (result did not read back)\n", what);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  F();
  const QString master = F().dir.path() + QStringLiteral("/SOFTWARE.master");
  win::RegCloseAll();
  if (!QFile::copy(F().software, master))
    Fail("copy");

  // Reads, alternating.
  std::vector<double> readOurs, readPeer;
  double secs = 0;
  const std::int64_t want = ReadHivex(secs);
  ReadRoutines(secs);   // the layer opens the hive once, as the program does
  for (int r = 0; r < rounds; ++r) {
    if (ReadHivex(secs) != want)
      Fail("read (hivex)");
    readPeer.push_back(secs);
    if (ReadRoutines(secs) != want)
      Fail("read (routines)");
    readOurs.push_back(secs);
  }
  Goal("read", Median(readOurs), Median(readPeer), 2.0);

  // 1,000 durable writes, alternating which side goes first; each on its own fresh copy.
  const auto expected = Expected();
  const QString peerCopy = F().dir.path() + QStringLiteral("/SOFTWARE.hivex");
  std::vector<double> durOurs, durPeer;
  for (int r = 0; r < rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        win::RegCloseAll();
        if (!FreshCopy(master, F().software))
          Fail("copy");
        bool ok = false;
        durOurs.push_back(Seconds([&] { ok = DurableRoutines(); }));
        win::RegCloseAll();
        if (!ok || !ReadsBack(F().software, expected))
          Fail("durable writes (routines)");
      } else {
        if (!FreshCopy(master, peerCopy))
          Fail("copy");
        bool ok = false;
        durPeer.push_back(Seconds([&] { ok = DurableHivex(peerCopy); }));
        if (!ok || !ReadsBack(peerCopy, expected))
          Fail("durable writes (hivex)");
      }
    }
  }
  QFile::remove(peerCopy);
  Goal("durable", Median(durOurs), Median(durPeer), 1.5);

  // One changed value in a 100 MB hive: the layer's commit against writing the file once.
  const QString bigCopy = Big().dir.path() + QStringLiteral("/BIG.copy");
  const QByteArray plain = QFile::encodeName(Big().dir.path() + QStringLiteral("/plain"));
  const QByteArray data(int(QFileInfo(Big().path).size()), 'x');
  std::vector<double> comOurs, comPeer;
  for (int r = 0; r < rounds; ++r) {
    if (!FreshCopy(Big().path, bigCopy))
      Fail("copy");
    QString error;
    auto hive = win::reg::Hive::open(bigCopy, &error);
    const int v = r % 100, p = (r * 37) % 1000;
    const std::uint32_t touch = std::uint32_t(r + 1);
    if (!hive || !hive->setValue(hive->find({VendorName(v), ProductName(p)}), QStringLiteral("Touch"), 4,
                                 testkit::RegDword(touch)))
      Fail("commit (set)");
    bool okPeer = false, okOurs = false;
    if (r % 2)
      comPeer.push_back(Seconds([&] { okPeer = WriteOnce(data, plain); }));
    comOurs.push_back(Seconds([&] { okOurs = hive->commit(&error); }));
    if (r % 2 == 0)
      comPeer.push_back(Seconds([&] { okPeer = WriteOnce(data, plain); }));
    hive.reset();
    if (!okPeer)
      Fail("commit (plain write)");
    if (!okOurs || !TouchReadsBack(bigCopy, v, p, touch))
      Fail("commit");
  }
  QFile::remove(bigCopy);
  Goal("commit", Median(comOurs), Median(comPeer), 1.5);

  const double growth = GrowthRatio();
  const bool grew = !(growth <= 1.05);
  g_missed = g_missed || grew;
  std::printf("growth   after 1,000 changes / written fresh: %.3f  (goal <= 1.05: %s)\n", growth, grew ? "MISSED" : "met");
  std::printf("%s\n", g_missed ? "goals: some MISSED" : "goals: all met");
  win::RegCloseAll();
  return 0;
}

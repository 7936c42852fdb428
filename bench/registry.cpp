// Registry routines against hivex on a SOFTWARE-sized hive (300 vendors x 1,000 products,
// over 50 MB). Prints these ratios at the end:
//   read:   10,000 Reg_ReadString/Reg_ReadInteger calls / the same reads through hivex (goal <= 2)
//   write:  1,000 Reg_WriteValue calls and their commit / (one commit + 2 x the hivex calls) (goal <= 1)
//   commit: one commit of a 100 MB hive / writing 100 MB with fsync (goal <= 2)
//   growth: the hive after 1,000 value changes / the same content written fresh (goal <= 1.05)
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

#include <benchmark/benchmark.h>
#include <hivex.h>

#include <cstdio>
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

void BM_ReadHivex(benchmark::State& state) {
  hive_h* h = hivex_open(QFile::encodeName(F().software).constData(), 0);
  std::vector<std::pair<std::string, std::string>> paths;
  for (const auto& [v, p] : F().readKeys)
    paths.push_back({VendorName(v).toStdString(), ProductName(p).toStdString()});
  for (auto _ : state) {
    std::int64_t sum = 0;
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
    benchmark::DoNotOptimize(sum);
  }
  hivex_close(h);
}

void BM_ReadRoutines(benchmark::State& state) {
  std::vector<QString> keys;
  for (const auto& [v, p] : F().readKeys)
    keys.push_back(QStringLiteral("SOFTWARE\\") + VendorName(v) + QLatin1Char('\\') + ProductName(p));
  const QString path = QStringLiteral("InstallPath"), version = QStringLiteral("Version");
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i % 2)
        sum += Reg_ReadInteger(HKEY_LOCAL_MACHINE, keys[i], version);
      else
        sum += Reg_ReadString(HKEY_LOCAL_MACHINE, keys[i], path).size();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_WriteHivex(benchmark::State& state) {
  hive_h* h = hivex_open(QFile::encodeName(F().software).constData(), HIVEX_OPEN_WRITE);
  std::vector<hive_node_h> nodes;
  for (const auto& [v, p] : F().writeKeys)
    nodes.push_back(Walk(h, VendorName(v).toStdString(), ProductName(p).toStdString()));
  std::uint32_t counter = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < F().writeKeys.size(); ++i) {
      const auto& [v, p] = F().writeKeys[i];
      // The same work as the routines: find the key, then set the value.
      const hive_node_h n = Walk(h, VendorName(v).toStdString(), ProductName(p).toStdString());
      ++counter;
      hive_set_value val;
      char key[] = "Counter";
      val.key = key;
      const std::uint32_t t = 4;
      std::memcpy(&val.t, &t, sizeof t);
      val.len = 4;
      val.value = reinterpret_cast<char*>(&counter);
      hivex_node_set_value(h, n, &val, 0);
    }
  }
  hivex_close(h);
}

void BM_CommitOnly(benchmark::State& state) {
  const DWORD one = 1;
  for (auto _ : state) {
    state.PauseTiming();
    Reg_WriteValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Vendor000\\Product0000"), QStringLiteral("Touch"), &one, 4,
                   REG_DWORD);
    state.ResumeTiming();
    win::RegFlushAll();
  }
}

void BM_WriteRoutinesAndCommit(benchmark::State& state) {
  std::vector<QString> keys;
  for (const auto& [v, p] : F().writeKeys)
    keys.push_back(QStringLiteral("SOFTWARE\\") + VendorName(v) + QLatin1Char('\\') + ProductName(p));
  const QString name = QStringLiteral("Counter");
  DWORD counter = 0;
  for (auto _ : state) {
    for (const QString& k : keys) {
      ++counter;
      Reg_WriteValue(HKEY_LOCAL_MACHINE, k, name, &counter, 4, REG_DWORD);
    }
    win::RegFlushAll();
  }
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

void BM_Write100MBWithFsync(benchmark::State& state) {
  const QByteArray data(int(QFileInfo(Big().path).size()), 'x');
  const QByteArray out = QFile::encodeName(Big().dir.path() + QStringLiteral("/plain"));
  for (auto _ : state) {
    const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, data.constData(), size_t(data.size())));
    ::fsync(fd);
    ::close(fd);
  }
  ::unlink(out.constData());
}

void BM_Commit100MBHive(benchmark::State& state) {
  QString error;
  auto hive = win::reg::Hive::open(Big().path, &error);
  std::uint32_t counter = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const win::reg::Node n = hive->find({VendorName(int(counter % 100)), ProductName(int(counter % 1000))});
    hive->setValue(n, QStringLiteral("Touch"), 4, testkit::RegDword(++counter));
    state.ResumeTiming();
    if (!hive->commit(&error))
      state.SkipWithError(qPrintable(error));
  }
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

BENCHMARK(BM_ReadHivex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadRoutines)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteHivex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CommitOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteRoutinesAndCommit)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Write100MBWithFsync)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Commit100MBHive)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      times[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  F();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto t = [&](const char* n) { return reporter.times.count(n) ? reporter.times[n] : 0.0; };
  if (t("BM_ReadHivex") > 0)
    std::printf("read ratio (routines / hivex): %.2f (goal <= 2)\n", t("BM_ReadRoutines") / t("BM_ReadHivex"));
  const double budget = t("BM_CommitOnly") + 2 * t("BM_WriteHivex");
  if (budget > 0)
    std::printf("write ratio (routines + commit) / (commit + 2 x hivex): %.2f (goal <= 1)\n",
                t("BM_WriteRoutinesAndCommit") / budget);
  if (t("BM_Write100MBWithFsync") > 0)
    std::printf("commit ratio (100 MB hive commit / 100 MB write + fsync): %.2f (goal <= 2)\n",
                t("BM_Commit100MBHive") / t("BM_Write100MBWithFsync"));
  std::printf("growth ratio (after 1,000 changes / written fresh): %.3f (goal <= 1.05)\n", GrowthRatio());
  benchmark::Shutdown();
  return 0;
}

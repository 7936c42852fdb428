// Hive files: the structure check, then the reader over what it lets through.
#include "platform/win/registry_check.h"
#include "platform/win/registry_hive.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

// Every key and value, as the registry calls walk them; bounded, as a fuzz run is.
void Walk(win::reg::Hive& hive, win::reg::Node node, int depth, int* budget) {
  // One budget shared by the whole walk bounds the work, together with the depth: at most 64
  // levels down and 20000 visits in all. Each visit is counted before anything is read.
  if (depth > 64 || --*budget < 0)
    return;
  // The results are dropped; the calls only run the reader over each key.
  hive.className(node);
  hive.lastWriteTime(node);
  const int values = int(hive.values(node).size());
  for (int i = 0; i < values; ++i) {
    DWORD type = 0;
    QByteArray data;
    hive.readValue(node, i, &type, &data);
  }
  // Each listed child is looked up again by its name and walked only when that lookup finds it, so
  // both listing and lookup run.
  const std::vector<win::reg::ChildEntry> children = hive.children(node);
  for (const win::reg::ChildEntry& c : children)
    if (hive.child(node, c.name))
      Walk(hive, c.node, depth + 1, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // The strict check's result is ignored. Only an input whose mount check returns an empty result
  // goes on to be written and opened.
  win::reg::CheckHiveImage(bytes, std::int64_t(size), win::reg::HiveCheck::Strict);
  if (!win::reg::CheckHiveImage(bytes, std::int64_t(size), win::reg::HiveCheck::Mount).isEmpty())
    return 0;
  // One file per process, named after the pid, is set up once and rewritten by every input.
  static const QString path = [] {
    const QString folder = QDir::tempPath() + QStringLiteral("/fuzz_hive.%1").arg(::getpid());
    QDir().mkpath(folder);
    return folder + QStringLiteral("/NTUSER.DAT");
  }();
  {
    QFile f(path);
    // A failed or short write aborts, so a partial file is never opened as the input.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes, qint64(size)) != qint64(size))
      std::abort();
  }
  QString error;
  // When open returns nothing, error receives the reason and no walk happens.
  if (auto hive = win::reg::Hive::open(path, &error)) {
    int budget = 20000;
    Walk(*hive, hive->root(), 0, &budget);
  }
  return 0;
}

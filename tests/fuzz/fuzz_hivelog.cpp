// Transaction logs applied to a dirty hive. The input is the primary file and the two logs,
// each but the last preceded by its length (32 bits).
#include "platform/win/registry_check.h"
#include "platform/win/registry_format.h"
#include "platform/win/registry_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace regf = win::reg::regf;
  const char* p = reinterpret_cast<const char*>(data);
  auto take = [&](QByteArray* out) {
    std::uint32_t n = 0;
    if (size >= 4) {
      std::memcpy(&n, p, 4);
      p += 4;
      size -= 4;
    }
    n = std::uint32_t(std::min<std::size_t>(n, size));
    *out = QByteArray(p, qsizetype(n));
    p += n;
    size -= n;
  };
  QByteArray primary;
  take(&primary);
  std::vector<win::reg::HiveLogFile> logs(2);
  logs[0].name = QStringLiteral("NTUSER.DAT.LOG1");
  logs[1].name = QStringLiteral("NTUSER.DAT.LOG2");
  take(&logs[0].bytes);
  logs[1].bytes = QByteArray(p, qsizetype(size));
  const win::reg::LogRecovery r = win::reg::RecoverFromLogs(primary, logs);
  if (r.image.isEmpty())
    return 0;
  // What the replay promises: a whole base block and bins, both sequence numbers equal, and
  // no more bytes than the files it was given.
  const char* base = r.image.constData();
  if (r.image.size() != regf::kBaseBlockSize + qsizetype(regf::Get32(base + regf::kBaseDataSize)) ||
      regf::Get32(base + regf::kBaseSequence1) != regf::Get32(base + regf::kBaseSequence2) ||
      r.image.size() > primary.size() + logs[0].bytes.size() + logs[1].bytes.size())
    std::abort();
  win::reg::CheckHiveImage(base, r.image.size(), win::reg::HiveCheck::Mount);
  return 0;
}

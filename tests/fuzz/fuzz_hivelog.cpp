// Transaction logs applied to a dirty hive. The input is a mode byte, then the primary file and
// the two logs, each but the last preceded by its length (32 bits). With an odd mode byte every
// log entry gets its hashes worked out again first, so that mutations reach the pages.
#include "platform/win/registry_check.h"
#include "platform/win/registry_format.h"
#include "platform/win/registry_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

namespace regf = win::reg::regf;

void Reseal(QByteArray* log) {
  for (qsizetype pos = regf::kLogSector; pos + regf::kLeRefs <= log->size(); pos += regf::kLogSector) {
    char* e = log->data() + pos;
    const std::uint32_t size = regf::Get32(e + regf::kLeSize);
    if (std::memcmp(e, "HvLE", 4) != 0 || size < std::uint32_t(regf::kLeRefs) || pos + qsizetype(size) > log->size())
      continue;
    regf::Put64(e + regf::kLeHash1, regf::Marvin32(e + regf::kLeRefs, size - regf::kLeRefs, regf::kLogHashSeed));
    regf::Put64(e + regf::kLeHash2, regf::Marvin32(e, 32, regf::kLogHashSeed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  const bool reseal = data[0] & 1;
  const char* p = reinterpret_cast<const char*>(data) + 1;
  --size;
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
  if (reseal)
    for (win::reg::HiveLogFile& log : logs)
      Reseal(&log.bytes);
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

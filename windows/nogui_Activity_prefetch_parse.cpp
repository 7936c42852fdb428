// The parser of compressed prefetch files; it needs only the platform layer (the fuzz target
// builds it alone).
#include "windows/nogui_Activity_prefetch.h"

#include "platform/win/ntcompress.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qsizetype kMinRecord = 212;

std::uint32_t U32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<std::uint32_t>(b.constData() + at); }

// The NUL-terminated UTF-16 string at `at`, looked for only below `end`; false when no NUL
// ends it there.
bool StringAt(const QByteArray& b, std::uint64_t at, std::uint64_t end, QString& out) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData());
  for (std::uint64_t i = at; i + 2 <= end; i += 2) {
    if (p[i] == 0 && p[i + 1] == 0) {
      out = QString(qsizetype((i - at) / 2), Qt::Uninitialized);
      std::memcpy(out.data(), p + at, std::size_t(i - at));
      return true;
    }
  }
  return false;
}

}  // namespace

TPrefetchResult Parse_PrefetchRecord(const QByteArray& d, TPrefetchRecord& r) {
  r = TPrefetchRecord{};
  if (d.size() < kMinRecord)
    return TPrefetchResult::TooShort;
  r.Version = U32(d, 0);
  if (r.Version < 26)
    return TPrefetchResult::OldVersion;
  QString exe;
  if (!StringAt(d, 16, 76, exe))
    exe = QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData() + 16), 30);
  r.Executable = exe;
  for (int i = 0; i < 8; ++i)
    r.RunTimes[std::size_t(i)] = qFromLittleEndian<std::int64_t>(d.constData() + 128 + 8 * i);
  // Version 30 comes in two forms, told apart by where the metrics start (the information
  // block's size): the shorter block keeps the run count at byte 200, the older one, like
  // version 26, at byte 208.
  const bool shortInformation = r.Version >= 30 && U32(d, 84) == 0x128;
  r.RunCount = std::int32_t(U32(d, shortInformation ? 200 : 208));

  const std::uint64_t offset = U32(d, 100), size = U32(d, 104);
  if (offset == 0 || size == 0 || offset + size > std::uint64_t(d.size()) || r.Executable.isEmpty())
    return TPrefetchResult::Ok;
  const QString tail = QLatin1Char('\\') + r.Executable;
  const std::uint64_t end = offset + size;
  std::uint64_t consumed = 0;
  while (consumed < size) {
    QString s;
    if (!StringAt(d, offset + consumed, end, s) || s.isEmpty())
      break;
    if (s.endsWith(tail)) {
      r.FullPath = s;
      break;
    }
    consumed += 2 * std::uint64_t(s.size()) + 2;
  }
  return TPrefetchResult::Ok;
}

TPrefetchResult Parse_PrefetchFile(const QByteArray& file, void* workSpace, TPrefetchRecord& r,
                                   std::uint32_t* finalSize) {
  r = TPrefetchRecord{};
  if (finalSize)
    *finalSize = 0;
  if (file.size() < 8)
    return TPrefetchResult::NotCompressed;
  // Windows 8 and 8.1 leave their version-26 files uncompressed; skipping them would hide every
  // program run of such a system.
  if (QByteArrayView(file).sliced(4, 4) == QByteArrayView("SCCA"))
    return Parse_PrefetchRecord(file, r);
  if (std::memcmp(file.constData(), "MAM\x04", 4) != 0)
    return TPrefetchResult::NotCompressed;
  const std::uint32_t announced = U32(file, 4);
  if (announced > kPrefetchMaxDecompressed)
    return TPrefetchResult::TooLarge;
  QByteArray data(qsizetype(announced), '\0');
  ULONG final = 0;
  QByteArray in = file.mid(8);
  const NTSTATUS st = RtlDecompressBufferEx(COMPRESSION_FORMAT_XPRESS_HUFF, reinterpret_cast<PUCHAR>(data.data()),
                                            announced, reinterpret_cast<PUCHAR>(in.data()), ULONG(in.size()), &final,
                                            workSpace);
  if (finalSize)
    *finalSize = final;
  if (st != STATUS_SUCCESS)
    return TPrefetchResult::DecompressFailed;
  data.truncate(qsizetype(std::min<ULONG>(final, announced)));
  return Parse_PrefetchRecord(data, r);
}


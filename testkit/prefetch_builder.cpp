#include "testkit/prefetch_builder.h"

#include "testkit/xpress_encoder.h"

#include <QtEndian>

namespace testkit {
namespace {

void Put32(QByteArray& b, qsizetype at, std::uint32_t v) { qToLittleEndian(v, b.data() + at); }
void Put64(QByteArray& b, qsizetype at, std::uint64_t v) { qToLittleEndian(v, b.data() + at); }
QByteArray Utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

}  // namespace

QString PrefetchVolumePath(const QString& serial) {
  return QStringLiteral("\\VOLUME{01d8a1b2c3d4e5f6-") + serial.toLower() + QLatin1Char('}');
}

QString PrefetchFileName(const PrefetchSpec& desc) {
  return desc.executable + QLatin1Char('-') + QStringLiteral("%1").arg(desc.hash, 8, 16, QLatin1Char('0')).toUpper() +
         QStringLiteral(".pf");
}

QByteArray BuildPrefetchRecord(const PrefetchSpec& desc) {
  // Header (84 bytes), file information, file metrics (32 bytes per file), no trace chains,
  // the file-name strings, one volume entry with its device path.
  const bool v30 = desc.version >= 30;
  const bool shortInfo = v30 && !desc.longInformation;
  const qsizetype infoEnd = shortInfo ? 0x128 : 0x130;
  const qsizetype metrics = infoEnd;
  const qsizetype strings = metrics + 32 * desc.files.size();
  QByteArray names;
  QList<std::uint32_t> nameOffsets;
  for (const QString& f : desc.files) {
    nameOffsets.append(std::uint32_t(names.size()));
    names += Utf16(f) + QByteArray(2, '\0');
  }
  const qsizetype volumes = (strings + names.size() + 7) & ~qsizetype(7);
  const qsizetype volumeEntry = v30 ? 96 : 104;
  const QString device = desc.files.isEmpty() ? QStringLiteral("\\VOLUME{01d8a1b2c3d4e5f6-a1b2c3d4}")
                                              : desc.files.first().section(QLatin1Char('\\'), 0, 1);
  const QByteArray deviceBytes = Utf16(device) + QByteArray(2, '\0');
  const qsizetype total = volumes + volumeEntry + deviceBytes.size();

  QByteArray r(total, '\0');
  Put32(r, 0, desc.version);
  r.replace(4, 4, "SCCA");
  Put32(r, 8, 0x11);
  Put32(r, 12, std::uint32_t(total));
  const QString exe = desc.executable.left(29);
  r.replace(16, exe.size() * 2, Utf16(exe));
  Put32(r, 76, desc.hash);
  Put32(r, 84, std::uint32_t(metrics));
  Put32(r, 88, std::uint32_t(desc.files.size()));
  Put32(r, 92, std::uint32_t(strings));
  Put32(r, 96, 0);
  Put32(r, 100, std::uint32_t(strings));
  Put32(r, 104, std::uint32_t(names.size()));
  Put32(r, 108, std::uint32_t(volumes));
  Put32(r, 112, 1);
  Put32(r, 116, std::uint32_t(volumeEntry + deviceBytes.size()));
  for (int i = 0; i < 8; ++i)
    Put64(r, 128 + 8 * i, std::uint64_t(desc.runTimes[std::size_t(i)]));
  Put32(r, shortInfo ? 200 : 208, desc.runCount);
  for (int i = 0; i < desc.files.size(); ++i) {
    const qsizetype e = metrics + 32 * i;
    Put32(r, e + 12, nameOffsets[i]);
    Put32(r, e + 16, std::uint32_t(desc.files[i].size()));
  }
  r.replace(strings, names.size(), names);
  Put32(r, volumes, std::uint32_t(volumeEntry));
  Put32(r, volumes + 4, std::uint32_t(device.size()));
  Put64(r, volumes + 8, 0x01d8a1b2c3d4e5f6ull);
  // The serial is the hex text between the last '-' and the closing brace; a record without a
  // device path has none.
  const QString serialText = device.section(QLatin1Char('-'), -1);
  Put32(r, volumes + 16, serialText.isEmpty() ? 0u : serialText.chopped(1).toUInt(nullptr, 16));
  r.replace(volumes + volumeEntry, deviceBytes.size(), deviceBytes);
  return r;
}

QByteArray CompressPrefetch(const QByteArray& record, bool findMatches, std::uint32_t announcedSize) {
  QByteArray f("MAM\x04", 4);
  f.append(4, '\0');
  Put32(f, 4, announcedSize ? announcedSize : std::uint32_t(record.size()));
  return f + XpressHuffmanCompress(record, findMatches);
}

QByteArray BuildPrefetchFile(const PrefetchSpec& desc) { return CompressPrefetch(BuildPrefetchRecord(desc)); }

}  // namespace testkit

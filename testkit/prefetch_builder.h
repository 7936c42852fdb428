#pragma once
// Windows 10+ prefetch files: the uncompressed "SCCA" record (versions 26 and 30) and its
// compressed container ("MAM" 0x04, decompressed size, XPRESS Huffman stream).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace testkit {

struct PrefetchSpec {
  std::uint32_t version = 30;
  QString executable = QStringLiteral("NOTEPAD.EXE");
  std::uint32_t hash = 0x12345678;
  // The file-name strings, e.g. "\VOLUME{01d8a1b2c3d4e5f6-a1b2c3d4}\WINDOWS\SYSTEM32\NOTEPAD.EXE".
  QStringList files;
  std::array<std::int64_t, 8> runTimes{};  // FILETIME values, 0 = empty slot
  std::uint32_t runCount = 1;
  // Version 30 in the form Windows 10 wrote until about 2019: the file information of version
  // 26 (metrics at 304, run count at byte 208) instead of the shorter block (296, byte 200).
  bool longInformation = false;
};

// A volume device path as prefetch files name it, for a drive serial like "A1B2C3D4".
QString PrefetchVolumePath(const QString& serial);
// The conventional file name: "NOTEPAD.EXE-12345678.pf".
QString PrefetchFileName(const PrefetchSpec& desc);

QByteArray BuildPrefetchRecord(const PrefetchSpec& desc);
// `findMatches` as for XpressHuffmanCompress; `announcedSize` (when not 0) replaces the
// decompressed size written at byte 4.
QByteArray CompressPrefetch(const QByteArray& record, bool findMatches = true, std::uint32_t announcedSize = 0);
QByteArray BuildPrefetchFile(const PrefetchSpec& desc);

}  // namespace testkit

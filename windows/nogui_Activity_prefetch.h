#pragma once
// Reading of prefetch files, compressed (Windows 10 and later) or plain (Windows 8 and 8.1 write
// version 26 uncompressed), apart from the source that lists them, so the parser can be tested
// and fuzzed on bytes alone.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// The decompressed size a file may announce; larger ones are refused before any allocation.
inline constexpr std::uint32_t kPrefetchMaxDecompressed = 16 * 1024 * 1024;
// Files of at most this size are read, and only those over 84 bytes.
inline constexpr std::int64_t kPrefetchMaxFileSize = 0x400000;

struct TPrefetchRecord {
  std::uint32_t Version = 0;
  QString Executable;  // as stored, e.g. "NOTEPAD.EXE"
  QString FullPath;    // the first file-name string ending in "\" + Executable; may be empty
  std::array<std::int64_t, 8> RunTimes{};  // FILETIME (UTC), 0 = empty slot
  std::int32_t RunCount = 0;
};

enum class [[nodiscard]] TPrefetchResult {
  Ok,
  NotCompressed,     // neither "MAM" 0x04 nor a plain record's "SCCA"
  TooLarge,          // announces more than kPrefetchMaxDecompressed
  DecompressFailed,  // *finalSize holds the decompressor's final size
  TooShort,          // decompressed data without every field up to byte 212
  OldVersion,        // version below 26
};

// `file` is the whole .pf file; `workSpace` the decompression work space. A plain record
// ("SCCA" at byte 4) is read as it stands.
TPrefetchResult Parse_PrefetchFile(const QByteArray& file, void* workSpace, TPrefetchRecord& record,
                                   std::uint32_t* finalSize = nullptr);
// The fields of a decompressed record (the second half of Parse_PrefetchFile).
TPrefetchResult Parse_PrefetchRecord(const QByteArray& data, TPrefetchRecord& record);

// Compressed prefetch files: decompression and the record's fields.
#include "platform/win/ntcompress.h"
#include "windows/nogui_Activity_prefetch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<BYTE> workSpace(4096);
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  TPrefetchRecord record;
  Parse_PrefetchFile(file, workSpace.data(), record);
  // The record parser alone, on the input as if it were decompressed data.
  Parse_PrefetchRecord(file, record);
  return 0;
}

// DestList streams of jump-list files.
#include "windows/nogui_JumpLists_destlist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const TDestListEntry& e : ParseDestList(bytes))
    if (e.Path.isEmpty())
      __builtin_trap();  // empty paths are never handed over
  return 0;
}

// Shell link files and the item ID lists they carry.
#include "platform/win/shellitems.h"
#include "platform/win/shelllink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto link = win::ParseShellLink(bytes); link && !link->idList.isEmpty())
    if (const auto items = win::NameShellItems(link->idList))
      win::FileSystemPathOfItems(*items);
  // The bytes as an item ID list of their own, as shell bags hand them over.
  if (win::IdListBytes(bytes.constData(), std::size_t(bytes.size())) != 0)
    if (const auto items = win::NameShellItems(bytes))
      win::FileSystemPathOfItems(*items);
  return 0;
}

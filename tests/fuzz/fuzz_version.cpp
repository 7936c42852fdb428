// Version resources: the bytes as a program file's resources and as a version block itself.
#include "platform/win/peresource.h"
#include "platform/win/winver.h"

#include <cstddef>
#include <cstdint>

namespace {

void Query(const QByteArray& block) {
  const auto info = win::VersionInfoFromBlock(block);
  void* value = nullptr;
  UINT length = 0;
  for (const char16_t* sub : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\FileDescription",
                              u"\\StringFileInfo\\040904b0\\companyname"})
    if (VerQueryValueW(info.data(), sub, &value, &length) && length > 0) {
      // The value lies inside the block.
      const auto* p = static_cast<const std::uint8_t*>(value);
      if (p < info.data() || p >= info.data() + info.size())
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto block = win::pe::FindResource(bytes, 16, std::nullopt))
    Query(*block);
  Query(bytes);
  return 0;
}

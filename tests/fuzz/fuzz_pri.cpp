// Package resource indexes: every section the lookup walks, on any bytes.
#include "platform/win/pri.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)win::PriString(file, QStringLiteral("resources/AppName"), QStringLiteral("de-DE"));
  (void)win::PriString(file, QStringLiteral("Resources\\Sub\\Tip"), QString());
  return 0;
}

#include "platform/win/filebytes.h"

#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/textfile.h"

namespace win {

std::optional<QByteArray> ReadWholeHandle(HANDLE h, std::int64_t maxBytes) {
  LARGE_INTEGER size{};
  if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size) || size.QuadPart < 0 || size.QuadPart > maxBytes)
    return std::nullopt;
  QByteArray bytes(qsizetype(size.QuadPart), Qt::Uninitialized);
  DWORD read = 0;
  if (!bytes.isEmpty() && (!ReadFile(h, bytes.data(), DWORD(bytes.size()), &read, nullptr) || read != DWORD(bytes.size())))
    return std::nullopt;
  return bytes;
}

std::optional<QByteArray> ReadWholeFile(const QString& windowsPath, std::int64_t maxBytes) {
  QByteArray bytes;
  if (!ReadFileBytes(windowsPath, &bytes, nullptr, maxBytes))
    return std::nullopt;
  return bytes;
}

}  // namespace win

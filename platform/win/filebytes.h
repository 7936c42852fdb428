#pragma once
// A whole file in memory, for the parsers of small files (links, program resources, compound
// files).
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace win {

// From the current position of an open handle to its end; nothing when the file is larger than
// `maxBytes` or cannot be read.
std::optional<QByteArray> ReadWholeHandle(HANDLE h, std::int64_t maxBytes);
// The file read whole by `ReadFileBytes` (no link followed, a regular file only, never waiting).
std::optional<QByteArray> ReadWholeFile(const QString& windowsPath, std::int64_t maxBytes);

}  // namespace win

#pragma once
// Resources of PE32 and PE32+ images (type, name, language directories), read from a file
// into memory. Every offset and length is checked against the image; nothing is trusted.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace win::pe {

// The whole file, when it exists and holds at most 64 MiB.
std::optional<QByteArray> ReadImageFile(const QString& windowsPath);

// The data of the resource of `type` and `name` (the first entry of its directory when `name`
// is empty), in its first language.
std::optional<QByteArray> FindResource(const QByteArray& image, std::uint32_t type,
                                       std::optional<std::uint32_t> name);

}  // namespace win::pe

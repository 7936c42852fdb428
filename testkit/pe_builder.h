#pragma once
// A small PE32 image whose resources hold string tables (RT_STRING), for indirect strings.
#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>

namespace testkit {

// Strings by id, in one language (0x409 unless given).
QByteArray BuildPeWithStrings(const QMap<std::uint32_t, QString>& strings, std::uint16_t language = 0x409);

}  // namespace testkit

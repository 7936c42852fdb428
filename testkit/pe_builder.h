#pragma once
// Small PE32 images with resources: string tables (RT_STRING) for indirect strings, version
// blocks (RT_VERSION) for file descriptions.
#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace testkit {

// Strings by id, in one language (0x409 unless given).
QByteArray BuildPeWithStrings(const QMap<std::uint32_t, QString>& strings, std::uint16_t language = 0x409);

// Resource data by type and id, all in one language.
using PeResources = std::map<std::uint32_t, std::map<std::uint32_t, QByteArray>>;
QByteArray BuildPeWithResources(const PeResources& resources, std::uint16_t language = 0x409);

struct VersionSpec {
  std::vector<std::pair<QString, QString>> strings = {{QStringLiteral("FileDescription"), QStringLiteral("Demo")}};
  std::uint16_t language = 0x409, codePage = 0x4B0;  // the string table's name
  // The first pair of "\VarFileInfo\Translation"; 0 takes the table's own.
  std::uint16_t translationLanguage = 0, translationCodePage = 0;
};
// VS_VERSION_INFO with the fixed file information, one string table and the translation.
QByteArray BuildVersionBlock(const VersionSpec& desc);
QByteArray BuildPeWithVersion(const VersionSpec& desc);

}  // namespace testkit

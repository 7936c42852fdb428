#include "testkit/pe_builder.h"

#include <QtEndian>

#include <map>

namespace testkit {
namespace {

void Put16(QByteArray& b, qsizetype at, std::uint16_t v) { qToLittleEndian(v, b.data() + at); }
void Put32(QByteArray& b, qsizetype at, std::uint32_t v) { qToLittleEndian(v, b.data() + at); }

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionRaw = 0x200;

// One directory with id entries only; `targets` are offsets from the resource root.
QByteArray Directory(const std::map<std::uint32_t, std::uint32_t>& entries) {
  QByteArray d(16 + 8 * qsizetype(entries.size()), '\0');
  Put16(d, 14, std::uint16_t(entries.size()));
  qsizetype at = 16;
  for (const auto& [id, target] : entries) {
    Put32(d, at, id);
    Put32(d, at + 4, target);
    at += 8;
  }
  return d;
}

}  // namespace

QByteArray BuildPeWithStrings(const QMap<std::uint32_t, QString>& strings, std::uint16_t language) {
  // String blocks by block number (id / 16 + 1), each 16 counted strings.
  std::map<std::uint32_t, QByteArray> blocks;
  for (auto it = strings.begin(); it != strings.end(); ++it)
    blocks[(it.key() >> 4) + 1];
  for (auto& [number, data] : blocks) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      const QString s = strings.value((number - 1) * 16 + i);
      QByteArray len(2, '\0');
      Put16(len, 0, std::uint16_t(s.size()));
      data += len + QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    }
  }
  PeResources resources;
  for (const auto& [number, data] : blocks)
    resources[6][number] = data;
  return BuildPeWithResources(resources, language);
}

QByteArray BuildPeWithResources(const PeResources& resources, std::uint16_t language) {
  // Layout of the section: root, one name directory per type, one language directory per
  // resource, data entries, then the data.
  std::uint32_t count = 0;
  for (const auto& [type, names] : resources)
    count += std::uint32_t(names.size());
  const std::uint32_t types = std::uint32_t(resources.size());
  std::uint32_t nameDirsSize = 0;
  for (const auto& [type, names] : resources)
    nameDirsSize += 16 + 8 * std::uint32_t(names.size());
  const std::uint32_t nameDirsAt = 16 + 8 * types, langDirsAt = nameDirsAt + nameDirsSize;
  const std::uint32_t entriesAt = langDirsAt + 24 * count, dataAt = entriesAt + 16 * count;
  std::map<std::uint32_t, std::uint32_t> typeEntries;
  QByteArray nameDirs;
  std::uint32_t resource = 0;
  for (const auto& [type, names] : resources) {
    typeEntries[type] = 0x80000000u | (nameDirsAt + std::uint32_t(nameDirs.size()));
    std::map<std::uint32_t, std::uint32_t> nameEntries;
    for (const auto& n : names)
      nameEntries[n.first] = 0x80000000u | (langDirsAt + 24 * resource++);
    nameDirs += Directory(nameEntries);
  }
  QByteArray section = Directory(typeEntries) + nameDirs;
  for (std::uint32_t i = 0; i < count; ++i)
    section += Directory({{language, entriesAt + 16 * i}});
  QByteArray entries, payload;
  for (const auto& [type, names] : resources) {
    for (const auto& n : names) {
      QByteArray e(16, '\0');
      Put32(e, 0, kSectionRva + dataAt + std::uint32_t(payload.size()));
      Put32(e, 4, std::uint32_t(n.second.size()));
      entries += e;
      payload += n.second;
      while (payload.size() % 4)
        payload.append('\0');
    }
  }
  section += entries + payload;
  Q_ASSERT(std::uint32_t(section.size()) >= dataAt);
  const std::uint32_t rawSize = (std::uint32_t(section.size()) + 0x1FF) & ~0x1FFu;
  section.append(QByteArray(qsizetype(rawSize) - section.size(), '\0'));

  QByteArray h(qsizetype(kSectionRaw), '\0');
  h[0] = 'M';
  h[1] = 'Z';
  Put32(h, 0x3C, 0x40);
  h.replace(0x40, 4, QByteArray("PE\0\0", 4));
  const qsizetype coff = 0x44;
  Put16(h, coff, 0x14C);       // i386
  Put16(h, coff + 2, 1);       // one section
  Put16(h, coff + 16, 224);    // optional header size (PE32 with 16 directories)
  Put16(h, coff + 18, 0x2102); // executable, 32-bit, DLL
  const qsizetype opt = coff + 20;
  Put16(h, opt, 0x10B);
  Put32(h, opt + 28, 0x10000000);  // image base
  Put32(h, opt + 32, 0x1000);      // section alignment
  Put32(h, opt + 36, 0x200);       // file alignment
  Put32(h, opt + 56, kSectionRva + ((rawSize + 0xFFF) & ~0xFFFu));  // size of image
  Put32(h, opt + 60, kSectionRaw); // size of headers
  Put32(h, opt + 92, 16);          // number of directories
  Put32(h, opt + 96 + 16, kSectionRva);
  Put32(h, opt + 96 + 20, std::uint32_t(section.size()));
  const qsizetype sec = opt + 224;
  h.replace(sec, 5, ".rsrc");
  Put32(h, sec + 8, rawSize);
  Put32(h, sec + 12, kSectionRva);
  Put32(h, sec + 16, rawSize);
  Put32(h, sec + 20, kSectionRaw);
  Put32(h, sec + 36, 0x40000040u);  // initialised data, readable
  return h + section;
}

namespace {

// One node of a version block: length, value length, type, key, value, children, each part
// aligned to 4 bytes. Text values count characters.
QByteArray VersionNode(const QString& key, const QByteArray& value, bool text, const QByteArray& children) {
  QByteArray n(6, '\0');
  n += QByteArray(reinterpret_cast<const char*>(key.utf16()), key.size() * 2) + QByteArray(2, '\0');
  while (n.size() % 4)
    n.append('\0');
  n += value;
  while (n.size() % 4)
    n.append('\0');
  n += children;
  Put16(n, 0, std::uint16_t(n.size()));
  Put16(n, 2, std::uint16_t(text ? value.size() / 2 : value.size()));
  Put16(n, 4, text ? 1 : 0);
  return n;
}

QByteArray Text0(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2) + QByteArray(2, '\0');
}

}  // namespace

QByteArray BuildVersionBlock(const VersionSpec& desc) {
  QByteArray fixed(52, '\0');
  Put32(fixed, 0, 0xFEEF04BDu);
  Put32(fixed, 4, 0x00010000u);
  const QString table = QStringLiteral("%1%2")
                            .arg(desc.language, 4, 16, QLatin1Char('0'))
                            .arg(desc.codePage, 4, 16, QLatin1Char('0'))
                            .toUpper();
  QByteArray strings;
  for (const auto& [name, value] : desc.strings)
    strings += VersionNode(name, Text0(value), true, {});
  const QByteArray stringFileInfo =
      VersionNode(QStringLiteral("StringFileInfo"), {}, true, VersionNode(table, {}, true, strings));
  QByteArray translation(4, '\0');
  Put16(translation, 0, desc.translationLanguage ? desc.translationLanguage : desc.language);
  Put16(translation, 2, desc.translationLanguage ? desc.translationCodePage : desc.codePage);
  const QByteArray varFileInfo = VersionNode(QStringLiteral("VarFileInfo"), {}, true,
                                             VersionNode(QStringLiteral("Translation"), translation, false, {}));
  return VersionNode(QStringLiteral("VS_VERSION_INFO"), fixed, false, stringFileInfo + varFileInfo);
}

QByteArray BuildPeWithVersion(const VersionSpec& desc) {
  PeResources resources;
  resources[16][1] = BuildVersionBlock(desc);
  return BuildPeWithResources(resources, desc.language);
}

}  // namespace testkit

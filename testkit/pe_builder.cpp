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
  // Layout of the section: root, type directory, name directory, one language directory per
  // block, data entries, then the blocks.
  const std::uint32_t n = std::uint32_t(blocks.size());
  const std::uint32_t typeAt = 24, langDirsAt = typeAt + 16 + 8 * n;
  const std::uint32_t entriesAt = langDirsAt + 24 * n, dataAt = entriesAt + 16 * n;
  QByteArray section = Directory({{6u, 0x80000000u | typeAt}});
  std::map<std::uint32_t, std::uint32_t> names;
  std::uint32_t i = 0;
  for (const auto& b : blocks)
    names[b.first] = 0x80000000u | (langDirsAt + 24 * i++);
  section += Directory(names);
  i = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k, ++i)
    section += Directory({{language, entriesAt + 16 * i}});
  QByteArray entries, payload;
  for (const auto& b : blocks) {
    QByteArray e(16, '\0');
    Put32(e, 0, kSectionRva + dataAt + std::uint32_t(payload.size()));
    Put32(e, 4, std::uint32_t(b.second.size()));
    entries += e;
    payload += b.second;
    while (payload.size() % 4)
      payload.append('\0');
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

}  // namespace testkit

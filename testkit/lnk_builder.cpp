#include "testkit/lnk_builder.h"

#include <QtEndian>

namespace testkit {
namespace {

void Add16(QByteArray& b, std::uint16_t v) {
  char c[2];
  qToLittleEndian(v, c);
  b.append(c, 2);
}
void Add32(QByteArray& b, std::uint32_t v) {
  char c[4];
  qToLittleEndian(v, c);
  b.append(c, 4);
}
void Put32(QByteArray& b, qsizetype at, std::uint32_t v) { qToLittleEndian(v, b.data() + at); }
QByteArray Utf16z(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2) + QByteArray(2, '\0');
}
QByteArray Ansiz(const QString& s) { return s.toLatin1() + QByteArray(1, '\0'); }

// FAT date and time of 2024-03-05 10:20:30.
constexpr std::uint32_t kFatStamp = (((2024 - 1980) << 9 | 3 << 5 | 5) & 0xFFFF) | std::uint32_t(10 << 11 | 20 << 5 | 15) << 16;

const unsigned char kMyComputer[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                       0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
const unsigned char kShellLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

}  // namespace

QByteArray ShellItemMyComputer() {
  QByteArray b;
  b.append(char(0x1F));
  b.append(char(0x50));
  b.append(reinterpret_cast<const char*>(kMyComputer), 16);
  return b;
}

QByteArray ShellItemDrive(QChar letter) {
  QByteArray b;
  b.append(char(0x2F));
  b.append(QString(letter).toLatin1() + ":\\");
  b.append(QByteArray(23 - 3, '\0'));
  return b;
}

QByteArray ShellItemEntry(const QString& longName, bool folder) {
  // Type, unknown byte, size, FAT modification time, attributes, 8.3 name (padded to even),
  // then the version-3 extension block with the long name.
  QByteArray b;
  b.append(char(folder ? 0x31 : 0x32));
  b.append('\0');
  Add32(b, folder ? 0 : 1234);
  Add32(b, kFatStamp);
  Add16(b, folder ? 0x10 : 0x20);
  QByteArray shortName = longName.left(8).toUpper().toLatin1();
  shortName.replace(' ', '_');
  b.append(shortName);
  b.append('\0');
  if ((b.size() + 2) % 2)
    b.append('\0');
  const qsizetype ext = b.size() + 2;  // offset of the block within the item (with its size)
  QByteArray e;
  Add16(e, 0);  // block size, set below
  Add16(e, 3);
  Add32(e, 0xBEEF0004u);
  Add32(e, kFatStamp);
  Add32(e, kFatStamp);
  Add16(e, 0x14);
  Add16(e, 0);  // no localized name
  e.append(Utf16z(longName));
  Add16(e, std::uint16_t(ext));
  qToLittleEndian(std::uint16_t(e.size()), e.data());
  return b + e;
}

QByteArray IdList(const QList<QByteArray>& items) {
  QByteArray b;
  for (const QByteArray& i : items) {
    Add16(b, std::uint16_t(i.size() + 2));
    b.append(i);
  }
  Add16(b, 0);
  return b;
}

QByteArray IdListForPath(const QString& windowsPath) {
  const QStringList parts = windowsPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  QList<QByteArray> items{ShellItemMyComputer()};
  if (parts.isEmpty())
    return IdList(items);
  items.append(ShellItemDrive(parts.first().at(0)));
  for (qsizetype i = 1; i < parts.size(); ++i)
    items.append(ShellItemEntry(parts[i], i + 1 < parts.size()));
  return IdList(items);
}

QByteArray BuildLnk(const LnkSpec& s) {
  const bool hasInfo = !s.localBasePath.isEmpty() || !s.networkShare.isEmpty();
  std::uint32_t flags = 0x80;  // IsUnicode
  if (!s.idList.isEmpty())
    flags |= 0x1;
  if (hasInfo)
    flags |= 0x2;
  if (!s.name.isEmpty())
    flags |= 0x4;
  if (!s.relativePath.isEmpty())
    flags |= 0x8;
  if (!s.workingDir.isEmpty())
    flags |= 0x10;
  if (!s.arguments.isEmpty())
    flags |= 0x20;
  if (!s.iconLocation.isEmpty())
    flags |= 0x40;
  if (!s.environmentTarget.isEmpty())
    flags |= 0x200;

  QByteArray b;
  Add32(b, 0x4C);
  b.append(reinterpret_cast<const char*>(kShellLinkClsid), 16);
  Add32(b, flags);
  Add32(b, s.attributes);
  for (int i = 0; i < 3; ++i) {
    Add32(b, 0x69050000u);  // 2020-01-01 00:00 UTC (FILETIME 132223104000000000)
    Add32(b, 0x01D5C036u);
  }
  Add32(b, 1234);
  Add32(b, 0);
  Add32(b, 1);  // SW_SHOWNORMAL
  Add16(b, 0);
  Add16(b, 0);
  Add32(b, 0);
  Add32(b, 0);

  if (!s.idList.isEmpty()) {
    Add16(b, std::uint16_t(s.idList.size()));
    b.append(s.idList);
  }

  if (hasInfo) {
    const bool uni = s.unicodeLinkInfo;
    const std::uint32_t headerSize = uni ? 0x24 : 0x1C;
    QByteArray info(qsizetype(headerSize), '\0');
    Put32(info, 4, headerSize);
    QByteArray body;
    const std::uint32_t at = headerSize;
    if (s.networkShare.isEmpty()) {
      Put32(info, 8, 1);
      QByteArray volume;
      Add32(volume, 0);
      Add32(volume, 3);  // DRIVE_FIXED
      Add32(volume, s.serial);
      Add32(volume, 0x10);
      volume.append(Ansiz(QStringLiteral("Windows")));
      Put32(volume, 0, std::uint32_t(volume.size()));
      Put32(info, 12, at);
      body.append(volume);
      Put32(info, 16, at + std::uint32_t(body.size()));
      body.append(Ansiz(s.localBasePath));
    } else {
      Put32(info, 8, 2);
      QByteArray net;
      Add32(net, 0);
      Add32(net, 0);  // no valid device or provider
      Add32(net, 0x14);
      Add32(net, 0);
      Add32(net, 0);
      net.append(Ansiz(s.networkShare));
      Put32(net, 0, std::uint32_t(net.size()));
      Put32(info, 20, at);
      body.append(net);
    }
    Put32(info, 24, at + std::uint32_t(body.size()));
    body.append(Ansiz(s.commonPathSuffix));
    if (uni) {
      if (s.networkShare.isEmpty()) {
        Put32(info, 28, at + std::uint32_t(body.size()));
        body.append(Utf16z(s.localBasePath));
      }
      Put32(info, 32, at + std::uint32_t(body.size()));
      body.append(Utf16z(s.commonPathSuffix));
    }
    info.append(body);
    Put32(info, 0, std::uint32_t(info.size()));
    b.append(info);
  }

  for (const QString* t : {&s.name, &s.relativePath, &s.workingDir, &s.arguments, &s.iconLocation}) {
    if (t->isEmpty())
      continue;
    Add16(b, std::uint16_t(t->size()));
    b.append(reinterpret_cast<const char*>(t->utf16()), t->size() * 2);
  }

  if (!s.environmentTarget.isEmpty()) {
    QByteArray block(0x314, '\0');
    Put32(block, 0, 0x314);
    Put32(block, 4, 0xA0000001u);
    const QByteArray ansi = s.environmentTarget.toLatin1().left(259);
    block.replace(8, ansi.size(), ansi);
    const QString wide = s.environmentTarget.left(259);
    block.replace(8 + 260, wide.size() * 2, QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2));
    b.append(block);
  }
  Add32(b, 0);  // terminal block
  return b;
}

}  // namespace testkit

#include "platform/win/registry_format.h"

#include <bit>

namespace win::reg::regf {

std::uint32_t BaseChecksum(const char* base) {
  std::uint32_t sum = 0;
  for (int i = 0; i < kBaseChecksum; i += 4)
    sum ^= Get32(base + i);
  if (sum == 0)
    return 1;
  if (sum == 0xFFFFFFFFu)
    return 0xFFFFFFFEu;
  return sum;
}

void SealBaseBlock(char* base) {
  Put32(base + kBaseChecksum, BaseChecksum(base));
}

QString FoldName(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    c = c.toUpper();
  return out;
}

std::uint32_t LhHash(const QString& name) {
  std::uint32_t h = 0;
  for (QChar c : name)
    h = h * 37 + c.toUpper().unicode();
  return h;
}

std::uint32_t LfHint(const QString& name) {
  std::uint32_t h = 0;
  for (int i = 0; i < 4 && i < name.size(); ++i)
    h |= std::uint32_t(name[i].unicode() & 0xFF) << (8 * i);
  return h;
}

bool Compressible(const QString& name) {
  for (QChar c : name)
    if (c.unicode() > 0xFF)
      return false;
  return true;
}

QString DecodeName(const char* p, int bytes, bool compressed) {
  if (compressed)
    return QString::fromLatin1(p, bytes);
  QString out(bytes / 2, Qt::Uninitialized);
  for (int i = 0; i < bytes / 2; ++i)
    out[i] = QChar(Get16(p + 2 * i));
  return out;
}

QByteArray EncodeName(const QString& name) {
  if (Compressible(name))
    return name.toLatin1();
  QByteArray out(name.size() * 2, '\0');
  for (int i = 0; i < name.size(); ++i)
    Put16(out.data() + 2 * i, name[i].unicode());
  return out;
}

std::uint64_t Marvin32(const char* data, std::size_t size, std::uint64_t seed) {
  std::uint32_t lo = std::uint32_t(seed), hi = std::uint32_t(seed >> 32);
  auto mix = [&](std::uint32_t v) {
    lo += v;
    hi ^= lo;
    lo = std::rotl(lo, 20) + hi;
    hi = std::rotl(hi, 9) ^ lo;
    lo = std::rotl(lo, 27) + hi;
    hi = std::rotl(hi, 19);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (; size >= 4; p += 4, size -= 4)
    mix(Get32(reinterpret_cast<const char*>(p)));
  std::uint32_t last = 0x80;   // the tail bytes below a final 0x80
  for (std::size_t i = size; i-- > 0;)
    last = (last << 8) | p[i];
  mix(last);
  mix(0);
  return (std::uint64_t(hi) << 32) | lo;
}

}  // namespace win::reg::regf

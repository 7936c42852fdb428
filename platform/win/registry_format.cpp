#include "platform/win/registry_format.h"

#include "platform/win/registry_writer.h"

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

namespace {

class EmptySource final : public HiveSource {
 public:
  EmptySource(const QString& name, const QByteArray& sd) : name_(name), sd_(sd) {}
  KeyRef root() const override { return this; }
  void key(KeyRef, KeyInfo* info) const override {
    info->name = name_;
    info->security = sd_;
    info->flags = kKeyHiveEntry | kKeyNoDelete;
    info->time = 132223104000000000ULL;   // 2020-01-01: built hives stay reproducible
  }
  void children(KeyRef, std::vector<KeyRef>*) const override {}
  int valueCount(KeyRef) const override { return 0; }
  void value(KeyRef, int, Value*) const override {}

 private:
  QString name_;
  QByteArray sd_;
};

}  // namespace

QByteArray EmptyHiveImage(const QString& rootName, int minor, const QByteArray& securityDescriptor) {
  HiveImageHeader header;
  header.minor = minor;
  header.time = 132223104000000000ULL;
  return WriteHiveImage(EmptySource(rootName, securityDescriptor), header);
}

}  // namespace win::reg::regf

#include "testkit/hive_builder.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <hivex.h>

#include <cerrno>
#include <cstring>
#include <vector>

static_assert(sizeof(hive_type) == sizeof(std::uint32_t));

namespace testkit {
namespace {

void Put16(QByteArray& b, int off, std::uint16_t v) {
  b[off] = char(v & 0xff);
  b[off + 1] = char(v >> 8);
}
void Put32(QByteArray& b, int off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[off + i] = char((v >> (8 * i)) & 0xff);
}
void Put64(QByteArray& b, int off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b[off + i] = char((v >> (8 * i)) & 0xff);
}
std::uint32_t Get32(const QByteArray& b, int off) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t(std::uint8_t(b[off + i])) << (8 * i);
  return v;
}

// 2020-01-01 00:00:00 UTC as FILETIME: a fixed time keeps built hives reproducible.
constexpr std::uint64_t kBuildTime = 132223104000000000ULL;

int Align8(int n) { return (n + 7) & ~7; }

}  // namespace

QByteArray DefaultSecurityDescriptor() {
  // Self-relative: owner BUILTIN\Administrators, group SYSTEM, DACL granting Everyone
  // KEY_ALL_ACCESS.
  QByteArray sd(20, '\0');
  sd[0] = 1;                       // revision
  Put16(sd, 2, 0x8004);            // SE_SELF_RELATIVE | SE_DACL_PRESENT
  QByteArray dacl(8, '\0');
  dacl[0] = 2;                     // ACL revision
  QByteArray ace(8, '\0');
  ace[0] = 0;                      // ACCESS_ALLOWED_ACE_TYPE
  ace[1] = 0x02;                   // CONTAINER_INHERIT_ACE
  Put32(ace, 4, 0x000F003F);       // KEY_ALL_ACCESS
  QByteArray everyone = QByteArray::fromHex("010100000000000100000000");
  ace += everyone;
  Put16(ace, 2, std::uint16_t(ace.size()));
  dacl += ace;
  Put16(dacl, 2, std::uint16_t(dacl.size()));
  Put16(dacl, 4, 1);               // ACE count
  QByteArray owner = QByteArray::fromHex("01020000000000052000000020020000");
  QByteArray group = QByteArray::fromHex("010100000000000512000000");
  Put32(sd, 4, std::uint32_t(sd.size()));                                  // owner
  Put32(sd, 8, std::uint32_t(sd.size() + owner.size()));                   // group
  Put32(sd, 16, std::uint32_t(sd.size() + owner.size() + group.size()));   // dacl
  return sd + owner + group + dacl;
}

bool WriteEmptyHive(const QString& path, const QString& rootName, QString* error) {
  const QByteArray name = rootName.toLatin1();
  QByteArray file(4096 + 4096, '\0');
  // hbin header
  const int bin = 4096;
  std::memcpy(file.data() + bin, "hbin", 4);
  Put32(file, bin + 4, 0);
  Put32(file, bin + 8, 4096);
  Put64(file, bin + 20, kBuildTime);
  // root nk cell at bin offset 0x20
  const int nkOff = 0x20;
  const int nkSize = Align8(4 + 76 + name.size());
  const QByteArray sd = DefaultSecurityDescriptor();
  const int skOff = nkOff + nkSize;
  const int skSize = Align8(4 + 20 + sd.size());
  const int freeOff = skOff + skSize;
  {
    const int c = bin + nkOff;
    Put32(file, c, std::uint32_t(-nkSize));
    const int d = c + 4;
    std::memcpy(file.data() + d, "nk", 2);
    Put16(file, d + 2, 0x002C);            // KEY_HIVE_ENTRY | KEY_NO_DELETE | KEY_COMP_NAME
    Put64(file, d + 4, kBuildTime);
    Put32(file, d + 16, 0xFFFFFFFF);       // parent: none
    Put32(file, d + 28, 0xFFFFFFFF);       // subkey list
    Put32(file, d + 32, 0xFFFFFFFF);       // volatile subkey list
    Put32(file, d + 40, 0xFFFFFFFF);       // value list
    Put32(file, d + 44, std::uint32_t(skOff));
    Put32(file, d + 48, 0xFFFFFFFF);       // class name
    Put16(file, d + 72, std::uint16_t(name.size()));
    std::memcpy(file.data() + d + 76, name.constData(), size_t(name.size()));
  }
  {
    const int c = bin + skOff;
    Put32(file, c, std::uint32_t(-skSize));
    const int d = c + 4;
    std::memcpy(file.data() + d, "sk", 2);
    Put32(file, d + 4, std::uint32_t(skOff));   // flink: itself
    Put32(file, d + 8, std::uint32_t(skOff));   // blink: itself
    Put32(file, d + 12, 1);                     // reference count
    Put32(file, d + 16, std::uint32_t(sd.size()));
    std::memcpy(file.data() + d + 20, sd.constData(), size_t(sd.size()));
  }
  Put32(file, bin + freeOff, std::uint32_t(4096 - freeOff));   // one free cell for the rest
  // base block
  std::memcpy(file.data(), "regf", 4);
  Put32(file, 4, 1);
  Put32(file, 8, 1);
  Put64(file, 12, kBuildTime);
  Put32(file, 20, 1);      // major
  Put32(file, 24, 3);      // minor
  Put32(file, 28, 0);      // primary file
  Put32(file, 32, 1);      // direct memory load
  Put32(file, 36, std::uint32_t(nkOff));
  Put32(file, 40, 4096);   // hive bins data size
  Put32(file, 44, 1);      // clustering factor
  std::uint32_t sum = 0;
  for (int i = 0; i < 508; i += 4)
    sum ^= Get32(file, i);
  if (sum == 0)
    sum = 1;
  else if (sum == 0xFFFFFFFF)
    sum = 0xFFFFFFFE;
  Put32(file, 508, sum);

  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size()) {
    if (error)
      *error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
    return false;
  }
  return true;
}

QByteArray RegSz(const QString& text) {
  QByteArray b(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  b.append(2, '\0');
  return b;
}

QByteArray RegMultiSz(const QStringList& items) {
  QByteArray b;
  for (const QString& s : items)
    b += RegSz(s);
  b.append(2, '\0');
  return b;
}

QByteArray RegDword(std::uint32_t v) {
  QByteArray b(4, '\0');
  Put32(b, 0, v);
  return b;
}

QByteArray RegQword(std::uint64_t v) {
  QByteArray b(8, '\0');
  Put64(b, 0, v);
  return b;
}

HiveBuilder::HiveBuilder(const QString& path, const QString& rootName) : path_(path) {
  if (!QFileInfo::exists(path) && !WriteEmptyHive(path, rootName, &error_))
    return;
  h_ = hivex_open(QFile::encodeName(path).constData(), HIVEX_OPEN_WRITE);
  if (!h_)
    error_ = QStringLiteral("hivex cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

HiveBuilder::~HiveBuilder() {
  if (h_)
    hivex_close(h_);
}

std::size_t HiveBuilder::node(const QString& keyPath, bool create) {
  if (!h_)
    return 0;
  hive_node_h n = hivex_root(h_);
  const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    const QByteArray utf8 = part.toUtf8();
    hive_node_h child = hivex_node_get_child(h_, n, utf8.constData());
    if (!child) {
      if (!create)
        return 0;
      child = hivex_node_add_child(h_, n, utf8.constData());
      if (!child) {
        error_ = QStringLiteral("cannot add key %1").arg(keyPath);
        return 0;
      }
    }
    n = child;
  }
  return n;
}

bool HiveBuilder::key(const QString& keyPath) {
  return node(keyPath, true) != 0;
}

bool HiveBuilder::setValue(const QString& keyPath, const QString& name, std::uint32_t type,
                           const QByteArray& data) {
  const hive_node_h n = node(keyPath, true);
  if (!n)
    return false;
  QByteArray key = name.toUtf8();
  std::vector<char> bytes(data.begin(), data.end());
  hive_set_value v;
  v.key = key.data();
  // Any type number is storable; hive_type's enumerators do not cover them all.
  std::memcpy(&v.t, &type, sizeof type);
  v.len = bytes.size();
  v.value = bytes.empty() ? nullptr : bytes.data();
  if (hivex_node_set_value(h_, n, &v, 0) != 0) {
    error_ = QStringLiteral("cannot set %1\\%2").arg(keyPath, name);
    return false;
  }
  return true;
}

bool HiveBuilder::setSz(const QString& k, const QString& n, const QString& t) { return setValue(k, n, 1, RegSz(t)); }
bool HiveBuilder::setExpandSz(const QString& k, const QString& n, const QString& t) { return setValue(k, n, 2, RegSz(t)); }
bool HiveBuilder::setMultiSz(const QString& k, const QString& n, const QStringList& i) { return setValue(k, n, 7, RegMultiSz(i)); }
bool HiveBuilder::setDword(const QString& k, const QString& n, std::uint32_t v) { return setValue(k, n, 4, RegDword(v)); }
bool HiveBuilder::setQword(const QString& k, const QString& n, std::uint64_t v) { return setValue(k, n, 11, RegQword(v)); }
bool HiveBuilder::setBinary(const QString& k, const QString& n, const QByteArray& d) { return setValue(k, n, 3, d); }

bool HiveBuilder::commit() {
  if (!h_)
    return false;
  if (hivex_commit(h_, QFile::encodeName(path_).constData(), 0) != 0) {
    error_ = QStringLiteral("cannot commit %1").arg(path_);
    return false;
  }
  return true;
}

bool ReadHiveValue(const QString& hivePath, const QString& keyPath, const QString& name,
                   std::uint32_t* type, QByteArray* data) {
  hive_h* h = hivex_open(QFile::encodeName(hivePath).constData(), 0);
  if (!h)
    return false;
  bool ok = false;
  hive_node_h n = hivex_root(h);
  for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    n = n ? hivex_node_get_child(h, n, part.toUtf8().constData()) : 0;
  }
  if (n) {
    const hive_value_h v = hivex_node_get_value(h, n, name.toUtf8().constData());
    if (v) {
      std::uint32_t t = 0;   // not hive_type: any type number can be stored
      size_t len = 0;
      char* raw = hivex_value_value(h, v, reinterpret_cast<hive_type*>(&t), &len);
      if (raw) {
        if (type)
          *type = t;
        if (data)
          *data = QByteArray(raw, qsizetype(len));
        free(raw);
        ok = true;
      }
    }
  }
  hivex_close(h);
  return ok;
}

}  // namespace testkit

#include "testkit/hive_builder.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include "platform/win/registry_format.h"
#include "platform/win/registry_hive.h"
#include "platform/win/registry_writer.h"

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
  return WriteEmptyHiveFormat(path, 3, rootName, error);
}

bool WriteEmptyHiveFormat(const QString& path, int minor, const QString& rootName, QString* error) {
  const QByteArray file = win::reg::EmptyHiveImage(rootName, minor, DefaultSecurityDescriptor());
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile out(path);
  if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size()) {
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
  hive_ = win::reg::Hive::open(path, &error_);
}

HiveBuilder::~HiveBuilder() = default;

// Built hives keep the key times they had (and 0 on new keys), so that they are reproducible.
std::uint64_t HiveBuilder::node(const QString& keyPath, bool create) {
  if (!hive_)
    return 0;
  win::reg::Node n = hive_->root();
  for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    win::reg::Node child = hive_->child(n, part);
    if (!child) {
      if (!create)
        return 0;
      const std::uint64_t was = hive_->lastWriteTime(n);
      child = hive_->addChild(n, part);
      if (!child) {
        error_ = QStringLiteral("cannot add key %1").arg(keyPath);
        return 0;
      }
      hive_->setLastWriteTime(n, was);
      hive_->setLastWriteTime(child, 0);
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
  const win::reg::Node n = node(keyPath, true);
  if (!n)
    return false;
  const std::uint64_t was = hive_->lastWriteTime(n);
  if (!hive_->setValue(n, name, type, data)) {
    error_ = QStringLiteral("cannot set %1\\%2").arg(keyPath, name);
    return false;
  }
  hive_->setLastWriteTime(n, was);
  return true;
}

bool HiveBuilder::setSz(const QString& k, const QString& n, const QString& t) { return setValue(k, n, 1, RegSz(t)); }
bool HiveBuilder::setExpandSz(const QString& k, const QString& n, const QString& t) { return setValue(k, n, 2, RegSz(t)); }
bool HiveBuilder::setMultiSz(const QString& k, const QString& n, const QStringList& i) { return setValue(k, n, 7, RegMultiSz(i)); }
bool HiveBuilder::setDword(const QString& k, const QString& n, std::uint32_t v) { return setValue(k, n, 4, RegDword(v)); }
bool HiveBuilder::setQword(const QString& k, const QString& n, std::uint64_t v) { return setValue(k, n, 11, RegQword(v)); }
bool HiveBuilder::setBinary(const QString& k, const QString& n, const QByteArray& d) { return setValue(k, n, 3, d); }

bool HiveBuilder::setKeyTime(const QString& keyPath, std::uint64_t fileTime) {
  const win::reg::Node n = node(keyPath, true);
  if (!n)
    return false;
  hive_->setLastWriteTime(n, fileTime);
  return true;
}

bool HiveBuilder::commit() {
  if (!hive_)
    return false;
  return hive_->commit(&error_);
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

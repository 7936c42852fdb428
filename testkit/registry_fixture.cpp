#include "testkit/registry_fixture.h"

#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"

#include <QFile>
#include <QProcess>

#include <hivex.h>

#include <cstdlib>
#include <memory>

namespace testkit {
namespace {

struct HiveCloser {
  void operator()(hive_h* h) const {
    if (h)
      hivex_close(h);
  }
};
using HivePtr = std::unique_ptr<hive_h, HiveCloser>;

HivePtr OpenRead(const QString& path) {
  return HivePtr(hivex_open(QFile::encodeName(path).constData(), 0));
}

hive_node_h Find(hive_h* h, const QString& keyPath) {
  hive_node_h n = hivex_root(h);
  for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    n = hivex_node_get_child(h, n, part.toUtf8().constData());
    if (!n)
      return 0;
  }
  return n;
}

QString Take(char* raw) {
  const QString s = raw ? QString::fromUtf8(raw) : QString();
  std::free(raw);
  return s;
}

QByteArray Utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

}  // namespace

DemoMachine::DemoMachine(const DemoOptions& options, const QString& processAccount) {
  if (!dir_.isValid())
    return;
  root_ = dir_.path();
  win::RegCloseAll();
  ok_ = BuildDemoSystem(root_, options);
  win::SetMachine(DemoMachineSettings(root_, {}, processAccount));
}

DemoMachine::~DemoMachine() {
  win::RegCloseAll();
  win::SetMachine({});
}

QString DemoMachine::sid(const QString& account) {
  for (const DemoAccount& a : DemoAccounts())
    if (a.name == account)
      return a.sid;
  return {};
}

const QList<TypedValue>& TypeFixtureValues() {
  static const QList<TypedValue> values = [] {
    QList<TypedValue> v;
    v.append({"DwordAllBits", 4, RegDword(0xFFFFFFFFu)});
    v.append({"QwordMinusOne", 11, RegQword(~0ULL)});
    v.append({"QwordBig", 11, RegQword((1ULL << 32) + 5)});
    v.append({"Sz12", 1, RegSz(QStringLiteral("12"))});
    v.append({"SzAbc", 1, RegSz(QStringLiteral("abc"))});
    v.append({"SzLong", 1, RegSz(QStringLiteral("12345"))});
    v.append({"Multi", 7, RegMultiSz({QStringLiteral("a"), QStringLiteral("b")})});
    v.append({"Expand", 2, RegSz(QStringLiteral("%SystemRoot%\\x"))});
    v.append({"Bin5", 3, QByteArray::fromHex("4100420043")});
    v.append({"Bin8193", 3, QByteArray(8193, '\x07')});
    v.append({"SzOdd", 1, Utf16(QStringLiteral("xy")) + QByteArray(1, 'z')});
    v.append({"SzNoZero", 1, Utf16(QStringLiteral("abc"))});
    v.append({"SzEmpty", 1, QByteArray()});
    v.append({"Type99", 99, QByteArray("\x01\x02", 2)});
    return v;
  }();
  return values;
}

bool PutTypeFixtures(const QString& hivePath, const QString& keyPath, QString* error) {
  HiveBuilder b(hivePath);
  for (const TypedValue& v : TypeFixtureValues()) {
    if (!b.setValue(keyPath, QString::fromLatin1(v.name), v.type, v.data)) {
      if (error)
        *error = b.error();
      return false;
    }
  }
  if (!b.commit()) {
    if (error)
      *error = b.error();
    return false;
  }
  return true;
}

bool HiveKeyExists(const QString& hivePath, const QString& keyPath) {
  HivePtr h = OpenRead(hivePath);
  return h && Find(h.get(), keyPath) != 0;
}

QStringList HiveSubKeys(const QString& hivePath, const QString& keyPath) {
  QStringList out;
  HivePtr h = OpenRead(hivePath);
  const hive_node_h n = h ? Find(h.get(), keyPath) : 0;
  if (!n)
    return out;
  hive_node_h* children = hivex_node_children(h.get(), n);
  for (size_t i = 0; children && children[i]; ++i)
    out << Take(hivex_node_name(h.get(), children[i]));
  std::free(children);
  return out;
}

QStringList HiveValueNames(const QString& hivePath, const QString& keyPath) {
  QStringList out;
  HivePtr h = OpenRead(hivePath);
  const hive_node_h n = h ? Find(h.get(), keyPath) : 0;
  if (!n)
    return out;
  hive_value_h* values = hivex_node_values(h.get(), n);
  for (size_t i = 0; values && values[i]; ++i)
    out << Take(hivex_value_key(h.get(), values[i]));
  std::free(values);
  return out;
}

QMap<QString, std::uint32_t> HiveDwordValues(const QString& hivePath, const QString& keyPath) {
  QMap<QString, std::uint32_t> out;
  HivePtr h = OpenRead(hivePath);
  const hive_node_h n = h ? Find(h.get(), keyPath) : 0;
  if (!n)
    return out;
  hive_value_h* values = hivex_node_values(h.get(), n);
  for (size_t i = 0; values && values[i]; ++i) {
    hive_type type;
    size_t size = 0;
    if (hivex_value_type(h.get(), values[i], &type, &size) == 0 && type == hive_t_REG_DWORD)
      out.insert(Take(hivex_value_key(h.get(), values[i])), std::uint32_t(hivex_value_dword(h.get(), values[i])));
  }
  std::free(values);
  return out;
}

std::optional<std::uint64_t> HiveKeyTime(const QString& hivePath, const QString& keyPath) {
  HivePtr h = OpenRead(hivePath);
  const hive_node_h n = h ? Find(h.get(), keyPath) : 0;
  if (!n)
    return std::nullopt;
  return std::uint64_t(hivex_node_timestamp(h.get(), n));
}

QString HivexGet(const QString& hivePath, const QString& keyPath, const QString& name, int* exitCode) {
  QProcess p;
  p.start(QStringLiteral("hivexget"), {hivePath, QStringLiteral("\\") + keyPath, name});
  p.waitForFinished(30000);
  if (exitCode)
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace testkit

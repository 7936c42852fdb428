#pragma once
// Registry test data: a demo Windows system made the machine of the process, values of every
// type put into its hives, and independent reads of hive files through hivex.
#include "testkit/demo_system.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

namespace testkit {

// Builds a demo system in a temporary folder and makes it the machine of the registry layer;
// the destructor closes every hive and clears the machine again.
class DemoMachine final {
 public:
  explicit DemoMachine(const DemoOptions& options = {}, const QString& processAccount = QStringLiteral("Alex"));
  ~DemoMachine();
  DemoMachine(const DemoMachine&) = delete;
  DemoMachine& operator=(const DemoMachine&) = delete;

  bool ok() const { return ok_; }
  const QString& root() const { return root_; }
  QString software() const { return SoftwareHive(root_); }
  QString system() const { return SystemHive(root_); }
  QString userHive(const QString& account = QStringLiteral("Alex")) const { return UserHive(root_, account); }
  QString classesHive(const QString& account = QStringLiteral("Alex")) const { return ClassesHive(root_, account); }
  static QString sid(const QString& account = QStringLiteral("Alex"));

 private:
  QTemporaryDir dir_;
  QString root_;
  bool ok_ = false;
};

// One value of the type tests: its name, type number and raw bytes.
struct TypedValue {
  const char* name;
  std::uint32_t type;
  QByteArray data;
};

// Values of every type the routines meet: DWORD FFFFFFFF, QWORD -1 and 2^32+5, texts "12",
// "abc", "12345", a MULTI_SZ, an EXPAND_SZ, binaries of 5 and 8193 bytes, an odd-sized SZ,
// an SZ without terminator, a zero-length SZ and an unknown type number.
const QList<TypedValue>& TypeFixtureValues();

// Writes the values under `keyPath` of the hive file (hivex, outside the registry layer).
bool PutTypeFixtures(const QString& hivePath, const QString& keyPath, QString* error = nullptr);

// Independent reads through hivex. Key paths are "\"-separated below the hive root.
bool HiveKeyExists(const QString& hivePath, const QString& keyPath);
QStringList HiveSubKeys(const QString& hivePath, const QString& keyPath);
QStringList HiveValueNames(const QString& hivePath, const QString& keyPath);
// The DWORD values of a key by name (values of other types are left out).
QMap<QString, std::uint32_t> HiveDwordValues(const QString& hivePath, const QString& keyPath);
std::optional<std::uint64_t> HiveKeyTime(const QString& hivePath, const QString& keyPath);

// Output of hivexget for one value (its text form), with the exit code.
QString HivexGet(const QString& hivePath, const QString& keyPath, const QString& name, int* exitCode);

}  // namespace testkit

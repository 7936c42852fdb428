#pragma once
// Builds real registry hive files: an empty regf hive, then filled and written by the
// product's hive writer (hivex reads them back independently). Used by the demo system and
// by tests.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace win::reg {
class Hive;
}

namespace testkit {

// Writes an empty hive: base block (with checksum), one hbin with the root key and its
// security cell. `rootName` is the root key's name (as Windows names them, e.g. "ROOT").
bool WriteEmptyHive(const QString& path, const QString& rootName = QStringLiteral("ROOT"),
                    QString* error = nullptr);
// The same in format 1.<minor> (3 or 5); a HiveBuilder opened on it keeps that format.
bool WriteEmptyHiveFormat(const QString& path, int minor, const QString& rootName = QStringLiteral("ROOT"),
                          QString* error = nullptr);

// The self-relative security descriptor that built hives give their keys: owner
// Administrators, group SYSTEM, a DACL granting Everyone full access.
QByteArray DefaultSecurityDescriptor();

// UTF-16LE bytes of a registry string value, with the terminating zero.
QByteArray RegSz(const QString& text);
// UTF-16LE bytes of a REG_MULTI_SZ: every string with its zero, then one more zero.
QByteArray RegMultiSz(const QStringList& items);
QByteArray RegDword(std::uint32_t v);
QByteArray RegQword(std::uint64_t v);

// Opens a hive for writing (creating an empty one when the file is missing) and sets keys
// and values; paths are "\"-separated below the root. Commit writes the file back.
class HiveBuilder final {
 public:
  explicit HiveBuilder(const QString& path, const QString& rootName = QStringLiteral("ROOT"));
  ~HiveBuilder();
  HiveBuilder(const HiveBuilder&) = delete;
  HiveBuilder& operator=(const HiveBuilder&) = delete;

  bool ok() const { return hive_ != nullptr; }
  QString error() const { return error_; }

  // Creates every missing key of the path; returns false on failure.
  bool key(const QString& keyPath);
  bool setValue(const QString& keyPath, const QString& name, std::uint32_t type, const QByteArray& data);
  bool setSz(const QString& keyPath, const QString& name, const QString& text);
  bool setExpandSz(const QString& keyPath, const QString& name, const QString& text);
  bool setMultiSz(const QString& keyPath, const QString& name, const QStringList& items);
  bool setDword(const QString& keyPath, const QString& name, std::uint32_t v);
  bool setQword(const QString& keyPath, const QString& name, std::uint64_t v);
  bool setBinary(const QString& keyPath, const QString& name, const QByteArray& data);
  // The key's last-write time (FILETIME ticks); set after its values and subkeys.
  bool setKeyTime(const QString& keyPath, std::uint64_t fileTime);

  bool commit();

 private:
  std::uint64_t node(const QString& keyPath, bool create);
  QString path_;
  std::unique_ptr<win::reg::Hive> hive_;
  QString error_;
};

// Reads a value back through hivex alone (independent of the product's registry layer).
// Returns false when the key or value is missing.
bool ReadHiveValue(const QString& hivePath, const QString& keyPath, const QString& name,
                   std::uint32_t* type, QByteArray* data);

}  // namespace testkit

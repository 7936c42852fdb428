#pragma once
// Writes a whole hive file from a tree held in memory, through the product's hive writer.
// Filling a large hive through hivex is quadratic (it grows its image page by page and never
// reuses subkey lists), so hives of SOFTWARE size are written here; hivex reads the result.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace testkit {

class HiveWriter final {
 public:
  struct Key;

  explicit HiveWriter(const QString& rootName = QStringLiteral("ROOT"));
  ~HiveWriter();
  HiveWriter(const HiveWriter&) = delete;
  HiveWriter& operator=(const HiveWriter&) = delete;

  Key* root();
  // The key of a "\"-separated path below `from` (the root when null), created when missing.
  Key* key(const QString& path, Key* from = nullptr);
  void setValue(Key* key, const QString& name, std::uint32_t type, const QByteArray& data);
  void setLastWriteTime(Key* key, std::uint64_t fileTime);
  void setClassName(Key* key, const QString& className);
  // Format version 1.<minor>: 3 (the default, as Windows XP wrote its hives) or 5.
  void setFormat(int minor);

  bool write(const QString& path, QString* error = nullptr) const;

 private:
  std::unique_ptr<Key> root_;
  int minor_ = 3;
};

}  // namespace testkit

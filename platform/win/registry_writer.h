#pragma once
// Serialises a whole hive, compacted, from a tree the caller exposes, by Windows' rules:
// subkey lists sorted by upper-cased name with lh hashes (lf hints before format 1.5), big
// data records for data over 16,344 bytes in format 1.4 and later, one security cell per
// distinct descriptor with its reference count, class names, values in their given order.
// The product's hive commit and the test hive builders both write through it.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace win::reg {

class HiveSource {
 public:
  using KeyRef = const void*;
  struct KeyInfo {
    QString name;
    QString className;
    QByteArray security;          // self-relative descriptor; empty: the parent's
    std::uint64_t time = 0;       // FILETIME
    std::uint16_t flags = 0;      // kept as given, but for the compressed-name bit
    std::uint32_t accessBits = 0;
    std::uint32_t userFlags = 0;  // high 16 bits of the largest-subkey-name field
  };
  struct Value {
    QString name;
    std::uint32_t type = 0;
    QByteArray data;
  };

  virtual ~HiveSource() = default;
  virtual KeyRef root() const = 0;
  virtual void key(KeyRef key, KeyInfo* info) const = 0;
  // Subkeys in any order; the writer sorts them as Windows does.
  virtual void children(KeyRef key, std::vector<KeyRef>* out) const = 0;
  virtual int valueCount(KeyRef key) const = 0;
  virtual void value(KeyRef key, int index, Value* out) const = 0;
};

struct HiveImageHeader {
  QByteArray baseBlock;           // the old base block to keep (fields not written below); may be empty
  int minor = 5;                  // format version 1.<minor>
  std::uint32_t sequence = 1;     // both sequence numbers
  std::uint64_t time = 0;         // the base block's last-write time
  QString fileName;               // last part of the hive's path, as Windows records it
};

// The complete file image: base block and bins. Empty when the tree cannot be stored (a key
// with more than 65,535 bytes of name, a value too large for the format).
QByteArray WriteHiveImage(const HiveSource& source, const HiveImageHeader& header, QString* error = nullptr);

// An empty hive image with a root key named `rootName`, its security cell and the given
// format minor version (3 or 5 as Windows writes them).
QByteArray EmptyHiveImage(const QString& rootName, int minor, const QByteArray& securityDescriptor);

}  // namespace win::reg

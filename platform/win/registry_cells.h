#pragma once
// How one key or value is laid out in cells, by Windows' rules, for every writer of hive cells:
// the whole-hive writer (cells one after another in new bins) and the in-place editor (cells in
// the free space of a loaded hive). A `Space` offers
//   std::uint32_t alloc(qint64 payload);   // a new cell; 0 when there is no room
//   char* cell(std::uint32_t off);          // its data, to be written
//   bool overflow() const;                  // an allocation failed
#include "platform/win/registry_format.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

namespace win::reg::cells {

// The fields of a key cell ("nk"); the name is stored as EncodeName gives it.
struct KeyCell {
  QString name;
  std::uint16_t flags = 0;          // without the compressed-name bit, which follows the name
  std::uint64_t time = 0;
  std::uint32_t accessBits = 0;
  std::uint32_t parent = regf::kNoCell;
  std::uint32_t subkeyCount = 0;
  std::uint32_t subkeyList = regf::kNoCell;
  std::uint32_t valueCount = 0;
  std::uint32_t valueList = regf::kNoCell;
  std::uint32_t security = 0;
  std::uint32_t classCell = regf::kNoCell;
  std::uint16_t classLength = 0;
  std::uint32_t maxSubkeyName = 0;  // with the user flags in its high 16 bits
  std::uint32_t maxSubkeyClass = 0;
  std::uint32_t maxValueName = 0;
  std::uint32_t maxValueData = 0;
};

// The payload a key cell of this name needs.
inline qint64 KeyCellSize(const QByteArray& encodedName) { return regf::kNkName + encodedName.size(); }

inline void PutKeyCell(char* d, const KeyCell& k, const QByteArray& encodedName) {
  using namespace regf;
  std::memcpy(d, "nk", 2);
  std::uint16_t flags = std::uint16_t(k.flags & ~kKeyCompressedName);
  if (Compressible(k.name))
    flags |= kKeyCompressedName;
  Put16(d + kNkFlags, flags);
  Put64(d + kNkTimestamp, k.time);
  Put32(d + kNkAccessBits, k.accessBits);
  Put32(d + kNkParent, k.parent);
  Put32(d + kNkSubkeyCount, k.subkeyCount);
  Put32(d + kNkVolatileCount, 0);
  Put32(d + kNkSubkeyList, k.subkeyList);
  Put32(d + kNkVolatileList, kNoCell);
  Put32(d + kNkValueCount, k.valueCount);
  Put32(d + kNkValueList, k.valueList);
  Put32(d + kNkSecurity, k.security);
  Put32(d + kNkClass, k.classCell);
  Put32(d + kNkMaxSubkeyName, k.maxSubkeyName);
  Put32(d + kNkMaxSubkeyClass, k.maxSubkeyClass);
  Put32(d + kNkMaxValueName, k.maxValueName);
  Put32(d + kNkMaxValueData, k.maxValueData);
  Put32(d + kNkWorkVar, 0);
  Put16(d + kNkNameLength, std::uint16_t(encodedName.size()));
  Put16(d + kNkClassLength, k.classLength);
  if (!encodedName.isEmpty())
    std::memcpy(d + kNkName, encodedName.constData(), size_t(encodedName.size()));
}

// The second field of an "lh" (hash) or "lf" (hint) list entry.
inline std::uint32_t ListHash(bool lh, const QString& name) { return lh ? regf::LhHash(name) : regf::LfHint(name); }

// The largest data of one value this format stores in big data records.
inline constexpr qint64 kMaxBigData = qint64(0xFFFF) * regf::kMaxCellData;

// Stores a value's data: in the value itself up to 4 bytes, in one cell, or (format 1.4 and
// later, over 16,344 bytes) in big data segments. Gives the value's size and offset fields.
template <class Space>
bool StoreData(Space& s, int minor, const QByteArray& data, std::uint32_t* sizeField, std::uint32_t* offsetField,
               QString* error) {
  using namespace regf;
  const qint64 len = data.size();
  const bool big = minor >= kBigDataMinor && len > kMaxCellData;
  if (big && len > kMaxBigData) {
    *error = QStringLiteral("a value of %1 bytes cannot be stored").arg(len);
    return false;
  }
  std::uint32_t size = std::uint32_t(len), offset = 0;
  if (len <= 4) {
    size |= kVkDataInline;
    if (len > 0)
      std::memcpy(&offset, data.constData(), size_t(len));
  } else if (!big) {
    offset = s.alloc(len);
    if (s.overflow())
      return false;
    std::memcpy(s.cell(offset), data.constData(), size_t(len));
  } else {
    const int segments = int((len + kMaxCellData - 1) / kMaxCellData);
    std::vector<std::uint32_t> cells;
    for (int i = 0; i < segments; ++i) {
      const qint64 from = qint64(i) * kMaxCellData;
      const qint64 n = std::min<qint64>(kMaxCellData, len - from);
      // Windows leaves 4 bytes after each segment's data (readers count on them).
      const std::uint32_t seg = s.alloc(n + 4);
      if (s.overflow())
        return false;
      std::memcpy(s.cell(seg), data.constData() + from, size_t(n));
      cells.push_back(seg);
    }
    const std::uint32_t list = s.alloc(qint64(4) * segments);
    offset = s.alloc(8);
    if (s.overflow())
      return false;
    char* l = s.cell(list);
    for (int i = 0; i < segments; ++i)
      Put32(l + 4 * i, cells[size_t(i)]);
    char* db = s.cell(offset);
    std::memcpy(db, "db", 2);
    Put16(db + kDbSegmentCount, std::uint16_t(segments));
    Put32(db + kDbSegmentList, list);
  }
  *sizeField = size;
  *offsetField = offset;
  return true;
}

// A value cell ("vk") with its data; 0 when it cannot be stored (`error` says why, or the space
// overflowed).
template <class Space>
std::uint32_t StoreValue(Space& s, int minor, const QString& name, std::uint32_t type, const QByteArray& data,
                         QString* error) {
  using namespace regf;
  const QByteArray encoded = EncodeName(name);
  if (encoded.size() > 0xFFFF) {
    *error = QStringLiteral("a value name of %1 bytes cannot be stored").arg(encoded.size());
    return 0;
  }
  const std::uint32_t vk = s.alloc(kVkName + encoded.size());
  if (s.overflow())
    return 0;
  std::uint32_t size = 0, offset = 0;
  if (!StoreData(s, minor, data, &size, &offset, error))
    return 0;
  char* c = s.cell(vk);
  std::memcpy(c, "vk", 2);
  Put16(c + kVkNameLength, std::uint16_t(encoded.size()));
  Put32(c + kVkDataSize, size);
  Put32(c + kVkDataOffset, offset);
  Put32(c + kVkType, type);
  Put16(c + kVkFlags, !encoded.isEmpty() && Compressible(name) ? kValueCompressedName : 0);
  if (!encoded.isEmpty())
    std::memcpy(c + kVkName, encoded.constData(), size_t(encoded.size()));
  return vk;
}

}  // namespace win::reg::cells

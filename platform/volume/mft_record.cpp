#include "platform/volume/mft_record.h"

#include <cstring>
#include <limits>

namespace ntfs {
namespace {

constexpr std::uint32_t kFixupStride = 512;  // the update sequence protects each 512 bytes
constexpr std::uint32_t kStandardInformation = 0x10, kAttributeList = 0x20, kFileName = 0x30, kData = 0x80,
                        kIndexRoot = 0x90, kIndexAllocation = 0xA0, kEnd = 0xFFFFFFFFu;

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return std::uint32_t(U16(p)) | std::uint32_t(U16(p + 2)) << 16; }
std::uint64_t U64(const std::uint8_t* p) { return std::uint64_t(U32(p)) | std::uint64_t(U32(p + 4)) << 32; }

// UTF-16LE code units into a QString; false for a lone surrogate or a NUL, which no name holds.
bool Utf16(const std::uint8_t* p, std::uint32_t units, QString* out) {
  out->resize(qsizetype(units));
  QChar* q = out->data();
  for (std::uint32_t k = 0; k < units; ++k) {
    const char16_t c = char16_t(U16(p + 2 * k));
    if (c == 0)
      return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const char16_t next = k + 1 < units ? char16_t(U16(p + 2 * (k + 1))) : 0;
      if (next < 0xDC00 || next > 0xDFFF)
        return false;
      q[k] = QChar(c);
      q[++k] = QChar(next);
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
      return false;
    q[k] = QChar(c);
  }
  return true;
}

bool MulFits(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b)
    return false;
  *out = a * b;
  return true;
}

// The runs of a non-resident attribute (`a`, `length` bytes) as byte extents.
bool Runs(const std::uint8_t* a, std::uint32_t length, std::uint32_t clusterSize,
          std::vector<MftExtent>* out) {
  const std::uint64_t firstVcn = U64(a + 0x10), lastVcn = U64(a + 0x18);
  const std::uint32_t at0 = U16(a + 0x20);
  if (firstVcn != 0 || at0 < 0x40 || at0 > length)
    return false;
  std::int64_t lcn = 0;
  std::uint64_t clusters = 0;
  for (std::uint32_t at = at0; at < length;) {
    const std::uint8_t head = a[at];
    if (head == 0)
      break;
    const std::uint32_t lengthSize = head & 0x0F, offsetSize = head >> 4;
    if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8 || 1 + lengthSize + offsetSize > length - at)
      return false;
    std::uint64_t count = 0;
    for (std::uint32_t k = 0; k < lengthSize; ++k)
      count |= std::uint64_t(a[at + 1 + k]) << (8 * k);
    if (count == 0 || count > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
        clusters > std::numeric_limits<std::uint64_t>::max() - count)
      return false;
    MftExtent e;
    e.sparse = offsetSize == 0;
    if (!e.sparse) {
      std::uint64_t raw = 0;
      for (std::uint32_t k = 0; k < offsetSize; ++k)
        raw |= std::uint64_t(a[at + 1 + lengthSize + k]) << (8 * k);
      if (offsetSize < 8 && (raw >> (8 * offsetSize - 1)) & 1)
        raw |= ~std::uint64_t(0) << (8 * offsetSize);  // a negative step
      const std::int64_t delta = std::int64_t(raw);
      if ((delta > 0 && lcn > std::numeric_limits<std::int64_t>::max() - delta) || lcn + delta < 0)
        return false;
      lcn += delta;
      if (!MulFits(std::uint64_t(lcn), clusterSize, &e.offset))
        return false;
    }
    if (!MulFits(count, clusterSize, &e.length))
      return false;
    clusters += count;
    out->push_back(e);
    at += 1 + lengthSize + offsetSize;
  }
  // The runs must cover the attribute's clusters exactly (an empty one ends at VCN -1).
  return clusters == lastVcn + 1;
}

}  // namespace

MftHeaderFlags PeekMftHeader(const std::uint8_t* bytes, std::uint32_t size) {
  MftHeaderFlags h;
  if (size < 0x18 || std::memcmp(bytes, "FILE", 4) != 0)
    return h;
  const std::uint16_t flags = U16(bytes + 0x16);
  h.file = true;
  h.inUse = flags & 1;
  h.folder = flags & 2;
  return h;
}

MftParse ParseMftRecord(std::uint8_t* r, std::uint32_t size, std::uint32_t clusterSize, MftRecord* out) {
  *out = MftRecord{};
  if (size < 0x30 || size % kFixupStride != 0 || clusterSize == 0)
    return MftParse::Unusual;
  if (std::memcmp(r, "FILE", 4) != 0)
    return MftParse::Empty;  // zeros, "BAAD", or no record at all
  // The update sequence: the last two bytes of each 512 hold its number; the array keeps the bytes.
  const std::uint32_t usa = U16(r + 0x04), count = U16(r + 0x06);
  if (count != size / kFixupStride + 1 || usa < 0x28 || usa > size || 2 * count > size - usa)
    return MftParse::Unusual;
  const std::uint16_t number = U16(r + usa);
  for (std::uint32_t k = 1; k < count; ++k) {
    std::uint8_t* end = r + k * kFixupStride - 2;
    if (U16(end) != number)
      return MftParse::Unusual;  // a torn write
    end[0] = r[usa + 2 * k];
    end[1] = r[usa + 2 * k + 1];
  }
  out->sequence = U16(r + 0x10);
  out->inUse = U16(r + 0x16) & 1;
  out->baseRecord = U64(r + 0x20);
  const std::uint32_t first = U16(r + 0x14);
  if (first < usa + 2 * count || first > size - 8)
    return MftParse::Unusual;
  bool standard = false;
  for (std::uint32_t at = first;;) {
    if (at > size - 4)
      return MftParse::Unusual;
    const std::uint8_t* a = r + at;
    const std::uint32_t type = U32(a);
    if (type == kEnd)
      break;
    if (at > size - 0x18)
      return MftParse::Unusual;
    const std::uint32_t length = U32(a + 4);
    if (length < 0x18 || length > size - at || length % 8 != 0)
      return MftParse::Unusual;
    const bool nonResident = a[8] != 0;
    const std::uint32_t nameUnits = a[9], nameAt = U16(a + 0x0A), flags = U16(a + 0x0C);
    if (nameAt > length || 2 * nameUnits > length - nameAt)
      return MftParse::Unusual;
    QString name;
    if (nameUnits > 0 && !Utf16(a + nameAt, nameUnits, &name))
      return MftParse::Unusual;
    const std::uint8_t* content = nullptr;
    std::uint32_t contentSize = 0;
    if (nonResident) {
      if (length < 0x40)
        return MftParse::Unusual;
    } else {
      contentSize = U32(a + 0x10);
      const std::uint32_t contentAt = U16(a + 0x14);
      if (contentAt > length || contentSize > length - contentAt)
        return MftParse::Unusual;
      content = a + contentAt;
    }
    switch (type) {
      case kStandardInformation:
        if (nonResident || standard || contentSize < 0x30)
          return MftParse::Unusual;
        standard = true;
        out->created = U64(content);
        out->modified = U64(content + 0x08);
        out->accessed = U64(content + 0x18);
        out->attributes = U32(content + 0x20);
        break;
      case kAttributeList:
        return MftParse::Unusual;  // attributes in other records
      case kFileName: {
        if (nonResident || contentSize < 0x42)
          return MftParse::Unusual;
        const std::uint32_t units = content[0x40];
        if (units == 0 || 0x42 + 2 * units > contentSize)
          return MftParse::Unusual;
        MftName n;
        n.parent = U64(content);
        n.space = content[0x41];
        if (!Utf16(content + 0x42, units, &n.name))
          return MftParse::Unusual;
        out->names.push_back(std::move(n));
        break;
      }
      case kData: {
        for (const MftData& d : out->data)
          if (d.name == name)
            return MftParse::Unusual;  // one stream in parts
        MftData d;
        d.name = std::move(name);
        d.resident = !nonResident;
        if (nonResident) {
          if ((flags & 0x00FF) != 0 || U16(a + 0x22) != 0)
            return MftParse::Unusual;  // compressed
          d.size = U64(a + 0x30);
          if (!Runs(a, length, clusterSize, &d.extents))
            return MftParse::Unusual;
        } else {
          d.size = contentSize;
        }
        out->data.push_back(std::move(d));
        break;
      }
      case kIndexRoot:
      case kIndexAllocation:
        if (name == QLatin1String("$I30"))
          out->hasFolderIndex = true;
        break;
      default:
        break;
    }
    at += length;
  }
  if (!standard)
    return MftParse::Unusual;
  return MftParse::Record;
}

}  // namespace ntfs

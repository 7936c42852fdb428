#include "testkit/ntfs_patch.h"

#include <QFile>

#include <type_traits>

namespace testkit {

namespace {

template <typename T>
T Le(const QByteArray& b, qsizetype at) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  if (at >= 0 && at + qsizetype(sizeof(T)) <= b.size())
    for (qsizetype i = qsizetype(sizeof(T)) - 1; i >= 0; --i)
      v = U((std::uint64_t(v) << 8) | std::uint8_t(b[at + i]));
  return T(v);
}

template <typename T>
void PutLe(QByteArray& b, qsizetype at, T v) {
  for (qsizetype i = 0; i < qsizetype(sizeof(T)); ++i)
    b[at + i] = char(std::uint64_t(v) >> (8 * i));
}

// Undoes (apply = false) or redoes the update sequence of a record: the last two bytes of each
// sector hold the sequence number on disk, their real values sit in the array.
bool Fixups(QByteArray& r, std::uint32_t sectorSize, bool redo) {
  const std::uint16_t at = Le<std::uint16_t>(r, 4), count = Le<std::uint16_t>(r, 6);
  if (count < 1 || at + 2 * count > r.size() || std::uint32_t(count - 1) * sectorSize > std::uint32_t(r.size()))
    return false;
  const std::uint16_t usn = Le<std::uint16_t>(r, at);
  for (std::uint16_t i = 1; i < count; ++i) {
    const qsizetype end = qsizetype(i) * sectorSize - 2;
    if (redo) {
      PutLe(r, at + 2 * i, Le<std::uint16_t>(r, end));
      PutLe(r, end, usn);
    } else {
      PutLe(r, end, Le<std::uint16_t>(r, at + 2 * i));
    }
  }
  return true;
}

struct Attribute {
  qsizetype at = -1;
  bool resident = true;
  QString name;
};

// The attributes of one type in a record (fix-ups undone).
std::vector<Attribute> Attributes(const QByteArray& r, std::uint32_t type) {
  std::vector<Attribute> out;
  qsizetype at = Le<std::uint16_t>(r, 0x14);
  while (at + 16 <= r.size()) {
    const std::uint32_t t = Le<std::uint32_t>(r, at), length = Le<std::uint32_t>(r, at + 4);
    if (t == 0xFFFFFFFFu || length < 16 || at + length > r.size())
      break;
    if (t == type) {
      Attribute a;
      a.at = at;
      a.resident = r.at(at + 8) == 0;
      const int nameLength = std::uint8_t(r.at(at + 9));
      const std::uint16_t nameAt = Le<std::uint16_t>(r, at + 0x0A);
      a.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(r.constData() + at + nameAt), nameLength);
      out.push_back(a);
    }
    at += length;
  }
  return out;
}

}  // namespace

NtfsImagePatch::NtfsImagePatch(const QString& image) : image_(image) {
  QFile f(image);
  if (!f.open(QIODevice::ReadOnly))
    return;
  const QByteArray boot = f.read(512);
  if (boot.size() < 512 || boot.mid(3, 4) != "NTFS")
    return;
  sectorSize_ = Le<std::uint16_t>(boot, 0x0B);
  clusterSize_ = sectorSize_ * std::uint8_t(boot.at(0x0D));
  const std::int8_t perRecord = std::int8_t(boot.at(0x40));
  recordSize_ = perRecord < 0 ? 1u << -perRecord : std::uint32_t(perRecord) * clusterSize_;
  mftOffset_ = Le<std::int64_t>(boot, 0x30) * clusterSize_;
  // Record 0 lies at the start of the MFT; its runs place every other record.
  mftRuns_ = {{0, mftOffset_ / clusterSize_, 1 + (recordSize_ - 1) / clusterSize_}};
  QByteArray zero;
  if (!ReadRecord(0, &zero))
    return;
  const std::vector<Attribute> data = Attributes(zero, 0x80);
  if (data.empty() || data.front().resident)
    return;
  mftRuns_.clear();
  qsizetype at = data.front().at + Le<std::uint16_t>(zero, data.front().at + 0x20);
  std::int64_t vcn = 0, lcn = 0;
  while (at < zero.size() && zero.at(at) != 0) {
    const int header = std::uint8_t(zero.at(at)), lengthBytes = header & 0xF, offsetBytes = header >> 4;
    std::int64_t length = 0, delta = 0;
    for (int i = 0; i < lengthBytes; ++i)
      length |= std::int64_t(std::uint8_t(zero.at(at + 1 + i))) << (8 * i);
    for (int i = 0; i < offsetBytes; ++i)
      delta |= std::int64_t(std::uint8_t(zero.at(at + 1 + lengthBytes + i))) << (8 * i);
    if (offsetBytes > 0 && (zero.at(at + lengthBytes + offsetBytes) & 0x80))
      delta -= std::int64_t(1) << (8 * offsetBytes);
    lcn += delta;
    mftRuns_.push_back({vcn, lcn, length});
    vcn += length;
    at += 1 + lengthBytes + offsetBytes;
  }
  ok_ = !mftRuns_.empty();
}

std::int64_t NtfsImagePatch::RecordOffset(std::int64_t record) const {
  const std::int64_t byte = record * recordSize_;
  for (const Run& r : mftRuns_)
    if (byte >= r.vcn * clusterSize_ && byte < (r.vcn + r.clusters) * clusterSize_)
      return r.lcn * clusterSize_ + (byte - r.vcn * clusterSize_);
  return -1;
}

bool NtfsImagePatch::ReadRecord(std::int64_t record, QByteArray* bytes) const {
  const std::int64_t offset = RecordOffset(record);
  QFile f(image_);
  if (offset < 0 || !f.open(QIODevice::ReadOnly) || !f.seek(offset))
    return false;
  *bytes = f.read(recordSize_);
  return bytes->size() == qsizetype(recordSize_) && bytes->startsWith("FILE") && Fixups(*bytes, sectorSize_, false);
}

bool NtfsImagePatch::WriteRecord(std::int64_t record, QByteArray bytes) const {
  const std::int64_t offset = RecordOffset(record);
  QFile f(image_);
  if (offset < 0 || !Fixups(bytes, sectorSize_, true) || !f.open(QIODevice::ReadWrite) || !f.seek(offset))
    return false;
  return f.write(bytes) == bytes.size() && f.flush();
}

std::int64_t NtfsImagePatch::FindRecord(const QString& name) const {
  if (!ok_)
    return -1;
  std::int64_t records = 0;
  for (const Run& r : mftRuns_)
    records = std::max(records, (r.vcn + r.clusters) * clusterSize_ / recordSize_);
  for (std::int64_t i = 0; i < records; ++i) {
    QByteArray r;
    if (!ReadRecord(i, &r))
      continue;
    for (const Attribute& a : Attributes(r, 0x30)) {
      const qsizetype value = a.at + Le<std::uint16_t>(r, a.at + 0x14);
      const int length = std::uint8_t(r.at(value + 0x40));
      if (QString::fromUtf16(reinterpret_cast<const char16_t*>(r.constData() + value + 0x42), length) == name)
        return i;
    }
  }
  return -1;
}

bool NtfsImagePatch::SetDataSizes(std::int64_t record, const QString& stream, std::uint64_t dataSize,
                                  std::uint64_t allocated, std::uint64_t valid) {
  QByteArray r;
  if (!ReadRecord(record, &r))
    return false;
  for (const Attribute& a : Attributes(r, 0x80)) {
    if (a.name != stream)
      continue;
    if (a.resident) {
      PutLe(r, a.at + 0x10, std::uint32_t(dataSize));
    } else {
      PutLe(r, a.at + 0x30, dataSize);
      if (allocated)
        PutLe(r, a.at + 0x28, allocated);
      if (valid)
        PutLe(r, a.at + 0x38, valid);
    }
    return WriteRecord(record, r);
  }
  return false;
}

bool NtfsImagePatch::AddFileAttributes(std::int64_t record, std::uint32_t flags) {
  QByteArray r;
  if (!ReadRecord(record, &r))
    return false;
  const std::vector<Attribute> info = Attributes(r, 0x10);
  if (info.empty() || !info.front().resident)
    return false;
  // The flags sit at 0x20 of the standard information and at 0x38 of a file name.
  const qsizetype at = info.front().at + Le<std::uint16_t>(r, info.front().at + 0x14) + 0x20;
  PutLe(r, at, Le<std::uint32_t>(r, at) | flags);
  for (const Attribute& a : Attributes(r, 0x30)) {
    const qsizetype name = a.at + Le<std::uint16_t>(r, a.at + 0x14) + 0x38;
    PutLe(r, name, Le<std::uint32_t>(r, name) | flags);
  }
  return WriteRecord(record, r);
}

std::map<QString, std::int64_t> NtfsImagePatch::RecordsByName() const {
  std::map<QString, std::int64_t> out;
  if (!ok_)
    return out;
  std::int64_t records = 0;
  for (const Run& r : mftRuns_)
    records = std::max(records, (r.vcn + r.clusters) * clusterSize_ / recordSize_);
  QFile f(image_);
  if (!f.open(QIODevice::ReadOnly))
    return out;
  for (std::int64_t i = 0; i < records; ++i) {
    const std::int64_t offset = RecordOffset(i);
    if (offset < 0 || !f.seek(offset))
      continue;
    QByteArray r = f.read(recordSize_);
    if (r.size() != qsizetype(recordSize_) || !r.startsWith("FILE") || !Fixups(r, sectorSize_, false))
      continue;
    const std::vector<Attribute> names = Attributes(r, 0x30);
    if (names.empty())
      continue;
    const qsizetype value = names.front().at + Le<std::uint16_t>(r, names.front().at + 0x14);
    const int length = std::uint8_t(r.at(value + 0x40));
    out.emplace(QString::fromUtf16(reinterpret_cast<const char16_t*>(r.constData() + value + 0x42), length), i);
  }
  return out;
}

bool NtfsImagePatch::SetParent(std::int64_t record, std::int64_t parent) {
  QByteArray r, p;
  if (!ReadRecord(record, &r) || !ReadRecord(parent, &p))
    return false;
  const std::uint64_t reference = std::uint64_t(parent) | std::uint64_t(Le<std::uint16_t>(p, 0x10)) << 48;
  const std::vector<Attribute> names = Attributes(r, 0x30);
  if (names.empty())
    return false;
  for (const Attribute& a : names)
    PutLe(r, a.at + Le<std::uint16_t>(r, a.at + 0x14), reference);
  return WriteRecord(record, r);
}

}  // namespace testkit

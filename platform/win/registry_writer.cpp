#include "platform/win/registry_writer.h"

#include "platform/win/registry_cells.h"
#include "platform/win/registry_format.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <utility>

namespace win::reg {
namespace {

using namespace regf;

constexpr int kMaxLeaf = 1000;                     // subkeys per leaf list; more go through an ri list
constexpr qint64 kMaxImage = 0x7FFFF000;           // cell offsets are 32-bit

// The hive bins: cells one after another, a cell never crossing its bin's end; the rest of a
// bin is one free cell. Offsets are relative to the first bin, as cells refer to each other;
// the image starts with room for the base block.
class Bins {
 public:
  Bins() : data_(kBaseBlockSize, '\0') {}
  std::uint32_t alloc(qint64 payload) {
    const qint64 size = (payload + 4 + kCellAlign - 1) & ~qint64(kCellAlign - 1);
    if (binEnd_ == 0 || used_ + size > binEnd_) {
      closeBin();
      const qint64 binSize =
          std::max<qint64>(kBinAlign, ((size + kBinHeaderSize + kBinAlign - 1) / kBinAlign) * kBinAlign);
      if (data_.size() + binSize > kMaxImage) {
        overflow_ = true;
        return 0;
      }
      binStart_ = data_.size();
      const qint64 need = binStart_ + binSize;
      if (data_.capacity() < need)
        data_.reserve(std::max<qint64>(need, data_.capacity() * 2));   // grows by doubling, not by each bin
      data_.resize(need);
      std::memset(data_.data() + binStart_, 0, size_t(binSize));
      std::memcpy(data_.data() + binStart_ + kBinSignature, "hbin", 4);
      Put32(at(binStart_ + kBinOffset), std::uint32_t(binStart_ - kBaseBlockSize));
      Put32(at(binStart_ + kBinSize), std::uint32_t(binSize));
      used_ = binStart_ + kBinHeaderSize;
      binEnd_ = binStart_ + binSize;
    }
    const qint64 cell = used_;
    Put32(at(cell), std::uint32_t(-std::int32_t(size)));
    used_ += size;
    return std::uint32_t(cell - kBaseBlockSize);
  }
  // The data of a cell.
  char* cell(std::uint32_t off) { return data_.data() + kBaseBlockSize + off + 4; }
  char* at(qint64 off) { return data_.data() + off; }
  QByteArray finish() {
    closeBin();
    return std::move(data_);
  }
  bool overflow() const { return overflow_; }

 private:
  void closeBin() {
    if (binEnd_ > used_)
      Put32(at(used_), std::uint32_t(binEnd_ - used_));
  }
  QByteArray data_;
  qint64 binStart_ = 0;
  qint64 binEnd_ = 0;
  qint64 used_ = 0;
  bool overflow_ = false;
};

struct Security {
  std::uint32_t cell = 0;
  std::uint32_t references = 0;
};

class Writer {
 public:
  Writer(const HiveSource& src, int minor) : src_(src), minor_(minor) {}

  // Writes a key and its subtree; `out` receives what the source said of the key.
  std::uint32_t writeKey(HiveSource::KeyRef ref, std::uint32_t parent, const QByteArray& parentSecurity, bool isRoot,
                         HiveSource::KeyInfo* out) {
    HiveSource::KeyInfo& info = *out;
    src_.key(ref, &info);
    const QByteArray name = EncodeName(info.name);
    if (name.size() > 0xFFFF || (name.isEmpty() && !isRoot)) {
      fail(QStringLiteral("a key name of %1 bytes cannot be stored").arg(name.size()));
      return 0;
    }
    const std::uint32_t nk = bins_.alloc(cells::KeyCellSize(name));
    if (bins_.overflow())
      return 0;
    const QByteArray sd = info.security.isEmpty() ? parentSecurity : info.security;
    if (sd.isEmpty()) {
      fail(QStringLiteral("the root key has no security descriptor"));
      return 0;
    }
    const std::uint32_t sk = security(sd);

    std::uint32_t classCell = kNoCell;
    const QByteArray cls = info.className.isEmpty()
                               ? QByteArray()
                               : QByteArray(reinterpret_cast<const char*>(info.className.utf16()), info.className.size() * 2);
    if (!cls.isEmpty()) {
      classCell = bins_.alloc(cls.size());
      std::memcpy(bins_.cell(classCell), cls.constData(), size_t(cls.size()));
    }

    // Values in their given order.
    const int nValues = src_.valueCount(ref);
    std::uint32_t valueList = kNoCell, maxValueName = 0, maxValueData = 0;
    if (nValues > 0) {
      std::vector<std::uint32_t> vks;
      vks.reserve(size_t(nValues));
      HiveSource::Value v;
      for (int i = 0; i < nValues; ++i) {
        src_.value(ref, i, &v);
        const std::uint32_t vk = writeValue(v);
        if (!ok())
          return 0;
        vks.push_back(vk);
        maxValueName = std::max(maxValueName, std::uint32_t(v.name.size() * 2));
        maxValueData = std::max(maxValueData, std::uint32_t(v.data.size()));
      }
      valueList = bins_.alloc(qint64(4) * nValues);
      for (int i = 0; i < nValues; ++i)
        Put32(bins_.cell(valueList) + 4 * i, vks[size_t(i)]);
    }

    // Subkeys in Windows order.
    std::vector<HiveSource::KeyRef> kids;
    src_.children(ref, &kids);
    struct Sub {
      QString name;
      QString folded;
      std::uint32_t cell;
    };
    std::vector<Sub> subs;
    subs.reserve(kids.size());
    std::uint32_t maxSubName = 0, maxSubClass = 0;
    for (HiveSource::KeyRef kid : kids) {
      HiveSource::KeyInfo ki;
      const std::uint32_t cell = writeKey(kid, nk, sd, false, &ki);
      if (!ok())
        return 0;
      maxSubName = std::max(maxSubName, std::uint32_t(ki.name.size() * 2));
      maxSubClass = std::max(maxSubClass, std::uint32_t(ki.className.size() * 2));
      subs.push_back({ki.name, FoldName(ki.name), cell});
    }
    std::stable_sort(subs.begin(), subs.end(), [](const Sub& a, const Sub& b) { return a.folded < b.folded; });
    std::uint32_t subList = kNoCell;
    if (!subs.empty()) {
      const bool lh = minor_ >= kLhMinor;
      std::vector<std::uint32_t> leaves;
      for (size_t from = 0; from < subs.size(); from += kMaxLeaf) {
        const size_t n = std::min(subs.size() - from, size_t(kMaxLeaf));
        const std::uint32_t leaf = bins_.alloc(kListEntries + qint64(8) * qint64(n));
        char* c = bins_.cell(leaf);
        std::memcpy(c, lh ? "lh" : "lf", 2);
        Put16(c + kListCount, std::uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
          const Sub& s = subs[from + i];
          Put32(c + kListEntries + 8 * int(i), s.cell);
          Put32(c + kListEntries + 8 * int(i) + 4, cells::ListHash(lh, s.name));
        }
        leaves.push_back(leaf);
      }
      if (leaves.size() == 1) {
        subList = leaves.front();
      } else {
        subList = bins_.alloc(kListEntries + qint64(4) * qint64(leaves.size()));
        char* c = bins_.cell(subList);
        std::memcpy(c, "ri", 2);
        Put16(c + kListCount, std::uint16_t(leaves.size()));
        for (size_t i = 0; i < leaves.size(); ++i)
          Put32(c + kListEntries + 4 * int(i), leaves[i]);
      }
    }
    if (!ok())
      return 0;

    cells::KeyCell kc;
    kc.name = info.name;
    kc.flags = isRoot ? std::uint16_t(info.flags | kKeyHiveEntry | kKeyNoDelete) : info.flags;
    kc.time = info.time;
    kc.accessBits = info.accessBits;
    kc.parent = isRoot ? kNoCell : parent;
    kc.subkeyCount = std::uint32_t(subs.size());
    kc.subkeyList = subList;
    kc.valueCount = std::uint32_t(std::max(nValues, 0));
    kc.valueList = valueList;
    kc.security = sk;
    kc.classCell = classCell;
    kc.classLength = std::uint16_t(cls.size());
    kc.maxSubkeyName = (info.userFlags & 0xFFFF0000u) | std::min<std::uint32_t>(maxSubName, 0xFFFF);
    kc.maxSubkeyClass = maxSubClass;
    kc.maxValueName = maxValueName;
    kc.maxValueData = maxValueData;
    cells::PutKeyCell(bins_.cell(nk), kc, name);
    return nk;
  }

  // Links the security cells into their ring and stores their reference counts.
  void finishSecurity() {
    const size_t n = order_.size();
    for (size_t i = 0; i < n; ++i) {
      const Security& s = securities_[order_[i]];
      char* c = bins_.cell(s.cell);
      Put32(c + kSkNext, securities_[order_[(i + 1) % n]].cell);
      Put32(c + kSkPrevious, securities_[order_[(i + n - 1) % n]].cell);
      Put32(c + kSkReferences, s.references);
    }
  }

  bool ok() const { return error_.isEmpty() && !bins_.overflow(); }
  QString error() const { return bins_.overflow() ? QStringLiteral("the hive would exceed 2 GB") : error_; }
  QByteArray finish() { return bins_.finish(); }

 private:
  void fail(const QString& why) {
    if (error_.isEmpty())
      error_ = why;
  }

  std::uint32_t security(const QByteArray& sd) {
    auto it = securities_.find(sd);
    if (it == securities_.end()) {
      Security s;
      s.cell = bins_.alloc(kSkDescriptor + sd.size());
      if (bins_.overflow())
        return 0;
      char* c = bins_.cell(s.cell);
      std::memcpy(c, "sk", 2);
      Put32(c + kSkDescriptorSize, std::uint32_t(sd.size()));
      if (!sd.isEmpty())
        std::memcpy(c + kSkDescriptor, sd.constData(), size_t(sd.size()));
      it = securities_.insert(sd, s);
      order_.push_back(sd);
    }
    ++it->references;
    return it->cell;
  }

  std::uint32_t writeValue(const HiveSource::Value& v) {
    QString why;
    const std::uint32_t vk = cells::StoreValue(bins_, minor_, v.name, v.type, v.data, &why);
    if (!why.isEmpty())
      fail(why);
    return vk;
  }

  const HiveSource& src_;
  int minor_;
  Bins bins_;
  QHash<QByteArray, Security> securities_;
  std::vector<QByteArray> order_;
  QString error_;
};

}  // namespace

QByteArray WriteHiveImage(const HiveSource& source, const HiveImageHeader& header, QString* error) {
  Writer w(source, header.minor);
  HiveSource::KeyInfo rootInfo;
  const std::uint32_t root = w.writeKey(source.root(), 0, QByteArray(), true, &rootInfo);
  if (!w.ok()) {
    if (error)
      *error = w.error();
    return {};
  }
  w.finishSecurity();
  QByteArray file = w.finish();
  const qsizetype binBytes = file.size() - kBaseBlockSize;
  if (header.baseBlock.size() >= kBaseBlockSize)
    std::memcpy(file.data(), header.baseBlock.constData(), kBaseBlockSize);
  char* b = file.data();
  std::memcpy(b + kBaseSignature, "regf", 4);
  Put32(b + kBaseSequence1, header.sequence);
  Put32(b + kBaseSequence2, header.sequence);
  Put64(b + kBaseTimestamp, header.time);
  Put32(b + kBaseMajor, 1);
  Put32(b + kBaseMinor, std::uint32_t(header.minor));
  Put32(b + kBaseFileType, 0);
  Put32(b + kBaseFileFormat, 1);
  Put32(b + kBaseRootCell, root);
  Put32(b + kBaseDataSize, std::uint32_t(binBytes));
  Put32(b + kBaseClustering, 1);
  if (!header.fileName.isEmpty()) {
    std::memset(b + kBaseFileName, 0, kBaseFileNameSize);
    const QString tail = header.fileName.right(kBaseFileNameSize / 2 - 1);
    for (int i = 0; i < tail.size(); ++i)
      Put16(b + kBaseFileName + 2 * i, tail[i].unicode());
  }
  SealBaseBlock(b);
  return file;
}

namespace {

// The root key alone.
class EmptySource final : public HiveSource {
 public:
  EmptySource(const QString& name, const QByteArray& sd) : name_(name), sd_(sd) {}
  KeyRef root() const override { return this; }
  void key(KeyRef, KeyInfo* info) const override {
    info->name = name_;
    info->security = sd_;
    info->flags = regf::kKeyHiveEntry | regf::kKeyNoDelete;
    info->time = 132223104000000000ULL;   // 2020-01-01: built hives stay reproducible
  }
  void children(KeyRef, std::vector<KeyRef>*) const override {}
  int valueCount(KeyRef) const override { return 0; }
  void value(KeyRef, int, Value*) const override {}

 private:
  QString name_;
  QByteArray sd_;
};

}  // namespace

QByteArray EmptyHiveImage(const QString& rootName, int minor, const QByteArray& securityDescriptor) {
  HiveImageHeader header;
  header.minor = minor;
  header.time = 132223104000000000ULL;
  return WriteHiveImage(EmptySource(rootName, securityDescriptor), header);
}

}  // namespace win::reg

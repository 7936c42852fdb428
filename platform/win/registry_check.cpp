#include "platform/win/registry_check.h"

#include "platform/win/registry_format.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace win::reg {
namespace {

using namespace regf;

class Checker {
 public:
  Checker(const char* data, std::int64_t size, HiveCheck level, std::vector<std::uint32_t>* bins)
      : d_(data), size_(size), strict_(level == HiveCheck::Strict), binStarts_(bins) {}

  QString run() {
    if (size_ < kBaseBlockSize + kBinAlign || std::memcmp(d_, "regf", 4) != 0)
      return QStringLiteral("no regf base block");
    if (Get32(d_ + kBaseChecksum) != BaseChecksum(d_))
      return QStringLiteral("base block checksum wrong");
    if (Get32(d_ + kBaseMajor) != 1 || Get32(d_ + kBaseMinor) < 2 || Get32(d_ + kBaseMinor) > 6)
      return QStringLiteral("unknown format version");
    minor_ = int(Get32(d_ + kBaseMinor));
    const std::int64_t dataSize = Get32(d_ + kBaseDataSize);
    if (dataSize == 0 || dataSize % kBinAlign || kBaseBlockSize + dataSize > size_)
      return QStringLiteral("hive bins size %1 does not fit the file").arg(dataSize);
    bins_ = dataSize;
    starts_.assign(size_t(dataSize / kCellAlign), 0);
    if (QString e = scanBins(); !e.isEmpty())
      return e;
    if (QString e = walk(Get32(d_ + kBaseRootCell)); !e.isEmpty())
      return e;
    if (strict_)
      return checkSecurity();
    return {};
  }

 private:
  enum Slot : std::uint8_t { Allocated = 1, Visited = 2 };

  QString scanBins() {
    std::int64_t pos = 0;
    while (pos < bins_) {
      const char* bin = d_ + kBaseBlockSize + pos;
      const std::int64_t binSize = Get32(bin + kBinSize);
      if (std::memcmp(bin, "hbin", 4) != 0 || Get32(bin + kBinOffset) != pos || binSize < kBinAlign ||
          binSize % kBinAlign || pos + binSize > bins_)
        return QStringLiteral("bad hive bin at 0x%1").arg(pos, 0, 16);
      if (binStarts_)
        binStarts_->push_back(std::uint32_t(pos));
      std::int64_t c = pos + kBinHeaderSize;
      while (c < pos + binSize) {
        const std::int32_t raw = std::int32_t(Get32(d_ + kBaseBlockSize + c));
        const std::int64_t n = raw < 0 ? -std::int64_t(raw) : raw;
        if (n < kCellAlign || n % kCellAlign || c + n > pos + binSize)
          return QStringLiteral("bad cell size at 0x%1").arg(c, 0, 16);
        if (raw < 0)
          starts_[size_t(c / kCellAlign)] = Allocated;
        c += n;
      }
      pos += binSize;
    }
    return {};
  }

  // The data of an allocated cell holding at least `need` bytes, or null.
  const char* cell(std::uint32_t off, std::int64_t need, std::int64_t* capacity = nullptr) const {
    if (off % kCellAlign || std::int64_t(off) >= bins_ || !(starts_[off / kCellAlign] & Allocated))
      return nullptr;
    const char* c = d_ + kBaseBlockSize + off;
    const std::int64_t have = -std::int64_t(std::int32_t(Get32(c))) - 4;
    if (need > have)
      return nullptr;
    if (capacity)
      *capacity = have;
    return c + 4;
  }

  static QString at(std::uint32_t off) { return QStringLiteral(" at 0x%1").arg(off, 0, 16); }

  struct Pending {
    std::uint32_t nk;
    std::uint32_t parent;
  };

  QString walk(std::uint32_t root) {
    std::vector<Pending> stack{{root, kNoCell}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      if (QString e = key(p, &stack); !e.isEmpty())
        return e;
    }
    return {};
  }

  QString key(const Pending& p, std::vector<Pending>* stack) {
    const char* k = cell(p.nk, kNkName);
    if (!k || std::memcmp(k, "nk", 2) != 0)
      return QStringLiteral("no key cell") + at(p.nk);
    std::uint8_t& slot = starts_[p.nk / kCellAlign];
    if (slot & Visited)
      return QStringLiteral("key reached twice (a cycle)") + at(p.nk);
    slot |= Visited;
    const int nameLength = Get16(k + kNkNameLength);
    if (!cell(p.nk, kNkName + nameLength))
      return QStringLiteral("key name overruns its cell") + at(p.nk);
    if (strict_ && p.parent != kNoCell && Get32(k + kNkParent) != p.parent)
      return QStringLiteral("key's parent offset wrong") + at(p.nk);
    const std::uint32_t sk = Get32(k + kNkSecurity);
    const char* s = cell(sk, kSkDescriptor);
    if (!s || std::memcmp(s, "sk", 2) != 0 || !cell(sk, kSkDescriptor + std::int64_t(Get32(s + kSkDescriptorSize))))
      return QStringLiteral("bad security cell") + at(sk);
    ++references_[sk];
    const int classLength = Get16(k + kNkClassLength);
    if (classLength && !cell(Get32(k + kNkClass), classLength))
      return QStringLiteral("bad class name cell") + at(p.nk);
    if (QString e = values(p.nk, k); !e.isEmpty())
      return e;
    return subkeys(p.nk, k, stack);
  }

  QString values(std::uint32_t nk, const char* k) {
    const std::uint32_t count = Get32(k + kNkValueCount);
    if (!count)
      return {};
    const char* list = cell(Get32(k + kNkValueList), std::int64_t(count) * 4);
    if (!list)
      return QStringLiteral("bad value list") + at(nk);
    std::vector<QString> names;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t off = Get32(list + 4 * i);
      const char* v = cell(off, kVkName);
      if (!v || std::memcmp(v, "vk", 2) != 0 || !cell(off, kVkName + Get16(v + kVkNameLength)))
        return QStringLiteral("bad value cell") + at(off);
      if (QString e = data(off, v); !e.isEmpty())
        return e;
      if (strict_)
        names.push_back(FoldName(DecodeName(v + kVkName, Get16(v + kVkNameLength), Get16(v + kVkFlags) & kValueCompressedName)));
    }
    if (strict_) {
      std::sort(names.begin(), names.end());
      if (std::adjacent_find(names.begin(), names.end()) != names.end())
        return QStringLiteral("two values of one name") + at(nk);
    }
    return {};
  }

  QString data(std::uint32_t vk, const char* v) {
    const std::uint32_t raw = Get32(v + kVkDataSize);
    const std::int64_t size = raw & ~kVkDataInline;
    if (raw & kVkDataInline)
      return size <= 4 ? QString() : QStringLiteral("inline data over 4 bytes") + at(vk);
    if (size == 0)
      return {};
    const std::uint32_t off = Get32(v + kVkDataOffset);
    const bool mustBeBig = minor_ >= kBigDataMinor && size > kMaxCellData;
    const char* db = cell(off, 8);
    if (mustBeBig && db && std::memcmp(db, "db", 2) == 0) {
      const int segments = Get16(db + kDbSegmentCount);
      if (std::int64_t(segments) * kMaxCellData < size)
        return QStringLiteral("big data shorter than its value") + at(vk);
      const char* list = cell(Get32(db + kDbSegmentList), std::int64_t(segments) * 4);
      if (!list)
        return QStringLiteral("bad big data segment list") + at(vk);
      std::int64_t left = size;
      for (int i = 0; i < segments && left > 0; ++i) {
        const std::int64_t n = std::min<std::int64_t>(left, kMaxCellData);
        if (!cell(Get32(list + 4 * i), n))
          return QStringLiteral("bad big data segment") + at(vk);
        left -= n;
      }
      return {};
    }
    if (mustBeBig && strict_)
      return QStringLiteral("data over %1 bytes without a big data record").arg(kMaxCellData) + at(vk);
    if (!cell(off, size))
      return QStringLiteral("value data overruns its cell") + at(vk);
    return {};
  }

  QString subkeys(std::uint32_t nk, const char* k, std::vector<Pending>* stack) {
    const std::uint32_t count = Get32(k + kNkSubkeyCount);
    if (!count)
      return {};
    std::vector<std::uint32_t> leaves;
    const std::uint32_t top = Get32(k + kNkSubkeyList);
    const char* list = cell(top, kListEntries);
    if (!list)
      return QStringLiteral("bad subkey list") + at(nk);
    if (std::memcmp(list, "ri", 2) == 0) {
      const int n = Get16(list + kListCount);
      if (!cell(top, kListEntries + std::int64_t(n) * 4))
        return QStringLiteral("bad subkey index") + at(nk);
      for (int i = 0; i < n; ++i)
        leaves.push_back(Get32(list + kListEntries + 4 * i));
    } else {
      leaves.push_back(top);
    }
    std::uint32_t found = 0;
    QString previous;
    for (std::uint32_t leaf : leaves) {
      const char* l = cell(leaf, kListEntries);
      if (!l)
        return QStringLiteral("bad subkey list") + at(nk);
      const bool li = std::memcmp(l, "li", 2) == 0;
      const bool lf = std::memcmp(l, "lf", 2) == 0;
      const bool lh = std::memcmp(l, "lh", 2) == 0;
      const int n = Get16(l + kListCount);
      const int stride = li ? 4 : 8;
      if (!(li || lf || lh) || !cell(leaf, kListEntries + std::int64_t(n) * stride))
        return QStringLiteral("bad subkey list") + at(nk);
      for (int i = 0; i < n; ++i) {
        const char* e = l + kListEntries + stride * i;
        const std::uint32_t child = Get32(e);
        stack->push_back({child, nk});
        ++found;
        if (!strict_)
          continue;
        const char* c = cell(child, kNkName);
        if (!c || std::memcmp(c, "nk", 2) != 0 || !cell(child, kNkName + Get16(c + kNkNameLength)))
          return QStringLiteral("no key cell") + at(child);
        const QString name =
            DecodeName(c + kNkName, Get16(c + kNkNameLength), Get16(c + kNkFlags) & kKeyCompressedName);
        if (lh && Get32(e + 4) != LhHash(name))
          return QStringLiteral("wrong lh hash for \"%1\"").arg(name) + at(nk);
        if (lf && Compressible(name) && Get32(e + 4) != LfHint(name))
          return QStringLiteral("wrong lf hint for \"%1\"").arg(name) + at(nk);
        const QString folded = FoldName(name);
        if (found > 1 && !(previous < folded))
          return QStringLiteral("subkeys out of order at \"%1\"").arg(name) + at(nk);
        previous = folded;
      }
    }
    if (found != count)
      return QStringLiteral("key lists %1 subkeys but counts %2").arg(found).arg(count) + at(nk);
    return {};
  }

  QString checkSecurity() {
    for (const auto& [sk, refs] : references_) {
      const char* s = cell(sk, kSkDescriptor);
      if (Get32(s + kSkReferences) != refs)
        return QStringLiteral("security cell counts %1 references, %2 keys use it").arg(Get32(s + kSkReferences)).arg(refs) +
               at(sk);
      for (const int link : {kSkNext, kSkPrevious}) {
        const char* o = cell(Get32(s + link), kSkDescriptor);
        if (!o || std::memcmp(o, "sk", 2) != 0)
          return QStringLiteral("security ring broken") + at(sk);
      }
      if (Get32(cell(Get32(s + kSkNext), kSkDescriptor) + kSkPrevious) != sk)
        return QStringLiteral("security ring broken") + at(sk);
    }
    return {};
  }

  const char* d_;
  std::int64_t size_;
  bool strict_;
  int minor_ = 3;
  std::int64_t bins_ = 0;
  std::vector<std::uint8_t> starts_;
  std::unordered_map<std::uint32_t, std::uint32_t> references_;
  std::vector<std::uint32_t>* binStarts_;
};

}  // namespace

QString CheckHiveImage(const char* data, std::int64_t size, HiveCheck level, std::vector<std::uint32_t>* bins) {
  if (bins)
    bins->clear();
  const QString fault = Checker(data, size, level, bins).run();
  if (bins && !fault.isEmpty())
    bins->clear();
  return fault;
}

}  // namespace win::reg

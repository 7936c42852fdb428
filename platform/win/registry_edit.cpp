#include "platform/win/registry_edit.h"

#include "platform/win/registry_cells.h"
#include "platform/win/registry_format.h"

#include <algorithm>
#include <cstring>

namespace win::reg {
namespace {

using namespace regf;

constexpr std::int64_t kMaxBins = 0x7FFFF000 - kBaseBlockSize;   // cell offsets are 32-bit
constexpr std::int64_t kMinCell = 8;

std::int64_t Align(std::int64_t n, std::int64_t to) { return (n + to - 1) / to * to; }

// Whether a stored name is `folded` (upper-cased as FoldName does), without decoding it.
bool SameName(const char* p, int bytes, bool compressed, const QString& folded) {
  const int n = compressed ? bytes : bytes / 2;
  if (n != folded.size())
    return false;
  for (int i = 0; i < n; ++i) {
    const QChar c = compressed ? QChar(uchar(p[i])) : QChar(Get16(p + 2 * i));
    if (c.toUpper() != folded[i])
      return false;
  }
  return true;
}

}  // namespace

HiveEditor::HiveEditor(char* image, std::vector<std::uint32_t> bins) : image_(image), starts_(std::move(bins)) {}

bool HiveEditor::fail(const QString& why) {
  if (!failed_)
    error_ = why;
  failed_ = true;
  return false;
}

char* HiveEditor::raw(std::uint32_t off) const {
  if (off < loadedBins_)
    return image_ + kBaseBlockSize + off;
  auto it = appended_.upper_bound(off);
  --it;
  return it->second.get() + (off - it->first);
}

void HiveEditor::mark(std::uint32_t off, std::int64_t len) {
  for (std::int64_t p = off / kPage; p <= (off + std::max<std::int64_t>(len, 1) - 1) / kPage; ++p)
    dirty_.insert(std::uint32_t(p * kPage));
}

char* HiveEditor::write(std::uint32_t off, std::int64_t len) {
  mark(off, len);
  return raw(off);
}

std::uint32_t HiveEditor::binEnd(std::uint32_t off, bool index) {
  if (off >= bins_)
    return 0;
  const size_t i = size_t(std::upper_bound(starts_.begin(), starts_.end(), off) - starts_.begin()) - 1;
  if (index && !scanned_[i] && !scan(i))
    return 0;
  return i + 1 < starts_.size() ? starts_[i + 1] : std::uint32_t(bins_);
}

bool HiveEditor::scan(size_t bin) {
  scanned_[bin] = true;
  const std::int64_t pos = starts_[bin];
  const std::int64_t end = bin + 1 < starts_.size() ? starts_[bin + 1] : bins_;
  for (std::int64_t c = pos + kBinHeaderSize; c < end;) {
    const std::int32_t r = std::int32_t(Get32(raw(std::uint32_t(c))));
    const std::int64_t n = r < 0 ? -std::int64_t(r) : r;
    if (n < kMinCell || n % kCellAlign || c + n > end)
      return fail(QStringLiteral("bad cell size at 0x%1").arg(c, 0, 16));
    if (r > 0)
      addFree(std::uint32_t(c), std::uint32_t(n));
    c += n;
  }
  return true;
}

std::int64_t HiveEditor::capacity(std::uint32_t off) const {
  return -std::int64_t(std::int32_t(Get32(raw(off)))) - 4;
}

const char* HiveEditor::data(std::uint32_t off, std::int64_t need) {
  if (failed_)
    return nullptr;
  const std::uint32_t end = off % kCellAlign == 0 && off < bins_ ? binEnd(off, false) : 0;
  const std::int32_t size = end ? std::int32_t(Get32(raw(off))) : 0;
  if (!end || size > -kMinCell || off + std::int64_t(-std::int64_t(size)) > end || -std::int64_t(size) - 4 < need) {
    fail(QStringLiteral("no cell of %1 bytes at 0x%2").arg(need).arg(off, 0, 16));
    return nullptr;
  }
  return raw(off) + 4;
}

char* HiveEditor::cell(std::uint32_t off) {
  binEnd(off, true);   // the free cells of a bin being changed anyway are the first to use
  return write(off, capacity(off) + 4) + 4;
}

bool HiveEditor::open() {
  const char* base = image_;
  minor_ = int(Get32(base + kBaseMinor));
  loadedBins_ = bins_ = Get32(base + kBaseDataSize);
  if (bins_ <= 0 || bins_ % kPage || bins_ > kMaxBins)
    return fail(QStringLiteral("hive bins size %1").arg(bins_));
  if (starts_.empty()) {
    for (std::int64_t pos = 0; pos < bins_;) {
      const char* bin = raw(std::uint32_t(pos));
      const std::int64_t size = Get32(bin + kBinSize);
      if (std::memcmp(bin, "hbin", 4) != 0 || Get32(bin + kBinOffset) != pos || size < kPage || size % kPage ||
          pos + size > bins_)
        return fail(QStringLiteral("bad hive bin at 0x%1").arg(pos, 0, 16));
      starts_.push_back(std::uint32_t(pos));
      pos += size;
    }
  } else if (starts_.front() != 0 || starts_.back() >= bins_ || !std::is_sorted(starts_.begin(), starts_.end())) {
    return fail(QStringLiteral("the bins given do not fit the hive"));
  }
  scanned_.assign(starts_.size(), false);
  return true;
}

void HiveEditor::addFree(std::uint32_t off, std::uint32_t size) {
  free_[off] = size;
  bySize_.emplace(size, off);
}

void HiveEditor::dropFree(std::uint32_t off) {
  auto it = free_.find(off);
  bySize_.erase({it->second, off});
  free_.erase(it);
}

std::uint32_t HiveEditor::alloc(qint64 payload) {
  if (failed_)
    return 0;
  const std::int64_t size = Align(payload + 4, kCellAlign);
  if (payload < 0 || size > kMaxBins) {
    fail(QStringLiteral("a cell of %1 bytes").arg(payload));
    return 0;
  }
  std::uint32_t off = 0;
  std::int64_t have = 0;
  if (auto it = bySize_.lower_bound({std::uint32_t(size), 0}); it != bySize_.end()) {
    off = it->second;
    have = it->first;
    dropFree(off);
  } else {
    // A new bin at the end, as large as the cell needs.
    const std::int64_t binSize = std::max<std::int64_t>(kPage, Align(size + kBinHeaderSize, kPage));
    if (bins_ + binSize > kMaxBins) {
      fail(QStringLiteral("the hive would exceed 2 GB"));
      return 0;
    }
    const std::uint32_t start = std::uint32_t(bins_);
    auto bin = std::make_unique<char[]>(size_t(binSize));
    std::memset(bin.get(), 0, size_t(binSize));
    std::memcpy(bin.get() + kBinSignature, "hbin", 4);
    Put32(bin.get() + kBinOffset, start);
    Put32(bin.get() + kBinSize, std::uint32_t(binSize));
    appended_.emplace(start, std::move(bin));
    starts_.push_back(start);
    scanned_.push_back(true);
    bins_ += binSize;
    mark(start, binSize);
    off = start + kBinHeaderSize;
    have = binSize - kBinHeaderSize;
  }
  std::int64_t take = size;
  if (have - size >= kMinCell) {
    addFree(std::uint32_t(off + size), std::uint32_t(have - size));
    Put32(write(std::uint32_t(off + size), 4), std::uint32_t(have - size));
  } else {
    take = have;
  }
  allocated_ += take;
  char* c = write(off, take);
  Put32(c, std::uint32_t(-std::int32_t(take)));
  std::memset(c + 4, 0, size_t(take - 4));
  return off;
}

bool HiveEditor::free(std::uint32_t off) {
  // The bin's free cells are indexed before this one joins them.
  const std::uint32_t end = binEnd(off, true);
  if (!data(off, 0) || !end)
    return false;
  std::int64_t size = capacity(off) + 4;
  freed_ += size;
  // Nothing of what the cell held stays in the file.
  std::memset(write(off, size), 0, size_t(size));
  std::uint32_t start = off;
  if (const std::uint32_t next = std::uint32_t(off + size); next < end) {
    if (auto it = free_.find(next); it != free_.end()) {
      size += it->second;
      dropFree(next);
      std::memset(write(next, 4), 0, 4);
    }
  }
  if (auto it = free_.lower_bound(off); it != free_.begin()) {
    --it;
    if (it->first + it->second == off && binEnd(it->first, false) == end) {
      start = it->first;
      size += it->second;
      dropFree(start);
    }
  }
  Put32(write(start, 4), std::uint32_t(size));
  addFree(start, std::uint32_t(size));
  return true;
}

QString HiveEditor::keyName(std::uint32_t nk) {
  const char* k = data(nk, kNkName);
  if (!k || std::memcmp(k, "nk", 2) != 0 || !data(nk, kNkName + Get16(k + kNkNameLength))) {
    fail(QStringLiteral("no key cell at 0x%1").arg(nk, 0, 16));
    return {};
  }
  return DecodeName(k + kNkName, Get16(k + kNkNameLength), Get16(k + kNkFlags) & kKeyCompressedName);
}

bool HiveEditor::leaves(std::uint32_t list, std::vector<std::uint32_t>* out) {
  out->clear();
  const char* l = data(list, kListEntries);
  if (!l)
    return false;
  if (std::memcmp(l, "ri", 2) != 0) {
    out->push_back(list);
    return true;
  }
  const int n = Get16(l + kListCount);
  if (!(l = data(list, kListEntries + 4 * n)))
    return false;
  for (int i = 0; i < n; ++i)
    out->push_back(Get32(l + kListEntries + 4 * i));
  return true;
}

namespace {

// A leaf list's kind: entries of 4 bytes ("li") or 8 ("lf", "lh"); 0 when it is none.
int Stride(const char* l) {
  if (std::memcmp(l, "li", 2) == 0)
    return 4;
  return std::memcmp(l, "lf", 2) == 0 || std::memcmp(l, "lh", 2) == 0 ? 8 : 0;
}

}  // namespace

const char* HiveEditor::leafList(std::uint32_t off, int* stride, int* count) {
  const char* l = data(off, kListEntries);
  *stride = l ? Stride(l) : 0;
  *count = *stride ? Get16(l + kListCount) : 0;
  if (!*stride || !(l = data(off, kListEntries + std::int64_t(*stride) * *count))) {
    fail(QStringLiteral("bad subkey list at 0x%1").arg(off, 0, 16));
    return nullptr;
  }
  return l;
}

std::uint32_t HiveEditor::child(std::uint32_t nk, const QString& name, bool quick) {
  const char* k = data(nk, kNkName);
  if (!k)
    return 0;
  if (Get32(k + kNkSubkeyCount) == 0)
    return 0;
  std::vector<std::uint32_t> ls;
  if (!leaves(Get32(k + kNkSubkeyList), &ls))
    return 0;
  const QString folded = FoldName(name);
  if (quick) {
    // Lists are in Windows order: a binary search over each leaf.
    for (std::uint32_t leaf : ls) {
      int stride = 0, n = 0;
      const char* l = leafList(leaf, &stride, &n);
      if (!l)
        return 0;
      int lo = 0, hi = n;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const std::uint32_t c = Get32(l + kListEntries + stride * mid);
        const QString at = FoldName(keyName(c));
        if (failed_)
          return 0;
        if (at == folded)
          return c;
        (at < folded ? lo = mid + 1 : hi = mid);
      }
    }
    return 0;
  }
  for (std::uint32_t leaf : ls) {
    int stride = 0, n = 0;
    const char* l = leafList(leaf, &stride, &n);
    if (!l)
      return 0;
    for (int i = 0; i < n; ++i) {
      const std::uint32_t c = Get32(l + kListEntries + stride * i);
      const char* ck = data(c, kNkName);
      if (!ck || std::memcmp(ck, "nk", 2) != 0 || !data(c, kNkName + Get16(ck + kNkNameLength))) {
        fail(QStringLiteral("no key cell at 0x%1").arg(c, 0, 16));
        return 0;
      }
      if (SameName(ck + kNkName, Get16(ck + kNkNameLength), Get16(ck + kNkFlags) & kKeyCompressedName, folded))
        return c;
    }
  }
  return 0;
}

std::uint32_t HiveEditor::key(const QStringList& path) {
  std::uint32_t nk = Get32(image_ + kBaseRootCell);
  for (const QString& part : path) {
    // By a binary search first; a list another tool left out of order still finds it by name.
    const std::uint32_t parent = nk;
    nk = child(parent, part, true);
    if (!nk && !failed_)
      nk = child(parent, part);
    if (!nk) {
      fail(QStringLiteral("the key %1 is not in the file").arg(path.join(QLatin1Char('\\'))));
      return 0;
    }
  }
  return data(nk, kNkName) ? nk : 0;
}

int HiveEditor::valueIndex(std::uint32_t nk, const QString& name) {
  const char* k = data(nk, kNkName);
  if (!k)
    return -1;
  const std::uint32_t n = Get32(k + kNkValueCount);
  if (!n)
    return -1;
  const std::uint32_t list = Get32(k + kNkValueList);
  const QString folded = FoldName(name);
  for (std::uint32_t i = 0; i < n; ++i) {
    const char* l = data(list, std::int64_t(n) * 4);
    if (!l)
      return -1;
    const std::uint32_t vk = Get32(l + 4 * i);
    const char* v = data(vk, kVkName);
    if (!v || std::memcmp(v, "vk", 2) != 0 || !data(vk, kVkName + Get16(v + kVkNameLength))) {
      fail(QStringLiteral("bad value cell at 0x%1").arg(vk, 0, 16));
      return -1;
    }
    if (SameName(v + kVkName, Get16(v + kVkNameLength), Get16(v + kVkFlags) & kValueCompressedName, folded))
      return int(i);
  }
  return -1;
}

bool HiveEditor::freeData(std::uint32_t vk) {
  const char* v = data(vk, kVkName);
  if (!v)
    return false;
  const std::uint32_t raw = Get32(v + kVkDataSize);
  const std::int64_t size = raw & ~kVkDataInline;
  if ((raw & kVkDataInline) || size == 0)
    return true;
  const std::uint32_t off = Get32(v + kVkDataOffset);
  if (minor_ >= kBigDataMinor && size > kMaxCellData) {
    const char* db = data(off, 8);
    if (!db)
      return false;
    if (std::memcmp(db, "db", 2) == 0) {
      const int segments = Get16(db + kDbSegmentCount);
      const std::uint32_t list = Get32(db + kDbSegmentList);
      const char* l = data(list, 4 * segments);
      if (!l)
        return false;
      std::vector<std::uint32_t> cells;
      for (int i = 0; i < segments; ++i)
        cells.push_back(Get32(l + 4 * i));
      for (std::uint32_t c : cells)
        if (!free(c))
          return false;
      return free(list) && free(off);
    }
  }
  return free(off);
}

bool HiveEditor::freeValue(std::uint32_t vk) {
  return freeData(vk) && free(vk);
}

bool HiveEditor::release(std::uint32_t sk) {
  const char* s = data(sk, kSkDescriptor);
  if (!s || std::memcmp(s, "sk", 2) != 0)
    return fail(QStringLiteral("bad security cell at 0x%1").arg(sk, 0, 16));
  // A descriptor no key uses any more stays in the ring: freeing it on a count that another
  // tool got wrong would leave keys without one. The next whole write drops it.
  const std::uint32_t refs = Get32(s + kSkReferences);
  if (refs > 0)
    Put32(write(sk + 4 + kSkReferences, 4), refs - 1);
  return true;
}

bool HiveEditor::freeTree(std::uint32_t top) {
  std::vector<std::uint32_t> stack{top};
  std::vector<std::uint32_t> ls;
  while (!stack.empty()) {
    const std::uint32_t nk = stack.back();
    stack.pop_back();
    const char* k = data(nk, kNkName);
    if (!k || std::memcmp(k, "nk", 2) != 0)
      return fail(QStringLiteral("no key cell at 0x%1").arg(nk, 0, 16));
    const std::uint32_t values = Get32(k + kNkValueCount), valueList = Get32(k + kNkValueList);
    const std::uint32_t subkeys = Get32(k + kNkSubkeyCount), subkeyList = Get32(k + kNkSubkeyList);
    const std::uint32_t cls = Get32(k + kNkClass), sk = Get32(k + kNkSecurity);
    const bool hasClass = Get16(k + kNkClassLength) != 0;
    if (values) {
      const char* l = data(valueList, std::int64_t(values) * 4);
      if (!l)
        return false;
      std::vector<std::uint32_t> vks;
      for (std::uint32_t i = 0; i < values; ++i)
        vks.push_back(Get32(l + 4 * i));
      for (std::uint32_t vk : vks)
        if (!freeValue(vk))
          return false;
      if (!free(valueList))
        return false;
    }
    if (subkeys) {
      if (!leaves(subkeyList, &ls))
        return false;
      for (std::uint32_t leaf : ls) {
        int stride = 0, n = 0;
        const char* l = leafList(leaf, &stride, &n);
        if (!l)
          return false;
        for (int i = 0; i < n; ++i)
          stack.push_back(Get32(l + kListEntries + stride * i));
        if (!free(leaf))
          return false;
      }
      if (ls.size() != 1 || ls.front() != subkeyList)
        if (!free(subkeyList))
          return false;
    }
    if (hasClass && !free(cls))
      return false;
    if (!release(sk) || !free(nk))
      return false;
  }
  return true;
}

std::uint32_t HiveEditor::resized(std::uint32_t cell, std::int64_t keep, std::int64_t need) {
  if (cell != kNoCell && !data(cell, keep))
    return 0;
  if (cell != kNoCell && capacity(cell) >= need)
    return cell;
  const std::uint32_t fresh = alloc(need);
  if (failed_)
    return 0;
  if (cell != kNoCell) {
    std::memcpy(this->cell(fresh), raw(cell) + 4, size_t(keep));
    if (!free(cell))
      return 0;
  }
  return fresh;
}

bool HiveEditor::insertSubkey(std::uint32_t parent, std::uint32_t nk, const QString& name) {
  const char* p = data(parent, kNkName);
  if (!p)
    return false;
  const std::uint32_t count = Get32(p + kNkSubkeyCount), top = Get32(p + kNkSubkeyList);
  const bool lh = minor_ >= kLhMinor;
  if (count == 0) {
    const std::uint32_t leaf = alloc(kListEntries + 8);
    if (failed_)
      return false;
    char* l = cell(leaf);
    std::memcpy(l, lh ? "lh" : "lf", 2);
    Put16(l + kListCount, 1);
    Put32(l + kListEntries, nk);
    Put32(l + kListEntries + 4, cells::ListHash(lh, name));
    char* pk = cell(parent);
    Put32(pk + kNkSubkeyList, leaf);
    Put32(pk + kNkSubkeyCount, 1);
    return true;
  }
  std::vector<std::uint32_t> ls;
  if (!leaves(top, &ls) || ls.empty())
    return fail(QStringLiteral("bad subkey list at 0x%1").arg(top, 0, 16));
  const bool indexed = ls.size() != 1 || ls.front() != top;
  const QString folded = FoldName(name);
  auto entryName = [&](const char* l, int stride, int i) {
    return FoldName(keyName(Get32(l + kListEntries + stride * i)));
  };
  // The leaf whose names reach past the new one, else the last.
  size_t which = ls.size() - 1;
  for (size_t i = 0; i + 1 < ls.size(); ++i) {
    int stride = 0, n = 0;
    const char* l = leafList(ls[i], &stride, &n);
    if (!l || !n)
      return fail(QStringLiteral("an empty subkey list at 0x%1").arg(ls[i], 0, 16));
    if (folded < entryName(l, stride, n - 1)) {
      which = i;
      break;
    }
  }
  const std::uint32_t leaf = ls[which];
  int stride = 0, n = 0;
  const char* l = leafList(leaf, &stride, &n);
  if (!l)
    return false;
  if (n >= 0xFFFF)
    return fail(QStringLiteral("a subkey list is full"));
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const QString at = entryName(l, stride, mid);
    if (failed_)
      return false;
    (at < folded ? lo = mid + 1 : hi = mid);
  }
  const bool leafLh = std::memcmp(l, "lh", 2) == 0;
  const std::uint32_t fresh = resized(leaf, kListEntries + std::int64_t(stride) * n, kListEntries + std::int64_t(stride) * (n + 1));
  if (failed_)
    return false;
  char* c = cell(fresh);
  char* at = c + kListEntries + stride * lo;
  std::memmove(at + stride, at, size_t(stride) * size_t(n - lo));
  Put32(at, nk);
  if (stride == 8)
    Put32(at + 4, cells::ListHash(leafLh, name));
  Put16(c + kListCount, std::uint16_t(n + 1));
  if (fresh != leaf) {
    if (indexed)
      Put32(cell(top) + kListEntries + 4 * int(which), fresh);
    else
      Put32(cell(parent) + kNkSubkeyList, fresh);
  }
  Put32(cell(parent) + kNkSubkeyCount, count + 1);
  return true;
}

bool HiveEditor::removeSubkey(std::uint32_t parent, std::uint32_t nk) {
  const char* p = data(parent, kNkName);
  if (!p)
    return false;
  const std::uint32_t count = Get32(p + kNkSubkeyCount), top = Get32(p + kNkSubkeyList);
  std::vector<std::uint32_t> ls;
  if (!count || !leaves(top, &ls))
    return fail(QStringLiteral("the key at 0x%1 has no subkeys").arg(parent, 0, 16));
  const bool indexed = ls.size() != 1 || ls.front() != top;
  for (size_t which = 0; which < ls.size(); ++which) {
    const std::uint32_t leaf = ls[which];
    int stride = 0, n = 0;
    const char* l = leafList(leaf, &stride, &n);
    if (!l)
      return false;
    for (int i = 0; i < n; ++i) {
      if (Get32(l + kListEntries + stride * i) != nk)
        continue;
      if (n > 1) {
        char* c = cell(leaf);
        char* at = c + kListEntries + stride * i;
        std::memmove(at, at + stride, size_t(stride) * size_t(n - 1 - i));
        std::memset(c + kListEntries + stride * (n - 1), 0, size_t(stride));
        Put16(c + kListCount, std::uint16_t(n - 1));
      } else {
        if (!free(leaf))
          return false;
        if (indexed) {
          const int leavesLeft = int(ls.size()) - 1;
          if (leavesLeft == 0) {
            if (!free(top))
              return false;
            Put32(cell(parent) + kNkSubkeyList, kNoCell);
          } else {
            char* r = cell(top);
            char* e = r + kListEntries + 4 * int(which);
            std::memmove(e, e + 4, size_t(4 * (leavesLeft - int(which))));
            Put32(r + kListEntries + 4 * leavesLeft, 0);
            Put16(r + kListCount, std::uint16_t(leavesLeft));
          }
        } else {
          Put32(cell(parent) + kNkSubkeyList, kNoCell);
        }
      }
      Put32(cell(parent) + kNkSubkeyCount, count - 1);
      return true;
    }
  }
  return fail(QStringLiteral("the key at 0x%1 is not in its parent's list").arg(nk, 0, 16));
}

bool HiveEditor::setValue(const QStringList& path, const QString& name, std::uint32_t type, const QByteArray& bytes,
                          std::uint64_t time) {
  const std::uint32_t nk = key(path);
  if (!nk)
    return false;
  const int index = valueIndex(nk, name);
  if (failed_)
    return false;
  QString why;
  if (index >= 0) {
    const char* list = data(Get32(data(nk, kNkName) + kNkValueList), 4 * std::int64_t(index + 1));
    if (!list)
      return false;
    const std::uint32_t vk = Get32(list + 4 * index);
    std::uint32_t size = 0, offset = 0;
    if (!freeData(vk) || !cells::StoreData(*this, minor_, bytes, &size, &offset, &why))
      return fail(why.isEmpty() ? error_ : why);
    char* v = cell(vk);
    Put32(v + kVkDataSize, size);
    Put32(v + kVkDataOffset, offset);
    Put32(v + kVkType, type);
  } else {
    const std::uint32_t vk = cells::StoreValue(*this, minor_, name, type, bytes, &why);
    if (!vk || failed_)
      return fail(why.isEmpty() ? error_ : why);
    const char* k = data(nk, kNkName);
    const std::uint32_t n = Get32(k + kNkValueCount);
    const std::uint32_t list = resized(n ? Get32(k + kNkValueList) : kNoCell, 4 * std::int64_t(n), 4 * std::int64_t(n + 1));
    if (failed_)
      return false;
    Put32(cell(list) + 4 * n, vk);
    char* kw = cell(nk);
    Put32(kw + kNkValueList, list);
    Put32(kw + kNkValueCount, n + 1);
  }
  char* k = cell(nk);
  Put32(k + kNkMaxValueName, std::max<std::uint32_t>(Get32(k + kNkMaxValueName), std::uint32_t(name.size() * 2)));
  Put32(k + kNkMaxValueData, std::max<std::uint32_t>(Get32(k + kNkMaxValueData), std::uint32_t(bytes.size())));
  Put64(k + kNkTimestamp, time);
  return true;
}

bool HiveEditor::deleteValue(const QStringList& path, const QString& name, std::uint64_t time) {
  const std::uint32_t nk = key(path);
  if (!nk)
    return false;
  const int index = valueIndex(nk, name);
  if (index < 0)
    return fail(error_.isEmpty() ? QStringLiteral("the value %1 is not in the file").arg(name) : error_);
  const char* k = data(nk, kNkName);
  const std::uint32_t n = Get32(k + kNkValueCount), list = Get32(k + kNkValueList);
  const char* l = data(list, 4 * std::int64_t(n));
  if (!l || !freeValue(Get32(l + 4 * index)))
    return false;
  if (n == 1) {
    if (!free(list))
      return false;
    Put32(cell(nk) + kNkValueList, kNoCell);
  } else {
    char* lw = cell(list);
    std::memmove(lw + 4 * index, lw + 4 * (index + 1), size_t(4 * (int(n) - 1 - index)));
    Put32(lw + 4 * (n - 1), 0);
  }
  char* kw = cell(nk);
  Put32(kw + kNkValueCount, n - 1);
  Put64(kw + kNkTimestamp, time);
  return true;
}

bool HiveEditor::setTime(const QStringList& path, std::uint64_t time) {
  const std::uint32_t nk = key(path);
  if (!nk)
    return false;
  Put64(cell(nk) + kNkTimestamp, time);
  return true;
}

bool HiveEditor::addKey(const QStringList& path, std::uint64_t time) {
  if (path.isEmpty())
    return fail(QStringLiteral("no key name"));
  const QString name = path.last();
  const std::uint32_t parent = key(path.mid(0, path.size() - 1));
  if (!parent)
    return false;
  if (child(parent, name) || failed_)
    return fail(error_.isEmpty() ? QStringLiteral("the key %1 is in the file already").arg(name) : error_);
  const QByteArray encoded = EncodeName(name);
  if (encoded.isEmpty() || encoded.size() > 0xFFFF)
    return fail(QStringLiteral("a key name of %1 bytes cannot be stored").arg(encoded.size()));
  const std::uint32_t sk = Get32(data(parent, kNkName) + kNkSecurity);
  const char* s = data(sk, kSkDescriptor);
  if (!s || std::memcmp(s, "sk", 2) != 0)
    return fail(QStringLiteral("bad security cell at 0x%1").arg(sk, 0, 16));
  const std::uint32_t nk = alloc(cells::KeyCellSize(encoded));
  if (failed_)
    return false;
  cells::KeyCell kc;
  kc.name = name;
  kc.time = time;
  kc.parent = parent;
  kc.security = sk;
  cells::PutKeyCell(cell(nk), kc, encoded);
  char* sw = cell(sk);
  Put32(sw + kSkReferences, Get32(sw + kSkReferences) + 1);
  if (!insertSubkey(parent, nk, name))
    return false;
  char* p = cell(parent);
  const std::uint32_t maxName = Get32(p + kNkMaxSubkeyName);
  const std::uint32_t longest = std::max<std::uint32_t>(maxName & 0xFFFF, std::min(std::uint32_t(name.size() * 2), 0xFFFFu));
  Put32(p + kNkMaxSubkeyName, (maxName & 0xFFFF0000u) | longest);
  Put64(p + kNkTimestamp, time);
  return true;
}

bool HiveEditor::deleteKey(const QStringList& path, std::uint64_t time) {
  if (path.isEmpty())
    return fail(QStringLiteral("the root key is never deleted"));
  const std::uint32_t parent = key(path.mid(0, path.size() - 1));
  const std::uint32_t nk = parent ? child(parent, path.last()) : 0;
  if (!nk)
    return fail(error_.isEmpty() ? QStringLiteral("the key %1 is not in the file").arg(path.join(QLatin1Char('\\'))) : error_);
  if (!removeSubkey(parent, nk) || !freeTree(nk))
    return false;
  Put64(cell(parent) + kNkTimestamp, time);
  return true;
}

}  // namespace win::reg

#include "testkit/hive_writer.h"

#include "testkit/hive_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>

namespace testkit {

struct HiveWriter::Key {
  QString name;
  std::uint64_t time = 132223104000000000ULL;   // 2020-01-01, as the other built hives
  std::map<QString, std::unique_ptr<Key>> children;   // by upper-cased name: Windows order
  struct Value {
    QString name;
    std::uint32_t type;
    QByteArray data;
  };
  std::vector<Value> values;
};

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr int kBinSize = 4096;
constexpr int kMaxLeaf = 1000;   // subkeys per lh list; more go through an ri list

QString Upper(const QString& s) {
  QString out = s;
  for (QChar& c : out)
    c = c.toUpper();
  return out;
}

bool IsLatin1(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF)
      return false;
  return true;
}

QByteArray NameBytes(const QString& s) {
  if (IsLatin1(s))
    return s.toLatin1();
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

std::uint32_t LhHash(const QString& name) {
  std::uint32_t h = 0;
  for (QChar c : name)
    h = h * 37 + c.toUpper().unicode();
  return h;
}

// The hive bins: cells are placed one after another; a cell never crosses a bin's end.
class Bins {
 public:
  int alloc(int payload) {
    const int size = (payload + 4 + 7) & ~7;
    if (binEnd_ == 0 || used_ + size > binEnd_) {
      closeBin();
      const int binSize = std::max(kBinSize, ((size + 32 + kBinSize - 1) / kBinSize) * kBinSize);
      binStart_ = int(data_.size());
      data_.append(QByteArray(binSize, '\0'));
      std::memcpy(data_.data() + binStart_, "hbin", 4);
      put32(binStart_ + 4, std::uint32_t(binStart_));
      put32(binStart_ + 8, std::uint32_t(binSize));
      used_ = binStart_ + 32;
      binEnd_ = binStart_ + binSize;
    }
    const int at = used_;
    put32(at, std::uint32_t(-size));
    used_ += size;
    return at;   // offset relative to the first bin
  }
  void put16(int at, std::uint16_t v) {
    data_[at] = char(v & 0xff);
    data_[at + 1] = char(v >> 8);
  }
  void put32(int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      data_[at + i] = char((v >> (8 * i)) & 0xff);
  }
  void put64(int at, std::uint64_t v) {
    put32(at, std::uint32_t(v));
    put32(at + 4, std::uint32_t(v >> 32));
  }
  void bytes(int at, const QByteArray& b) {
    if (!b.isEmpty())
      std::memcpy(data_.data() + at, b.constData(), size_t(b.size()));
  }
  QByteArray finish() {
    closeBin();
    return data_;
  }

 private:
  void closeBin() {
    if (binEnd_ > used_)
      put32(used_, std::uint32_t(binEnd_ - used_));   // the rest of the bin is one free cell
  }
  QByteArray data_;
  int binStart_ = 0;
  int binEnd_ = 0;
  int used_ = 0;
};

struct Writer {
  Bins bins;
  int sk = 0;
  std::uint32_t keys = 0;

  int writeKey(const HiveWriter::Key& k, int parent, bool isRoot) {
    const QByteArray name = NameBytes(k.name);
    const int nk = bins.alloc(76 + int(name.size()));
    ++keys;
    const int d = nk + 4;
    std::uint32_t maxValueName = 0, maxValueData = 0, maxSubName = 0;
    int valueList = -1;
    if (!k.values.empty()) {
      std::vector<int> vks;
      for (const auto& v : k.values) {
        const QByteArray vname = NameBytes(v.name);
        const int vk = bins.alloc(20 + int(vname.size()));
        const int e = vk + 4;
        bins.bytes(e, QByteArrayLiteral("vk"));
        bins.put16(e + 2, std::uint16_t(vname.size()));
        const std::uint32_t len = std::uint32_t(v.data.size());
        if (len <= 4) {
          bins.put32(e + 4, len | 0x80000000u);
          bins.bytes(e + 8, v.data);
        } else {
          const int cell = bins.alloc(int(len));
          bins.bytes(cell + 4, v.data);
          bins.put32(e + 4, len);
          bins.put32(e + 8, std::uint32_t(cell));
        }
        bins.put32(e + 12, v.type);
        bins.put16(e + 16, IsLatin1(v.name) && !v.name.isEmpty() ? 1 : 0);
        bins.bytes(e + 20, vname);
        vks.push_back(vk);
        maxValueName = std::max(maxValueName, std::uint32_t(v.name.size() * 2));
        maxValueData = std::max(maxValueData, len);
      }
      valueList = bins.alloc(int(4 * vks.size()));
      for (size_t i = 0; i < vks.size(); ++i)
        bins.put32(valueList + 4 + int(4 * i), std::uint32_t(vks[i]));
    }
    std::vector<std::pair<int, std::uint32_t>> subs;
    for (const auto& [folded, child] : k.children) {
      subs.push_back({writeKey(*child, nk, false), LhHash(child->name)});
      maxSubName = std::max(maxSubName, std::uint32_t(child->name.size() * 2));
    }
    int subList = -1;
    if (!subs.empty()) {
      std::vector<int> leaves;
      for (size_t from = 0; from < subs.size(); from += kMaxLeaf) {
        const size_t n = std::min(subs.size() - from, size_t(kMaxLeaf));
        const int lh = bins.alloc(4 + int(8 * n));
        bins.bytes(lh + 4, QByteArrayLiteral("lh"));
        bins.put16(lh + 6, std::uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
          bins.put32(lh + 8 + int(8 * i), std::uint32_t(subs[from + i].first));
          bins.put32(lh + 12 + int(8 * i), subs[from + i].second);
        }
        leaves.push_back(lh);
      }
      if (leaves.size() == 1) {
        subList = leaves.front();
      } else {
        subList = bins.alloc(4 + int(4 * leaves.size()));
        bins.bytes(subList + 4, QByteArrayLiteral("ri"));
        bins.put16(subList + 6, std::uint16_t(leaves.size()));
        for (size_t i = 0; i < leaves.size(); ++i)
          bins.put32(subList + 8 + int(4 * i), std::uint32_t(leaves[i]));
      }
    }
    bins.bytes(d, QByteArrayLiteral("nk"));
    const std::uint16_t compressed = IsLatin1(k.name) ? 0x20 : 0;
    bins.put16(d + 2, std::uint16_t((isRoot ? 0x0C : 0) | compressed));
    bins.put64(d + 4, k.time);
    bins.put32(d + 16, isRoot ? kNone : std::uint32_t(parent));
    bins.put32(d + 20, std::uint32_t(subs.size()));
    bins.put32(d + 28, subList < 0 ? kNone : std::uint32_t(subList));
    bins.put32(d + 32, kNone);
    bins.put32(d + 36, std::uint32_t(k.values.size()));
    bins.put32(d + 40, valueList < 0 ? kNone : std::uint32_t(valueList));
    bins.put32(d + 44, std::uint32_t(sk));
    bins.put32(d + 48, kNone);
    bins.put32(d + 52, maxSubName);
    bins.put32(d + 60, maxValueName);
    bins.put32(d + 64, maxValueData);
    bins.put16(d + 72, std::uint16_t(name.size()));
    bins.bytes(d + 76, name);
    return nk;
  }
};

}  // namespace

HiveWriter::HiveWriter(const QString& rootName) : root_(std::make_unique<Key>()) {
  root_->name = rootName;
}

HiveWriter::~HiveWriter() = default;

HiveWriter::Key* HiveWriter::root() { return root_.get(); }

HiveWriter::Key* HiveWriter::key(const QString& path, Key* from) {
  Key* k = from ? from : root_.get();
  for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    std::unique_ptr<Key>& child = k->children[Upper(part)];
    if (!child) {
      child = std::make_unique<Key>();
      child->name = part;
    }
    k = child.get();
  }
  return k;
}

void HiveWriter::setValue(Key* key, const QString& name, std::uint32_t type, const QByteArray& data) {
  const QString folded = Upper(name);
  for (Key::Value& v : key->values) {
    if (Upper(v.name) == folded) {
      v.type = type;
      v.data = data;
      return;
    }
  }
  key->values.push_back({name, type, data});
}

void HiveWriter::setLastWriteTime(Key* key, std::uint64_t fileTime) { key->time = fileTime; }

bool HiveWriter::write(const QString& path, QString* error) const {
  Writer w;
  const QByteArray sd = DefaultSecurityDescriptor();
  w.sk = w.bins.alloc(20 + int(sd.size()));
  const int rootCell = w.writeKey(*root_, 0, true);
  w.bins.bytes(w.sk + 4, QByteArrayLiteral("sk"));
  w.bins.put32(w.sk + 8, std::uint32_t(w.sk));
  w.bins.put32(w.sk + 12, std::uint32_t(w.sk));
  w.bins.put32(w.sk + 16, w.keys);
  w.bins.put32(w.sk + 20, std::uint32_t(sd.size()));
  w.bins.bytes(w.sk + 24, sd);
  const QByteArray hbins = w.bins.finish();

  QByteArray base(4096, '\0');
  auto put32 = [&base](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      base[at + i] = char((v >> (8 * i)) & 0xff);
  };
  std::memcpy(base.data(), "regf", 4);
  put32(4, 1);
  put32(8, 1);
  put32(12, std::uint32_t(root_->time));
  put32(16, std::uint32_t(root_->time >> 32));
  put32(20, 1);
  put32(24, 3);
  put32(28, 0);
  put32(32, 1);
  put32(36, std::uint32_t(rootCell));
  put32(40, std::uint32_t(hbins.size()));
  put32(44, 1);
  std::uint32_t sum = 0;
  for (int i = 0; i < 508; i += 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, base.constData() + i, 4);
    sum ^= v;
  }
  put32(508, sum == 0 ? 1 : (sum == 0xFFFFFFFFu ? 0xFFFFFFFEu : sum));

  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(base) != base.size() ||
      out.write(hbins) != hbins.size()) {
    if (error)
      *error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
    return false;
  }
  return true;
}

}  // namespace testkit

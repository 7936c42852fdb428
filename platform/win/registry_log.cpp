#include "platform/win/registry_log.h"

#include "platform/win/registry_format.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace win::reg {
namespace {

using namespace regf;

// Offsets are 32-bit and relative to the first bin.
constexpr std::int64_t kMaxBins = 0x7FFFF000 - kBaseBlockSize;

struct Log {
  const HiveLogFile* file;
  std::uint32_t type;
  std::uint32_t sequence;
};

// The log's copy of the base block: sound, of a finished write, of a kind we know.
QString CheckLogHeader(const QByteArray& b, std::uint32_t* type) {
  if (b.size() < kLogSector || std::memcmp(b.constData(), "regf", 4) != 0)
    return QStringLiteral("no log base block");
  const char* h = b.constData();
  if (Get32(h + kBaseChecksum) != BaseChecksum(h))
    return QStringLiteral("log base block checksum wrong");
  if (Get32(h + kBaseMajor) != 1)
    return QStringLiteral("unknown log format version");
  if (Get32(h + kBaseSequence1) != Get32(h + kBaseSequence2))
    return QStringLiteral("the log's own write did not finish");
  *type = Get32(h + kBaseFileType);
  if (*type != kFileTypeLog && *type != kFileTypeLogNew)
    return QStringLiteral("log file type %1 unknown").arg(*type);
  return {};
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::int64_t>> LogEntries(const QByteArray& b) {
  std::vector<std::pair<std::uint32_t, std::int64_t>> out;
  for (std::int64_t pos = kLogSector; pos + kLeRefs <= b.size();) {
    const char* e = b.constData() + pos;
    const std::int64_t size = Get32(e + kLeSize);
    if (std::memcmp(e + kLeSignature, "HvLE", 4) != 0 || size < kLeRefs || size % kLogSector || pos + size > b.size())
      break;
    out.emplace_back(Get32(e + kLeSequence), pos);
    pos += size;
  }
  return out;
}

namespace {

QString Damaged(const Log& log, const QString& why) {
  return QStringLiteral("%1 is damaged (%2)").arg(log.file->name, why);
}

class Replay {
 public:
  explicit Replay(const QByteArray& primary) {
    const char* base = primary.constData();
    secondary_ = Get32(base + kBaseSequence2);
    primarySeq_ = Get32(base + kBaseSequence1);
    // The bins the file holds; a dirty file may be shorter than its base block says.
    const std::int64_t declared = Get32(base + kBaseDataSize);
    bins_ = std::min<std::int64_t>(declared, primary.size() - kBaseBlockSize) / kBinAlign * kBinAlign;
    image_ = primary.left(qsizetype(kBaseBlockSize + bins_));
  }

  // Entries of the new kind, in sequence from the hive's secondary sequence number.
  QString applyEntries(const std::vector<Log>& logs) {
    std::uint32_t expected = secondary_;
    for (const Log& log : logs) {
      const QByteArray& b = log.file->bytes;
      for (std::int64_t pos = kLogSector; pos + kLeRefs <= b.size(); ) {
        const char* e = b.constData() + pos;
        if (std::memcmp(e + kLeSignature, "HvLE", 4) != 0)
          break;   // the end of this log's entries
        const std::uint32_t seq = Get32(e + kLeSequence);
        const std::int64_t size = Get32(e + kLeSize);
        const bool framed = size >= kLeRefs && size % kLogSector == 0 && pos + size <= b.size();
        if (seq != expected) {
          // Entries already applied (a log is written again from its start) are passed over;
          // one that skips ahead ends the sequence.
          if (int(seq - expected) < 0 && framed) {
            pos += size;
            continue;
          }
          break;
        }
        if (!framed)
          return Damaged(log, QStringLiteral("entry %1 does not fit the log").arg(seq));
        if (QString why = applyEntry(e, size); !why.isEmpty())
          return Damaged(log, QStringLiteral("entry %1: %2").arg(seq).arg(why));
        sequence_ = seq;
        ++entries_;
        ++expected;
        pos += size;
      }
    }
    if (!entries_)
      return QStringLiteral("the logs hold no entry with the hive's sequence number %1").arg(secondary_);
    // An entry beyond a gap would be lost once the logs are reset: the gap is refused.
    for (const Log& log : logs)
      for (const auto& [seq, at] : LogEntries(log.file->bytes))
        if (int(seq - expected) >= 0)
          return QStringLiteral("%1 holds entry %2 after a gap in the sequence (entry %3 is missing)")
              .arg(log.file->name)
              .arg(seq)
              .arg(expected);
    return {};
  }

  // The dirty pages of an old-kind log over the hive's bins.
  QString applyDirtyVector(const Log& log) {
    const QByteArray& b = log.file->bytes;
    const char* h = b.constData();
    const std::int64_t bins = Get32(h + kBaseDataSize);
    if (bins == 0 || bins % kBinAlign || bins > kMaxBins)
      return Damaged(log, QStringLiteral("hive bins size %1").arg(bins));
    const std::int64_t bits = bins / kDirtyPage;
    const std::int64_t bitmapBytes = (bits + 7) / 8;
    if (kDirtyVector + 4 + bitmapBytes > b.size() || std::memcmp(h + kDirtyVector, "DIRT", 4) != 0)
      return Damaged(log, QStringLiteral("no dirty vector"));
    const auto* bitmap = reinterpret_cast<const unsigned char*>(h + kDirtyVector + 4);
    std::int64_t dirty = 0;
    for (std::int64_t i = 0; i < bits; ++i)
      dirty += (bitmap[i / 8] >> (i % 8)) & 1;
    const std::int64_t pages = (kDirtyVector + 4 + bitmapBytes + kLogSector - 1) / kLogSector * kLogSector;
    if (pages + dirty * kDirtyPage > b.size())
      return Damaged(log, QStringLiteral("%1 dirty pages, fewer in the file").arg(dirty));
    if (bins > bins_ + dirty * kDirtyPage)
      return Damaged(log, QStringLiteral("the hive grows by more than its dirty pages"));
    resize(bins);
    std::int64_t next = pages;
    for (std::int64_t i = 0; i < bits; ++i) {
      if (!((bitmap[i / 8] >> (i % 8)) & 1))
        continue;
      std::memcpy(image_.data() + kBaseBlockSize + i * kDirtyPage, h + next, kDirtyPage);
      next += kDirtyPage;
    }
    sequence_ = primarySeq_;
    entries_ = 1;
    return {};
  }

  LogRecovery finish() {
    char* base = image_.data();
    Put32(base + kBaseSequence1, sequence_);
    Put32(base + kBaseSequence2, sequence_);
    Put32(base + kBaseDataSize, std::uint32_t(bins_));
    if (flags_)
      Put32(base + kBaseFlags, *flags_);
    SealBaseBlock(base);
    LogRecovery r;
    r.image = std::move(image_);
    r.sequence = sequence_;
    r.entries = entries_;
    return r;
  }

  std::uint32_t secondary() const { return secondary_; }
  std::uint32_t primarySequence() const { return primarySeq_; }

 private:
  QString applyEntry(const char* e, std::int64_t size) {
    if (Marvin32(e + kLeRefs, std::size_t(size - kLeRefs), kLogHashSeed) != Get64(e + kLeHash1))
      return QStringLiteral("its pages' hash is wrong");
    if (Marvin32(e, 32, kLogHashSeed) != Get64(e + kLeHash2))
      return QStringLiteral("its header's hash is wrong");
    const std::int64_t bins = Get32(e + kLeDataSize);
    if (bins == 0 || bins % kBinAlign || bins > kMaxBins)
      return QStringLiteral("hive bins size %1").arg(bins);
    const std::int64_t count = Get32(e + kLePageCount);
    const std::int64_t data = kLeRefs + count * kLeRefSize;
    if (data > size)
      return QStringLiteral("%1 page references overrun the entry").arg(count);
    // Every page lies inside the bins the entry names and inside the entry.
    std::int64_t at = data, total = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const char* ref = e + kLeRefs + i * kLeRefSize;
      const std::int64_t off = Get32(ref), n = Get32(ref + 4);
      if (n == 0 || off % kDirtyPage || n % kDirtyPage || off + n > bins)
        return QStringLiteral("a page at 0x%1 of %2 bytes lies outside the hive").arg(off, 0, 16).arg(n);
      if (at + n > size)
        return QStringLiteral("its pages overrun the entry");
      at += n;
      total += n;
    }
    if (bins > bins_ + total)
      return QStringLiteral("the hive grows by more than the entry's pages");
    resize(bins);
    at = data;
    for (std::int64_t i = 0; i < count; ++i) {
      const char* ref = e + kLeRefs + i * kLeRefSize;
      const std::int64_t off = Get32(ref), n = Get32(ref + 4);
      std::memcpy(image_.data() + kBaseBlockSize + off, e + at, size_t(n));
      at += n;
    }
    flags_ = Get32(e + kLeFlags);
    return {};
  }

  void resize(std::int64_t bins) {
    image_.resize(qsizetype(kBaseBlockSize + bins));
    if (bins > bins_)
      std::memset(image_.data() + kBaseBlockSize + bins_, 0, size_t(bins - bins_));
    bins_ = bins;
  }

  QByteArray image_;
  std::int64_t bins_ = 0;
  std::uint32_t secondary_ = 0;
  std::uint32_t primarySeq_ = 0;
  std::uint32_t sequence_ = 0;
  int entries_ = 0;
  std::optional<std::uint32_t> flags_;
};

}  // namespace

LogRecovery RecoverFromLogs(const QByteArray& primary, const std::vector<HiveLogFile>& logs) {
  auto fail = [](const QString& why) {
    LogRecovery r;
    r.error = why;
    return r;
  };
  if (primary.size() < kBaseBlockSize + kBinAlign || std::memcmp(primary.constData(), "regf", 4) != 0)
    return fail(QStringLiteral("the hive has no base block"));
  const char* base = primary.constData();
  if (Get32(base + kBaseChecksum) != BaseChecksum(base))
    return fail(QStringLiteral("the hive's base block checksum is wrong"));

  std::vector<Log> fresh, old;
  for (const HiveLogFile& f : logs) {
    if (f.bytes.isEmpty())
      continue;
    Log log{&f, 0, 0};
    if (const QString why = CheckLogHeader(f.bytes, &log.type); !why.isEmpty())
      return fail(Damaged(log, why));
    log.sequence = Get32(f.bytes.constData() + kBaseSequence1);
    (log.type == kFileTypeLogNew ? fresh : old).push_back(log);
  }
  if (fresh.empty() && old.empty())
    return fail(QStringLiteral("its logs are missing"));

  Replay replay(primary);
  if (!fresh.empty()) {
    // The log written first goes first; its entries continue in the other.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const Log& a, const Log& b) { return int(a.sequence - b.sequence) < 0; });
    if (const QString why = replay.applyEntries(fresh); !why.isEmpty())
      return fail(why);
    return replay.finish();
  }
  // A dirty-vector log belongs to the write the hive did not finish: its base block has the
  // hive's time and a sequence number between the hive's two.
  const Log* chosen = nullptr;
  for (const Log& log : old) {
    const char* h = log.file->bytes.constData();
    const bool sameWrite = Get64(h + kBaseTimestamp) == Get64(base + kBaseTimestamp) &&
                           int(log.sequence - replay.secondary()) >= 0 &&
                           int(replay.primarySequence() - log.sequence) >= 0;
    if (sameWrite && (!chosen || int(log.sequence - chosen->sequence) > 0))
      chosen = &log;
  }
  if (!chosen)
    return fail(QStringLiteral("%1 is of another write than the hive (time or sequence number differ)")
                    .arg(old.front().file->name));
  if (const QString why = replay.applyDirtyVector(*chosen); !why.isEmpty())
    return fail(why);
  return replay.finish();
}

QByteArray MakeLogEntry(std::uint32_t sequence, std::uint32_t flags, std::uint32_t bins,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& refs, const QByteArray& pages) {
  const qsizetype head = kLeRefs + qsizetype(refs.size()) * kLeRefSize;
  const qsizetype size = (head + pages.size() + kLogSector - 1) / kLogSector * kLogSector;
  QByteArray e(size, '\0');
  char* p = e.data();
  std::memcpy(p + kLeSignature, "HvLE", 4);
  Put32(p + kLeSize, std::uint32_t(size));
  Put32(p + kLeFlags, flags);
  Put32(p + kLeSequence, sequence);
  Put32(p + kLeDataSize, bins);
  Put32(p + kLePageCount, std::uint32_t(refs.size()));
  for (size_t i = 0; i < refs.size(); ++i) {
    Put32(p + kLeRefs + qsizetype(i) * kLeRefSize, refs[i].first);
    Put32(p + kLeRefs + qsizetype(i) * kLeRefSize + 4, refs[i].second);
  }
  std::memcpy(p + head, pages.constData(), size_t(pages.size()));
  Put64(p + kLeHash1, Marvin32(p + kLeRefs, std::size_t(size - kLeRefs), kLogHashSeed));
  Put64(p + kLeHash2, Marvin32(p, 32, kLogHashSeed));
  return e;
}

QByteArray MakeLogBaseBlock(const char* hiveBase, std::uint32_t sequence) {
  QByteArray b(hiveBase, kLogSector);
  Put32(b.data() + kBaseFileType, kFileTypeLogNew);
  Put32(b.data() + kBaseSequence1, sequence);
  Put32(b.data() + kBaseSequence2, sequence);
  SealBaseBlock(b.data());
  return b;
}

}  // namespace win::reg

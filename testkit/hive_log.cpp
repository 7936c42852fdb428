#include "testkit/hive_log.h"

#include <QFile>
#include <QTemporaryFile>

#include "platform/win/registry_format.h"

#include <hivex.h>

#include <algorithm>
#include <cstring>

namespace testkit {
namespace {

namespace regf = win::reg::regf;

constexpr int kPage = 4096;   // Windows tracks changes of the bins in 4 KiB blocks

std::int64_t Bins(const QByteArray& image) { return regf::Get32(image.constData() + regf::kBaseDataSize); }

// The 4 KiB pages of `to`'s bins that differ from `from` (every page past `from`'s end).
std::vector<std::int64_t> ChangedPages(const QByteArray& from, const QByteArray& to) {
  std::vector<std::int64_t> pages;
  const std::int64_t have = Bins(from);
  for (std::int64_t off = 0; off < Bins(to); off += kPage) {
    const char* a = from.constData() + regf::kBaseBlockSize + off;
    const char* b = to.constData() + regf::kBaseBlockSize + off;
    if (off + kPage > have || std::memcmp(a, b, kPage) != 0)
      pages.push_back(off);
  }
  return pages;
}

bool WriteFile(const QString& path, const QByteArray& data, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
    if (error)
      *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

QByteArray Padded(QByteArray b) {
  b.append((regf::kLogSector - b.size() % regf::kLogSector) % regf::kLogSector, '\0');
  return b;
}

}  // namespace

bool DirtyHive::write(const QString& path, QString* error) const {
  if (!WriteFile(path, primary, error))
    return false;
  const std::pair<const char*, const QByteArray*> logs[] = {{".LOG1", &log1}, {".LOG2", &log2}, {".LOG", &log}};
  for (const auto& [suffix, bytes] : logs)
    if (!bytes->isEmpty() && !WriteFile(path + QLatin1String(suffix), *bytes, error))
      return false;
  return true;
}

QByteArray LogBaseBlock(const QByteArray& hiveBase, std::uint32_t fileType, std::uint32_t sequence) {
  // Only the first sector of the base block is copied into a log.
  QByteArray b = hiveBase.left(regf::kLogSector);
  regf::Put32(b.data() + regf::kBaseFileType, fileType);
  regf::Put32(b.data() + regf::kBaseSequence1, sequence);
  regf::Put32(b.data() + regf::kBaseSequence2, sequence);
  regf::SealBaseBlock(b.data());
  return b;
}

void SealLogEntry(char* e) {
  const std::uint32_t size = regf::Get32(e + regf::kLeSize);
  regf::Put64(e + regf::kLeHash1, regf::Marvin32(e + regf::kLeRefs, size - regf::kLeRefs, regf::kLogHashSeed));
  regf::Put64(e + regf::kLeHash2, regf::Marvin32(e, 32, regf::kLogHashSeed));
}

QByteArray LogEntry(const QByteArray& from, const QByteArray& to, std::uint32_t sequence) {
  const std::vector<std::int64_t> pages = ChangedPages(from, to);
  QByteArray e(regf::kLeRefs + int(pages.size()) * regf::kLeRefSize, '\0');
  std::memcpy(e.data(), "HvLE", 4);
  regf::Put32(e.data() + regf::kLeFlags, regf::Get32(to.constData() + regf::kBaseFlags));
  regf::Put32(e.data() + regf::kLeSequence, sequence);
  regf::Put32(e.data() + regf::kLeDataSize, std::uint32_t(Bins(to)));
  regf::Put32(e.data() + regf::kLePageCount, std::uint32_t(pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    char* ref = e.data() + regf::kLeRefs + int(i) * regf::kLeRefSize;
    regf::Put32(ref, std::uint32_t(pages[i]));
    regf::Put32(ref + 4, kPage);
    e.append(to.constData() + regf::kBaseBlockSize + pages[i], kPage);
  }
  e = Padded(e);
  regf::Put32(e.data() + regf::kLeSize, std::uint32_t(e.size()));
  SealLogEntry(e.data());
  return e;
}

std::vector<int> LogEntryOffsets(const QByteArray& log) {
  std::vector<int> out;
  for (int pos = regf::kLogSector; pos + regf::kLeRefs <= log.size();) {
    const std::uint32_t size = regf::Get32(log.constData() + pos + regf::kLeSize);
    if (std::memcmp(log.constData() + pos, "HvLE", 4) != 0 || size < std::uint32_t(regf::kLeRefs))
      break;
    out.push_back(pos);
    pos += int(size);
  }
  return out;
}

DirtyHive NewFormatLogs(const QByteArray& base, const std::vector<QByteArray>& states, int log2From) {
  DirtyHive h;
  h.primary = base;
  const std::uint32_t seq = regf::Get32(base.constData() + regf::kBaseSequence2);
  // The first write after the hive was last written in full marks its base block dirty.
  regf::Put32(h.primary.data() + regf::kBaseSequence1, seq + 1);
  regf::SealBaseBlock(h.primary.data());
  const QByteArray* previous = &base;
  for (size_t i = 0; i < states.size(); ++i) {
    const bool second = log2From >= 0 && int(i) >= log2From;
    QByteArray& log = second ? h.log2 : h.log1;
    if (log.isEmpty())
      log = LogBaseBlock(previous->left(regf::kBaseBlockSize), regf::kFileTypeLogNew, seq + std::uint32_t(i));
    log += LogEntry(*previous, states[i], seq + std::uint32_t(i));
    previous = &states[i];
  }
  return h;
}

DirtyHive DirtyVectorLog(const QByteArray& base, const QByteArray& state, int tornPages, const QString& logName) {
  DirtyHive h;
  const std::uint32_t seq = regf::Get32(base.constData() + regf::kBaseSequence1) + 1;
  // The base block of the write, as it stood in memory: both files get it.
  QByteArray block = state.left(regf::kBaseBlockSize);
  regf::Put32(block.data() + regf::kBaseSequence1, seq);
  regf::Put32(block.data() + regf::kBaseSequence2, seq);

  const std::int64_t bins = Bins(state);
  const std::vector<std::int64_t> pages = ChangedPages(base, state);
  QByteArray bitmap(int((bins / regf::kDirtyPage + 7) / 8), '\0');
  for (std::int64_t off : pages)
    for (std::int64_t p = off / regf::kDirtyPage; p < (off + kPage) / regf::kDirtyPage; ++p)
      bitmap[int(p / 8)] = char(bitmap[int(p / 8)] | (1 << (p % 8)));
  QByteArray log = LogBaseBlock(block, regf::kFileTypeLog, seq) + QByteArray("DIRT") + bitmap;
  log = Padded(log);
  for (std::int64_t off : pages)
    log.append(state.constData() + regf::kBaseBlockSize + off, kPage);
  (logName == QLatin1String("LOG") ? h.log : h.log1) = log;

  // The primary: the new base block with only its primary sequence number moved on, the old
  // bins, and the first pages of the new ones as far as the write got.
  h.primary = block + base.mid(regf::kBaseBlockSize);
  regf::Put32(h.primary.data() + regf::kBaseSequence2, seq - 1);
  regf::SealBaseBlock(h.primary.data());
  for (int i = 0; i < tornPages && i < int(pages.size()); ++i) {
    const std::int64_t at = regf::kBaseBlockSize + pages[size_t(i)];
    if (h.primary.size() < at + kPage)
      h.primary.resize(at + kPage);
    std::memcpy(h.primary.data() + at, state.constData() + at, kPage);
  }
  return h;
}

QByteArray SetDwordInPlace(const QByteArray& image, const QString& keyPath, const QString& name, std::uint32_t value) {
  QTemporaryFile file;
  if (!file.open() || file.write(image) != image.size() || !file.flush())
    return {};
  hive_h* h = hivex_open(QFile::encodeName(file.fileName()).constData(), 0);
  if (!h)
    return {};
  hive_node_h n = hivex_root(h);
  for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
    n = n ? hivex_node_get_child(h, n, part.toUtf8().constData()) : 0;
  const hive_value_h v = n ? hivex_node_get_value(h, n, name.toUtf8().constData()) : 0;
  hivex_close(h);
  if (!v)
    return {};
  // hivex names a value by its cell's file offset; a DWORD's data sits in the cell itself.
  QByteArray out = image;
  char* vk = out.data() + v + 4;
  if (regf::Get32(vk + regf::kVkDataSize) != (regf::kVkDataInline | 4))
    return {};
  regf::Put32(vk + regf::kVkDataOffset, value);
  return out;
}

}  // namespace testkit

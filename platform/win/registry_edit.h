#pragma once
// Changes a loaded hive image cell by cell, as Windows changes a mounted hive: new cells go into
// free cells (best fit) or into bins appended at the end, freed cells are cleared and merged
// with their free neighbours, and every 4 KiB page of the bins that changed is noted, so that
// a commit writes only those pages (through the transaction log). A change that finds the
// image other than expected fails and leaves the editor unusable: its caller writes the hive
// whole instead.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace win::reg {

class HiveEditor {
 public:
  static constexpr int kPage = 4096;

  // `image`: the hive file as loaded (base block, then bins), writable and owned by the caller;
  // it must stay valid as long as the editor. `bins`: the offsets of its bins when known (as the
  // mount check found them); else they are read from the bin headers.
  HiveEditor(char* image, std::vector<std::uint32_t> bins);
  HiveEditor(const HiveEditor&) = delete;
  HiveEditor& operator=(const HiveEditor&) = delete;

  // Finds the bins; false (with error()) when they are not sound. The cells of a bin are
  // indexed when a change first reaches it, so the work follows the change.
  bool open();

  // The layer's changes, by key path from the root; `time` is the last-write time they set.
  bool setValue(const QStringList& path, const QString& name, std::uint32_t type, const QByteArray& data,
                std::uint64_t time);
  bool deleteValue(const QStringList& path, const QString& name, std::uint64_t time);
  bool addKey(const QStringList& path, std::uint64_t time);
  bool deleteKey(const QStringList& path, std::uint64_t time);
  bool setTime(const QStringList& path, std::uint64_t time);

  const QString& error() const { return error_; }
  // The bins' size after the changes, and how much of it lies beyond the loaded image.
  std::int64_t bins() const { return bins_; }
  std::int64_t loadedBins() const { return loadedBins_; }
  const std::vector<std::uint32_t>& binStarts() const { return starts_; }
  // The changed pages, by offset from the first bin, in order, and the bytes of one.
  std::vector<std::uint32_t> dirtyPages() const { return {dirty_.begin(), dirty_.end()}; }
  const char* page(std::uint32_t off) const { return raw(off); }
  // Bytes of the cells the changes allocated and freed.
  std::int64_t allocatedBytes() const { return allocated_; }
  std::int64_t freedBytes() const { return freed_; }

  // For the cell layout (registry_cells.h).
  std::uint32_t alloc(qint64 payload);
  char* cell(std::uint32_t off);
  bool overflow() const { return failed_; }

 private:
  char* raw(std::uint32_t off) const;
  void mark(std::uint32_t off, std::int64_t len);
  char* write(std::uint32_t off, std::int64_t len);
  // The data of an allocated cell with room for `need` bytes; null (and the editor failed) when not.
  const char* data(std::uint32_t off, std::int64_t need);
  std::int64_t capacity(std::uint32_t off) const;
  bool free(std::uint32_t off);
  void addFree(std::uint32_t off, std::uint32_t size);
  void dropFree(std::uint32_t off);
  // The end of the bin holding `off`; `index`: its free cells are indexed first.
  std::uint32_t binEnd(std::uint32_t off, bool index);
  bool scan(size_t bin);
  bool fail(const QString& why);

  std::uint32_t key(const QStringList& path);
  // `quick`: a binary search of the (sorted) lists; else every entry is read.
  std::uint32_t child(std::uint32_t nk, const QString& name, bool quick = false);
  int valueIndex(std::uint32_t nk, const QString& name);
  QString keyName(std::uint32_t nk);
  bool leaves(std::uint32_t list, std::vector<std::uint32_t>* out);
  // A leaf list's entries (4 or 8 bytes each) and their count; null when it is none.
  const char* leafList(std::uint32_t off, int* stride, int* count);
  bool freeValue(std::uint32_t vk);
  bool freeData(std::uint32_t vk);
  bool freeTree(std::uint32_t nk);
  bool release(std::uint32_t sk);
  bool insertSubkey(std::uint32_t parent, std::uint32_t nk, const QString& name);
  bool removeSubkey(std::uint32_t parent, std::uint32_t nk);
  std::uint32_t resized(std::uint32_t cell, std::int64_t keep, std::int64_t need);

  char* image_;
  int minor_ = 5;
  std::int64_t loadedBins_ = 0;
  std::int64_t bins_ = 0;
  std::vector<std::uint32_t> starts_;                               // bin offsets, in order
  std::vector<bool> scanned_;                                       // a bin's free cells indexed
  std::map<std::uint32_t, std::unique_ptr<char[]>> appended_;       // bins beyond the image
  std::map<std::uint32_t, std::uint32_t> free_;                     // free cell -> size
  std::set<std::pair<std::uint32_t, std::uint32_t>> bySize_;        // (size, cell)
  std::set<std::uint32_t> dirty_;
  std::int64_t allocated_ = 0;
  std::int64_t freed_ = 0;
  QString error_;
  bool failed_ = false;
};

}  // namespace win::reg

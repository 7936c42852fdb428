/*
 * Finds one resource's bytes inside a PE image held in memory. FindResources reads the headers to
 * locate the resource directory and the section table, and returns a Resources value that turns
 * RVAs into file offsets. FindResource then walks the three directory levels with Entry,
 * converting each offset through that value, and copies out the data block. Every read goes
 * through Image, whose accessors return false instead of reading past the bytes, so a malformed
 * image yields nullopt and never a partial answer.
 */
#include "platform/win/peresource.h"

#include "platform/win/filebytes.h"

#include <algorithm>
#include <vector>

namespace win::pe {
namespace {

// Size cap that ReadImageFile passes to ReadWholeFile.
constexpr std::int64_t kMaxImage = 64 * 1024 * 1024;

class Image {
 public:
  // Holds only a reference, so the array must outlive the Image, as it does in FindResource where
  // both live in the same scope.
  explicit Image(const QByteArray& bytes) : b_(bytes) {}
  // Little-endian, so bytes 34 12 give 0x1234. A negative offset or one too close to the end
  // returns false and leaves v unchanged.
  bool U16(std::int64_t at, std::uint32_t& v) const {
    if (at < 0 || at + 2 > b_.size())
      return false;
    v = std::uint32_t(std::uint8_t(b_[qsizetype(at)])) | std::uint32_t(std::uint8_t(b_[qsizetype(at + 1)])) << 8;
    return true;
  }
  // Low half first; it fails if either half is out of range.
  bool U32(std::int64_t at, std::uint32_t& v) const {
    std::uint32_t lo = 0, hi = 0;
    if (!U16(at, lo) || !U16(at + 2, hi))
      return false;
    v = lo | hi << 16;
    return true;
  }
  std::int64_t size() const { return b_.size(); }

 private:
  const QByteArray& b_;
};

struct Section {
  std::uint32_t va, vsize, raw, rawSize;
};

// The file offset of the resource directory and the sections that map RVAs to the file.
struct Resources {
  std::int64_t root = 0;
  std::uint32_t rootRva = 0;
  std::vector<Section> sections;
  // Accepts rva only when the whole length lies inside a section's mapped span and also inside its
  // raw bytes, so data with no file backing is refused. For example, with va 0x1000, vsize 0x800,
  // raw 0x400 and rawSize 0x600, rva 0x1100 with 16 bytes maps to 0x500. The sums are widened to
  // 64 bits so they cannot wrap.
  std::optional<std::int64_t> Offset(std::uint32_t rva, std::uint32_t length) const {
    for (const Section& s : sections) {
      const std::uint64_t span = std::max(s.vsize, s.rawSize);
      if (rva >= s.va && std::uint64_t(rva) + length <= std::uint64_t(s.va) + span &&
          std::uint64_t(rva - s.va) + length <= s.rawSize)
        return std::int64_t(s.raw) + (rva - s.va);
    }
    return std::nullopt;
  }
};

std::optional<Resources> FindResources(const Image& img) {
  std::uint32_t mz = 0, peAt = 0, sig = 0, sections = 0, optSize = 0, magic = 0;
  // The offset of the PE header is read at 0x3C. The file header starts 4 bytes after the
  // signature and holds the section count at +2 and the optional-header size at +16.
  if (!img.U16(0, mz) || mz != 0x5A4D || !img.U32(0x3C, peAt) || !img.U32(peAt, sig) || sig != 0x4550)
    return std::nullopt;
  const std::int64_t coff = std::int64_t(peAt) + 4;
  if (!img.U16(coff + 2, sections) || !img.U16(coff + 16, optSize))
    return std::nullopt;
  const std::int64_t opt = coff + 20;
  if (!img.U16(opt, magic) || (magic != 0x10B && magic != 0x20B))
    return std::nullopt;
  // The data directories follow the fixed part of the optional header, which is 96 bytes for PE32
  // and 112 for PE32+, and their count sits in the 4 bytes just before them. The resource
  // directory is the third entry, at +16, and it must lie within the declared optional-header
  // size.
  const std::int64_t dirs = opt + (magic == 0x10B ? 96 : 112);
  std::uint32_t count = 0, rva = 0, size = 0;
  if (!img.U32(dirs - 4, count) || count < 3 || dirs + 24 > opt + optSize || !img.U32(dirs + 16, rva) ||
      !img.U32(dirs + 20, size) || rva == 0 || size == 0)
    return std::nullopt;
  Resources r;
  r.rootRva = rva;
  // The section headers, 40 bytes each, start right after the optional header at its declared
  // size.
  const std::int64_t table = opt + optSize;
  for (std::uint32_t i = 0; i < sections; ++i) {
    Section s{};
    const std::int64_t at = table + 40 * std::int64_t(i);
    if (!img.U32(at + 8, s.vsize) || !img.U32(at + 12, s.va) || !img.U32(at + 16, s.rawSize) ||
        !img.U32(at + 20, s.raw))
      return std::nullopt;
    // A section that claims more raw bytes than the file holds is cut to what remains, or to 0
    // when it starts past the end.
    if (std::int64_t(s.raw) + s.rawSize > img.size())
      s.rawSize = std::uint32_t(std::max<std::int64_t>(0, img.size() - s.raw));
    r.sections.push_back(s);
  }
  // The root needs its 16-byte directory header inside the file.
  const auto root = r.Offset(rva, 16);
  if (!root)
    return std::nullopt;
  r.root = *root;
  return r;
}

// The entry of a directory with the given id (or the first entry when `id` is empty).
std::optional<std::uint32_t> Entry(const Image& img, std::int64_t dir, std::optional<std::uint32_t> id,
                                   bool wantDirectory) {
  // The counts sit at +12 and +14, followed by 8-byte entries from +16 with the named ones first.
  // When an id is given, entries with the high name bit set are skipped. The first entry that
  // matches decides the result: if its kind differs from wantDirectory the result is nullopt, and
  // later entries are not tried. The returned offset has its flag bit cleared and is relative to
  // the resource root.
  std::uint32_t named = 0, ids = 0;
  if (!img.U16(dir + 12, named) || !img.U16(dir + 14, ids))
    return std::nullopt;
  for (std::uint32_t i = 0; i < named + ids; ++i) {
    std::uint32_t name = 0, target = 0;
    if (!img.U32(dir + 16 + 8 * std::int64_t(i), name) || !img.U32(dir + 20 + 8 * std::int64_t(i), target))
      return std::nullopt;
    if (id && ((name & 0x80000000u) || name != *id))
      continue;
    if (bool(target & 0x80000000u) != wantDirectory)
      return std::nullopt;
    return target & 0x7FFFFFFFu;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QByteArray> FindResource(const QByteArray& bytes, std::uint32_t type,
                                       std::optional<std::uint32_t> name) {
  const Image img(bytes);
  const auto res = FindResources(img);
  if (!res)
    return std::nullopt;
  // Directory offsets are relative to the resource root; levels: type, name, language.
  const auto offsetOf = [&](std::uint32_t rel, std::uint32_t len) -> std::optional<std::int64_t> {
    // Rejects root-relative offsets whose sum with the root RVA would pass 32 bits, before Offset
    // does its own checks.
    if (std::uint64_t(res->rootRva) + rel > 0xFFFFFFFFu)
      return std::nullopt;
    return res->Offset(res->rootRva + rel, len);
  };
  const auto types = Entry(img, res->root, type, true);
  if (!types)
    return std::nullopt;
  const auto typeDir = offsetOf(*types, 16);
  if (!typeDir)
    return std::nullopt;
  const auto names = Entry(img, *typeDir, name, true);
  if (!names)
    return std::nullopt;
  const auto nameDir = offsetOf(*names, 16);
  if (!nameDir)
    return std::nullopt;
  // The language level takes its first entry whatever its id, and that entry must be a data entry.
  const auto lang = Entry(img, *nameDir, std::nullopt, false);
  if (!lang)
    return std::nullopt;
  const auto dataEntry = offsetOf(*lang, 16);
  std::uint32_t dataRva = 0, dataSize = 0;
  if (!dataEntry || !img.U32(*dataEntry, dataRva) || !img.U32(*dataEntry + 4, dataSize))
    return std::nullopt;
  // The data entry holds an RVA relative to the image, not to the resource root, so it goes
  // straight to Offset, which also checks the whole size.
  const auto block = res->Offset(dataRva, dataSize);
  if (!block)
    return std::nullopt;
  return bytes.mid(qsizetype(*block), qsizetype(dataSize));
}

std::optional<QByteArray> ReadImageFile(const QString& path) {
  auto bytes = win::ReadWholeFile(path, kMaxImage);
  // An empty file is treated the same as one that cannot be read.
  if (!bytes || bytes->isEmpty())
    return std::nullopt;
  return bytes;
}

}  // namespace win::pe

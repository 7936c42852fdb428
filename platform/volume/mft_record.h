#pragma once
// One NTFS file record (MFT entry) read from its bytes: the header with its update-sequence
// fix-ups, $STANDARD_INFORMATION, the $FILE_NAME attributes, the $DATA attributes (resident, or
// their runs as byte extents) and whether the record holds a folder index ($I30). Every offset,
// length and run comes from the disk and is checked against the record before it is used.
//
// What this reader leaves to a fuller one is said as Unusual: attribute lists, compressed or
// split data, a $DATA name given twice, runs that disagree with their attribute, names that
// are no valid UTF-16, fix-ups that do not match.
#include <QString>

#include <cstdint>
#include <vector>

namespace ntfs {

struct MftName {
  std::uint8_t space = 0;    // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
  std::uint64_t parent = 0;  // MFT reference (sequence in the top 16 bits)
  QString name;
};

struct MftExtent {
  std::uint64_t offset = 0;  // bytes from the volume's start (0 when sparse)
  std::uint64_t length = 0;  // bytes
  bool sparse = false;
};

struct MftData {
  QString name;  // empty: the unnamed stream
  bool resident = false;
  std::uint64_t size = 0;
  std::vector<MftExtent> extents;  // non-resident only, in the stream's order
};

struct MftRecord {
  bool inUse = false;
  std::uint16_t sequence = 0;
  std::uint64_t baseRecord = 0;                           // non-zero: an extension record of that base
  std::uint32_t attributes = 0;                           // $STANDARD_INFORMATION's file attributes
  std::uint64_t created = 0, modified = 0, accessed = 0;  // FILETIME values
  std::vector<MftName> names;                             // in the record's order
  std::vector<MftData> data;                              // in the record's order
  bool hasFolderIndex = false;
};

enum class MftParse {
  Empty,    // no file record: one byte throughout, "BAAD", or no "FILE" signature
  Record,   // `out` holds it
  Unusual,  // a record this reader does not take on (see above)
};

// Reads the record in `bytes` (`size` bytes, changed in place by the fix-ups). `clusterSize`
// turns runs into byte extents.
MftParse ParseMftRecord(std::uint8_t* bytes, std::uint32_t size, std::uint32_t clusterSize, MftRecord* out);

// From the header alone (no fix-ups needed: the flags lie in the first sector): "FILE" and the
// in-use and folder flags.
struct MftHeaderFlags {
  bool file = false, inUse = false, folder = false;
};
MftHeaderFlags PeekMftHeader(const std::uint8_t* bytes, std::uint32_t size);

}  // namespace ntfs

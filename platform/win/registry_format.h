#pragma once
// The regf hive file layout: named offsets of the base block and of every cell kind, and the
// rules Windows applies to them (checksum, name hashes, name order, big data). The layer's
// writer and checker and the test hive builders all take them from here.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace win::reg::regf {

// Base block (the first 4096 bytes of the file).
inline constexpr int kBaseBlockSize = 4096;
inline constexpr int kBaseSignature = 0;       // "regf"
inline constexpr int kBaseSequence1 = 4;       // primary sequence number
inline constexpr int kBaseSequence2 = 8;       // secondary; differs from the primary while a write is open
inline constexpr int kBaseTimestamp = 12;      // FILETIME of the last write
inline constexpr int kBaseMajor = 20;
inline constexpr int kBaseMinor = 24;
inline constexpr int kBaseFileType = 28;       // 0: primary file
inline constexpr int kBaseFileFormat = 32;     // 1: direct memory load
inline constexpr int kBaseRootCell = 36;       // offset of the root key cell, relative to the first bin
inline constexpr int kBaseDataSize = 40;       // bytes of hive bins
inline constexpr int kBaseClustering = 44;
inline constexpr int kBaseFileName = 48;       // 64 bytes of UTF-16LE
inline constexpr int kBaseFileNameSize = 64;
inline constexpr int kBaseFlags = 144;         // format 1.5 base block flags, also kept in each log entry
inline constexpr int kBaseChecksum = 508;      // XOR of the 127 dwords before it
inline constexpr std::uint32_t kFileTypePrimary = 0;
inline constexpr std::uint32_t kFileTypeLog = 1;       // dirty-vector log (before Windows 8.1)
inline constexpr std::uint32_t kFileTypeLogNew = 6;    // log of "HvLE" entries

// Transaction logs (.LOG1, .LOG2, .LOG): the first sector holds a copy of the hive's base block
// (the file type changed, sequence numbers of the log's own write); what follows differs by kind.
inline constexpr int kLogSector = 512;
// Old kind: "DIRT" and a bitmap of the 512-byte pages of the bins, then the pages whose bit is
// set, in order, from the next sector on.
inline constexpr int kDirtyVector = kLogSector;
inline constexpr int kDirtyPage = 512;
// New kind: entries from the second sector on, each at a multiple of 512 bytes.
inline constexpr int kLeSignature = 0;         // "HvLE"
inline constexpr int kLeSize = 4;              // of the whole entry
inline constexpr int kLeFlags = 8;             // the base block's flags
inline constexpr int kLeSequence = 12;         // both sequence numbers of the hive once applied
inline constexpr int kLeDataSize = 16;         // hive bins size after the entry
inline constexpr int kLePageCount = 20;
inline constexpr int kLeHash1 = 24;            // Marvin32 of the bytes from kLeRefs to the entry's end
inline constexpr int kLeHash2 = 32;            // Marvin32 of the first 32 bytes
inline constexpr int kLeRefs = 40;             // (offset in the bins, size) pairs, then the pages
inline constexpr int kLeRefSize = 8;
inline constexpr std::uint64_t kLogHashSeed = 0xC5554E7A884DEF82ULL;

// Hive bins.
inline constexpr int kBinAlign = 4096;
inline constexpr int kBinHeaderSize = 32;
inline constexpr int kBinSignature = 0;        // "hbin"
inline constexpr int kBinOffset = 4;           // this bin's offset, relative to the first bin
inline constexpr int kBinSize = 8;

// Cells: a signed 32-bit size (negative while allocated), 8-byte aligned; the fields below
// are relative to the cell's data, after the size.
inline constexpr int kCellAlign = 8;
inline constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;

// Key node ("nk").
inline constexpr int kNkFlags = 2;
inline constexpr int kNkTimestamp = 4;
inline constexpr int kNkAccessBits = 12;
inline constexpr int kNkParent = 16;
inline constexpr int kNkSubkeyCount = 20;
inline constexpr int kNkVolatileCount = 24;
inline constexpr int kNkSubkeyList = 28;
inline constexpr int kNkVolatileList = 32;
inline constexpr int kNkValueCount = 36;
inline constexpr int kNkValueList = 40;
inline constexpr int kNkSecurity = 44;
inline constexpr int kNkClass = 48;
inline constexpr int kNkMaxSubkeyName = 52;    // low 16 bits; the high ones hold user and virtualisation flags
inline constexpr int kNkMaxSubkeyClass = 56;
inline constexpr int kNkMaxValueName = 60;
inline constexpr int kNkMaxValueData = 64;
inline constexpr int kNkWorkVar = 68;
inline constexpr int kNkNameLength = 72;
inline constexpr int kNkClassLength = 74;
inline constexpr int kNkName = 76;
inline constexpr std::uint16_t kKeyHiveExit = 0x0002;
inline constexpr std::uint16_t kKeyHiveEntry = 0x0004;   // the root
inline constexpr std::uint16_t kKeyNoDelete = 0x0008;
inline constexpr std::uint16_t kKeyCompressedName = 0x0020;   // name stored as Latin-1

// Value ("vk").
inline constexpr int kVkNameLength = 2;
inline constexpr int kVkDataSize = 4;          // bit 31: the data sits in the offset field
inline constexpr int kVkDataOffset = 8;
inline constexpr int kVkType = 12;
inline constexpr int kVkFlags = 16;
inline constexpr int kVkName = 20;
inline constexpr std::uint32_t kVkDataInline = 0x80000000u;
inline constexpr std::uint16_t kValueCompressedName = 0x0001;

// Security ("sk"): a ring of descriptors, each with the number of keys that use it.
inline constexpr int kSkNext = 4;
inline constexpr int kSkPrevious = 8;
inline constexpr int kSkReferences = 12;
inline constexpr int kSkDescriptorSize = 16;
inline constexpr int kSkDescriptor = 20;

// Subkey lists: "lf"/"lh" (offset, hash) pairs, "li" offsets, "ri" offsets of leaves.
inline constexpr int kListCount = 2;
inline constexpr int kListEntries = 4;

// Big data ("db", format 1.4 and later): data over kMaxCellData bytes is split into segments.
inline constexpr int kDbSegmentCount = 2;
inline constexpr int kDbSegmentList = 4;
inline constexpr int kMaxCellData = 16344;
inline constexpr int kBigDataMinor = 4;
inline constexpr int kLhMinor = 5;             // lh lists from format 1.5, lf before

inline std::uint16_t Get16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t Get32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t Get64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Put16(char* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void Put32(char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Put64(char* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// The base block checksum as Windows computes it (0 and ~0 are never stored).
std::uint32_t BaseChecksum(const char* base);
// Sets the checksum field of a base block.
void SealBaseBlock(char* base);

// Windows compares registry names by upper-casing each UTF-16 unit on its own.
QString FoldName(const QString& name);
// The "lh" hash: over the upper-cased UTF-16 units, h = h * 37 + unit.
std::uint32_t LhHash(const QString& name);
// The "lf" hint: the first four units of the name (Latin-1 bytes; 0 past its end).
std::uint32_t LfHint(const QString& name);
// True when a name can be stored compressed (every unit below 256).
bool Compressible(const QString& name);
// A stored name: Latin-1 bytes when compressed, else UTF-16LE units (unpaired halves kept).
QString DecodeName(const char* p, int bytes, bool compressed);
QByteArray EncodeName(const QString& name);

// Marvin32 of `size` bytes, as the log entries' hashes use it.
std::uint64_t Marvin32(const char* data, std::size_t size, std::uint64_t seed);

}  // namespace win::reg::regf

#pragma once
// Byte edits of an NTFS image's MFT records, as a damaged or crafted disk would hold them. The
// image comes from BuildNtfsImage; records are found through $MFT's own data runs, and every
// edit keeps the record's update sequence (fix-ups) valid, so a reader sees exactly the field
// that was changed.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace testkit {

class NtfsImagePatch final {
 public:
  explicit NtfsImagePatch(const QString& image);
  bool ok() const { return ok_; }
  std::uint32_t recordSize() const { return recordSize_; }

  // The MFT entry whose $FILE_NAME holds `name` (deleted entries included); -1 when none.
  std::int64_t FindRecord(const QString& name) const;
  // Sets the sizes of an entry's $DATA attribute (`stream` empty = the unnamed one): the data size
  // and, when given (non-zero), the allocated and valid sizes of a non-resident attribute.
  bool SetDataSizes(std::int64_t record, const QString& stream, std::uint64_t dataSize, std::uint64_t allocated = 0,
                    std::uint64_t valid = 0);
  // Adds `flags` to an entry's file attributes ($STANDARD_INFORMATION and each $FILE_NAME), as
  // Windows marks an encrypted file (0x4000).
  bool AddFileAttributes(std::int64_t record, std::uint32_t flags);
  // Every entry that has a $FILE_NAME, by its first name, in one pass over the MFT.
  std::map<QString, std::int64_t> RecordsByName() const;
  // Places an entry below another folder as its $FILE_NAMEs tell (the folders' indexes are left
  // as they were): what a reader that builds the tree from the names sees.
  bool SetParent(std::int64_t record, std::int64_t parent);

 private:
  bool ReadRecord(std::int64_t record, QByteArray* bytes) const;
  bool WriteRecord(std::int64_t record, QByteArray bytes) const;
  std::int64_t RecordOffset(std::int64_t record) const;

  QString image_;
  bool ok_ = false;
  std::uint32_t recordSize_ = 1024;
  std::uint32_t clusterSize_ = 4096;
  std::uint32_t sectorSize_ = 512;
  std::int64_t mftOffset_ = 0;
  struct Run {
    std::int64_t vcn, lcn, clusters;
  };
  std::vector<Run> mftRuns_;
};

}  // namespace testkit

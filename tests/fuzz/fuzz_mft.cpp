// MFT file records as the volume reader reads them from a disk: the first byte picks the record
// and cluster size, the rest is the record (cut or padded with zeros).
#include "platform/volume/mft_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::uint32_t recordSize = 512u << (data[0] & 3);
  const std::uint32_t clusterSize = 512u << ((data[0] >> 2) & 7);
  std::vector<std::uint8_t> record(recordSize, 0);
  for (std::size_t k = 1; k < size && k - 1 < recordSize; ++k)
    record[k - 1] = data[k];
  ntfs::PeekMftHeader(record.data(), recordSize);
  ntfs::MftRecord r;
  if (ntfs::ParseMftRecord(record.data(), recordSize, clusterSize, &r) == ntfs::MftParse::Record) {
    // What the reader vouches for: names and extents that the record can hold.
    for (const ntfs::MftName& n : r.names)
      if (n.name.isEmpty() || n.name.size() > 255)
        std::abort();
    for (const ntfs::MftData& d : r.data)
      for (const ntfs::MftExtent& x : d.extents)
        if (x.length == 0 || x.length % clusterSize != 0 || (!x.sparse && x.offset % clusterSize != 0))
          std::abort();
  }
  return 0;
}

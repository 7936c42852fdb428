#pragma once
// Checks the structure of a hive file image before the layer trusts it, and (strict) every
// rule by which Windows writes hives, for tests of what the layer wrote.
#include <QString>

#include <cstdint>
#include <vector>

namespace win::reg {

enum class HiveCheck {
  Mount,    // what reading needs: base block, bins, cells in bounds, lists and values consistent, no cycle
  Strict,   // and Windows' rules: hashes, order, big data, security reference counts, parents
};

// Empty when the image passes; else the first fault found, in a few words.
// `bins`, when given, receives the offsets of the hive bins (from the first bin), in order.
QString CheckHiveImage(const char* data, std::int64_t size, HiveCheck level, std::vector<std::uint32_t>* bins = nullptr);

}  // namespace win::reg

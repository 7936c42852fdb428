#pragma once
// The DestList stream of a jump-list file: which objects an application opened, how often and
// when. Versions 1 (Windows 7 and 8) and 4 (Windows 10 and later) are read; others give nothing.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TDestListEntry {
  QString Path;
  std::uint32_t AccessCount = 0;
  std::uint64_t LastAccess = 0;  // FILETIME (UTC); 0 when the entry has none
};

// Streams of 152 bytes or less hold no entry worth reading. Entries are read while their fixed
// part and path lie inside the stream; entries with an empty path are left out.
std::vector<TDestListEntry> ParseDestList(const QByteArray& stream);

// A version-1 count (a float): rounded half to even; 0, negative and NaN counts become 1 and
// counts beyond the 32-bit range the largest one.
std::uint32_t DestListCountFromFloat(float count);

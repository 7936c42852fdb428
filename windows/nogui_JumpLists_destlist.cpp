#include "windows/nogui_JumpLists_destlist.h"

#include <QtEndian>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

constexpr qsizetype kMinStream = 153;
constexpr qsizetype kFirstEntry = 32;

struct Layout {
  qsizetype countAt, timeAt, lengthAt;
  bool floatCount;
  qsizetype trailer;  // bytes after a non-empty path
};
constexpr Layout kV1{96, 100, 112, true, 0};
constexpr Layout kV4{116, 100, 128, false, 4};

template <class T>
T Le(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<T>(b.constData() + at);
}

}  // namespace

std::uint32_t DestListCountFromFloat(float count) {
  if (std::isnan(count) || count <= 0.0f)
    return 1;
  if (count >= 4294967295.0f)
    return std::numeric_limits<std::uint32_t>::max();
  // nearbyint follows the rounding mode: to nearest, halves to even, unless someone changed it.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(double(count));
  std::fesetround(mode);
  return rounded < 1.0 ? 1 : std::uint32_t(rounded);
}

std::vector<TDestListEntry> ParseDestList(const QByteArray& stream) {
  std::vector<TDestListEntry> out;
  if (stream.size() < kMinStream)
    return out;
  const std::uint32_t version = Le<std::uint32_t>(stream, 0);
  const Layout* layout = version == 1 ? &kV1 : version == 4 ? &kV4 : nullptr;
  if (!layout)
    return out;
  const qsizetype size = stream.size();
  qsizetype at = kFirstEntry;
  while (at < size && size - at >= layout->lengthAt + 2) {
    const qsizetype length = Le<std::uint16_t>(stream, at + layout->lengthAt);
    const qsizetype pathAt = at + layout->lengthAt + 2;
    if (size - pathAt < 2 * length)
      break;
    TDestListEntry e;
    e.LastAccess = Le<std::uint64_t>(stream, at + layout->timeAt);
    if (layout->floatCount) {
      e.AccessCount = DestListCountFromFloat(Le<float>(stream, at + layout->countAt));
    } else {
      e.AccessCount = Le<std::uint32_t>(stream, at + layout->countAt);
    }
    if (length > 0) {
      e.Path = QString(length, Qt::Uninitialized);
      for (qsizetype i = 0; i < length; ++i)
        e.Path[i] = QChar(Le<std::uint16_t>(stream, pathAt + 2 * i));
      out.push_back(std::move(e));
    }
    at = pathAt + 2 * length + (length > 0 ? layout->trailer : 0);
  }
  return out;
}

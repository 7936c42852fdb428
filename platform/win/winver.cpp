// Version blocks: nested nodes of wLength, wValueLength, wType, a zero-terminated UTF-16 key,
// padding to 4 bytes, the value, padding, then the children up to wLength.
#include "platform/win/winver.h"

#include "platform/win/peresource.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <optional>

namespace {

constexpr std::uint32_t kRtVersion = 16;
// A copied block starts with this size header of ours, so VerQueryValueW knows the bytes it may
// read (Windows keeps such bookkeeping behind the block as well).
constexpr std::size_t kHeader = 8;

std::optional<QByteArray> VersionBlock(LPCWSTR file) {
  if (!file)
    return std::nullopt;
  const auto image = win::pe::ReadImageFile(QString::fromUtf16(file));
  if (!image)
    return std::nullopt;
  auto block = win::pe::FindResource(*image, kRtVersion, std::nullopt);
  if (!block || block->size() < 6)
    return std::nullopt;
  return block;
}

std::uint32_t U16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::size_t Align4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

struct Node {
  std::size_t at = 0, length = 0, valueAt = 0, valueBytes = 0, childrenAt = 0;
  std::uint32_t valueLength = 0, type = 0;
  QString key;
};

// The node at `at`, which must lie inside [at, limit).
bool ReadNode(const std::uint8_t* b, std::size_t at, std::size_t limit, Node& n) {
  if (at + 6 > limit)
    return false;
  n.at = at;
  n.length = U16(b + at);
  n.valueLength = U16(b + at + 2);
  n.type = U16(b + at + 4);
  if (n.length < 6 || at + n.length > limit)
    return false;
  const std::size_t end = at + n.length;
  std::size_t p = at + 6;
  n.key.clear();
  for (;; p += 2) {
    if (p + 2 > end)
      return false;
    const std::uint32_t c = U16(b + p);
    if (c == 0)
      break;
    n.key.append(QChar(char16_t(c)));
  }
  n.valueAt = Align4(p + 2);
  // Text values count characters, binary ones bytes.
  n.valueBytes = n.type == 1 ? 2 * std::size_t(n.valueLength) : n.valueLength;
  if (n.valueAt > end || n.valueAt + n.valueBytes > end) {
    n.valueAt = std::min(n.valueAt, end);
    n.valueBytes = 0;
  }
  n.childrenAt = std::min(Align4(n.valueAt + n.valueBytes), end);
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle)
    *lpdwHandle = 0;
  const auto block = VersionBlock(lptstrFilename);
  return block ? DWORD(kHeader + std::size_t(block->size())) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (!lpData || dwLen < kHeader + 6)
    return FALSE;
  const auto block = VersionBlock(lptstrFilename);
  if (!block)
    return FALSE;
  const std::size_t n = std::min<std::size_t>(std::size_t(block->size()), dwLen - kHeader);
  const std::uint64_t size = n;
  std::memcpy(lpData, &size, kHeader);
  std::memcpy(static_cast<std::uint8_t*>(lpData) + kHeader, block->constData(), n);
  return TRUE;
}

namespace win {

std::vector<std::uint8_t> VersionInfoFromBlock(const QByteArray& block) {
  std::vector<std::uint8_t> out(kHeader + std::size_t(block.size()));
  const std::uint64_t size = std::uint64_t(block.size());
  std::memcpy(out.data(), &size, kHeader);
  if (!block.isEmpty())
    std::memcpy(out.data() + kHeader, block.constData(), std::size_t(block.size()));
  return out;
}

}  // namespace win

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer)
    return FALSE;
  std::uint64_t size = 0;
  std::memcpy(&size, pBlock, kHeader);
  const auto* b = static_cast<const std::uint8_t*>(pBlock) + kHeader;
  Node node;
  if (!ReadNode(b, 0, std::size_t(size), node))
    return FALSE;
  const QStringList parts = QString::fromUtf16(lpSubBlock).split(u'\\', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    const std::size_t end = node.at + node.length;
    std::size_t at = node.childrenAt;
    bool found = false;
    Node child;
    while (at + 6 <= end && ReadNode(b, at, end, child)) {
      if (child.key.compare(part, Qt::CaseInsensitive) == 0) {
        found = true;
        break;
      }
      at = Align4(child.at + child.length);
    }
    if (!found)
      return FALSE;
    node = child;
  }
  if (node.valueBytes == 0)
    return FALSE;
  *lplpBuffer = const_cast<std::uint8_t*>(b + node.valueAt);
  if (puLen)
    *puLen = UINT(node.type == 1 ? node.valueLength : node.valueBytes);
  return TRUE;
}

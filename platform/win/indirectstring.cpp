// String tables in the resources of PE files (RT_STRING: blocks of 16 counted UTF-16 strings,
// block n + 1 holding the ids 16n to 16n + 15).
#include "platform/win/indirectstring.h"

#include "platform/win/environment.h"
#include "platform/win/peresource.h"

#include <QByteArray>

#include <cstring>
#include <optional>

namespace {

constexpr std::uint32_t kRtString = 6;

// String `id` of a string block: 16 counted strings, the block n + 1 holding ids 16n to 16n + 15.
std::optional<QString> StringFromBlock(const QByteArray& block, std::uint32_t id) {
  qsizetype at = 0;
  for (std::uint32_t i = 0; i < 16; ++i) {
    if (at + 2 > block.size())
      return std::nullopt;
    const std::uint32_t len = std::uint8_t(block[at]) | std::uint32_t(std::uint8_t(block[at + 1])) << 8;
    if (at + 2 + 2 * qsizetype(len) > block.size())
      return std::nullopt;
    if (i == (id & 15)) {
      if (len == 0)
        return std::nullopt;
      QString s(qsizetype(len), Qt::Uninitialized);
      std::memcpy(s.data(), block.constData() + at + 2, 2 * std::size_t(len));
      return s;
    }
    at += 2 + 2 * qsizetype(len);
  }
  return std::nullopt;
}

}  // namespace

HRESULT SHLoadIndirectString(PCWSTR pszSource, PWSTR pszOutBuf, UINT cchOutBuf, void**) {
  if (!pszSource || !pszOutBuf || cchOutBuf == 0)
    return E_INVALIDARG;
  pszOutBuf[0] = 0;
  QString source = QString::fromUtf16(pszSource);
  const qsizetype semicolon = source.indexOf(QLatin1Char(';'));
  if (semicolon >= 0)
    source.truncate(semicolon);
  const qsizetype comma = source.lastIndexOf(QLatin1String(",-"));
  if (!source.startsWith(QLatin1Char('@')) || source.startsWith(QLatin1String("@{")) || comma < 2)
    return E_INVALIDARG;
  bool isNumber = false;
  const uint id = source.mid(comma + 2).trimmed().toUInt(&isNumber);
  if (!isNumber || id > 0xFFFF)
    return E_INVALIDARG;
  const QString file = win::ExpandEnvironmentText(source.mid(1, comma - 1).trimmed());
  const auto bytes = win::pe::ReadImageFile(file);
  if (!bytes)
    return E_FAIL;
  const auto block = win::pe::FindResource(*bytes, kRtString, (id >> 4) + 1);
  const auto text = block ? StringFromBlock(*block, id) : std::nullopt;
  if (!text)
    return E_FAIL;
  const qsizetype n = std::min<qsizetype>(text->size(), qsizetype(cchOutBuf) - 1);
  std::memcpy(pszOutBuf, text->utf16(), std::size_t(n) * sizeof(WCHAR));
  pszOutBuf[n] = 0;
  return S_OK;
}

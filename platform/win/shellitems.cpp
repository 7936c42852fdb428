// Names of shell item ID lists over libfwsi.
#include "platform/win/shellitems.h"

#include "platform/win/paths.h"
#include "platform/win/shobjidl.h"

#include <libfwsi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kMaxIdList = 64 * 1024;

struct ListDeleter {
  void operator()(libfwsi_item_list_t* l) const { libfwsi_item_list_free(&l, nullptr); }
};
using ListPtr = std::unique_ptr<libfwsi_item_list_t, ListDeleter>;

// A function pair "get size / get text" of libfwsi as one call; empty when absent or failing.
template <class Obj, class SizeFn, class TextFn>
QString Utf16Of(Obj* obj, SizeFn sizeFn, TextFn textFn) {
  std::size_t size = 0;
  if (sizeFn(obj, &size, nullptr) != 1 || size == 0 || size > 32768)
    return {};
  std::vector<std::uint16_t> buf(size);
  if (textFn(obj, buf.data(), size, nullptr) != 1)
    return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()));
}

QString FileEntryName(libfwsi_item_t* item) {
  int blocks = 0;
  if (libfwsi_item_get_number_of_extension_blocks(item, &blocks, nullptr) == 1) {
    for (int i = 0; i < blocks; ++i) {
      libfwsi_extension_block_t* block = nullptr;
      std::uint32_t sig = 0;
      if (libfwsi_item_get_extension_block(item, i, &block, nullptr) != 1 || !block)
        continue;
      if (libfwsi_extension_block_get_signature(block, &sig, nullptr) == 1 && sig == 0xBEEF0004u) {
        const QString name = Utf16Of(block, libfwsi_file_entry_extension_get_utf16_long_name_size,
                                     libfwsi_file_entry_extension_get_utf16_long_name);
        if (!name.isEmpty())
          return name;
      }
    }
  }
  return Utf16Of(item, libfwsi_file_entry_get_utf16_name_size, libfwsi_file_entry_get_utf16_name);
}

}  // namespace

namespace win {

std::size_t IdListBytes(const void* pidl, std::size_t limit) {
  if (!pidl)
    return 0;
  const auto* p = static_cast<const BYTE*>(pidl);
  std::size_t at = 0;
  while (at + 2 <= limit) {
    WORD cb = 0;
    std::memcpy(&cb, p + at, 2);
    if (cb == 0)
      return at + 2;
    if (cb < 2)
      return 0;
    at += cb;
  }
  return 0;
}

std::optional<std::vector<ShellItemName>> NameShellItems(const QByteArray& idList) {
  libfwsi_item_list_t* raw = nullptr;
  if (libfwsi_item_list_initialize(&raw, nullptr) != 1)
    return std::nullopt;
  ListPtr list(raw);
  libfwsi_error_t* error = nullptr;
  const int rc = libfwsi_item_list_copy_from_byte_stream(
      list.get(), reinterpret_cast<const std::uint8_t*>(idList.constData()), std::size_t(idList.size()),
      LIBFWSI_CODEPAGE_WINDOWS_1252, &error);
  if (error)
    libfwsi_error_free(&error);
  if (rc != 1)
    return std::nullopt;
  int count = 0;
  if (libfwsi_item_list_get_number_of_items(list.get(), &count, nullptr) != 1)
    return std::nullopt;
  std::vector<ShellItemName> names;
  for (int i = 0; i < count; ++i) {
    libfwsi_item_t* item = nullptr;
    int type = 0;
    if (libfwsi_item_list_get_item(list.get(), i, &item, nullptr) != 1 || !item ||
        libfwsi_item_get_type(item, &type, nullptr) != 1)
      return std::nullopt;
    ShellItemName n;
    switch (type) {
      case LIBFWSI_ITEM_TYPE_ROOT_FOLDER: {
        n.kind = ShellItemKind::RootFolder;
        std::uint8_t guid[16];
        if (libfwsi_root_folder_get_shell_folder_identifier(item, guid, sizeof guid, nullptr) == 1) {
          const char* known = libfwsi_shell_folder_identifier_get_name(guid);
          if (known && std::strcmp(known, "Unknown") != 0)
            n.name = QString::fromLatin1(known);
        }
        break;
      }
      case LIBFWSI_ITEM_TYPE_VOLUME:
        n.kind = ShellItemKind::Drive;
        n.name = Utf16Of(item, libfwsi_volume_get_utf16_name_size, libfwsi_volume_get_utf16_name);
        break;
      case LIBFWSI_ITEM_TYPE_FILE_ENTRY:
        n.kind = ShellItemKind::FileEntry;
        n.name = FileEntryName(item);
        break;
      case LIBFWSI_ITEM_TYPE_NETWORK_LOCATION:
        n.kind = ShellItemKind::Network;
        n.name = Utf16Of(item, libfwsi_network_location_get_utf16_location_size,
                         libfwsi_network_location_get_utf16_location);
        break;
      default:
        n.kind = ShellItemKind::Other;
        break;
    }
    names.push_back(n);
  }
  return names;
}

std::optional<QString> FileSystemPathOfItems(const std::vector<ShellItemName>& items) {
  QString path;
  for (const ShellItemName& i : items) {
    switch (i.kind) {
      case ShellItemKind::RootFolder:
        if (!path.isEmpty())
          return std::nullopt;
        break;
      case ShellItemKind::Drive:
      case ShellItemKind::Network:
        if (i.name.isEmpty())
          return std::nullopt;
        path = i.name;
        break;
      case ShellItemKind::FileEntry:
        if (path.isEmpty() || i.name.isEmpty())
          return std::nullopt;
        path = WithBackslash(path) + i.name;
        break;
      case ShellItemKind::Other:
        return std::nullopt;
    }
  }
  if (path.isEmpty())
    return std::nullopt;
  return path;
}

}  // namespace win

namespace {

HRESULT CopyOut(const QString& text, PWSTR* out) {
  auto* p = static_cast<WCHAR*>(std::malloc(std::size_t(text.size() + 1) * sizeof(WCHAR)));
  if (!p)
    return E_OUTOFMEMORY;
  std::memcpy(p, text.utf16(), std::size_t(text.size()) * sizeof(WCHAR));
  p[text.size()] = 0;
  *out = p;
  return S_OK;
}

std::optional<std::vector<win::ShellItemName>> NamesOf(PCIDLIST_ABSOLUTE pidl) {
  const std::size_t bytes = win::IdListBytes(pidl, kMaxIdList);
  if (bytes == 0)
    return std::nullopt;
  return win::NameShellItems(QByteArray(reinterpret_cast<const char*>(pidl), qsizetype(bytes)));
}

std::optional<QString> NameOf(PCIDLIST_ABSOLUTE pidl, SIGDN sigdn) {
  const auto items = NamesOf(pidl);
  if (!items || items->empty())
    return std::nullopt;
  if (sigdn == SIGDN_FILESYSPATH)
    return win::FileSystemPathOfItems(*items);
  const win::ShellItemName& last = items->back();
  if (last.kind == win::ShellItemKind::Drive || last.name.isEmpty())
    return std::nullopt;
  return last.name;
}

}  // namespace

HRESULT SHGetNameFromIDList(PCIDLIST_ABSOLUTE pidl, SIGDN sigdnName, PWSTR* ppszName) {
  if (!ppszName)
    return E_INVALIDARG;
  *ppszName = nullptr;
  if (!pidl)
    return E_INVALIDARG;
  if (sigdnName != SIGDN_NORMALDISPLAY && sigdnName != SIGDN_FILESYSPATH && sigdnName != SIGDN_PARENTRELATIVEPARSING)
    return E_INVALIDARG;
  const auto name = NameOf(pidl, sigdnName == SIGDN_FILESYSPATH ? SIGDN_FILESYSPATH : SIGDN_NORMALDISPLAY);
  if (!name)
    return E_FAIL;
  return CopyOut(*name, ppszName);
}

DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD, SHFILEINFOW* psfi, UINT cbFileInfo, UINT uFlags) {
  if (!pszPath || !psfi || cbFileInfo < sizeof(SHFILEINFOW) || !(uFlags & SHGFI_DISPLAYNAME) ||
      (uFlags & ~(SHGFI_DISPLAYNAME | SHGFI_PIDL)))
    return 0;
  std::memset(psfi->szDisplayName, 0, sizeof psfi->szDisplayName);
  QString name;
  if (uFlags & SHGFI_PIDL) {
    const auto n = NameOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(pszPath), SIGDN_NORMALDISPLAY);
    if (!n)
      return 0;
    name = *n;
  } else {
    const QString path = QString::fromUtf16(pszPath);
    if (!win::FileExists(path) && !win::DirectoryExists(path))
      return 0;
    name = path.section(QLatin1Char('\\'), -1, -1, QString::SectionSkipEmpty);
  }
  const qsizetype n = std::min<qsizetype>(name.size(), MAX_PATH - 1);
  std::memcpy(psfi->szDisplayName, name.utf16(), std::size_t(n) * sizeof(WCHAR));
  return 1;
}

namespace {
std::atomic<UINT> g_errorMode{0};
}

UINT SetErrorMode(UINT uMode) { return g_errorMode.exchange(uMode); }

// Shell link files over liblnk, offered as the shell link object.
#include "platform/win/shelllink.h"

#include "platform/win/filebytes.h"
#include "platform/win/kernel.h"
#include "platform/win/shellitems.h"
#include "platform/win/shobjidl.h"

#include <libbfio.h>
#define LIBLNK_HAVE_BFIO
#include <liblnk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t kMaxLinkFile = 4 * 1024 * 1024;

struct FileDeleter {
  void operator()(liblnk_file_t* f) const {
    liblnk_file_close(f, nullptr);
    liblnk_file_free(&f, nullptr);
  }
};
struct HandleDeleter {
  void operator()(libbfio_handle_t* h) const { libbfio_handle_free(&h, nullptr); }
};

template <class SizeFn, class TextFn>
QString Text(liblnk_file_t* f, SizeFn sizeFn, TextFn textFn) {
  std::size_t size = 0;
  if (sizeFn(f, &size, nullptr) != 1 || size == 0 || size > 65536)
    return {};
  std::vector<std::uint16_t> buf(size);
  if (textFn(f, buf.data(), size, nullptr) != 1)
    return {};
  buf.back() = 0;
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()));
}

std::uint32_t U16(const QByteArray& b, qsizetype at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t U32(const QByteArray& b, qsizetype at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Walks the sections by their sizes before liblnk sees the bytes: every section must lie
// inside the file (liblnk copies some sections without checking their bounds).
bool SectionsFit(const QByteArray& b) {
  static const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const qsizetype n = b.size();
  if (n < 0x4C || U32(b, 0) != 0x4C || std::memcmp(b.constData() + 4, clsid, 16) != 0)
    return false;
  const std::uint32_t flags = U32(b, 20);
  std::int64_t at = 0x4C;
  if (flags & 0x1) {
    if (at + 2 > n)
      return false;
    const std::uint32_t size = U16(b, at);
    at += 2;
    if (at + size > n || win::IdListBytes(b.constData() + at, size) != size)
      return false;
    at += size;
  }
  if (flags & 0x2) {
    if (at + 4 > n)
      return false;
    const std::uint32_t size = U32(b, at);
    if (size < 0x1C || at + size > n)
      return false;
    at += size;
  }
  const std::int64_t unit = (flags & 0x80) ? 2 : 1;
  for (std::uint32_t bit : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u}) {
    if (!(flags & bit))
      continue;
    if (at + 2 > n)
      return false;
    at += 2 + unit * U16(b, at);
    if (at > n)
      return false;
  }
  // Extra data blocks, each with its size, until a size below 4.
  while (at + 4 <= n) {
    const std::uint32_t size = U32(b, at);
    if (size < 4)
      return true;
    if (size < 8 || at + size > n)
      return false;
    at += size;
  }
  return at == n;
}

}  // namespace

namespace win {

std::optional<ShellLinkData> ParseShellLink(const QByteArray& bytes) {
  if (!SectionsFit(bytes))
    return std::nullopt;
  libbfio_handle_t* rawHandle = nullptr;
  if (libbfio_memory_range_initialize(&rawHandle, nullptr) != 1)
    return std::nullopt;
  std::unique_ptr<libbfio_handle_t, HandleDeleter> handle(rawHandle);
  // liblnk only reads through the handle; the range is never written.
  auto* data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.constData()));
  if (libbfio_memory_range_set(handle.get(), data, std::size_t(bytes.size()), nullptr) != 1)
    return std::nullopt;
  liblnk_file_t* rawFile = nullptr;
  if (liblnk_file_initialize(&rawFile, nullptr) != 1)
    return std::nullopt;
  liblnk_error_t* error = nullptr;
  if (liblnk_file_open_file_io_handle(rawFile, handle.get(), LIBLNK_OPEN_READ, &error) != 1) {
    if (error)
      liblnk_error_free(&error);
    liblnk_file_free(&rawFile, nullptr);
    return std::nullopt;
  }
  std::unique_ptr<liblnk_file_t, FileDeleter> file(rawFile);
  liblnk_file_t* f = file.get();

  ShellLinkData d;
  d.localPath = Text(f, liblnk_file_get_utf16_local_path_size, liblnk_file_get_utf16_local_path);
  d.networkPath = Text(f, liblnk_file_get_utf16_network_path_size, liblnk_file_get_utf16_network_path);
  d.arguments = Text(f, liblnk_file_get_utf16_command_line_arguments_size,
                     liblnk_file_get_utf16_command_line_arguments);
  d.environmentTarget = Text(f, liblnk_file_get_utf16_environment_variables_location_size,
                             liblnk_file_get_utf16_environment_variables_location);
  std::size_t idSize = 0;
  if (liblnk_file_get_link_target_identifier_data_size(f, &idSize, nullptr) == 1 && idSize > 0 &&
      idSize <= 65536) {
    QByteArray ids(qsizetype(idSize), '\0');
    if (liblnk_file_copy_link_target_identifier_data(f, reinterpret_cast<std::uint8_t*>(ids.data()), idSize,
                                                     nullptr) == 1 &&
        IdListBytes(ids.constData(), idSize) != 0)
      d.idList = ids;
  }
  liblnk_file_get_file_attribute_flags(f, &d.attributes, nullptr);
  liblnk_file_get_file_creation_time(f, &d.creationTime, nullptr);
  liblnk_file_get_file_access_time(f, &d.accessTime, nullptr);
  liblnk_file_get_file_modification_time(f, &d.writeTime, nullptr);
  std::uint32_t size = 0;
  if (liblnk_file_get_file_size(f, &size, nullptr) == 1)
    d.fileSize = size;
  return d;
}

}  // namespace win

namespace {

void CopyText(const QString& text, LPWSTR out, int cch) {
  if (!out || cch <= 0)
    return;
  const qsizetype n = std::min<qsizetype>(text.size(), cch - 1);
  std::memcpy(out, text.utf16(), std::size_t(n) * sizeof(WCHAR));
  out[n] = 0;
}

class ShellLink final : public IShellLinkW, public IPersistFile {
 public:
  HRESULT Load(LPCWSTR fileName, DWORD) override {
    data_.reset();
    if (!fileName)
      return E_INVALIDARG;
    HANDLE h = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return HRESULT_FROM_WIN32(GetLastError());
    const auto bytes = win::ReadWholeHandle(h, kMaxLinkFile);
    CloseHandle(h);
    if (!bytes)
      return E_FAIL;
    data_ = win::ParseShellLink(*bytes);
    return data_ ? S_OK : E_FAIL;
  }

  HRESULT GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* fd, DWORD flags) override {
    if (!file || cch <= 0)
      return E_INVALIDARG;
    file[0] = 0;
    if (fd)
      *fd = WIN32_FIND_DATAW{};
    if (!data_)
      return E_FAIL;
    QString path;
    if ((flags & SLGP_RAWPATH) && !data_->environmentTarget.isEmpty())
      path = data_->environmentTarget;
    else if (!data_->localPath.isEmpty())
      path = data_->localPath;
    else if (!data_->networkPath.isEmpty())
      path = data_->networkPath;
    else if (!data_->idList.isEmpty())
      if (const auto items = win::NameShellItems(data_->idList))
        path = win::FileSystemPathOfItems(*items).value_or(QString());
    if (fd && !path.isEmpty()) {
      fd->dwFileAttributes = data_->attributes;
      fd->ftCreationTime = win::FileTimeFromInt(std::int64_t(data_->creationTime));
      fd->ftLastAccessTime = win::FileTimeFromInt(std::int64_t(data_->accessTime));
      fd->ftLastWriteTime = win::FileTimeFromInt(std::int64_t(data_->writeTime));
      fd->nFileSizeLow = data_->fileSize;
      CopyText(path.section(QLatin1Char('\\'), -1), fd->cFileName, MAX_PATH);
    }
    CopyText(path, file, cch);
    return path.isEmpty() ? S_FALSE : S_OK;
  }

  HRESULT GetArguments(LPWSTR args, int cch) override {
    if (!args || cch <= 0)
      return E_INVALIDARG;
    args[0] = 0;
    if (!data_)
      return E_FAIL;
    CopyText(data_->arguments, args, cch);
    return S_OK;
  }

  HRESULT GetIDList(PIDLIST_ABSOLUTE* ppidl) override {
    if (!ppidl)
      return E_INVALIDARG;
    *ppidl = nullptr;
    if (!data_ || data_->idList.isEmpty())
      return S_FALSE;
    void* p = std::malloc(std::size_t(data_->idList.size()));
    if (!p)
      return E_OUTOFMEMORY;
    std::memcpy(p, data_->idList.constData(), std::size_t(data_->idList.size()));
    *ppidl = static_cast<PIDLIST_ABSOLUTE>(p);
    return S_OK;
  }

  HRESULT QueryPersistFile(IPersistFile** ppf) override {
    if (!ppf)
      return E_INVALIDARG;
    ++refs_;
    *ppf = this;
    return S_OK;
  }

  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

 private:
  ~ShellLink() = default;
  ULONG refs_ = 1;
  std::optional<win::ShellLinkData> data_;
};

}  // namespace

namespace win {
HRESULT CreateShellLink(IShellLinkW** ppsl) {
  if (!ppsl)
    return E_INVALIDARG;
  *ppsl = new ShellLink();
  return S_OK;
}
}  // namespace win

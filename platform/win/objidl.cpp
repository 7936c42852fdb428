// Compound files through libolecf. The file is held open with the caller's share mode while the
// storage lives and read into memory once (jump-list files are small; larger files are refused).
#include "platform/win/objidl.h"

#include "platform/win/fileapi.h"
#include "platform/win/filebytes.h"
#include "platform/win/kernel.h"

#include <libbfio.h>
#include <libolecf.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr std::int64_t kMaxCompoundFile = 64 * 1024 * 1024;

struct ItemDeleter {
  void operator()(libolecf_item_t* i) const { libolecf_item_free(&i, nullptr); }
};
using ItemPtr = std::unique_ptr<libolecf_item_t, ItemDeleter>;

// The open file: its bytes, libolecf's view of them, our handle that holds the share mode, and
// which streams are open (exclusive within the storage).
struct Document {
  QByteArray bytes;
  libbfio_handle_t* io = nullptr;
  libolecf_file_t* file = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::set<QString> openStreams;
  ~Document() {
    if (file) {
      libolecf_file_close(file, nullptr);
      libolecf_file_free(&file, nullptr);
    }
    if (io)
      libbfio_handle_free(&io, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
};

QString ItemName(libolecf_item_t* item) {
  std::size_t size = 0;
  if (libolecf_item_get_utf16_name_size(item, &size, nullptr) != 1 || size == 0 || size > 64)
    return {};
  std::vector<std::uint16_t> buf(size);
  if (libolecf_item_get_utf16_name(item, buf.data(), size, nullptr) != 1)
    return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()), qsizetype(size - 1));
}

class Stream final : public IStream {
 public:
  Stream(std::shared_ptr<Document> doc, ItemPtr item, QString name, std::uint32_t size)
      : doc_(std::move(doc)), item_(std::move(item)), name_(std::move(name)), size_(size) {}
  ~Stream() { doc_->openStreams.erase(name_.toUpper()); }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead)
      *pcbRead = 0;
    if (!pv)
      return STG_E_INVALIDPOINTER;
    const std::uint32_t left = size_ - std::min(size_, position_);
    const std::size_t want = std::min<std::size_t>(cb, left);
    if (want == 0)
      return S_OK;
    const ssize_t got = libolecf_stream_read_buffer_at_offset(item_.get(), static_cast<std::uint8_t*>(pv), want,
                                                              off64_t(position_), nullptr);
    if (got < 0)
      return STG_E_DOCFILECORRUPT;
    position_ += std::uint32_t(got);
    if (pcbRead)
      *pcbRead = ULONG(got);
    return S_OK;
  }

  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (!pstatstg)
      return STG_E_INVALIDPOINTER;
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = size_;
    pstatstg->grfMode = STGM_READ | STGM_SHARE_EXCLUSIVE;
    if (!(grfStatFlag & STATFLAG_NONAME)) {
      auto* name = static_cast<WCHAR*>(std::malloc(std::size_t(name_.size() + 1) * sizeof(WCHAR)));
      if (!name)
        return STG_E_INSUFFICIENTMEMORY;
      std::memcpy(name, name_.utf16(), std::size_t(name_.size()) * sizeof(WCHAR));
      name[name_.size()] = 0;
      pstatstg->pwcsName = name;
    }
    return S_OK;
  }

  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

 private:
  std::shared_ptr<Document> doc_;
  ItemPtr item_;
  QString name_;
  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;
  std::atomic<ULONG> refs_{1};
};

class Storage final : public IStorage {
 public:
  explicit Storage(std::shared_ptr<Document> doc) : doc_(std::move(doc)) {}

  HRESULT OpenStream(LPCOLESTR pwcsName, void*, DWORD grfMode, DWORD, IStream** ppstm) override {
    if (!ppstm)
      return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (!pwcsName)
      return STG_E_INVALIDPOINTER;
    if ((grfMode & 0x3) != STGM_READ)
      return STG_E_ACCESSDENIED;
    if ((grfMode & 0x70) != STGM_SHARE_EXCLUSIVE)
      return STG_E_INVALIDFUNCTION;
    const QString wanted = QString::fromUtf16(pwcsName);
    libolecf_item_t* root = nullptr;
    if (libolecf_file_get_root_item(doc_->file, &root, nullptr) != 1 || !root)
      return STG_E_DOCFILECORRUPT;
    const ItemPtr rootItem(root);
    int count = 0;
    if (libolecf_item_get_number_of_sub_items(root, &count, nullptr) != 1)
      return STG_E_DOCFILECORRUPT;
    for (int i = 0; i < count; ++i) {
      libolecf_item_t* sub = nullptr;
      if (libolecf_item_get_sub_item(root, i, &sub, nullptr) != 1 || !sub)
        continue;
      ItemPtr item(sub);
      const QString name = ItemName(sub);
      if (name.compare(wanted, Qt::CaseInsensitive) != 0)
        continue;
      std::uint8_t type = 0;
      std::uint32_t size = 0;
      if (libolecf_item_get_type(sub, &type, nullptr) != 1 || type != LIBOLECF_ITEM_TYPE_STREAM ||
          libolecf_item_get_size(sub, &size, nullptr) != 1)
        return STG_E_FILENOTFOUND;
      if (!doc_->openStreams.insert(name.toUpper()).second)
        return STG_E_ACCESSDENIED;
      *ppstm = new Stream(doc_, std::move(item), name, size);
      return S_OK;
    }
    return STG_E_FILENOTFOUND;
  }

  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

 private:
  std::shared_ptr<Document> doc_;
  std::atomic<ULONG> refs_{1};
};

bool SameIid(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

HRESULT FromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return STG_E_FILENOTFOUND;
    case ERROR_SHARING_VIOLATION: return STG_E_SHAREVIOLATION;
    default: return STG_E_ACCESSDENIED;
  }
}

}  // namespace

HRESULT StgOpenStorageEx(LPCWSTR pwcsName, DWORD grfMode, DWORD stgfmt, DWORD, void*, void*, REFIID riid,
                         void** ppObjectOpen) {
  if (!ppObjectOpen)
    return STG_E_INVALIDPOINTER;
  *ppObjectOpen = nullptr;
  if (!pwcsName)
    return STG_E_INVALIDPOINTER;
  if (stgfmt != STGFMT_STORAGE || !SameIid(riid, IID_IStorage) || (grfMode & 0x3) != STGM_READ)
    return STG_E_INVALIDFUNCTION;
  DWORD share = FILE_SHARE_READ;
  switch (grfMode & 0x70) {
    case STGM_SHARE_EXCLUSIVE: share = 0; break;
    case STGM_SHARE_DENY_READ: share = FILE_SHARE_WRITE; break;
    case STGM_SHARE_DENY_NONE: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: break;  // deny write (and no share flag: Windows treats it as exclusive for reads too)
  }
  auto doc = std::make_shared<Document>();
  doc->handle = CreateFileW(pwcsName, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (doc->handle == INVALID_HANDLE_VALUE)
    return FromLastError();
  auto bytes = win::ReadWholeHandle(doc->handle, kMaxCompoundFile);
  if (!bytes)
    return STG_E_INSUFFICIENTMEMORY;
  if (bytes->size() < 512)
    return STG_E_INVALIDHEADER;
  doc->bytes = std::move(*bytes);
  static const char kSignature[8] = {char(0xD0), char(0xCF), 0x11, char(0xE0), char(0xA1), char(0xB1), 0x1A, char(0xE1)};
  if (std::memcmp(doc->bytes.constData(), kSignature, 8) != 0)
    return STG_E_INVALIDHEADER;
  if (libbfio_memory_range_initialize(&doc->io, nullptr) != 1)
    return STG_E_INSUFFICIENTMEMORY;
  // libolecf only reads through the handle; the range is never written.
  auto* data = reinterpret_cast<std::uint8_t*>(doc->bytes.data());
  if (libbfio_memory_range_set(doc->io, data, std::size_t(doc->bytes.size()), nullptr) != 1 ||
      libolecf_file_initialize(&doc->file, nullptr) != 1)
    return STG_E_INSUFFICIENTMEMORY;
  libolecf_error_t* error = nullptr;
  if (libolecf_file_open_file_io_handle(doc->file, doc->io, LIBOLECF_OPEN_READ, &error) != 1) {
    if (error)
      libolecf_error_free(&error);
    libolecf_file_free(&doc->file, nullptr);
    return STG_E_DOCFILECORRUPT;
  }
  *ppObjectOpen = static_cast<IStorage*>(new Storage(std::move(doc)));
  return S_OK;
}

namespace {
thread_local int g_comInits = 0;
}  // namespace

HRESULT CoInitialize(LPVOID) { return g_comInits++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (g_comInits > 0)
    --g_comInits;
}

// Compound files through libgsf's reader. The file is held open with the caller's share mode
// while the storage lives and read into memory once (jump-list files are small; larger files
// are refused). libolecf cannot serve here: it exports an older copy of the libyal data-type
// functions than the other libyal libraries of the program, and the first copy loaded wins.
#include "platform/win/objidl.h"

#include "platform/win/fileapi.h"
#include "platform/win/filebytes.h"
#include "platform/win/gsf.h"
#include "platform/win/kernel.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr std::int64_t kMaxCompoundFile = 64 * 1024 * 1024;

struct Unref {
  void operator()(void* o) const { g_object_unref(o); }
};

// The open file: its bytes, the reader over them, our handle that holds the share mode, and
// which streams are open (exclusive within the storage).
struct Document {
  QByteArray bytes;
  std::unique_ptr<GsfInput, Unref> input;
  std::unique_ptr<GsfInfile, Unref> root;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::set<QString> openStreams;
  ~Document() {
    root.reset();
    input.reset();
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
};

class Stream final : public IStream {
 public:
  Stream(std::shared_ptr<Document> doc, QString name, QByteArray data)
      : doc_(std::move(doc)), name_(std::move(name)), data_(std::move(data)) {}
  ~Stream() { doc_->openStreams.erase(name_.toUpper()); }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead)
      *pcbRead = 0;
    if (!pv)
      return STG_E_INVALIDPOINTER;
    const qsizetype left = data_.size() - std::min(data_.size(), position_);
    const qsizetype n = std::min<qsizetype>(qsizetype(cb), left);
    if (n > 0)
      std::memcpy(pv, data_.constData() + position_, std::size_t(n));
    position_ += n;
    if (pcbRead)
      *pcbRead = ULONG(n);
    return S_OK;
  }

  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (!pstatstg)
      return STG_E_INVALIDPOINTER;
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = std::uint64_t(data_.size());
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
  QString name_;
  QByteArray data_;
  qsizetype position_ = 0;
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
    GsfInfile* root = doc_->root.get();
    const int count = gsf_infile_num_children(root);
    for (int i = 0; i < count; ++i) {
      const char* utf8 = gsf_infile_name_by_index(root, i);
      const QString name = utf8 ? QString::fromUtf8(utf8) : QString();
      if (name.compare(wanted, Qt::CaseInsensitive) != 0)
        continue;
      std::unique_ptr<GsfInput, Unref> child(gsf_infile_child_by_index(root, i));
      // A storage has children (maybe none); a stream has none to count.
      if (!child || (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0))
        return STG_E_FILENOTFOUND;
      const gsf_off_t size = gsf_input_size(child.get());
      if (size < 0 || size > kMaxCompoundFile)
        return STG_E_DOCFILECORRUPT;
      QByteArray data(qsizetype(size), Qt::Uninitialized);
      if (size > 0 && !gsf_input_read(child.get(), std::size_t(size), reinterpret_cast<guint8*>(data.data())))
        return STG_E_DOCFILECORRUPT;
      if (!doc_->openStreams.insert(name.toUpper()).second)
        return STG_E_ACCESSDENIED;
      *ppstm = new Stream(doc_, name, std::move(data));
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
  doc->input.reset(gsf_input_memory_new(reinterpret_cast<const guint8*>(doc->bytes.constData()),
                                        gsf_off_t(doc->bytes.size()), FALSE));
  if (!doc->input)
    return STG_E_INSUFFICIENTMEMORY;
  GError* error = nullptr;
  doc->root.reset(gsf_infile_msole_new(doc->input.get(), &error));
  if (error)
    g_error_free(error);
  if (!doc->root)
    return STG_E_DOCFILECORRUPT;
  *ppObjectOpen = static_cast<IStorage*>(new Storage(std::move(doc)));
  return S_OK;
}

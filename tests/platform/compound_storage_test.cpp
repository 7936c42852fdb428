// Compound files written through libgsf, read back through StgOpenStorageEx / IStorage /
// IStream; version blocks of small PE files read through the version-resource calls.
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/objidl.h"
#include "platform/win/winver.h"
#include "testkit/compound_file.h"
#include "testkit/pe_builder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

const WCHAR* W(const QString& s) { return reinterpret_cast<const WCHAR*>(s.utf16()); }

QByteArray Pattern(qsizetype size) {
  QByteArray b(size, '\0');
  for (qsizetype i = 0; i < size; ++i)
    b[i] = char((i * 7 + i / 251) & 0xFF);
  return b;
}

HRESULT Open(const QString& path, IStorage** storage, DWORD mode = STGM_READ | STGM_SHARE_DENY_WRITE) {
  return StgOpenStorageEx(W(path), mode, STGFMT_STORAGE, 0, nullptr, nullptr, IID_IStorage,
                          reinterpret_cast<void**>(storage));
}

// The whole stream, read in pieces of `chunk` bytes; empty with `ok` false on failure.
QByteArray ReadAll(IStream* s, ULONG chunk, bool& ok) {
  QByteArray out;
  ok = true;
  for (;;) {
    QByteArray piece(qsizetype(chunk), '\0');
    ULONG got = 0;
    if (s->Read(piece.data(), chunk, &got) != S_OK) {
      ok = false;
      return {};
    }
    if (got == 0)
      return out;
    out += piece.left(qsizetype(got));
  }
}

class CompoundStorage : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(CompoundStorage, StreamsOfTheMiniStreamAndOfBigSectorsReadBackWhole) {
  const QString file = Path(QStringLiteral("a.automaticDestinations-ms"));
  const QByteArray small = Pattern(200), big = Pattern(70000), edge = Pattern(4096);
  ASSERT_TRUE(testkit::WriteCompoundFile(file, {{QStringLiteral("1"), small},
                                                {QStringLiteral("DestList"), big},
                                                {QStringLiteral("edge"), edge},
                                                {QStringLiteral("empty"), {}}}));
  IStorage* storage = nullptr;
  ASSERT_EQ(Open(file, &storage), S_OK);
  struct Case {
    const char16_t* name;
    QByteArray data;
  };
  // Names compare without letter case.
  for (const Case& c : {Case{u"1", small}, Case{u"destlist", big}, Case{u"EDGE", edge}, Case{u"Empty", {}}}) {
    IStream* stream = nullptr;
    ASSERT_EQ(storage->OpenStream(c.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, std::uint64_t(c.data.size()));
    EXPECT_EQ(stat.pwcsName, nullptr);
    bool ok = false;
    EXPECT_EQ(ReadAll(stream, 1000, ok), c.data);
    EXPECT_TRUE(ok);
    EXPECT_EQ(stream->Release(), 0u);
  }
  EXPECT_EQ(storage->Release(), 0u);
}

TEST_F(CompoundStorage, StatNamesTheStreamAsStored) {
  const QString file = Path(QStringLiteral("n.bin"));
  ASSERT_TRUE(testkit::WriteCompoundFile(file, {{QStringLiteral("DestList"), Pattern(10)}}));
  IStorage* storage = nullptr;
  ASSERT_EQ(Open(file, &storage), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(storage->OpenStream(u"DESTLIST", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(QString::fromUtf16(stat.pwcsName), QStringLiteral("DestList"));
  CoTaskMemFree(stat.pwcsName);
  // A stream is exclusive within its storage, and the storage lives on with its streams.
  IStream* again = nullptr;
  EXPECT_EQ(storage->OpenStream(u"DestList", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &again),
            STG_E_ACCESSDENIED);
  EXPECT_EQ(storage->OpenStream(u"DestList", nullptr, STGM_READ | STGM_SHARE_DENY_NONE, 0, &again),
            STG_E_INVALIDFUNCTION);
  EXPECT_EQ(storage->OpenStream(u"missing", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &again),
            STG_E_FILENOTFOUND);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(storage->Release(), 0u);
  bool ok = false;
  EXPECT_EQ(ReadAll(stream, 4, ok), Pattern(10));
  EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(CompoundStorage, WhatIsNoCompoundFileIsRefused) {
  const auto put = [&](const char* name, const QByteArray& bytes) {
    QFile f(Path(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QString valid = Path(QStringLiteral("ok.bin"));
  ASSERT_TRUE(testkit::WriteCompoundFile(valid, {{QStringLiteral("DestList"), Pattern(600)}}));
  QFile v(valid);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  QByteArray header = v.readAll().left(512);
  struct Case {
    QString path;
    HRESULT result;
  };
  const Case cases[] = {
      {Path(QStringLiteral("missing.bin")), STG_E_FILENOTFOUND},
      {put("empty.bin", {}), STG_E_INVALIDHEADER},
      {put("text.bin", QByteArray(4096, 'x')), STG_E_INVALIDHEADER},
      // The header of a real file without the sectors it names.
      {put("cut.bin", header), STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : cases) {
    IStorage* storage = nullptr;
    EXPECT_EQ(Open(c.path, &storage), c.result) << c.path.toStdString();
    EXPECT_EQ(storage, nullptr);
  }
  IStorage* storage = nullptr;
  EXPECT_EQ(StgOpenStorageEx(W(valid), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STGFMT_STORAGE, 0, nullptr, nullptr,
                             IID_IStorage, reinterpret_cast<void**>(&storage)),
            STG_E_INVALIDFUNCTION);
}

TEST_F(CompoundStorage, DenyWriteKeepsWritersOutWhileTheStorageIsOpen) {
  const QString file = Path(QStringLiteral("lock.bin"));
  ASSERT_TRUE(testkit::WriteCompoundFile(file, {{QStringLiteral("DestList"), Pattern(300)}}));
  IStorage* storage = nullptr;
  ASSERT_EQ(Open(file, &storage), S_OK);
  HANDLE writer = CreateFileW(W(file), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  HANDLE reader = CreateFileW(W(file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  storage->Release();
  writer = CreateFileW(W(file), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

// ---- version resources

QString Query(const std::vector<std::uint8_t>& block, const char16_t* sub, UINT* length = nullptr) {
  void* value = nullptr;
  UINT n = 0;
  if (!VerQueryValueW(block.data(), sub, &value, &n))
    return QStringLiteral("<none>");
  if (length)
    *length = n;
  return QString::fromUtf16(static_cast<const char16_t*>(value), qsizetype(n) - 1);
}

std::vector<std::uint8_t> Block(const QString& file) {
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeW(W(file), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<std::uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(W(file), handle, size, block.data()))
    return {};
  return block;
}

class VersionResources : public CompoundStorage {
 protected:
  QString Put(const char* name, const QByteArray& bytes) const {
    QFile f(Path(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
};

TEST_F(VersionResources, TextsAndTheTranslationComeFromTheVersionBlock) {
  testkit::VersionSpec desc;
  desc.strings = {{QStringLiteral("CompanyName"), QStringLiteral("Demo Ltd")},
                  {QStringLiteral("FileDescription"), QStringLiteral("  Demo Editor  ")}};
  desc.language = 0x407;
  desc.codePage = 0x4E4;
  const auto block = Block(Put("editor.exe", testkit::BuildPeWithVersion(desc)));
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT n = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &n));
  ASSERT_EQ(n, 4u);
  const auto* t = static_cast<const std::uint8_t*>(value);
  EXPECT_EQ(t[0] | t[1] << 8, 0x407);
  EXPECT_EQ(t[2] | t[3] << 8, 0x4E4);
  UINT length = 0;
  EXPECT_EQ(Query(block, u"\\StringFileInfo\\040704E4\\FileDescription", &length), QStringLiteral("  Demo Editor  "));
  EXPECT_EQ(length, 16u);  // characters with the terminator
  EXPECT_EQ(Query(block, u"\\stringfileinfo\\040704e4\\companyname"), QStringLiteral("Demo Ltd"));
  EXPECT_EQ(Query(block, u"\\StringFileInfo\\040904B0\\FileDescription"), QStringLiteral("<none>"));
  EXPECT_EQ(Query(block, u"\\StringFileInfo\\040704E4\\ProductName"), QStringLiteral("<none>"));
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &n));
  EXPECT_EQ(n, 52u);
  EXPECT_EQ(*static_cast<const std::uint32_t*>(value), 0xFEEF04BDu);
}

TEST_F(VersionResources, FilesWithoutABlockOrWithABrokenOneGiveNothing) {
  const QString strings = Put("strings.dll", testkit::BuildPeWithStrings({{1, QStringLiteral("x")}}));
  EXPECT_EQ(GetFileVersionInfoSizeW(W(strings), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(W(Path(QStringLiteral("missing.exe"))), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(W(Put("junk.exe", QByteArray(5000, 'M'))), nullptr), 0u);

  // Lengths that point past their parent: the walk stops inside the block.
  testkit::VersionSpec desc;
  QByteArray good = testkit::BuildVersionBlock(desc);
  const qsizetype at = good.indexOf(QByteArray("F\0i\0l\0e\0D", 10)) - 6;
  ASSERT_GT(at, 0);
  struct Case {
    const char* name;
    qsizetype offset;
    std::uint16_t value;
  };
  for (const Case& c : {Case{"root.exe", 0, 0xFFFF}, Case{"child.exe", at, 0x7FFF}, Case{"tiny.exe", at, 2},
                        Case{"value.exe", at + 2, 0x7FFF}}) {
    QByteArray broken = good;
    broken[c.offset] = char(c.value & 0xFF);
    broken[c.offset + 1] = char(c.value >> 8);
    testkit::PeResources res;
    res[16][1] = broken;
    const auto block = Block(Put(c.name, testkit::BuildPeWithResources(res)));
    ASSERT_FALSE(block.empty()) << c.name;
    EXPECT_EQ(Query(block, u"\\StringFileInfo\\040904B0\\FileDescription"), QStringLiteral("<none>")) << c.name;
  }
  // A copy cut short is walked only as far as it goes.
  const QString file = Put("cut.exe", testkit::BuildPeWithVersion(desc));
  const DWORD size = GetFileVersionInfoSizeW(W(file), nullptr);
  std::vector<std::uint8_t> cut(40);
  ASSERT_GT(size, 40u);
  ASSERT_TRUE(GetFileVersionInfoW(W(file), 0, 40, cut.data()));
  EXPECT_EQ(Query(cut, u"\\StringFileInfo\\040904B0\\FileDescription"), QStringLiteral("<none>"));
}

}  // namespace

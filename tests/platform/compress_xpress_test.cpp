// XPRESS Huffman decompression as ntdll offers it, against the published example stream and
// streams of the test encoder (literals, every match-length form, several blocks).
#include "platform/win/kernel.h"
#include "platform/win/ntcompress.h"
#include "testkit/xpress_encoder.h"
#include "platform/win/test_hooks.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

struct Decoded {
  NTSTATUS status;
  QByteArray data;
};

Decoded Decompress(QByteArray in, ULONG outSize) {
  ULONG ws = 0, frag = 0;
  EXPECT_EQ(RtlGetCompressionWorkSpaceSize(COMPRESSION_FORMAT_XPRESS_HUFF, &ws, &frag), STATUS_SUCCESS);
  QByteArray workSpace(qsizetype(ws), '\0');
  QByteArray out(qsizetype(outSize), '\0');
  ULONG final = 0;
  const NTSTATUS st = RtlDecompressBufferEx(COMPRESSION_FORMAT_XPRESS_HUFF, reinterpret_cast<PUCHAR>(out.data()),
                                            outSize, reinterpret_cast<PUCHAR>(in.data()), ULONG(in.size()), &final,
                                            workSpace.data());
  out.truncate(qsizetype(final));
  return {st, out};
}

// The literal-only example of the published format description: "a".."z" and the end symbol.
QByteArray AlphabetExample() {
  QByteArray s(256, '\0');
  const unsigned char lengths[] = {0x50, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                   0x55, 0x55, 0x55, 0x45, 0x44, 0x04};
  for (std::size_t i = 0; i < sizeof lengths; ++i)
    s[qsizetype(0x30 + i)] = char(lengths[i]);
  s[0x80] = 0x04;
  const unsigned char bits[] = {0xd8, 0x52, 0x3e, 0xd7, 0x94, 0x11, 0x5b, 0xe9, 0x19, 0x5f,
                                0xf9, 0xd6, 0x7c, 0xdf, 0x8d, 0x04, 0x00, 0x00, 0x00, 0x00};
  s.append(reinterpret_cast<const char*>(bits), sizeof bits);
  return s;
}

QByteArray Mixed(qsizetype size) {
  // Words from a small vocabulary with random bytes between: literals and matches mix.
  QRandomGenerator rng(7);
  const char* words[] = {"prefetch", "NOTEPAD.EXE", "\\VOLUME{01d8}", "SYSTEM32", "a", "zz"};
  QByteArray d;
  while (d.size() < size) {
    d.append(words[rng.bounded(6)]);
    d.append(char(rng.bounded(256)));
  }
  d.truncate(size);
  return d;
}

TEST(XpressHuffman, DecodesThePublishedAlphabetExample) {
  const Decoded d = Decompress(AlphabetExample(), 26);
  ASSERT_EQ(d.status, STATUS_SUCCESS);
  EXPECT_EQ(d.data, QByteArray("abcdefghijklmnopqrstuvwxyz"));
}

TEST(XpressHuffman, RoundTripsEverySymbolForm) {
  struct Case {
    const char* name;
    QByteArray data;
    bool matches;
  };
  const Case cases[] = {
      {"literals only", QByteArray("abcdefghijklmnopqrstuvwxyz"), false},
      {"short repeats (nibble length)", QByteArray("abc").repeated(100), true},
      {"length in the extra byte", QByteArray("xy") + QByteArray(200, 'q') + "xy", true},
      {"length in the extra word", QByteArray("start") + QByteArray(5000, 'r') + "end", true},
      {"several blocks, literals only", Mixed(150000), false},
      {"several blocks with far matches", Mixed(300000), true},
      {"one byte", QByteArray("A"), true},
  };
  for (const Case& c : cases) {
    const QByteArray packed = testkit::XpressHuffmanCompress(c.data, c.matches);
    const Decoded d = Decompress(packed, ULONG(c.data.size()));
    EXPECT_EQ(d.status, STATUS_SUCCESS) << c.name;
    EXPECT_TRUE(d.data == c.data) << c.name << ": " << d.data.size() << " of " << c.data.size() << " bytes";
  }
}

TEST(XpressHuffman, NeverWritesPastTheBuffer) {
  // A buffer larger than the stream's output starts with that output; one too small for it gets
  // at most its first bytes. Never a byte past the buffer (the sanitizers watch that).
  const QByteArray data = Mixed(70000);
  const QByteArray packed = testkit::XpressHuffmanCompress(data, true);
  const Decoded roomy = Decompress(packed, 80000);
  if (roomy.status == STATUS_SUCCESS) {
    EXPECT_TRUE(roomy.data.left(data.size()) == data);
  }
  for (ULONG small : {1000u, 65536u, 69999u}) {
    const Decoded d = Decompress(packed, small);
    if (d.status == STATUS_SUCCESS) {
      EXPECT_TRUE(d.data == data.left(d.data.size()) && d.data.size() <= qsizetype(small)) << small;
    }
  }
}

TEST(XpressHuffman, DamagedStreamsFailCleanly) {
  const QByteArray good = testkit::XpressHuffmanCompress(Mixed(100000), true);
  struct Case {
    const char* name;
    QByteArray data;
  };
  QByteArray noCodes = good;
  noCodes.replace(0, 256, QByteArray(256, '\0'));
  QByteArray overfull = good;
  overfull.replace(0, 256, QByteArray(256, char(0x11)));
  const Case cases[] = {
      {"empty", QByteArray()},
      {"table cut short", good.left(100)},
      {"stream cut in the first block", good.left(2000)},
      {"table without codes", noCodes},
      {"table with more codes than bits allow", overfull},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    const Decoded d = Decompress(c.data, 100000);
    EXPECT_EQ(d.status, STATUS_BAD_COMPRESSION_BUFFER) << c.name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.name;
  }
}

TEST(XpressHuffman, OtherFormatsAndAFailingWorkSpaceAreRefused) {
  ULONG ws = 0, frag = 0;
  EXPECT_EQ(RtlGetCompressionWorkSpaceSize(2, &ws, &frag), STATUS_UNSUPPORTED_COMPRESSION);
  win::SetCompressionWorkSpaceFailureForTests(true);
  EXPECT_NE(RtlGetCompressionWorkSpaceSize(COMPRESSION_FORMAT_XPRESS_HUFF, &ws, &frag), STATUS_SUCCESS);
  win::SetCompressionWorkSpaceFailureForTests(false);
  EXPECT_EQ(RtlGetCompressionWorkSpaceSize(COMPRESSION_FORMAT_XPRESS_HUFF, &ws, &frag), STATUS_SUCCESS);
  EXPECT_GT(ws, 0u);
}

}  // namespace

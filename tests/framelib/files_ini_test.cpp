#include "frame/lib/tosk_INI.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "platform/win/textfile.h"
#include "testkit/drive_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

class IniFiles : public ::testing::Test {
 protected:
  // Puts the bytes at the host path of name and returns the C: path that the code under test sees
  // for the same file. A failed put is only recorded, so the test goes on and its later checks
  // fail with it.
  QString write(const QString& name, const QByteArray& bytes) {
    EXPECT_TRUE(testkit::PutFile(drive_.host(name), bytes));
    return QStringLiteral("C:\\") + name;
  }
  // Raw bytes from the host side, so written files are compared as they lie on disk, encoding
  // marks and line ends included.
  QByteArray bytes(const QString& name) { return testkit::FileBytes(drive_.host(name)); }
  testkit::TempDrive drive_;
};

TEST(IniColors, ColorTextToColor) {
  // The expected values show six- and eight-digit $ forms with their low three bytes reversed
  // ($123456 gives 0x563412) and the top byte kept ($80FF0000 gives 0x800000FF). Shorter $ forms,
  // decimal and 0x forms are taken as written, and named colours match in any case.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"$FF0000", 255},          {"$0000FF", 0xFF0000},    {"$80FF0000", 0x800000FF}, {"$123456", 0x563412},
      {"clRed", 0x0000FF},       {"CLRED", 0x0000FF},      {"clBtnFace", 0xFF00000F}, {"16777215", 0xFFFFFF},
      {"-1", 0xFFFFFFFF},        {"$FFFF", 0xFFFF},        {"0x10", 16},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(std::uint32_t(ColorTextToColor(QString::fromLatin1(text))), value) << text;
  // A leading #, unknown names, empty text, a bare $, trailing letters and a number past 32 bits
  // all throw EConvertError rather than giving a default.
  for (const char* bad : {"#FF0000", "red", "", "$", "12a", "99999999999"})
    EXPECT_THROW(ColorTextToColor(QString::fromLatin1(bad)), EConvertError) << bad;
}

TEST_F(IniFiles, ReadsAsWindowsDoes) {
  // The [Header] section appears twice under different case, and Color appears twice in the first
  // one with spaces around its key and value.
  const QString ini = write(QStringLiteral("skin.ini"),
                            "; comment\r\n[Header]\r\n Color = $FF0000 \r\nEmpty=\r\nName=\"quoted\"\r\n"
                            "color=clBlue\r\nBad=#FF0000\r\n[header]\r\nColor=clLime\r\nCount=$10\r\n");
  EXPECT_TRUE(Ini_SectionExists(ini, QStringLiteral("HEADER")));
  EXPECT_FALSE(Ini_SectionExists(ini, QStringLiteral("Footer")));
  // Section and key names match in any case, the spaces are trimmed, and the first Color in the
  // first [Header] is used, so $FF0000 gives 255 and clBlue is never reached.
  EXPECT_EQ(Ini_ReadColor(ini, QStringLiteral("header"), QStringLiteral("COLOR")), 255);   // first match wins
  // An empty value, an absent key and a missing file each read as colour 0 without throwing; only
  // text that is present but not a colour throws.
  EXPECT_EQ(Ini_ReadColor(ini, QStringLiteral("Header"), QStringLiteral("Empty")), 0);
  EXPECT_EQ(Ini_ReadColor(ini, QStringLiteral("Header"), QStringLiteral("Absent")), 0);
  EXPECT_EQ(Ini_ReadColor(QStringLiteral("C:\\missing.ini"), QStringLiteral("Header"), QStringLiteral("Color")), 0);
  EXPECT_THROW(Ini_ReadColor(ini, QStringLiteral("header"), QStringLiteral("Bad")), EConvertError);
  // The surrounding double quotes are removed from the returned value.
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("Header"), QStringLiteral("Name")), QStringLiteral("quoted"));
  // ReadInteger gives -1 both for an absent key and for text that is not a number.
  EXPECT_EQ(Ini_ReadInteger(ini, QStringLiteral("header"), QStringLiteral("Absent")), -1);
  EXPECT_EQ(Ini_ReadInteger(ini, QStringLiteral("Header"), QStringLiteral("Name")), -1);
  // IntegerEquals treats the absent key as equal to 0, even though ReadInteger gives -1 for it.
  EXPECT_TRUE(Ini_IntegerEquals(ini, QStringLiteral("Header"), QStringLiteral("Absent"), 0));
  EXPECT_FALSE(Ini_ValueExists(ini, QStringLiteral("Header"), QStringLiteral("Count")));   // only the first section counts
}

// Reads keep a parsed file while it stays as it was; every way of changing it is seen.
TEST_F(IniFiles, AFileChangedBehindTheReadsIsReadAgain) {
  const QString host = drive_.host(QStringLiteral("kept.ini"));
  // One minute in the past, so an aged file's modification and access times lie well outside the
  // two-second window.
  const time_t then = ::time(nullptr) - 60;
  const auto age = [&host, then] {   // one old stamp: the file is kept after its next read
    const timespec old[2] = {{then, 0}, {then, 0}};
    // utimensat sets only access and modification times; the change time moves to now each time
    // this runs.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(host).constData(), old, 0), 0);
  };
  const QString ini = write(QStringLiteral("kept.ini"), "[S]\r\nK=one\r\n");
  age();
  // A file changed within the last two seconds (its change time included) is not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("one"));
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("one"));
  // Rewritten in place, same size, its old time stamp put back: only its change time tells.
  {
    QFile f(host);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Offset 7 is just past "[S]\r\nK=", so "one" becomes "two" with no change in size.
    ASSERT_TRUE(f.seek(7));
    ASSERT_EQ(f.write("two"), 3);
  }
  age();
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("two"));
  // Replaced by another file of the same size and time.
  ASSERT_TRUE(testkit::PutFile(host + QStringLiteral(".new"), "[S]\r\nK=six\r\n"));
  // The rename swaps in a different file under the same name, with the same size and, after age(),
  // the same times as the kept copy.
  ASSERT_EQ(::rename(QFile::encodeName(host + QStringLiteral(".new")).constData(), QFile::encodeName(host).constData()), 0);
  age();
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("six"));
  // Written through the program; then written again at once (a stamp that recent is not trusted).
  EXPECT_TRUE(Ini_WriteStringVerified(ini, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("ten")));
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("ten"));
  ASSERT_TRUE(testkit::PutFile(host, "[S]\r\nK=new\r\n"));
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("new"));
  // Gone.
  ASSERT_TRUE(QFile::remove(host));
  // A missing file reads as an empty string, and its sections no longer exist.
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QString());
  EXPECT_FALSE(Ini_SectionExists(ini, QStringLiteral("S")));
}

TEST_F(IniFiles, VerifiedWritesKeepTheFile) {
  const QByteArray original = "; keep me\r\n[Backup]\r\nName=x\r\n\r\n[Other]\r\nA=1\r\n";
  const QString ini = write(QStringLiteral("rec.ini"), original);
  const QString host = drive_.host(QStringLiteral("rec.ini"));
  // Goes through the Windows-style attribute call on the C: path; the checks below expect it to
  // show up as a cleared owner write bit on the host file.
  ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(ini.utf16()), FILE_ATTRIBUTE_READONLY));

  // Section lookup is case-insensitive. The new key goes at the end of [Backup], before its blank
  // line, and the comment and other lines stay as they were.
  EXPECT_TRUE(Ini_WriteIntegerVerified(ini, QStringLiteral("backup"), QStringLiteral("Count"), 0));
  EXPECT_TRUE(Ini_WriteStringVerified(ini, QStringLiteral("Other"), QStringLiteral("A"), QStringLiteral("ä")));
  // The file had no encoding mark, so ä is written as the single byte 0xE4.
  EXPECT_EQ(bytes(QStringLiteral("rec.ini")), QByteArray("; keep me\r\n[Backup]\r\nName=x\r\nCount=0\r\n\r\n"
                                                         "[Other]\r\nA=\xE4\r\n"));
  EXPECT_TRUE(GetFileAttributesW(reinterpret_cast<LPCWSTR>(ini.utf16())) & FILE_ATTRIBUTE_READONLY);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(host).constData(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IWUSR);

  // Values that cannot read back exactly are not verified; a missing file is never created.
  EXPECT_FALSE(Ini_WriteStringVerified(ini, QStringLiteral("Other"), QStringLiteral("B"), QStringLiteral(" padded")));
  // None of these writers creates the missing file; the exists check below confirms it, and the
  // date-time writer also returns false.
  EXPECT_FALSE(Ini_WriteIntegerVerified(QStringLiteral("C:\\none.ini"), QStringLiteral("S"), QStringLiteral("K"), 0));
  EXPECT_FALSE(Ini_WriteStringVerified(QStringLiteral("C:\\none.ini"), QStringLiteral("S"), QStringLiteral("K"), {}));
  EXPECT_FALSE(QFile::exists(drive_.host(QStringLiteral("none.ini"))));
  EXPECT_FALSE(Ini_WriteDateTime(QStringLiteral("C:\\none.ini"), QStringLiteral("S"), QStringLiteral("K"),
                                 QDateTime::currentDateTime()));
}

TEST_F(IniFiles, EncodingsSurviveAWrite) {
  struct Case {
    const char* name;
    win::TextEncoding encoding;
  };
  const Case cases[] = {{"le.ini", win::TextEncoding::Utf16LE},
                        {"be.ini", win::TextEncoding::Utf16BE},
                        {"u8.ini", win::TextEncoding::Utf8Bom},
                        {"ansi.ini", win::TextEncoding::Ansi}};
  for (const Case& c : cases) {
    // EncodeText may change the encoding it is given, so the assert confirms that each text was
    // really written in the intended form.
    win::TextEncoding e = c.encoding;
    const QString ini = write(QString::fromLatin1(c.name),
                              win::EncodeText(QStringLiteral("[S]\r\nKey=€uro\r\n"), &e));
    ASSERT_EQ(e, c.encoding);
    EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("s"), QStringLiteral("key")), QStringLiteral("€uro")) << c.name;
    EXPECT_TRUE(Ini_WriteStringVerified(ini, QStringLiteral("S"), QStringLiteral("New"), QStringLiteral("Œ")));
    win::TextEncoding after;
    QString text;
    // Reads the file back with its detected encoding, which must be the one it had before the
    // write.
    ASSERT_TRUE(win::ReadTextFile(ini, &text, &after));
    EXPECT_EQ(after, c.encoding) << c.name;
    EXPECT_EQ(text, QStringLiteral("[S]\r\nKey=€uro\r\nNew=Œ\r\n")) << c.name;
  }
  // ANSI text that gains a character outside the code page is kept whole, as UTF-16LE.
  const QString ini = write(QStringLiteral("plain.ini"), "[S]\nK=1\n");
  EXPECT_TRUE(Ini_WriteStringVerified(ini, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("日本")));
  EXPECT_TRUE(bytes(QStringLiteral("plain.ini")).startsWith("\xFF\xFE"));
  EXPECT_EQ(Ini_ReadString(ini, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("日本"));
}

}  // namespace

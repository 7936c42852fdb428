/*
 * Checks TLang, the in-memory translation store, and the file reading and writing behind it.
 * Translation holds lines "Form.Component=text" and Index holds lines
 * "Form.Component=TEXT|HTML,width,version". Add_StringW and Get_StringW handle the first list and
 * Save_ToIndex and Read_FromIndex the second, with keys matched in any letter case. Line breaks in
 * texts are stored as the marker %CRLF, so each entry stays on one file line. Load_Translation and
 * Save_Translation move both lists from and to disk. ReadTextFileLines picks the encoding from the
 * byte order mark; the translation is written as UTF-16LE, and the index keeps the encoding it was
 * read in.
 */
#include "frame/lib/nLang3.h"
#include "lang_test_util.h"
#include "platform/win/debugout.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace langtest;

namespace {

TEST(LangStore, LineBreaksSurviveStoringAndReading) {
  TLang lang;
  lang.Add_StringW(QStringLiteral("Form_A"), QStringLiteral("Label_1"),
                   QStringLiteral("one\r\ntwo\r\nthree"));
  // CR LF in the text becomes %CRLF in the stored line, so a three-line text stays one list entry.
  EXPECT_EQ(lang.Translation.Lines(), QStringList{QStringLiteral("Form_A.Label_1=one%CRLFtwo%CRLFthree")});
  // Reading turns each marker back into CR LF.
  EXPECT_EQ(lang.Get_StringW(QStringLiteral("Form_A"), QStringLiteral("Label_1")),
            QStringLiteral("one\r\ntwo\r\nthree"));

  // A hand-written marker in any letter case is a line break too.
  lang.Translation.SetLines({QStringLiteral("MESSAGES.MESSAGE_OK=a%crlfb%CrLfc")});
  // Form and component names match in any case as well: lower-case names find the upper-case key.
  EXPECT_EQ(lang.Get_StringW(QStringLiteral("messages"), QStringLiteral("message_ok")),
            QStringLiteral("a\r\nb\r\nc"));

  // A lone LF would break the file's line; it is stored as a break as well.
  lang.Add_StringW(QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("x\ny"));
  // Reading this back gives CR LF, not the original lone LF.
  EXPECT_EQ(lang.Translation.Lines().last(), QStringLiteral("S.C=x%CRLFy"));
}

TEST(LangStore, MissingOrEmptyTextsCountAsMissing) {
  TLang lang;
  lang.Translation.SetLines({QStringLiteral("S.Empty="), QStringLiteral("S.Text=a=b"),
                             QStringLiteral("no key here"), QStringLiteral("S.TEXT=second")});
  // Only the first '=' splits key from text, so "a=b" survives. The line without '=' matches
  // nothing, and of S.Text and S.TEXT the earlier line wins.
  EXPECT_EQ(lang.Get_StringW(QStringLiteral("S"), QStringLiteral("text")), QStringLiteral("a=b"));
  // A text that is found does not count as missing.
  EXPECT_EQ(lang.MissingItemsInTranslation, 0u);
  EXPECT_EQ(lang.Get_StringW(QStringLiteral("S"), QStringLiteral("Empty")), QString());
  EXPECT_EQ(lang.Get_StringW(QStringLiteral("S"), QStringLiteral("Absent")), QString());
  // The empty text and the absent text each add one to the counter, giving 2.
  EXPECT_EQ(lang.MissingItemsInTranslation, 2u);
  // GetStringWIndex gives the position in Translation of the matching line (1 for S.Text), or -1
  // when no line matches.
  EXPECT_EQ(lang.GetStringWIndex(QStringLiteral("s"), QStringLiteral("TEXT")), 1);
  EXPECT_EQ(lang.GetStringWIndex(QStringLiteral("S"), QStringLiteral("Absent")), -1);

  // Replacing keeps the line's place; the first of two equal keys is the one used.
  lang.Add_StringW(QStringLiteral("S"), QStringLiteral("Text"), QStringLiteral("new"));
  // The new text goes into the first matching line and no line is added, so the count stays 4 and
  // the later S.TEXT line is left as it was.
  EXPECT_EQ(lang.Translation.Lines().at(1), QStringLiteral("S.Text=new"));
  EXPECT_EQ(lang.Translation.Count(), 4);
}

TEST(LangStore, IndexEntries) {
  struct Case {
    const char* component;
    bool html;
    int width;
    const char* line;
  };
  // Each case gives the component, the html flag and the width passed in, and the single index
  // line expected after the kind word: width, then version.
  const Case cases[] = {
      {"Label_X", false, 0, "Form_Options.Label_X=TEXT,0,3.00.10"},
      {"Label_H", true, 250, "Form_Options.Label_H=HTML,250,3.00.10"},
      {"MESSAGEHTML_ANYTHING", false, 0, "Form_Options.MESSAGEHTML_ANYTHING=HTML,0,3.00.10"},
  };
  for (const Case& c : cases) {
    TLang lang;
    const QString comp = QString::fromLatin1(c.component);
    // For the MESSAGEHTML_ component, Save_ToIndex writes HTML even though html is false.
    lang.Save_ToIndex(QStringLiteral("Form_Options"), comp, c.html, c.width, QStringLiteral("3.00.10"));
    ASSERT_EQ(lang.Index.Lines(), QStringList{QString::fromLatin1(c.line)}) << c.component;
    // The outputs start opposite to the expected values, so the checks show that Read_FromIndex
    // writes each of them.
    bool html = !c.html;
    int width = -1;
    QString version;
    // The form name is given in lower case; index lookups ignore case too.
    lang.Read_FromIndex(QStringLiteral("form_options"), comp, html, width, version);
    // A component whose name contains MESSAGEHTML_ reads back as HTML.
    EXPECT_EQ(html, c.html || comp.contains(QLatin1String("MESSAGEHTML_"))) << c.component;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(version, QStringLiteral("3.00.10"));
  }
}

TEST(LangStore, IndexReadingLeavesOutputsForAbsentKeysAndRejectsBadWidths) {
  TLang lang;
  // Neither line can be parsed: the width "wide" is not a number, and the second line has no
  // version after its width.
  lang.Index.SetLines({QStringLiteral("F.Bad=TEXT,wide,1.0"), QStringLiteral("F.NoComma=HTML,12")});
  bool html = true;
  int width = 7;
  QString version = QStringLiteral("keep");
  // An absent key leaves all three outputs untouched, so callers can preset defaults.
  lang.Read_FromIndex(QStringLiteral("F"), QStringLiteral("Absent"), html, width, version);
  EXPECT_TRUE(html);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(version, QStringLiteral("keep"));
  // A line that cannot be parsed throws EConvertError instead of giving defaults.
  EXPECT_THROW(lang.Read_FromIndex(QStringLiteral("F"), QStringLiteral("Bad"), html, width, version),
               EConvertError);
  EXPECT_THROW(lang.Read_FromIndex(QStringLiteral("F"), QStringLiteral("NoComma"), html, width, version),
               EConvertError);
  // Both throws come before width is written, so the preset 7 survives.
  EXPECT_EQ(width, 7);
}

TEST(LangFiles, ReadingDetectsTheByteOrderMark) {
  // The text mixes CR LF, lone LF and lone CR line ends with characters outside ASCII, so every
  // encoding must split and decode it alike.
  const QString text = QStringLiteral("S.A=Gr\u00fc\u00dfe\r\nS.B=two\nS.C=three\rS.D=\u20ac");
  struct Case {
    const char* name;
    QByteArray bytes;
    TTextEncoding encoding;
  };
  // Both UTF-16 forms are built by hand from the same text: the mark, then each code unit low byte
  // first (LE) or high byte first (BE).
  QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
  for (const QChar c : text) {
    utf16le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    utf16be.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xFF));
  }
  // Without a byte order mark the bytes are decoded in the ANSI code page, and the ansi case must
  // still give the same four lines as the others.
  const Case cases[] = {
      {"utf16le", utf16le, TTextEncoding::Utf16LE},
      {"utf16be", utf16be, TTextEncoding::Utf16BE},
      {"utf16le-odd-length", utf16le + 'x', TTextEncoding::Utf16LE},  // a stray last byte is dropped
      {"utf8", "\xEF\xBB\xBF" + text.toUtf8(), TTextEncoding::Utf8Bom},
      {"ansi", QByteArray("S.A=Gr\xFC\xDF" "e\r\nS.B=two\nS.C=three\rS.D=\x80"), TTextEncoding::Ansi},
  };
  QTemporaryDir dir;
  const QStringList expected = {QStringLiteral("S.A=Gr\u00fc\u00dfe"), QStringLiteral("S.B=two"),
                                QStringLiteral("S.C=three"), QStringLiteral("S.D=\u20ac")};
  for (const Case& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    WriteBytes(path, c.bytes);
    // The result is empty for a file that cannot be read; otherwise it holds the lines and the
    // encoding found.
    const auto read = ReadTextFileLines(path);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->encoding, c.encoding) << c.name;
    EXPECT_EQ(read->lines, expected) << c.name;
  }
  EXPECT_FALSE(ReadTextFileLines(dir.filePath(QStringLiteral("absent"))));
}

TEST(LangFiles, SaveWritesUtf16TranslationAndKeepsTheIndexEncoding) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("\\translation");  // as the product joins paths
  QDir().mkpath(dir.filePath(QStringLiteral("translation")));
  const QString index = dir.filePath(QStringLiteral("translation/index.txt"));
  const QString nlang = dir.filePath(QStringLiteral("translation/de-de.nlang3"));
  // The index starts as UTF-8 with a byte order mark, and the save below must keep that encoding.
  WriteBytes(index, "\xEF\xBB\xBF" "F.A=TEXT,0,1.0\r\n");

  TLang lang;
  {
    // The capture collects debug output while it lives. de-de.nlang3 does not exist yet, and the
    // load reports a count of 0.
    win::DebugCapture capture;
    lang.Load_Translation(folder + QStringLiteral("\\de-de.nlang3"), folder + QStringLiteral("\\index.txt"));
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("TranslationCount=0")});
  }
  lang.Add_StringW(QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("Zeile 1\r\nZeile 2 \u00e4"));
  lang.Save_ToIndex(QStringLiteral("F"), QStringLiteral("A"), false, 0, QStringLiteral("3.00.10"));
  // Both files go into the backslash-joined folder.
  ASSERT_TRUE(lang.Save_Translation(folder + QStringLiteral("\\de-de.nlang3"),
                                    folder + QStringLiteral("\\index.txt")));

  // The text's line break is stored as %CRLF, in the same UTF-16LE form that Utf16File builds.
  EXPECT_EQ(ReadBytes(nlang), Utf16File({QStringLiteral("F.A=Zeile 1%CRLFZeile 2 \u00e4")}));
  EXPECT_EQ(ReadBytes(index), QByteArray("\xEF\xBB\xBF" "F.A=TEXT,0,3.00.10\r\n"));
  // Exactly two files remain, so no backup or temporary file is left beside them.
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("translation"))).entryList(QDir::Files).size(), 2);

  // A second store reads back what the first wrote.
  TLang again;
  // A fresh TLang reads the saved files back, which shows that the marker and the UTF-16LE bytes
  // round-trip.
  again.Load_Translation(nlang, index);
  EXPECT_EQ(again.Get_StringW(QStringLiteral("F"), QStringLiteral("A")),
            QStringLiteral("Zeile 1\r\nZeile 2 \u00e4"));

  // A new index file is written in the ANSI code page.
  TLang fresh;
  // This TLang never read an index, so the new index is written in the ANSI code page, and ä is
  // stored as the single byte shown.
  fresh.Save_ToIndex(QStringLiteral("F"), QStringLiteral("B\u00e4"), false, 0, QStringLiteral("1"));
  const QString newIndex = dir.filePath(QStringLiteral("new-index.txt"));
  ASSERT_TRUE(fresh.Save_Translation(dir.filePath(QStringLiteral("x.nlang3")), newIndex));
  EXPECT_EQ(ReadBytes(newIndex), QByteArray("F.B\xE4=TEXT,0,1\r\n"));

  // Text the ANSI code page cannot hold is kept: the file becomes UTF-16LE instead.
  fresh.Save_ToIndex(QStringLiteral("F"), QStringLiteral("C\u0416"), false, 0, QStringLiteral("1"));
  // Only the new key needs more than the ANSI code page, yet both lines of the index are rewritten
  // as UTF-16LE.
  ASSERT_TRUE(fresh.Save_Translation(dir.filePath(QStringLiteral("x.nlang3")), newIndex));
  EXPECT_EQ(ReadBytes(newIndex), Utf16File({QStringLiteral("F.B\u00e4=TEXT,0,1"), QStringLiteral("F.C\u0416=TEXT,0,1")}));
}

TEST(LangFiles, MissingFilesLeaveTheListsAsTheyWere) {
  QTemporaryDir dir;
  TLang lang;
  lang.Translation.SetLines({QStringLiteral("S.A=kept")});
  lang.Index.SetLines({QStringLiteral("S.A=TEXT,0,1")});
  // Neither file exists, so both lists keep the lines set by hand.
  lang.Load_Translation(dir.filePath(QStringLiteral("none.nlang3")), dir.filePath(QStringLiteral("index.txt")));
  EXPECT_EQ(lang.Get_StringW(QStringLiteral("S"), QStringLiteral("A")), QStringLiteral("kept"));
  EXPECT_EQ(lang.Index.Count(), 1);
}

TEST(LangFiles, SaveIntoAMissingFolderFailsWithoutWritingTheOtherFile) {
  QTemporaryDir dir;
  TLang lang;
  lang.Add_StringW(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("x"));
  win::DebugCapture capture;
  // The index path's folder is missing. The call fails, and the translation file is not written
  // either, even though its folder exists.
  EXPECT_FALSE(lang.Save_Translation(dir.filePath(QStringLiteral("de.nlang3")),
                                     dir.filePath(QStringLiteral("missing/index.txt"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("de.nlang3"))));
  // The failure shows on the debug output as a line containing "*** Save_Translation".
  EXPECT_TRUE(capture.contains(QStringLiteral("*** Save_Translation")));
}

}  // namespace

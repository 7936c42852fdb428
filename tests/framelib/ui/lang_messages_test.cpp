#include "frame/lib/ProjectMessages.h"
#include "tests/framelib/lang_test_util.h"
#include "platform/win/debugout.h"

#include <QDir>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace langtest;

namespace {

class LangMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjectMessages_Reset();
    folder_ = dir_.path() + QStringLiteral("\\translation");
    QDir().mkpath(dir_.filePath(QStringLiteral("translation")));
  }
  void TearDown() override {
    SetTextFileReader({});
    ProjectMessages_Reset();
  }
  QString File(const char* name) const {
    return dir_.filePath(QStringLiteral("translation/") + QString::fromLatin1(name));
  }
  void WriteLanguage(const QStringList& lines) {
    WriteBytes(File("de-de.nlang3"), Utf16File(lines));
    WriteBytes(File("index.txt"), AnsiFile({}));
  }
  // A form of two marked labels, as a page's creation builds it.
  static std::unique_ptr<QWidget> MakeForm(const QStringList& extraLabels = {}) {
    auto form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("Form_M"));
    QStringList names = {QStringLiteral("Label_A"), QStringLiteral("Label_B")};
    names += extraLabels;
    for (const QString& name : names) {
      auto* l = new QLabel(QStringLiteral("design ") + name, form.get());
      l->setObjectName(name);
      l->setProperty("Tag", 1);
    }
    return form;
  }
  static QString LabelText(QWidget* form, const char* name) {
    return form->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  QTemporaryDir dir_;
  QString folder_;
};

TEST_F(LangMessages, FormsAreTranslatedFromTheLoadedStoreWithoutRereading) {
  WriteLanguage({QStringLiteral("MESSAGES.MESSAGE_OK=Gut"), QStringLiteral("MESSAGES.MESSAGE_YES=Zeile 1%CRLFZeile 2"),
                 QStringLiteral("Form_M.Label_A=Erste")});
  int reads = 0;
  SetTextFileReader([&reads](const QString& path) {
    ++reads;
    return ReadTextFileLines(path);
  });
  win::DebugCapture capture;
  LOAD_INTERNAL_ONLY(folder_, QStringLiteral("de-de"));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(MESSAGE_OK, QStringLiteral("Gut"));
  EXPECT_EQ(MESSAGE_YES, QStringLiteral("Zeile 1\r\nZeile 2"));
  EXPECT_TRUE(MESSAGE_NO.isEmpty());
  EXPECT_EQ(Lang_Instance->MissingItemsInTranslation, static_cast<std::uint32_t>(MessageKeys().size() - 2));

  auto form = MakeForm();
  LOAD_TRANSLATION_TO_FORM(folder_, QStringLiteral("de-de"), form.get());
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(LabelText(form.get(), "Label_A"), QStringLiteral("Erste"));
  EXPECT_EQ(LabelText(form.get(), "Label_B"), QStringLiteral("design Label_B"));
  EXPECT_TRUE(capture.contains(QStringLiteral("LOAD_INTERNAL_ONLY took ")));
  EXPECT_TRUE(capture.contains(QStringLiteral("LOAD_TRANSLATION_TO_FORM \"QWidget\" took ")));
}

TEST_F(LangMessages, WithoutTheIndexNothingIsTranslated) {
  WriteBytes(File("de-de.nlang3"), Utf16File({QStringLiteral("MESSAGES.MESSAGE_OK=Gut"),
                                              QStringLiteral("Form_M.Label_A=Erste")}));
  win::DebugCapture capture;
  LOAD_INTERNAL_ONLY(folder_, QStringLiteral("de-de"));
  auto form = MakeForm();
  LOAD_TRANSLATION_TO_FORM(folder_, QStringLiteral("de-de"), form.get());
  EXPECT_FALSE(Lang_Instance);
  EXPECT_TRUE(MESSAGE_OK.isEmpty());
  EXPECT_EQ(LabelText(form.get(), "Label_A"), QStringLiteral("design Label_A"));
  EXPECT_TRUE(capture.lines().isEmpty());
}

TEST_F(LangMessages, MessagesAreFilledOnce) {
  WriteLanguage({QStringLiteral("MESSAGES.MESSAGE_OK=Gut")});
  auto form = MakeForm();
  LOAD_TRANSLATION_TO_FORM(folder_, QStringLiteral("de-de"), form.get());  // the first loader fills
  ASSERT_EQ(MESSAGE_OK, QStringLiteral("Gut"));
  const std::uint32_t missing = Lang_Instance->MissingItemsInTranslation;
  Lang_Instance->Add_StringW(QStringLiteral("MESSAGES"), QStringLiteral("MESSAGE_OK"), QStringLiteral("Neu"));
  Fill_Messages();
  LOAD_INTERNAL_ONLY(folder_, QStringLiteral("de-de"));
  EXPECT_EQ(MESSAGE_OK, QStringLiteral("Gut"));
  EXPECT_EQ(Lang_Instance->MissingItemsInTranslation, missing);
}

TEST_F(LangMessages, TranslatorModeTwiceKeepsTheVersions) {
  // The translator mode's order: the form's creation translates it, then its texts are collected.
  auto runForm = [this](const QStringList& extra, const char* version) {
    auto form = MakeForm(extra);
    LOAD_TRANSLATION_TO_FORM(folder_, QStringLiteral("de-de"), form.get());
    ASSERT_TRUE(Create_Translation_From_Form(folder_, QStringLiteral("de-de"), form.get(),
                                             QString::fromLatin1(version)));
    EXPECT_FALSE(Lang_Instance);
  };
  runForm({}, "3.00.10");
  const QByteArray index = ReadBytes(File("index.txt"));
  EXPECT_EQ(index, AnsiFile({QStringLiteral("Form_M.Label_A=TEXT,0,3.00.10"),
                             QStringLiteral("Form_M.Label_B=TEXT,0,3.00.10")}));
  EXPECT_EQ(ReadBytes(File("de-de.nlang3")),
            Utf16File({QStringLiteral("Form_M.Label_A=design Label_A"),
                       QStringLiteral("Form_M.Label_B=design Label_B")}));

  runForm({}, "3.00.11");
  EXPECT_EQ(ReadBytes(File("index.txt")), index);

  runForm({QStringLiteral("Label_New")}, "3.00.12");
  EXPECT_EQ(ReadBytes(File("index.txt")),
            index + AnsiFile({QStringLiteral("Form_M.Label_New=TEXT,0,3.00.12")}));
}

TEST_F(LangMessages, BadIndexWidthStopsTheTranslatorModeWithoutWriting) {
  WriteBytes(File("de-de.nlang3"), Utf16File({QStringLiteral("Form_M.Label_A=alt")}));
  WriteBytes(File("index.txt"), AnsiFile({QStringLiteral("Form_M.Label_A=TEXT,breit,1.0")}));
  const QByteArray before = ReadBytes(File("de-de.nlang3"));
  auto form = MakeForm();
  EXPECT_THROW(Create_Translation_From_Form(folder_, QStringLiteral("de-de"), form.get(),
                                            QStringLiteral("3.00.10")),
               EConvertError);
  EXPECT_FALSE(Lang_Instance);
  EXPECT_EQ(ReadBytes(File("de-de.nlang3")), before);
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("translation"))).entryList(QDir::Files).size(), 2);
}

TEST(LangMessageTexts, PlaceholdersAreFilledOnceAndEscapedInHtml) {
  const QStringList values = {QStringLiteral("<b>A&B</b>"), QStringLiteral("%1")};
  EXPECT_EQ(FormatMessageText(QStringLiteral("%1 and %2, %3 %7 100%"), values),
            QStringLiteral("<b>A&B</b> and %1, %3 %7 100%"));
  EXPECT_EQ(FormatMessageHtml(QStringLiteral("<i>%1</i> %2"), values),
            QStringLiteral("<i>&lt;b&gt;A&amp;B&lt;/b&gt;</i> %1"));
}

// "{%N:one|other}" picks by value N; anything not of that shape stays as it is.
TEST(LangMessageTexts, CountsChooseTheirForm) {
  struct Case {
    const char* text;
    QStringList values;
    const char* out;
  };
  const Case cases[] = {
      {"{%1:1 file was|%1 files were} wiped", {"1"}, "1 file was wiped"},
      {"{%1:1 file was|%1 files were} wiped", {"0"}, "0 files were wiped"},
      {"{%1:1 file was|%1 files were} wiped", {"21"}, "21 files were wiped"},
      {"{%1:one|more}, {%2:error|errors}", {"2", "1"}, "more, error"},
      {"{%2:one|more}", {"1"}, "more"},                          // no value: the other form
      {"{%1:one} {%1 a|b} {x|y}", {"1"}, "{1:one} {1 a|b} {x|y}"},   // not a choice
      {"{%1:a|b", {"1"}, "{1:a|b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatMessageText(QString::fromLatin1(c.text), c.values), QString::fromLatin1(c.out)) << c.text;
  EXPECT_EQ(FormatMessageHtml(QStringLiteral("{%1:<b>%1</b> item|%1 items}"), {QStringLiteral("1")}),
            QStringLiteral("<b>1</b> item"));
}

TEST(LangMessageTexts, KeyTableHasEveryKeyOnce) {
  const QStringList& keys = MessageKeys();
  // Every key the list spells, none lost or doubled by the table built from it.
  QFile list(QStringLiteral(QX_SOURCE_DIR "/frame/lib/ProjectMessages_keys.inc"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const qsizetype listed = QString::fromUtf8(list.readAll()).count(QStringLiteral("\nQX_MESSAGE("));
  EXPECT_GT(listed, 300);
  EXPECT_EQ(keys.size(), listed);
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
  for (const QString& k : keys)
    EXPECT_TRUE(k.startsWith(QLatin1String("MESSAGE_")) || k.startsWith(QLatin1String("MESSAGEHTML_"))) << k.toStdString();
}

}  // namespace

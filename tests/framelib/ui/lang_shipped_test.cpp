#include "frame/lib/ProjectMessages.h"
#include "tests/framelib/lang_test_util.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace langtest;

namespace {

const QString kFolder = QStringLiteral(QX_SOURCE_DIR "/translation");

QSet<QString> Placeholders(const QString& text) {
  QSet<QString> found;
  static const QRegularExpression re(QStringLiteral("%[1-6]"));
  for (auto it = re.globalMatch(text); it.hasNext();)
    found.insert(it.next().captured());
  return found;
}

TEST(LangShipped, EnglishAndGermanAreListed) {
  Get_Available_nLangFiles(kFolder);
  EXPECT_EQ(nLang_Names, (QStringList{QStringLiteral("de-de"), QStringLiteral("en-us")}));
  EXPECT_EQ(nLang_LCIDs, (QStringList{QStringLiteral("1031"), QStringLiteral("1033")}));
}

TEST(LangShipped, EveryMessageHasATextInBothLanguages) {
  TLang de, en;
  de.Load_Translation(kFolder + QStringLiteral("/de-de.nlang3"), kFolder + QStringLiteral("/index.txt"));
  en.Load_Translation(kFolder + QStringLiteral("/en-us.nlang3"), QString());
  for (const char* file : {"/de-de.nlang3", "/en-us.nlang3"}) {
    const QByteArray bytes = ReadBytes(kFolder + QString::fromLatin1(file));
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE")) << file;
    EXPECT_TRUE(bytes.endsWith(QByteArray("\r\0\n\0", 4))) << file;
  }
  const QString section = QStringLiteral("MESSAGES");
  for (const QString& key : MessageKeys()) {
    const QString g = de.Get_StringW(section, key);
    const QString e = en.Get_StringW(section, key);
    EXPECT_FALSE(g.isEmpty() || e.isEmpty()) << key.toStdString();
    EXPECT_EQ(Placeholders(g), Placeholders(e)) << key.toStdString();
    bool html = false;
    int width = -1;
    QString version;
    de.Read_FromIndex(section, key, html, width, version);
    EXPECT_EQ(html, key.startsWith(QLatin1String("MESSAGEHTML_"))) << key.toStdString();
    EXPECT_EQ(width, 0) << key.toStdString();
  }
  // The files hold the forms' sections too; the message section holds exactly the message keys.
  const auto messageLines = [](const THashedStringList& list) {
    return list.Lines().filter(QRegularExpression(QStringLiteral("^MESSAGES\\."))).size();
  };
  EXPECT_EQ(messageLines(de.Translation), MessageKeys().size());
  EXPECT_EQ(messageLines(en.Translation), MessageKeys().size());
  EXPECT_EQ(messageLines(de.Index), MessageKeys().size());
  // Every form text has a text in both languages and an index entry.
  for (const QString& line : de.Index.Lines()) {
    const QString key = line.section(QLatin1Char('='), 0, 0);
    if (key.startsWith(QLatin1String("MESSAGES.")))
      continue;
    const QString section = key.section(QLatin1Char('.'), 0, 0);
    const QString component = key.section(QLatin1Char('.'), 1);
    EXPECT_FALSE(de.Get_StringW(section, component).isEmpty()) << key.toStdString();
    EXPECT_FALSE(en.Get_StringW(section, component).isEmpty()) << key.toStdString();
  }
}

// A page goes by one name: its breadcrumb entry, its module name (page caption and options
// tile) and its options sheet say the same, and texts that name the page quote it.
TEST(LangShipped, EveryPageGoesByOneName) {
  struct Case {
    const char* language;
    const char* entry;       // Form_ZV7.Label_BreadNavi_BigN_QX
    const char* key;         // SECTION.component
    bool quoted;             // the page's name stands in the text, else it is the text
  };
  const Case cases[] = {
      {"de-de", "Big10", "MESSAGES.MESSAGE_MODULNAME_IC", false},
      {"en-us", "Big10", "MESSAGES.MESSAGE_MODULNAME_IC", false},
      {"de-de", "Big12", "MESSAGES.MESSAGE_MODULNAME_UNDELETER", false},
      {"en-us", "Big12", "MESSAGES.MESSAGE_MODULNAME_UNDELETER", false},
      {"de-de", "Big12", "Form_Options.TabSheet_Undeleter1", false},
      {"en-us", "Big12", "Form_Options.TabSheet_Undeleter1", false},
      {"de-de", "Big9", "MESSAGES.MESSAGE_MODULNAME_PRIVACY", false},
      {"de-de", "Big11", "MESSAGES.MESSAGE_MODULNAME_FW", false},
      {"en-us", "Big11", "MESSAGES.MESSAGE_MODULNAME_FW", false},
      {"de-de", "Big6", "Form_Options.CheckBox_Other_Info_Logins", true},
      {"de-de", "Big6", "Form_Options.CheckBox_MultiUser_LogIns", true},
      {"de-de", "Big6", "MESSAGES.MESSAGEHTML_NOTHINGFOUND_WEBLOGINS", true},
      {"de-de", "Big3", "Form_Options.CheckBox_Other_Info_WebVisits", true},
  };
  for (const Case& c : cases) {
    TLang lang;
    lang.Load_Translation(kFolder + QLatin1Char('/') + QLatin1String(c.language) + QStringLiteral(".nlang3"),
                          kFolder + QStringLiteral("/index.txt"));
    const QString name = lang.Get_StringW(QStringLiteral("Form_ZV7"),
                                          QStringLiteral("Label_BreadNavi_%1_QX").arg(QLatin1String(c.entry)));
    const QString key = QLatin1String(c.key);
    const QString text = lang.Get_StringW(key.section(QLatin1Char('.'), 0, 0), key.section(QLatin1Char('.'), 1));
    ASSERT_FALSE(name.isEmpty()) << c.entry;
    if (c.quoted) {
      EXPECT_TRUE(text.contains(name, Qt::CaseInsensitive)) << c.language << " " << c.key << ": " << text.toStdString();
    } else {
      EXPECT_EQ(text, name) << c.language << " " << c.key;
    }
  }
}

TEST(LangShipped, LoadingTheGermanFilesFillsEveryMessage) {
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(kFolder, QStringLiteral("de-de"));
  ASSERT_TRUE(Lang_Instance);
  EXPECT_EQ(Lang_Instance->MissingItemsInTranslation, 0u);
  EXPECT_EQ(MESSAGE_ABORT, QStringLiteral("Abbrechen"));
  EXPECT_EQ(MESSAGE_BYTES, QStringLiteral("Bytes"));
  ProjectMessages_Reset();
}

// The translator mode adds a form's texts and leaves every message line as it was.
TEST(LangShipped, TranslatorModeKeepsTheMessages) {
  QTemporaryDir dir;
  for (const char* name : {"/de-de.nlang3", "/index.txt"})
    ASSERT_TRUE(QFile::copy(kFolder + QString::fromLatin1(name), dir.path() + QString::fromLatin1(name)));
  const QByteArray nlang = ReadBytes(dir.path() + QStringLiteral("/de-de.nlang3"));
  const QByteArray index = ReadBytes(dir.path() + QStringLiteral("/index.txt"));
  QWidget form;
  form.setObjectName(QStringLiteral("Form_Options"));
  auto* label = new QLabel(QStringLiteral("Sprache"), &form);
  label->setObjectName(QStringLiteral("Label_Language"));
  label->setProperty("Tag", 1);
  ASSERT_TRUE(Create_Translation_From_Form(dir.path(), QStringLiteral("de-de"), &form, QStringLiteral("3.00.10")));
  EXPECT_EQ(ReadBytes(dir.path() + QStringLiteral("/de-de.nlang3")),
            nlang + Utf16File({QStringLiteral("Form_Options.Label_Language=Sprache")}).mid(2));
  EXPECT_EQ(ReadBytes(dir.path() + QStringLiteral("/index.txt")),
            index + AnsiFile({QStringLiteral("Form_Options.Label_Language=TEXT,0,3.00.10")}));
}

}  // namespace

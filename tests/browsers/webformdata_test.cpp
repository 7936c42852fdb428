// The form-data engine on the demo system: Chromium autofill, Edge's extended rows with their
// domain, Firefox's form history without the search bar, and the delete.
#include "browsers/nogui_WebFormData.h"
#include "testkit/browser_db.h"
#include "testkit/browser_logins.h"
#include "testkit/file_lock.h"
#include "tests/browsers/webdata_fixture.h"

#include <gtest/gtest.h>

namespace {

using webtest::Db;

// The fixture starts a fresh demo machine and adds Edge's extended autofill rows to the Web Data
// of Edge's Default profile. edge_ keeps that folder for the delete test.
class WebFormData : public webtest::WebDataMachine {
 protected:
  void SetUp() override {
    Fresh();
    edge_ = ProfileFolder(testkit::BrowserKind::Edge, QStringLiteral("Alex"), QStringLiteral("Default"));
    QString error;
    ASSERT_TRUE(testkit::AddEdgeAutofillExtended(edge_ + QStringLiteral("/Web Data"), &error)) << error.toStdString();
  }
  // "field|value|domain|uses" of one browser's rows of a profile folder.
  static QStringList Rows(const std::vector<TWebFormDataNodeData>& rows, TBrowser b, const QString& profile) {
    // The first arg fills three strings; the second arg fills TimesUsed, the fourth placeholder.
    QStringList out;
    for (const TWebFormDataNodeData& d : rows)
      if (d.Browser == b && d.ProfileName == profile && d.UserName == QStringLiteral("Alex"))
        out << QStringLiteral("%1|%2|%3|%4").arg(d.FieldName, d.Value, d.Domain).arg(d.TimesUsed);
    return out;
  }
  QString edge_;
};

TEST_F(WebFormData, ListsEachBrowsersFormDataAndEdgesDomains) {
  VTreeStore tree;
  TWebFormData engine(&tree, profiles_.get());
  const TWebFormDataRead read = engine.Read({QStringLiteral("Alex")});
  EXPECT_TRUE(read.Notes.Unreadable.isEmpty());
  // Chrome and Edge carry the same four autofill rows. Edge adds two extended rows, each with a
  // domain and a use count of 0.
  const QStringList autofill = {QStringLiteral("email|someone@example.com||1"), QStringLiteral("q|weather tomorrow||2"),
                                QStringLiteral("city|Springfield||3"), QStringLiteral("name|A. Person||4")};
  EXPECT_EQ(Rows(read.Rows, browser_Chrome, QStringLiteral("Alex")), autofill);
  QStringList edge = autofill;
  edge << QStringLiteral("email|edge@example.com|mail.example.org|0") << QStringLiteral("zip|AB1 2CD|shop.example.net|0");
  // Only extended rows carry a domain, so the first Edge row with one names Edge's profile. If
  // none is found the name is empty and the compare fails.
  const QString edgeName = [&] {
    for (const TWebFormDataNodeData& d : read.Rows)
      if (d.Browser == browser_EdgeChrome && !d.Domain.isEmpty())
        return d.ProfileName;
    return QString();
  }();
  EXPECT_EQ(Rows(read.Rows, browser_EdgeChrome, edgeName), edge);
  // No search-bar row.
  EXPECT_EQ(Rows(read.Rows, browser_FireFox, QStringLiteral("default-release")),
            (QStringList{QStringLiteral("email|someone@example.com||2"), QStringLiteral("city|Springfield||3"),
                         QStringLiteral("q|train times||4")}));
  // Every listed row, of every browser, must carry a last-use time.
  for (const TWebFormDataNodeData& d : read.Rows)
    EXPECT_GT(d.LastUsed, 0) << d.FieldName.toStdString();
}

TEST_F(WebFormData, DeleteLeavesTheSearchBarAndEveryOtherTable) {
  VTreeStore tree;
  TWebFormData engine(&tree, profiles_.get());
  TWebFormDataRead read = engine.Read({QStringLiteral("Alex")});
  engine.Fill(read.Rows, 0, read.Rows.size());
  const QString forms = FirefoxFile(QStringLiteral("formhistory.sqlite"));
  const QString edgeWeb = edge_ + QStringLiteral("/Web Data");
  const QString chromeWeb = ProfileFolder(testkit::BrowserKind::Chrome, QStringLiteral("Alex"), QStringLiteral("Default")) +
                            QStringLiteral("/Web Data");
  // others keeps rows of every table except the three form tables, judged by the table-name prefix
  // of each content row.
  auto others = [](const QString& file) {
    QStringList out;
    for (const QString& row : Db(file).Content())
      if (!row.startsWith(QLatin1String("autofill|")) && !row.startsWith(QLatin1String("autofill_edge_extended|")) &&
          !row.startsWith(QLatin1String("moz_formhistory|")))
        out << row;
    return out;
  };
  const QStringList chromeOthers = others(chromeWeb);
  const QStringList formsOthers = others(forms);
  {
    // While Firefox holds its form history nothing of Firefox changes; Firefox is reported. The
    // content is compared once the holder has let go: while it holds the file, a read of ours
    // may get in or be locked out depending on how far its lock has come.
    const QStringList before = Db(forms).Content();
    {
      // The holder keeps formhistory.sqlite busy, and Delete_all must report Firefox as running.
      // Content is compared only after this scope ends and the holder lets go.
      testkit::DatabaseHolder held(forms);
      ASSERT_TRUE(held.ok());
      const TWebDeleteOutcome out = engine.Delete_all(QStringLiteral("Alex"));
      EXPECT_TRUE(out.Running.Contains(browser_FireFox));
    }
    EXPECT_EQ(Db(forms).Content(), before);
  }
  // With nothing held, a second Delete_all must be clean. It must empty Chrome's autofill and
  // Edge's extended rows and leave only the searchbar-history entry in moz_formhistory.
  const TWebDeleteOutcome out = engine.Delete_all(QStringLiteral("Alex"));
  EXPECT_TRUE(out.Clean());
  for (const QString& f : {forms, edgeWeb, chromeWeb})
    webtest::ExpectSound(f);
  EXPECT_EQ(Db(chromeWeb).One(QStringLiteral("SELECT count(*) FROM autofill")), QStringLiteral("0"));
  EXPECT_EQ(Db(edgeWeb).One(QStringLiteral("SELECT count(*) FROM autofill_edge_extended")), QStringLiteral("0"));
  EXPECT_EQ(Db(forms).Column(QStringLiteral("SELECT fieldname, value FROM moz_formhistory")),
            QStringList{QStringLiteral("searchbar-history|weather tomorrow")});
  EXPECT_EQ(others(chromeWeb), chromeOthers);
  EXPECT_EQ(others(forms), formsOthers);
  // Web Data gets -QX appended, while formhistory.sqlite gets it before the extension.
  EXPECT_TRUE(QFile::exists(chromeWeb + QStringLiteral("-QX")));
  EXPECT_TRUE(QFile::exists(FirefoxFile(QStringLiteral("formhistory-QX.sqlite"))));
}

}  // namespace

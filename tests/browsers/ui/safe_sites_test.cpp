// The trusted-sites manager: the sites of a real cookie search, adding and removing entries,
// import and export files, leaving with and without OK, and the edited list reaching the
// engine's trust list through the trusted-sites file.
#include "browsers/ui/FormIC_SafeWebsites.h"

#include "browsers/nogui_IC2.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/SafeCookies.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "platform/win/textfile.h"
#include "testkit/browser_data.h"
#include "testkit/browser_db.h"
#include "testkit/demo_system.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Collects the row texts in list order, so two calls can be compared to show a list did not change
// between them.
QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    out.append(list->item(i)->text());
  return out;
}

// Sets every row's selection from `texts`, so rows not named are deselected and each call replaces
// the selection rather than adding to it. The match is case-sensitive, so {"a.com", "A.com"}
// selects exactly those two rows.
void Select(QListWidget* list, const QStringList& texts) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setSelected(texts.contains(list->item(i)->text()));
}

// Each test gets a fresh dialog whose prompt and file-chooser hooks are swapped for lambdas, so no
// modal box opens. Questions go to `asked_`, info texts go to `shown_`, and both choosers return
// `file_`.
class SafeSites : public ::testing::Test {
 protected:
  // English is loaded once for the suite, so the MESSAGE_ texts the tests compare against and the
  // dialog's captions come from the same translation.
  static void SetUpTestSuite() {
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
  }
  void SetUp() override {
    // `answer_` is read at call time, so a test can change it between clicks and the next question
    // gets the new answer.
    dialog_.AskYesOrNo = [this](const QString& text) {
      asked_.append(text);
      return answer_;
    };
    dialog_.ShowInfo = [this](const QString& text) { shown_.append(text); };
    dialog_.ChooseImportFile = [this] { return file_; };
    dialog_.ChooseExportFile = [this] { return file_; };
  }
  // Creates or truncates the file in the temporary folder and returns its path even when opening
  // failed; the EXPECT records that failure without leaving the helper.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir_;
  TForm_IC_SafeSites dialog_;
  QStringList asked_, shown_;
  // Answer given to every yes-or-no question: 6 lets an import go ahead and 7 makes it do nothing,
  // as the import test shows.
  int answer_ = 6;
  QString file_;
};

// Every button is on screen, wide enough for its caption and clear of the others, at the
// design size and at the smallest; the bottom panel is the dialog's last strip.
TEST_F(SafeSites, EveryButtonIsLaidOutAndVisible) {
  // One entry, so the Remove click at the end of the test has a row to remove.
  dialog_.SetSafeCookies({"a.example"});
  dialog_.show();
  // The same checks run at the design size and at the smallest size.
  for (const QSize size : {QSize(800, 600), QSize(600, 400)}) {
    dialog_.resize(size);
    // Lets the resize and its relayout happen before any geometry is read.
    QCoreApplication::processEvents();
    const TToskButton2* buttons[] = {dialog_.ToskButton_AddFromList, dialog_.ToskButton_Export,
                                     dialog_.ToskButton_Import, dialog_.ToskButton_Remove, dialog_.ToskButton_Ok,
                                     dialog_.ToskButton_AddFromEdit};
    QList<QRect> placed;
    for (const TToskButton2* b : buttons) {
      // The button's rectangle in dialog coordinates, so buttons that sit in different panels can
      // be compared with each other.
      const QRect r(b->mapTo(&dialog_, QPoint(0, 0)), b->size());
      EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
      EXPECT_TRUE(dialog_.rect().contains(r)) << b->objectName().toStdString() << " " << size.width();
      // The width must exceed the caption's text advance by at least 8 px.
      EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->Caption()) + 8) << b->objectName().toStdString();
      EXPECT_GE(b->height(), 26) << b->objectName().toStdString();
      // Each button is checked against those placed before it, so every pair is tested once.
      for (const QRect& other : placed)
        EXPECT_FALSE(r.intersects(other)) << b->objectName().toStdString() << " " << size.width();
      placed.append(r);
    }
    EXPECT_EQ(dialog_.Panel_Unten->geometry().bottom(), dialog_.rect().bottom());
    EXPECT_GT(dialog_.ListBox_SafeCookies->height(), 100) << size.width();
    // The two lists side by side: same top, a gap between them.
    EXPECT_EQ(dialog_.ListBox_Sites->mapTo(&dialog_, QPoint(0, 0)).y(),
              dialog_.ListBox_SafeCookies->mapTo(&dialog_, QPoint(0, 0)).y());
    // Mapping x = width gives the point just past the sites list's right edge; strictly less means
    // at least one pixel lies between the lists.
    EXPECT_LT(dialog_.ListBox_Sites->mapTo(&dialog_, QPoint(dialog_.ListBox_Sites->width(), 0)).x(),
              dialog_.ListBox_SafeCookies->mapTo(&dialog_, QPoint(0, 0)).x());
  }
  // A real click reaches the button.
  Select(dialog_.ListBox_SafeCookies, {"a.example"});
  // The click at (10, 10) goes through Qt's event delivery rather than calling the click handler
  // directly.
  QTest::mouseClick(dialog_.ToskButton_Remove, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(dialog_.ListBox_SafeCookies->count(), 0);
  dialog_.hide();
}

// The dialog takes its title, list titles and button captions from the chosen language.
TEST(SafeSitesLanguage, CaptionsComeFromTheTranslation) {
  // The globals are saved here and restored at the end, because the other tests expect English
  // texts.
  const QString savedApp = AppDir;
  const QString savedLanguage = UI_LanguageName;
  AppDir = QStringLiteral(QX_SOURCE_DIR);
  // Each tuple holds a language, then the expected title, the keep caption and the remove caption.
  for (const auto& [language, title, keep, remove] :
       {std::tuple{"de-de", "Vertrauenswürdige Websites", "Auswahl behalten", "Entfernen"},
        std::tuple{"en-us", "Trusted web sites", "Keep selected", "Remove"}}) {
    UI_LanguageName = QString::fromUtf8(language);
    // Reset and load repeat the start-up sequence. The dialog is constructed after them, so its
    // constructor reads the texts of this language.
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);   // as at start-up
    TForm_IC_SafeSites dialog;
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(title));
    EXPECT_EQ(dialog.ToskButton_AddFromList->Caption(), QString::fromUtf8(keep));
    EXPECT_EQ(dialog.ToskButton_Remove->Caption(), QString::fromUtf8(remove));
    // Compared with MESSAGE_OK as currently loaded, not with a fixed word.
    EXPECT_EQ(dialog.ToskButton_Ok->Caption(), MESSAGE_OK);
    EXPECT_FALSE(dialog.Label_Desc2->text().isEmpty());
  }
  // Restores the saved globals and reloads English for the tests that follow.
  AppDir = savedApp;
  UI_LanguageName = savedLanguage;
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
}

TEST_F(SafeSites, AddingFromTheListSkipsWhatIsTrustedAlreadyTypingDoesNot) {
  dialog_.SetSafeCookies({"www.Example.com", "a.com"});
  dialog_.ListBox_Sites->addItems({"example.com", "b.com", "c.com"});
  // Add from list is enabled only while something in the sites list is selected.
  EXPECT_FALSE(dialog_.ToskButton_AddFromList->isEnabled());
  Select(dialog_.ListBox_Sites, {"example.com", "b.com"});
  EXPECT_TRUE(dialog_.ToskButton_AddFromList->isEnabled());
  dialog_.ToskButton_AddFromListClick();
  EXPECT_EQ(dialog_.SafeCookies(), (QStringList{"www.Example.com", "a.com", "b.com"}));

  EXPECT_FALSE(dialog_.ToskButton_AddFromEdit->isEnabled());
  // "  A.com " is trimmed and added although "a.com" is present in other case, because typing does
  // not skip. The blank and empty texts add nothing.
  for (const char* typed : {"  A.com ", "   ", ""}) {
    dialog_.Edit1->setText(QString::fromLatin1(typed));
    dialog_.ToskButton_AddFromEditClick();
  }
  EXPECT_EQ(dialog_.SafeCookies(), (QStringList{"www.Example.com", "a.com", "b.com", "A.com"}));
  EXPECT_TRUE(dialog_.Edit1->text().trimmed().isEmpty());

  // Both case variants are removed, and Remove disables itself once the selection is gone.
  Select(dialog_.ListBox_SafeCookies, {"a.com", "A.com"});
  EXPECT_TRUE(dialog_.ToskButton_Remove->isEnabled());
  dialog_.ToskButton_RemoveClick();
  EXPECT_EQ(dialog_.SafeCookies(), (QStringList{"www.Example.com", "b.com"}));
  EXPECT_FALSE(dialog_.ToskButton_Remove->isEnabled());
}

TEST_F(SafeSites, ImportAddsWhatIsNewAndCountsIt) {
  dialog_.SetSafeCookies({"Example.com"});
  // UTF-16 with its mark, CR LF, blank lines, an entry trusted in other letter case (and with
  // "www."), a repeated line, a pattern, and blanks around an entry.
  const QString text = QStringLiteral("EXAMPLE.com\r\n\r\nwww.example.com\r\nnew.org\r\n*.shop.de\r\nnew.org\r\n  spaced.io \r\n");
  // The file is written UTF-16LE, so the import must decode it before splitting lines.
  win::TextEncoding enc = win::TextEncoding::Utf16LE;
  file_ = Write("import.txt", win::EncodeText(text, &enc));
  dialog_.ToskButton_ImportClick();
  // A single confirmation comes before anything changes.
  EXPECT_EQ(asked_, QStringList{MESSAGE_SAFECOOKIES_IMPORT_ASK_SURE});
  EXPECT_EQ(dialog_.SafeCookies(), (QStringList{"Example.com", "new.org", "*.shop.de", "new.org", "spaced.io"}));
  ASSERT_EQ(shown_.size(), 1);
  EXPECT_EQ(shown_.at(0), QString(MESSAGE_SAFECOOKIES_IMPORT_DONE).replace("%1", "4"));

  // With the answer 7 the list keeps its 5 entries and no info box is shown.
  answer_ = 7;   // No: nothing happens
  dialog_.ToskButton_ImportClick();
  EXPECT_EQ(dialog_.SafeCookies().size(), 5);
  EXPECT_EQ(shown_.size(), 1);
}

TEST_F(SafeSites, ImportRefusesFilesThatAreNoListOfSites) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool badLine;
  } cases[] = {
      {"binary", QByteArray("a.com\r\n\x00\x01\x02\r\n", 12), false},
      {"too large", QByteArray(kSafeSitesMaxFileBytes + 1, 'a'), false},
      {"markup", "a.com\r\n<img src=x onerror=alert(1)>\r\n", true},
      {"path", "a.com\r\n..\\..\\Windows\\System32\r\n", true},
      {"blank inside", "a.com\r\nb c.com\r\n", true},
      {"control", "a.com\r\nb\x07.com\r\n", true},
      {"overlong", "a.com\r\n" + QByteArray(300, 'x') + "\r\n", true},
  };
  for (const Case& c : cases) {
    // The list and the shown messages are reset for each case, and the same file name is rewritten
    // each time.
    dialog_.SetSafeCookies({"keep.me"});
    shown_.clear();
    file_ = Write("bad.txt", c.bytes);
    dialog_.ToskButton_ImportClick();
    EXPECT_EQ(dialog_.SafeCookies(), QStringList{"keep.me"}) << c.name;
    ASSERT_EQ(shown_.size(), 1) << c.name;
    EXPECT_EQ(shown_.at(0), c.badLine ? QString(MESSAGE_SAFECOOKIES_IMPORT_BADLINE).replace("%1", "2")
                                      : MESSAGE_SAFECOOKIES_IMPORT_NOTALIST)
        << c.name;
  }
  // A missing file or an empty choice asks nothing.
  asked_.clear();
  // Neither a path that does not exist nor a blank choice leads to the question.
  for (const QString& f : {dir_.filePath("missing.txt"), QStringLiteral("  ")}) {
    file_ = f;
    dialog_.ToskButton_ImportClick();
  }
  EXPECT_TRUE(asked_.isEmpty());
}

TEST_F(SafeSites, ExportReplacesAReadOnlyFileAndKeepsItWhenWritingFails) {
  dialog_.SetSafeCookies({"a.com", "*.b.org", "çafé.fr"});
  file_ = Write("export.txt", "old\r\n");
  // The file is made read-only for its owner, yet the export replaces it and shows no message.
  QFile::setPermissions(file_, QFile::ReadOwner);
  dialog_.ToskButton_ExportClick();
  QString text;
  ASSERT_TRUE(win::ReadTextFile(file_, &text));
  // Entries are written in list order with CR LF, and the non-ASCII entry reads back unchanged.
  EXPECT_EQ(text, QStringLiteral("a.com\r\n*.b.org\r\nçafé.fr\r\n"));
  EXPECT_TRUE(shown_.isEmpty());

  // The folder does not exist, so the export fails with its message and creates no file.
  file_ = dir_.filePath("no/such/folder/export.txt");
  dialog_.ToskButton_ExportClick();
  EXPECT_EQ(shown_, QStringList{MESSAGE_SAFECOOKIES_EXPORT_FAILED});
  EXPECT_FALSE(QFile::exists(file_));
}

TEST_F(SafeSites, CollectedSitesWithoutPrefixesAndDuplicates) {
  VTreeStore tree;
  tree.SetRecordType<TInternetCleaner2NodeData>();
  const char* sites[] = {".www.example.com", "example.com", "WWW.Example.COM", "b.org", "", "Alpha.net",
                         "www.", "beta.io"};
  // The sites sit below a header row, whose own "header.com" does not appear in the result.
  const VNode header = tree.AddChild();
  tree.GetNodeData<TInternetCleaner2NodeData>(header)->IsHeader = true;
  tree.GetNodeData<TInternetCleaner2NodeData>(header)->SetSite(QStringLiteral("header.com"));
  for (const char* s : sites)
    tree.GetNodeData<TInternetCleaner2NodeData>(tree.AddChild(header))->SetSite(QString::fromLatin1(s));
  EXPECT_EQ(SafeSites_CollectSites(tree), (QStringList{"Alpha.net", "b.org", "beta.io", "example.com"}));
}

// Over the demo system's browsers: Alex's own cookie databases get a few more hosts.
class SafeSitesSearch : public SafeSites {
 protected:
  void SetUp() override {
    SafeSites::SetUp();
    STOP_NOW = false;
    // Builds the demo system in the temporary root, then points the machine at it as the user
    // Alex; TearDown clears the machine again.
    ASSERT_TRUE(testkit::BuildDemoSystem(root_.path()));
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(root_.path(), {}, QStringLiteral("Alex")));
  }
  void TearDown() override {
    win::RegCloseAll();
    win::SetMachine({});
  }
  // The first cookie database named `file` below `folder`.
  QString FindDb(const QString& folder, const QString& file) {
    // Returns the first match the iterator yields, or an empty string when there is none.
    QDirIterator it(folder, {file}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
  }
  QTemporaryDir root_;
};

TEST_F(SafeSitesSearch, SitesOfTheBrowsersCookies) {
  const QString chrome =
      FindDb(testkit::ChromiumUserDataFolder(root_.path(), "Alex", testkit::BrowserKind::Chrome) + "/Default", "Cookies");
  ASSERT_FALSE(chrome.isEmpty());
  {
    testkit::BrowserDb db(chrome);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    // Incremented per row, so every inserted cookie has its own creation time.
    qint64 t = 13300000000000000;
    // Two spellings each of trusted-one.com and upper-two.com; the search must list each site
    // once.
    for (const char* host : {".www.trusted-one.com", "trusted-one.com", "WWW.Upper-Two.com", ".upper-two.com"})
      ASSERT_GT(db.insert("cookies", {{"host_key", QString::fromLatin1(host)}, {"name", QString::fromLatin1(host)},
                                      {"creation_utc", t++}, {"path", "/"}}),
                0)
          << db.error().toStdString();
  }
  dialog_.Search_All_Cookies();
  const QStringList sites = Items(dialog_.ListBox_Sites);
  EXPECT_TRUE(sites.contains("trusted-one.com"));
  EXPECT_EQ(sites.count("trusted-one.com") + sites.count("www.trusted-one.com"), 1);
  EXPECT_EQ(sites.filter("upper-two.com", Qt::CaseInsensitive).size(), 1);
  QStringList sorted = sites;
  // A stable sort with a case-insensitive comparison. Equality shows the list already came in that
  // order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(sites, sorted);
  // The description label ends with the site count in parentheses.
  EXPECT_TRUE(dialog_.Label_Desc1->text().endsWith(QStringLiteral(" (%1)").arg(sites.size())));
  EXPECT_TRUE(dialog_.ListBox_Sites->isVisibleTo(&dialog_));

  // Once per dialog.
  dialog_.Search_All_Cookies();
  // The second search call leaves the list exactly as it was.
  EXPECT_EQ(Items(dialog_.ListBox_Sites), sites);
}

TEST_F(SafeSites, LeavingWithoutOkKeepsTheListWithOkReplacesIt) {
  for (const bool ok : {false, true}) {
    QStringList list = {"kept.com"};
    // Edit_SafeSites runs the dialog modally. This zero-delay timer fires inside its event loop
    // and reaches the dialog as the active modal widget.
    QTimer::singleShot(0, [ok] {
      auto* d = qobject_cast<TForm_IC_SafeSites*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      // Disabling the timer keeps the cookie search from starting.
      EXPECT_TRUE(d->ToskThreadTimer_Start->Enabled());
      d->ToskThreadTimer_Start->SetEnabled(false);   // no cookie search here
      d->Edit1->setText("added.org");
      d->ToskButton_AddFromEditClick();
      if (ok)
        d->ToskButton_OkClick();
      else
        d->close();   // the title bar's close
    });
    // The function returns true only when OK was pressed, and only then is `list` replaced.
    EXPECT_EQ(Edit_SafeSites(list, {}), ok);
    const QStringList expected = ok ? QStringList{"kept.com", "added.org"} : QStringList{"kept.com"};
    EXPECT_EQ(list, expected);
  }
}

TEST_F(SafeSites, EditedListReachesTheEnginesTrustListThroughTheFile) {
  // The options store the list in the trusted-sites file; the page rebuilds the trust list
  // from what the file holds.
  dialog_.SetSafeCookies({"www.Bank.example", "*.mail.test"});
  dialog_.Edit1->setText("  shop.test ");
  dialog_.ToskButton_AddFromEditClick();
  // A round trip through the file: the list is read back sorted, with " shop.test " trimmed.
  const QString file = dir_.filePath("SafeCookies.txt");
  ASSERT_TRUE(Save_SafeCookies(file, dialog_.SafeCookies()));
  const QStringList read = Load_SafeCookies(file);
  EXPECT_EQ(read, (QStringList{"*.mail.test", "shop.test", "www.Bank.example"}));

  // Each row is a checked Chrome cookie. Apply_SafeSites must uncheck every trusted host and leave
  // the other rows checked.
  VTreeStore tree;
  TInternetCleaner2 engine(&tree);
  struct Item {
    const char* host;
    bool trusted;
  } items[] = {{".bank.example", true}, {"www.bank.example", true}, {"web.mail.test", true},
               {"shop.test", true},     {"other.test", false}};
  for (const Item& i : items) {
    const VNode n = tree.AddChild();
    auto* d = tree.GetNodeData<TInternetCleaner2NodeData>(n);
    d->ObjectType = bo_Cookie;
    d->Browser = bt_Chrome;
    d->PathText = QString::fromLatin1(i.host);
    d->SetSite(d->PathText);
    d->SetDatabase(QStringLiteral("C:\\x\\Cookies"), QStringLiteral("cookies"));
    d->SetKeyValue(QStringLiteral("1"));
    tree.SetCheckType(n, TCheckType::ctCheckBox);
    tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  }
  // The stale entry must be gone afterwards, so the trust list is replaced, not extended.
  engine.Add_to_TrustedCookies({"stale.example"});
  Apply_SafeSites(engine, read);
  const QStringList trusted = {"*.MAIL.TEST", "BANK.EXAMPLE", "SHOP.TEST"};
  EXPECT_EQ(engine.Trusted_Cookies(), trusted);
  // The rows were added in `items` order, so `i` steps through the expectations alongside the
  // siblings.
  int i = 0;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n), ++i)
    EXPECT_EQ(VTreeStore::IsChecked(tree.CheckState(n)), !items[i].trusted) << items[i].host;
}

}  // namespace

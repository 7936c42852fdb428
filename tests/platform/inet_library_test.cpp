// Our internet library: link addresses with hostile values, the https-only opener and its
// root rule, the menu and links of the shipped settings file, and usage counts kept in the
// registry of a demo machine.
#include "platform/inet/browser.h"
#include "platform/inet/inet.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <pwd.h>

namespace {

// The shipped settings file is found under the source tree, which SetUpLibrary passes as the base
// folder.
const QString kRoot = QStringLiteral(QX_SOURCE_DIR);
const QString kBase = QStringLiteral("https://www.velmoran.example");
// Registry path of the vendor key. The library keeps its own data in the vlm_inet subkey below it.
const QString kVendor = QStringLiteral("SOFTWARE\\Velmoran\\Velmoran Quintrel 3");

// The query of an address as name/value pairs, fully decoded.
QList<std::pair<QString, QString>> Query(const QString& address) {
  // The query is taken fully encoded and each item is decoded only after splitting. An escaped &
  // inside a value therefore stays in that value: "edition=Home%26target%3Devil" yields
  // ("edition", "Home&target=evil").
  return QUrlQuery(QUrl(address).query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
}

// Each edition holds characters that could add pairs, cut the address or break a header. Each must
// come back as one intact edition value.
TEST(InetLinks, HostileEditionStaysOneEncodedValue) {
  const QString hostile[] = {
      QStringLiteral("Pro&target=evil&lang=xx"),
      QStringLiteral("a b#frag?x=1"),
      QStringLiteral("100%25 <script>\"'"),
      QStringLiteral("line\r\nHost: other.example"),
      QStringLiteral("Édition+plus/..\\"),
      QString(),
  };
  for (const QString& edition : hostile) {
    const QString a = inet::LinkTargetAddress(kBase, QStringLiteral("feedback"), QStringLiteral("30310"),
                                              QStringLiteral("3.00.10"), edition, QStringLiteral("de-de"));
    // A null edition is included too, and an address must still be produced for it.
    ASSERT_FALSE(a.isEmpty()) << edition.toStdString();
    // Strict parsing rejects raw characters that tolerant parsing would quietly repair.
    const QUrl url(a, QUrl::StrictMode);
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("www.velmoran.example"));
    EXPECT_EQ(url.path(), QStringLiteral("/linktarget/"));
    EXPECT_TRUE(url.fragment().isEmpty());
    // Every character must be printable ASCII, so no spaces, CR/LF or non-ASCII survive unencoded.
    for (const QChar c : a)
      EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << a.toStdString();
    // The order is product, version, edition, lang, target. Exactly these five pairs show that
    // nothing was injected and that the target was not overridden.
    const QList<std::pair<QString, QString>> expect{{"product", "30310"},  {"version", "3.00.10"},
                                                    {"edition", edition},  {"lang", "de-de"},
                                                    {"target", "feedback"}};
    EXPECT_EQ(Query(a), expect) << a.toStdString();
  }
  // A trailing slash on the base is not doubled, and an empty edition still appears as "edition=".
  EXPECT_EQ(inet::LinkTargetAddress(kBase + "/", "eula", "1", "2", "", "en-us"),
            QStringLiteral("https://www.velmoran.example/linktarget/?product=1&version=2&edition=&lang=en-us&target=eula"));
}

TEST(InetLinks, OnlyHttpsBasesAndPlainTargets) {
  // The base is rejected when the scheme is not https, or when it has user info, no host, its own
  // query, a raw space, or is null.
  const QString bases[] = {
      QStringLiteral("http://www.velmoran.example"), QStringLiteral("javascript:alert(1)"),
      QStringLiteral("https://user:pw@www.velmoran.example"), QStringLiteral("https://"),
      QStringLiteral("file:///etc/passwd"), QStringLiteral("https://www.velmoran.example/?q=1"),
      QStringLiteral("https://www.velmoran.example/ x"), QString()};
  for (const QString& b : bases)
    EXPECT_TRUE(inet::LinkTargetAddress(b, "eula", "1", "2", "", "en").isEmpty()) << b.toStdString();
  // A target that is empty, holds path characters, a space, & or a newline produces no address at
  // all.
  for (const char* t : {"", "../x", "a b", "a&b", "a/b", "feed\nback"})
    EXPECT_TRUE(inet::LinkTargetAddress(kBase, QString::fromLatin1(t), "1", "2", "", "en").isEmpty()) << t;
}

// A stand-in for xdg-open and runuser: any executable file.
class Opener : public ::testing::Test {
 protected:
  // One executable script serves as both the opener and the user switcher. The planning calls only
  // look for an existing executable at those paths, and a missing path is refused below.
  void SetUp() override {
    tool_ = dir_.filePath("tool");
    QFile f(tool_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
  }
  // The seat file path lies inside the temporary folder. It does not exist until a test writes it.
  inet::StartContext Context(unsigned euid, QStringList env) const {
    inet::StartContext c;
    c.euid = euid;
    c.environment = std::move(env);
    c.xdgOpen = tool_;
    c.runuser = tool_;
    c.seatFile = dir_.filePath("seat0");
    return c;
  }
  QTemporaryDir dir_;
  QString tool_;
};

TEST_F(Opener, UserStartsXdgOpenDirectlyWithItsOwnEnvironment) {
  const QStringList env{"DISPLAY=:0", "HOME=/home/alex"};
  // The non-ASCII path character is percent-encoded in the argument list: ä becomes %C3%A4.
  const inet::BrowserStart p = inet::PlanBrowserStart(QString::fromUtf8("https://www.velmoran.example/ä?b=c"), Context(1000, env));
  EXPECT_TRUE(p.refusal.isEmpty());
  EXPECT_EQ(p.argv, (QStringList{tool_, "https://www.velmoran.example/%C3%A4?b=c"}));
  // A non-root user's environment is passed through unchanged.
  EXPECT_EQ(p.environment, env);
}

// When running as root, the address is opened as the user named by the launcher's UID variable,
// through the user switcher.
TEST_F(Opener, RootHandsTheAddressToTheDesktopUserOrRefuses) {
  passwd* nobody = ::getpwuid(65534);
  if (!nobody)
    GTEST_SKIP() << "no account 65534";
  const QString name = QString::fromLocal8Bit(nobody->pw_name);
  const QString home = QString::fromLocal8Bit(nobody->pw_dir);
  // The environment holds root-only and injection-prone entries that must not reach the user's
  // browser.
  const QStringList env{"SUDO_UID=65534", "DISPLAY=:1", "XAUTHORITY=/root/.Xauthority", "LD_PRELOAD=/tmp/x.so",
                        "HOME=/root"};
  const inet::BrowserStart p = inet::PlanBrowserStart("https://www.velmoran.example/", Context(0, env));
  ASSERT_TRUE(p.refusal.isEmpty()) << p.refusal.toStdString();
  // Argument layout is switcher, "-u", user name, "--", opener, address. Index 2 is therefore the
  // user name checked below.
  EXPECT_EQ(p.argv, (QStringList{tool_, "-u", name, "--", tool_, "https://www.velmoran.example/"}));
  // HOME comes from the account entry and XDG_RUNTIME_DIR from the UID. DISPLAY is kept as given.
  EXPECT_TRUE(p.environment.contains("HOME=" + home));
  EXPECT_TRUE(p.environment.contains("DISPLAY=:1"));
  EXPECT_TRUE(p.environment.contains("XDG_RUNTIME_DIR=/run/user/65534"));
  for (const QString& e : p.environment) {
    EXPECT_FALSE(e.startsWith("XAUTHORITY=")) << "root's authority file is not handed over";
    EXPECT_FALSE(e.startsWith("LD_PRELOAD="));
    EXPECT_NE(e, "HOME=/root");
  }
  // pkexec's user wins over sudo's.
  EXPECT_EQ(inet::PlanBrowserStart("https://x.example", Context(0, {"PKEXEC_UID=65534", "SUDO_UID=1"})).argv.value(2),
            name);
  // Started by root itself: the console seat's active user.
  EXPECT_FALSE(inet::PlanBrowserStart("https://x.example", Context(0, {})).refusal.isEmpty());
  QFile seat(dir_.filePath("seat0"));
  ASSERT_TRUE(seat.open(QIODevice::WriteOnly));
  // The seat file names the active user by UID, and that account is then used.
  seat.write("# This is private data. Do not parse.\nIS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=65534\n");
  seat.close();
  EXPECT_EQ(inet::PlanBrowserStart("https://x.example", Context(0, {})).argv.value(2), name);
}

// Every case must give a refusal and an empty argument list, so nothing can be started.
TEST_F(Opener, Refusals) {
  struct Case {
    const char* what;
    QString address;
    inet::StartContext context;
  };
  inet::StartContext noXdg = Context(1000, {});
  noXdg.xdgOpen = dir_.filePath("missing");
  inet::StartContext noRunuser = Context(0, {"SUDO_UID=65534"});
  noRunuser.runuser = dir_.filePath("missing");
  // Among the cases, a UID with trailing text is refused as a whole rather than read up to the
  // first non-digit. UID 0 and an unknown UID are refused too.
  const Case cases[] = {
      {"http", "http://www.velmoran.example", Context(1000, {})},
      {"script", "javascript:alert(1)", Context(1000, {})},
      {"file", "file:///etc/passwd", Context(1000, {})},
      {"user info", "https://a:b@www.velmoran.example", Context(1000, {})},
      {"blank", "https://www.velmoran.example/ x", Context(1000, {})},
      {"option-like", "--help", Context(1000, {})},
      {"no xdg-open", "https://www.velmoran.example", noXdg},
      {"root alone, no seat", "https://www.velmoran.example", Context(0, {"DISPLAY=:0"})},
      {"root via root", "https://www.velmoran.example", Context(0, {"SUDO_UID=0"})},
      {"unknown user", "https://www.velmoran.example", Context(0, {"SUDO_UID=4000000"})},
      {"garbage uid", "https://www.velmoran.example", Context(0, {"SUDO_UID=65534;rm"})},
      {"no runuser", "https://www.velmoran.example", noRunuser},
  };
  for (const Case& c : cases) {
    const inet::BrowserStart p = inet::PlanBrowserStart(c.address, c.context);
    EXPECT_FALSE(p.refusal.isEmpty()) << c.what;
    EXPECT_TRUE(p.argv.isEmpty()) << c.what;
  }
}

// The library over the shipped settings file, with the browser start recorded.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each address instead of starting a browser, and reports success.
    inet::SetBrowserStarter([this](const QString& address, QString*) {
      started_.push_back(address);
      return true;
    });
  }
  // Resetting the starter keeps the recorder, which captures this fixture, out of later tests.
  void TearDown() override { inet::SetBrowserStarter(nullptr); }
  // All three registry keys are the same vlm_inet subkey of the vendor key. The analytics manager
  // is set up last, after the product and key settings.
  void SetUpLibrary(TInetLibrary& lib, const QString& lang) {
    lib.Init(3);
    lib.SetBaseFolder(kRoot + "/");
    lib.SetProductID("30310");
    lib.SetProductVersion("3.00.10");
    lib.SetProductName("Velmoran Quintrel 3");
    lib.SetProductLang(lang);
    lib.SetRegistryKey(HKEY_LOCAL_MACHINE, kVendor + "\\vlm_inet");
    lib.SetUserRegistryKey(HKEY_LOCAL_MACHINE, kVendor + "\\vlm_inet");
    lib.SetSystemRegistryKey(HKEY_LOCAL_MACHINE, kVendor + "\\vlm_inet");
    lib.InitAnalyticsManager();
  }
  std::vector<QString> started_;
};

// The same over the registry of a demo machine.
class LibraryOnMachine : public Library {
 protected:
  // The demo machine must be ready before the library setup runs, since the library reads and
  // writes its registry.
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    Library::SetUp();
  }
  testkit::DemoMachine machine_;
};

// Menu 1 of the shipped file has seven entries. Empty texts are separators, and menu 2 is empty.
TEST_F(Library, ShippedMenuHasItsEntriesSeparatorsAndIcons) {
  TInetLibrary lib;
  // Before the base folder is set, no settings file has been read.
  EXPECT_EQ(lib.GetMenuItemsCount(1), 0);   // nothing before the base folder is known
  SetUpLibrary(lib, "de-de");
  ASSERT_EQ(lib.GetMenuItemsCount(1), 7);
  EXPECT_EQ(lib.GetMenuItemsCount(2), 0);
  const char* texts[] = {"Online-Hilfe", "Homepage", "", "Feedback senden", "", "Datenschutzerklärung",
                         "Lizenzvertrag"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(lib.GetMenuItemsText(1, i), QString::fromUtf8(texts[i])) << i;
  EXPECT_EQ(lib.GetMenuItemsID(1, 0), 101);
  EXPECT_FALSE(lib.GetMenuItemsImage(1, 0).isNull());
  // Entry 5 has no icon. Indexes outside 0–6 give empty results rather than failing.
  EXPECT_TRUE(lib.GetMenuItemsImage(1, 5).isNull());
  EXPECT_TRUE(lib.GetMenuItemsText(1, 7).isEmpty());
  EXPECT_TRUE(lib.GetMenuItemsImage(1, -1).isNull());
  TInetLibrary en;
  // A language without its own texts falls back to the plain ones.
  SetUpLibrary(en, "fr-fr");   // no French texts: the plain ones
  EXPECT_EQ(en.GetMenuItemsText(1, 6), QStringLiteral("Licence agreement"));
}

TEST_F(LibraryOnMachine, EntriesOpenTheirLinkTargetWithTheEditionOfTheVendorKey) {
  // The edition stored in the vendor key carries & and =, so it checks that the key's value is
  // encoded before use.
  const QString hostile = QStringLiteral("Home&target=evil");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(kVendor.utf16()), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Encodes the text as registry string data, and its size is passed as is.
  const QByteArray sz = testkit::RegSz(hostile);
  ASSERT_EQ(RegSetValueExW(k, u"Edition", 0, REG_SZ, reinterpret_cast<const BYTE*>(sz.constData()),
                           static_cast<DWORD>(sz.size())),
            ERROR_SUCCESS);
  RegCloseKey(k);
  TInetLibrary lib;
  SetUpLibrary(lib, "en-us");
  // Entry 103 opens the feedback target. IDs 0 and 999 start nothing, which the single recorded
  // address confirms.
  EXPECT_EQ(lib.ProcessMenuItem(nullptr, 103), 0);
  EXPECT_EQ(lib.ProcessMenuItem(nullptr, 0), 0);   // a separator does nothing
  EXPECT_EQ(lib.ProcessMenuItem(nullptr, 999), 0);
  ASSERT_EQ(started_.size(), 1u);
  const QString address = started_[0];
  const auto q = Query(address);
  ASSERT_EQ(q.size(), 5);
  // The third pair holds the hostile edition intact, and the fifth is still the menu's own target.
  EXPECT_EQ(q[2], (std::pair<QString, QString>{"edition", hostile}));
  EXPECT_EQ(q[4], (std::pair<QString, QString>{"target", "feedback"}));
  // In the raw address, & and = inside the edition appear as %26 and %3D.
  EXPECT_TRUE(address.startsWith(kBase + "/linktarget/?product=30310&version=3.00.10&edition=Home%26target%3Devil"));

  EXPECT_TRUE(lib.OpenLinkTargetInBrowser("privacypolicy", "30310", "3.00.10", 0, "en-us", ""));
  EXPECT_TRUE(started_.back().endsWith("&target=privacypolicy"));
  QString told;
  // Catches the reason given when a link is not opened. The target "no good" contains a space,
  // which is refused, so no address is recorded.
  inet::SetNotOpenedNotice([&](const QString&, const QString& why) { told = why; });
  EXPECT_FALSE(lib.OpenLinkTargetInBrowser("no good", "30310", "3.00.10", 0, "en-us", ""));
  inet::SetNotOpenedNotice(nullptr);
  EXPECT_FALSE(told.isEmpty());
  EXPECT_EQ(started_.size(), 2u);
}

// Usage counts are written only after setup. The checks read the demo machine's hive file
// directly.
TEST_F(LibraryOnMachine, UsageCountsStayInTheLibrarysKey) {
  TInetLibrary before;
  // The library is not set up yet, so no Features key may appear.
  before.AnalyticsManagerAddFeature("ZV12.OTHER.OPTIONS", 1);   // not set up: nothing written
  EXPECT_FALSE(testkit::HiveKeyExists(machine_.software(), "Velmoran\\Velmoran Quintrel 3\\vlm_inet\\Features"));
  TInetLibrary lib;
  SetUpLibrary(lib, "en-us");
  lib.AnalyticsManagerAddFeature("ZV12.OTHER.OPTIONS", 1);
  lib.AnalyticsManagerAddFeature("ZV12.OTHER.OPTIONS", 1);
  // A name with a backslash is dropped, and a negative increment leaves the count alone. Two adds
  // of 1 then give 2.
  lib.AnalyticsManagerAddFeature("bad\\name", 1);
  lib.AnalyticsManagerAddFeature("ZV12.OTHER.OPTIONS", -5);
  // Pending registry writes must be flushed before the hive file is read directly.
  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  ASSERT_TRUE(testkit::ReadHiveValue(machine_.software(), "Velmoran\\Velmoran Quintrel 3\\vlm_inet\\Features",
                                     "ZV12.OTHER.OPTIONS", &type, &data));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, testkit::RegDword(2));
  // The Features key holds only the one valid name.
  EXPECT_EQ(testkit::HiveValueNames(machine_.software(), "Velmoran\\Velmoran Quintrel 3\\vlm_inet\\Features"),
            QStringList{"ZV12.OTHER.OPTIONS"});
}

// A missing or unreadable settings file yields an empty menu instead of an error.
TEST(InetSettings, MissingOrBrokenFileGivesAnEmptyMenu) {
  QTemporaryDir dir;
  EXPECT_TRUE(inet::ReadSettings(dir.path(), "en-us").menu.empty());
  ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
  QFile f(dir.filePath("data/inet.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // An explicit length is passed because the data begins with a NUL byte.
  f.write("\x00\xff garbage [Menu2]\r\nID=x\r\n[Menu1\r\n", 30);
  f.close();
  EXPECT_TRUE(inet::ReadSettings(dir.path(), "en-us").menu.empty());
}

}  // namespace

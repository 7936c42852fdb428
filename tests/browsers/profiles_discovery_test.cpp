/*
 * Checks how browser profiles are found across the demo machine's accounts: which folders count as
 * profiles, where their display names come from (Local State, Preferences or the folder name), and
 * which are switched off in the registry. One DemoMachine serves the whole suite. It is built
 * before any test runs, and then the registry layer is initialised and the user list is built.
 * TearDownTestSuite undoes all three. Tests that write files use the Chrome User Data folder of an
 * account the demo system lacks, and each removes that folder again so later tests see the demo
 * machine as built. KimChromeProfiles runs a one-account search and flattens its Chrome results
 * into a single string, so a whole discovery order can be checked in one comparison.
 */
#include "browsers/nogui_CommonWebStuff.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/debugout.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "testkit/browser_data.h"
#include "testkit/hive_builder.h"
#include "testkit/hostile_files.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

using testkit::BrowserKind;

// One demo machine for the suite; tests that change it use the account "Kim", which the
// demo system does not have.
class Profiles : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. If the machine fails to build, the ASSERT returns from
  // this function early, and the registry layer and user list are never set up.
  static void SetUpTestSuite() {
    machine_ = new testkit::DemoMachine;
    ASSERT_TRUE(machine_->ok());
    Reg_Initialize();
    BuildUserList();
  }
  // Clears MultiUser_List as well as deleting the machine, so the accounts this suite listed do
  // not reach suites that run after it.
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
    MultiUser_List.clear();
  }
  static QString Root() { return machine_->root(); }
  static QString KimChrome() { return testkit::ChromiumUserDataFolder(Root(), QStringLiteral("Kim"), BrowserKind::Chrome); }

  // The parent folders are created first. The folder part is everything before the last '/', e.g.
  // ".../User Data/Default/Preferences" gives ".../User Data/Default". Only '/' is looked for, so
  // paths passed here must use forward slashes. A failed ASSERT ends only this helper, not the
  // calling test.
  static void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  }
  // A null preferences array leaves the folder without a Preferences file, which the folder-name
  // fallback relies on. An empty but non-null array would still write an empty file.
  static void ChromeProfile(const QString& folder, const QByteArray& preferences) {
    QDir().mkpath(KimChrome() + QLatin1Char('/') + folder);
    if (!preferences.isNull())
      Write(KimChrome() + QLatin1Char('/') + folder + QStringLiteral("/Preferences"), preferences);
  }
  // "folder=display name" of Kim's Chrome profiles, in discovery order.
  static std::string KimChromeProfiles() {
    // Built with false, the list starts empty, and only this one-account search fills it.
    TBrowserProfiles p(false);
    p.SearchForUser(QStringLiteral("Kim"));
    QStringList out;
    // Only Chrome entries are kept, so the result depends only on the folders the tests write
    // under Chrome's User Data.
    for (const TBrowserProfile& b : p.Profiles)
      if (b.Browser == browser_Chrome)
        out << b.FolderName + QLatin1Char('=') + b.DisplayName;
    // Gives for example "Default=Kim | Profile 1=Work", or an empty string when nothing is found.
    return out.join(QStringLiteral(" | ")).toStdString();
  }

  // Owned by the suite and null outside its lifetime.
  static testkit::DemoMachine* machine_;
};
testkit::DemoMachine* Profiles::machine_ = nullptr;

TEST_F(Profiles, EveryAccountsProfilesWithNamesAndSwitchedOffState) {
  // Built with true, the list covers every listed account. The expected order is by account, and
  // within an account Firefox, then Chrome, then EdgeChrome.
  TBrowserProfiles p(true);
  struct Want {
    TBrowser browser;
    const char* user;
    const char* folder;
    const char* display;
    bool active;
  };
  // A Firefox name is the part of the folder name after the first dot, e.g.
  // "k3m9x2qa.default-release" gives "default-release". A switched-off profile stays in the list
  // with active false.
  const Want want[] = {
      {browser_FireFox, "Alex", "k3m9x2qa.default-release", "default-release", true},
      {browser_FireFox, "Alex", "p7w4n1zt.default", "default", true},
      {browser_Chrome, "Alex", "Default", "Alex", true},
      {browser_Chrome, "Alex", "Profile 1", "Work", false},
      {browser_Chrome, "Alex", "Profile 2", "Jürgen", true},
      {browser_EdgeChrome, "Alex", "Default", "Profile 1", true},
      {browser_EdgeChrome, "Alex", "Profile 1", "Shopping", true},
      {browser_FireFox, "Sam", "s5d8f2gh.default-release", "default-release", true},
      // No Local State: found by the folder scan, named from its (indented) Preferences.
      {browser_Chrome, "Sam", "Default", "Sam", true},
  };
  // The size is asserted first so the loop below never indexes past the list.
  ASSERT_EQ(p.Profiles.size(), qsizetype(std::size(want)));
  for (size_t i = 0; i < std::size(want); ++i) {
    const TBrowserProfile& got = p.Profiles[qsizetype(i)];
    const Want& w = want[i];
    EXPECT_EQ(got.Browser, w.browser) << i;
    EXPECT_EQ(got.UserName, QLatin1String(w.user)) << i;
    EXPECT_EQ(got.FolderName, QLatin1String(w.folder)) << i;
    EXPECT_EQ(got.DisplayName, QString::fromUtf8(w.display)) << i;
    EXPECT_EQ(got.active, w.active) << i;
  }
  // FullFolder is a Windows path under C:\Users, not a host path of the demo tree.
  EXPECT_EQ(p.Profiles[0].FullFolder,
            QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\Mozilla\\FireFox\\profiles\\k3m9x2qa.default-release"));
  EXPECT_EQ(p.Profiles[3].FullFolder, QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Profile 1"));
  // These counts follow from the table: Firefox 2 + 1, Chrome 3 + 1, EdgeChrome 2.
  EXPECT_EQ(p.count_Profiles_FireFox, 3);
  EXPECT_EQ(p.count_Profiles_Chrome, 4);   // the switched-off one included
  EXPECT_EQ(p.count_Profiles_EdgeChrome, 2);
}

TEST_F(Profiles, AnEmptyNameMeansTheRunningUsersOwnFolders) {
  // The running account's folders come back with a trailing backslash.
  EXPECT_EQ(Get_AppDataRoaming(), QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\"));
  EXPECT_EQ(Get_AppDataLocal_forUser(QString()), QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\"));
  EXPECT_EQ(Get_AppDataLocal_forUser(QStringLiteral("Sam")), QStringLiteral("C:\\Users\\Sam\\AppData\\Local\\"));
  TBrowserProfiles p(false);
  p.SearchForUser(QString());
  // 7 is the running account's share of the table above (2 + 3 + 2). Index 2 is its Chrome Default
  // profile.
  ASSERT_EQ(p.Profiles.size(), 7);
  EXPECT_TRUE(p.Profiles[2].FullFolder.endsWith(QStringLiteral("\\Google\\Chrome\\User Data\\Default"))) << p.Profiles[2].FullFolder.toStdString();
  // An empty name stays empty on the profile and is not replaced by the running account's name.
  EXPECT_EQ(p.Profiles[2].UserName, QString());
}

TEST_F(Profiles, NoAccountListedGivesNoProfilesAtAll) {
  const QStringList saved = MultiUser_List;
  MultiUser_List.clear();
  TBrowserProfiles p(true);
  // The shared list is restored right after construction and before any assertion, so the suite's
  // other tests get it back whatever happens here.
  MultiUser_List = saved;
  EXPECT_TRUE(p.Profiles.isEmpty());
  EXPECT_EQ(p.count_Profiles_Chrome + p.count_Profiles_FireFox + p.count_Profiles_EdgeChrome, 0);
}

// In the fallback, each folder is named from its Preferences. "Profile 1" yields "Page Reader"
// because that style puts another name first and Preferences is searched as text. An empty name
// and a missing Preferences both give the folder name. "Profile 50" appears in no expectation,
// while "Profile 49" does, so the folder scan must stop between them.
TEST_F(Profiles, ChromiumLocalStateAndFolderFallback) {
  using testkit::PreferencesStyle;
  // Starts from an empty User Data folder so no earlier test's files take part.
  QDir(KimChrome()).removeRecursively();
  ChromeProfile(QStringLiteral("Default"), testkit::ChromiumPreferences(QStringLiteral("Kim"), PreferencesStyle::Compact));
  ChromeProfile(QStringLiteral("Profile 1"), testkit::ChromiumPreferences(QStringLiteral("Work"), PreferencesStyle::ExtensionNameFirst));
  ChromeProfile(QStringLiteral("Profile 2"), testkit::ChromiumPreferences(QStringLiteral("Kim"), PreferencesStyle::EmptyName));
  ChromeProfile(QStringLiteral("Profile 4"), testkit::ChromiumPreferences(QStringLiteral("Privat"), PreferencesStyle::Pretty));
  ChromeProfile(QStringLiteral("Profile 49"), QByteArray());
  ChromeProfile(QStringLiteral("Profile 50"), testkit::ChromiumPreferences(QStringLiteral("Never"), PreferencesStyle::Compact));
  const QString localState = KimChrome() + QStringLiteral("/Local State");
  const QStringList fallback = {QStringLiteral("Default=Kim"), QStringLiteral("Profile 1=Page Reader"),
                                QStringLiteral("Profile 2=Profile 2"), QStringLiteral("Profile 4=Privat"),
                                QStringLiteral("Profile 49=Profile 49")};
  struct Case {
    const char* what;
    QByteArray localState;  // null: no file
    QStringList want;
  };
  // Names from Local State keep the file's member order, not folder order. A member without a
  // folder (Profile 3) is dropped, and so is one with an empty name (Profile 2); neither falls
  // back. When Local State names no existing folder, or cannot be used at all, the folder scan
  // applies. A non-object member is skipped, but the others still replace the fallback.
  const Case cases[] = {
      {"members in file order; deleted folder and empty name dropped",
       testkit::ChromiumLocalState({{QStringLiteral("Profile 4"), QStringLiteral("Fotos")},
                                    {QStringLiteral("Profile 3"), QStringLiteral("Gone")},
                                    {QStringLiteral("Profile 2"), QString()},
                                    {QStringLiteral("Default"), QStringLiteral("Kim")}}),
       {QStringLiteral("Profile 4=Fotos"), QStringLiteral("Default=Kim")}},
      {"UTF-8 without a byte-order mark", testkit::ChromiumLocalState({{QStringLiteral("Default"), QStringLiteral("Jürgen")}}),
       {QStringLiteral("Default=Jürgen")}},
      {"with a byte-order mark", QByteArray("\xEF\xBB\xBF") + testkit::ChromiumLocalState({{QStringLiteral("Default"), QStringLiteral("Kim")}}),
       {QStringLiteral("Default=Kim")}},
      {"not UTF-8: the legacy code page", "{\"profile\":{\"info_cache\":{\"Default\":{\"name\":\"J\xfcrgen\"}}}}",
       {QStringLiteral("Default=Jürgen")}},
      {"only a deleted profile named", testkit::ChromiumLocalState({{QStringLiteral("Profile 3"), QStringLiteral("Gone")}}), fallback},
      {"no file", QByteArray(), fallback},
      {"not JSON", "{\"profile\":{\"info_cache\":{\"Default\":", fallback},
      {"no info_cache", "{\"profile\":{\"last_used\":\"Default\"}}", fallback},
      {"a member that is no object", "{\"profile\":{\"info_cache\":{\"Default\":\"Kim\",\"Profile 1\":{\"name\":\"Work\"}}}}",
       {QStringLiteral("Profile 1=Work")}},
  };
  // Local State is removed at the start of each round so one case's file never carries over into
  // the next.
  for (const Case& c : cases) {
    QFile::remove(localState);
    if (!c.localState.isNull())
      Write(localState, c.localState);
    EXPECT_EQ(KimChromeProfiles(), c.want.join(QStringLiteral(" | ")).toStdString()) << c.what;
  }
  QDir(KimChrome()).removeRecursively();
}

// A profile is one folder directly under User Data: names of Local State that lead elsewhere
// (another account's profile above all) are left out with one line naming the file.
TEST_F(Profiles, LocalStateNamesOnlyFoldersOfItsOwnUserData) {
  // Removed first, so only the Default folder written next exists in this account's User Data.
  QDir(KimChrome()).removeRecursively();
  ChromeProfile(QStringLiteral("Default"), testkit::ChromiumPreferences(QStringLiteral("Kim"), testkit::PreferencesStyle::Compact));
  // Leads from this account's user folder into another account's Chrome Default profile.
  const QString sam = QStringLiteral("Sam\\AppData\\Local\\Google\\Chrome\\User Data\\Default");
  // Another account's Default really exists, so a name that escaped User Data would find a folder
  // and change the result.
  ASSERT_TRUE(QDir(testkit::ChromiumUserDataFolder(Root(), QStringLiteral("Sam"), BrowserKind::Chrome) + QStringLiteral("/Default")).exists());
  // The names cover relative climbs with either separator, absolute and root-relative paths, "."
  // and "..", a trailing dot or space, a control character and a drive-relative form. Every one of
  // them must be refused.
  const QString ways[] = {
      QStringLiteral("..\\..\\..\\..\\..\\..\\") + sam,
      QStringLiteral("../../../../../../") + QString(sam).replace(QLatin1Char('\\'), QLatin1Char('/')),
      QStringLiteral("C:\\Users\\") + sam,
      QStringLiteral("\\Users\\") + sam,
      QStringLiteral("Default\\..\\..\\..\\..\\..\\..\\") + sam,
      QStringLiteral(".."),
      QStringLiteral("."),
      QStringLiteral("Default."),
      QStringLiteral("Default "),
      QStringLiteral("Def\x01" "ault"),
      QStringLiteral("C:Default"),
  };
  // Each bad name is written beside a valid Default member, so only the bad one may be dropped and
  // the result stays "Default=Kim".
  for (const QString& way : ways) {
    SCOPED_TRACE(way.toStdString());
    Write(KimChrome() + QStringLiteral("/Local State"),
          testkit::ChromiumLocalState({{way, QStringLiteral("Taken")}, {QStringLiteral("Default"), QStringLiteral("Kim")}}));
    win::DebugCapture debug;
    EXPECT_EQ(KimChromeProfiles(), "Default=Kim");
    // Exactly one warning line per bad name: neither silent nor repeated.
    EXPECT_EQ(debug.lines().filter(QStringLiteral("Local State names a profile that is not one folder of User Data")).size(), 1);
  }
  QDir(KimChrome()).removeRecursively();
}

// Local State and Preferences are read only as small regular files of the tree: whatever else
// stands in their place is named, and discovery goes on as if the file said nothing.
TEST_F(Profiles, ProfileFilesThatAreNoSmallRegularFilesAreNamedAndPassedOver) {
  using testkit::Hostile;
  // A temporary folder outside the tree, holding a file that a link could reach.
  QTemporaryDir outside;
  // Read, it would name a profile "Leak" and show every profile as "Leak".
  const testkit::HostBait bait(outside.path(), ",\"name\":\"Leak\"," + testkit::ChromiumLocalState({{QStringLiteral("Default"), QStringLiteral("Leak")}}));
  struct Case {
    const char* what;
    std::function<bool(const QString& file)> put;
    bool preferencesRefused;   // Preferences is searched as text, not parsed: depth is no matter there
  };
  // Each case writes the same hostile kind at both places. bait is captured by reference and must
  // outlive the cases.
  auto hostile = [&](Hostile kind) { return [&bait, kind](const QString& f) { return testkit::PutHostile(f, kind, bait.path()); }; };
  // Plain bytes are written as an ordinary file, so the put always reports success.
  auto bytes = [](const QByteArray& b) {
    return [b](const QString& f) {
      Write(f, b);
      return true;
    };
  };
  const Case cases[] = {
      {"a FIFO", hostile(Hostile::Fifo), true},
      {"a link to /dev/zero", hostile(Hostile::LinkToDevZero), true},
      {"a link to a host file", hostile(Hostile::LinkToHostFile), true},
      {"a sparse 6 GB file", hostile(Hostile::Sparse6G), true},
      {"nested 100,000 deep",
       bytes("{\"profile\":{\"info_cache\":{\"Default\":{\"name\":\"Deep\",\"x\":" + testkit::NestedJson(100000) + "}}}}"), false},
  };
  // Each case rebuilds the folder from nothing, so no earlier hostile item stays behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(KimChrome()).removeRecursively();
    // Default gets no Preferences of its own; the case's put then places the hostile item at that
    // path.
    ChromeProfile(QStringLiteral("Default"), QByteArray());
    ChromeProfile(QStringLiteral("Profile 1"), testkit::ChromiumPreferences(QStringLiteral("Work"), testkit::PreferencesStyle::Compact));
    const QString localState = KimChrome() + QStringLiteral("/Local State");
    ASSERT_TRUE(c.put(localState));
    ASSERT_TRUE(c.put(KimChrome() + QStringLiteral("/Default/Preferences")));
    win::DebugCapture debug;
    // The folder scan, Default named after its folder, Profile 1 from its own Preferences.
    EXPECT_EQ(KimChromeProfiles(), "Default=Default | Profile 1=Work");
    // Counts log lines that name the file by its Windows path. Case is ignored, so the form
    // WindowsPathFromHost gives matches whatever case the log uses.
    auto named = [&](const QString& file) {
      return debug.lines().filter(QStringLiteral("***Profiles: %1 not read: ").arg(win::WindowsPathFromHost(file)), Qt::CaseInsensitive).size();
    };
    EXPECT_EQ(named(localState), 1);
    // In the deeply nested case only Local State is refused; Default's Preferences is not named.
    EXPECT_EQ(named(KimChrome() + QStringLiteral("/Default/Preferences")), c.preferencesRefused ? 1 : 0);
  }
  // The file outside the tree is unchanged: nothing was written through a link.
  EXPECT_TRUE(bait.intact());
  QDir(KimChrome()).removeRecursively();
}

TEST_F(Profiles, FirefoxProfileFoldersAndTheirNames) {
  const QString root = testkit::FirefoxRoamingFolder(Root(), QStringLiteral("Kim")) + QStringLiteral("/Profiles/");
  // ".hidden" is never listed. Names without a dot are shown as they are, and "x.y.z" shows only
  // what follows the first dot, "y.z".
  for (const char* f : {"plain", "ab12.dev-edition-default", ".hidden", "x.y.z"})
    QDir().mkpath(root + QLatin1String(f));
  // The profiles are the folders of Profiles: a profiles.ini that points elsewhere (another
  // account's profile, relative or absolute) adds nothing.
  Write(testkit::FirefoxRoamingFolder(Root(), QStringLiteral("Kim")) + QStringLiteral("/profiles.ini"),
        "[Profile0]\r\nName=sam\r\nIsRelative=1\r\nPath=../../../../../Sam/AppData/Roaming/Mozilla/Firefox/Profiles/"
        "s5d8f2gh.default-release\r\n\r\n[Profile1]\r\nName=abs\r\nIsRelative=0\r\n"
        "Path=C:\\Users\\Sam\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\s5d8f2gh.default-release\r\n");
  // The profiles.ini entries pointing elsewhere add nothing, so exactly the three folders appear,
  // in the order shown.
  TBrowserProfiles p(false);
  p.SearchForUser(QStringLiteral("Kim"));
  QStringList got;
  for (const TBrowserProfile& b : p.Profiles)
    got << b.FolderName + QLatin1Char('=') + b.DisplayName;
  EXPECT_EQ(got.join(QLatin1Char(' ')).toStdString(), "ab12.dev-edition-default=dev-edition-default plain=plain x.y.z=y.z");
  QDir(testkit::FirefoxRoamingFolder(Root(), QStringLiteral("Kim"))).removeRecursively();
}

// Only 1 switches a profile off, and a missing value leaves it on. A REG_SZ "1" counts as off, and
// so does a REG_QWORD of (1<<32)|1 = 4294967297, whose low 32 bits are 1. DWORDs 0 and 2 leave the
// profile on.
TEST_F(Profiles, OnlyTheValueOneSwitchesAProfileOff) {
  struct Case {
    const char* folder;
    std::uint32_t type;  // 0: no value
    QByteArray data;
    bool active;
  };
  const Case cases[] = {
      {"C:\\P\\one", REG_DWORD, testkit::RegDword(1), false},
      {"C:\\P\\two", REG_DWORD, testkit::RegDword(2), true},
      {"C:\\P\\zero", REG_DWORD, testkit::RegDword(0), true},
      {"C:\\P\\missing", 0, {}, true},
      {"C:\\P\\text", REG_SZ, testkit::RegSz(QStringLiteral("1")), false},
      {"C:\\P\\qword", REG_QWORD, testkit::RegQword((1ULL << 32) | 1), false},
  };
  // Closes the registry handles this process holds before the hive file is rewritten below.
  win::RegCloseAll();
  {
    // The builder is scoped so its commit is complete before Read_Active reads the values.
    testkit::HiveBuilder h(machine_->software());
    for (const Case& c : cases)
      if (c.type) {
        // Rows with type 0 are skipped, so "missing" has no value at all.
        ASSERT_TRUE(h.setValue(testkit::DisabledBrowserProfileKey(), QLatin1String(c.folder), c.type, c.data));
      }
    ASSERT_TRUE(h.commit());
  }
  TBrowserProfiles p(false);
  for (const Case& c : cases) {
    // FullFolder is the only field set; Read_Active matches it against the value names.
    TBrowserProfile b;
    b.FullFolder = QString::fromLatin1(c.folder).toUpper();   // value names compare without case
    p.Profiles << b;
  }
  p.Read_Active();
  // Profiles were appended in table order, so the indices line up with cases.
  for (qsizetype i = 0; i < p.Profiles.size(); ++i)
    EXPECT_EQ(p.Profiles[i].active, cases[i].active) << cases[i].folder;
}

}  // namespace

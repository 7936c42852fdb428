// The internet-trace engine: users and paths, running test, trust list, site names, headers,
// adding files, counting, sorting.
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_dispatch.h"
#include "platform/win/debugout.h"
#include "platform/win/paths.h"
#include "tests/browsers/ic_fixture.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

using ictest::ICMachine;
using ictest::RecordOf;

class ICEngine : public ICMachine {
 protected:
  VTreeStore tree_;
};

// Starts processes named like the browsers, which every other test of the run would see.
class ICEngineAlone : public ICEngine {};

TEST_F(ICEngine, ConstructorFindsUserAndOtherUserFolders) {
  win::DebugCapture debug;
  TInternetCleaner2 ic(&tree_);
  EXPECT_EQ(ic.FUserDataPath_Local, QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\"));
  EXPECT_EQ(ic.FUserDataPath_Roaming, QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\"));
  EXPECT_EQ(ic.FCurrentUser, QStringLiteral("Alex"));
  // Not the user list of the other pages: Public and Default stay in.
  EXPECT_EQ(ic.FUserFolders, (QStringList{"Default", "Public", "Sam"}));
  EXPECT_EQ(ic.FireFox_ProfileDirs, (QStringList{"k3m9x2qa.default-release", "p7w4n1zt.default"}));
  EXPECT_EQ(debug.lines().mid(0, 2), (QStringList{"Dir=C:\\Users", "CurrentUser=Alex"}));
  EXPECT_TRUE(debug.contains(QStringLiteral("Public")));
}

TEST_F(ICEngine, UserPassesReplaceOnlyTheFirstNameWithCase) {
  TInternetCleaner2 ic(&tree_);
  ic.Get_LocalPaths_forUser(QStringLiteral("Sam"));
  EXPECT_EQ(ic.FUserDataPath_Local, QStringLiteral("C:\\Users\\Sam\\AppData\\Local\\"));
  EXPECT_EQ(ic.FireFox_ProfileDirs, QStringList{"s5d8f2gh.default-release"});   // rebuilt from Sam's folder
  ic.Get_LocalPaths_forUser(QString());
  EXPECT_EQ(ic.FUserDataPath_Roaming, QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\"));
  EXPECT_EQ(ic.FireFox_ProfileDirs.size(), 2);

  ic.Cached_FUserDataPath_Local = QStringLiteral("C:\\Users\\Alex\\x\\Alex\\");
  ic.Cached_FUserDataPath_Roaming = QStringLiteral("C:\\Users\\alex\\Roaming\\");
  ic.Get_LocalPaths_forUser(QStringLiteral("Sam"));
  EXPECT_EQ(ic.FUserDataPath_Local, QStringLiteral("C:\\Users\\Sam\\x\\Alex\\"));
  EXPECT_EQ(ic.FUserDataPath_Roaming, QStringLiteral("C:\\Users\\alex\\Roaming\\"));
}

TEST_F(ICEngine, DisabledProfilesAreNotSearched) {
  TInternetCleaner2 ic(&tree_);
  ic.DisabledProfileFolders = {QStringLiteral("c:\\users\\alex\\appdata\\roaming\\mozilla\\firefox\\profiles\\P7W4N1ZT.default\\")};
  ic.Get_LocalPaths_forUser(QString());
  EXPECT_EQ(ic.FireFox_ProfileDirs, QStringList{"k3m9x2qa.default-release"});
}

TEST_F(ICEngineAlone, BrowserRunningNeedsProfileAndProcess) {
  MakeDir(Local(QStringLiteral("Sam")) + QStringLiteral("Microsoft\\Edge\\User Data"));   // no Default
  ictest::StandInProcess chrome(Root(), QStringLiteral("chrome"));
  ictest::StandInProcess edge(Root(), QStringLiteral("msedge"));
  ictest::StandInProcess firefox(Root(), QStringLiteral("firefox"));
  ASSERT_TRUE(chrome.Running() && edge.Running() && firefox.Running());
  TInternetCleaner2 ic(&tree_);
  struct Case {
    QString user;
    TBrowserType browser;
    bool running;
  } cases[] = {
      {"", bt_Chrome, true},          {"", bt_EdgeChrome, true},  {"", bt_FireFox, true},
      {"Sam", bt_EdgeChrome, false},  {"Sam", bt_FireFox, true},
      {"Public", bt_FireFox, false},  // no Firefox profiles
      {"Public", bt_Chrome, false},   {"", bt_ie, false},         {"", bt_opera, false},
      {"", bt_Edge, false},
  };
  for (const Case& c : cases) {
    ic.Get_LocalPaths_forUser(c.user);
    EXPECT_EQ(ic.is_Browser_running(c.browser), c.running) << c.user.toStdString() << " " << int(c.browser);
  }
}

TEST_F(ICEngine, BrowserNotRunningWithoutItsProcess) {
  TInternetCleaner2 ic(&tree_);
  EXPECT_FALSE(ic.is_Browser_running(bt_Chrome));
  EXPECT_FALSE(ic.is_Browser_running(bt_FireFox));
}

TEST_F(ICEngine, TrustList) {
  TInternetCleaner2 ic(&tree_);
  ic.Add_to_TrustedCookies({"www.example.com", "*.Wild.org", "A?C.NET", "site.com/", " .spaced.io ", "", "EXAMPLE.COM"});
  EXPECT_EQ(ic.Trusted_Cookies(), (QStringList{"*.WILD.ORG", "A?C.NET", "EXAMPLE.COM", "SITE.COM", "SPACED.IO"}));
  struct Case {
    const char* host;
    bool trusted;
  } cases[] = {
      {".WWW.Example.com ", true}, {"example.com", true},   {"www.example.com", true},
      {"sub.example.com", false},  {"a.wild.org", true},    {"x.y.WILD.org", true},
      {"wild.org", false},         {"abc.net", true},       {"ac.net", false},
      {"abbc.net", false},         {"site.com", true},      {"site.com/", true},
      {"spaced.io", true},         {"other.com", false},    {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ic.is_TrustedCookie(QLatin1String(c.host)), c.trusted) << c.host;
}

TEST_F(ICEngine, SiteNames) {
  TInternetCleaner2 ic(&tree_);
  const QString idb = QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\IndexedDB\\");
  const QString storage = QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\p\\storage\\default\\");
  const QString odd = QStringLiteral("C:\\Users\\http_x\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\IndexedDB\\");
  struct Case {
    QString in;
    QString site;
  } cases[] = {
      {"example.com", "example.com"},
      {".example.com", ".example.com"},
      {idb + "https_www.example.com_0.indexeddb.leveldb", "www.example.com"},
      {idb + "HTTP_plain.org_0.indexeddb.blob", "plain.org"},
      {idb + "https_noport.org", "noport.org"},
      {storage + "https+++b.org\\", "b.org"},
      {storage + "http+++c.org", "c.org"},
      // A user folder named like a site does not change the result.
      {odd + "chrome-extension_abc_0.indexeddb.leveldb", odd + "chrome-extension_abc_0.indexeddb.leveldb"},
      {odd + "https_d.org_0.indexeddb.leveldb", "d.org"},
      {"C:\\other\\file.txt", "C:\\other\\file.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ic.Get_Final_Cookie(bt_Chrome, bo_CookieHTML5, c.in), c.site) << c.in.toStdString();
}

TEST_F(ICEngine, FindRootNodeForBrowser) {
  ictest::BuildHeaders(tree_);
  const VNode ff = tree_.GetFirst();
  const VNode chrome = tree_.GetNextSibling(ff);
  auto category = [&](VNode top, int i) {
    VNode c = tree_.GetFirstChild(top);
    while (i-- > 0)
      c = tree_.GetNextSibling(c);
    return c;
  };
  using T = TInternetCleaner2;
  EXPECT_EQ(T::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Any), ff);
  EXPECT_EQ(T::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cookie), category(ff, 1));
  EXPECT_EQ(T::Find_RootNode_ForBrowser(tree_, bt_Chrome, bo_Other), category(chrome, 5));
  for (TObjectType k : {bo_DownloadHistory, bo_Passwords, bo_CookieHTML5})
    EXPECT_FALSE(T::Find_RootNode_ForBrowser(tree_, bt_Chrome, k)) << int(k);
  EXPECT_FALSE(T::Find_RootNode_ForBrowser(tree_, bt_opera, bo_Any));

  // The first header of a browser decides alone.
  tree_.DeleteNode(category(ff, 3));   // Firefox loses its Session header
  const VNode late = tree_.AddChild();
  *RecordOf(tree_, late) = TInternetCleaner2NodeData{};
  RecordOf(tree_, late)->IsHeader = true;
  RecordOf(tree_, late)->Browser = bt_FireFox;
  RecordOf(tree_, late)->ObjectType = bo_Session;
  EXPECT_FALSE(T::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Session));

  VTreeStore flat;
  flat.SetRecordType<TInternetCleaner2NodeData>();
  flat.AddChild();
  EXPECT_FALSE(T::Find_RootNode_ForBrowser(flat, bt_FireFox, bo_Cookie));
}

// Items of one header come in runs; without headers they go to the top level, and a header
// added between two items of a run takes the later ones.
TEST_F(ICEngine, ItemsWithoutHeadersGoToTheTopLevelUntilAHeaderAppears) {
  tree_.SetRecordType<TInternetCleaner2NodeData>();
  TInternetCleaner2 ic(&tree_);
  auto add = [&](const char* name, TBrowserType b, TObjectType k) {
    TInternetCleaner2NodeData d;
    d.Browser = b;
    d.ObjectType = k;
    d.Name = QLatin1String(name);
    ic.Add_Record_To_Tree({b, k}, d);
    return ictest::ItemNamed(tree_, QLatin1String(name));
  };
  for (const char* n : {"a", "b"})
    EXPECT_FALSE(tree_.GetParent(add(n, bt_Chrome, bo_Cache))) << n;
  EXPECT_FALSE(tree_.GetParent(add("c", bt_FireFox, bo_Cookie)));
  ictest::BuildHeaders(tree_);   // headers follow the items at the top level
  const VNode d = add("d", bt_FireFox, bo_Cookie);
  const VNode e = add("e", bt_FireFox, bo_Cookie);
  const VNode header = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cookie);
  ASSERT_TRUE(header);
  EXPECT_EQ(tree_.GetParent(d), header);
  EXPECT_EQ(tree_.GetParent(e), header);
  EXPECT_EQ(tree_.GetParent(add("f", bt_Chrome, bo_Cache)),
            TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_Chrome, bo_Cache));
}

TEST_F(ICEngine, AddFileToTree) {
  ictest::BuildHeaders(tree_);
  TInternetCleaner2 ic(&tree_);
  const QString folder = Local() + QStringLiteral("Cache\\");
  WriteFile(folder + QStringLiteral("a.bin"), QByteArray(1234, 'a'));
  const TICParent cache{bt_FireFox, bo_Cache};

  EXPECT_TRUE(ic.Add_File_To_Tree(cache, Win(folder + "a.bin"), -1, bt_FireFox, bo_Cache, true, QStringLiteral("x")));
  EXPECT_TRUE(ic.Add_File_To_Tree({bt_Chrome, bo_Cookie}, QStringLiteral("noslash"), 7, bt_Chrome, bo_CookieHTML5,
                                  false, QStringLiteral("site.org")));
  EXPECT_FALSE(ic.Add_File_To_Tree(cache, Win(folder + "gone.bin"), -1, bt_FireFox, bo_Cache, true));
  {
    ictest::FileLockHolder lock(Host(folder + "a.bin"));
    ASSERT_TRUE(lock.ok());
    EXPECT_FALSE(ic.Add_File_To_Tree(cache, Win(folder + "a.bin"), -1, bt_FireFox, bo_Cache, true));
  }
  EXPECT_EQ(ic.Stat_ScannedFiles, 2u);
  EXPECT_EQ(ic.Found_Bytes_Total, 1234 + 7);

  TInternetCleaner2NodeData row;
  row.Browser = bt_FireFox;
  row.ObjectType = bo_Cookie;
  row.Size = 99;
  row.SetDatabase(QStringLiteral("C:\\x\\cookies.sqlite"), QStringLiteral("moz_cookies"), QStringLiteral("ID"));
  row.Name = QStringLiteral("1");
  row.SetKeyValue(row.Name);
  ic.Add_Record_To_Tree({bt_FireFox, bo_Cookie}, row);
  EXPECT_EQ(ic.Found_Bytes_Total, 1234 + 7);   // rows add no file bytes

  ASSERT_EQ(ictest::Items(tree_).size(), 3);
  const VNode fileNode = ictest::ItemNamed(tree_, QStringLiteral("a.bin"));
  const auto* a = RecordOf(tree_, fileNode);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->PathText, QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Cache"));
  EXPECT_EQ(a->FullFileName(), Win(folder + "a.bin"));
  EXPECT_EQ(a->Size, 1234);
  EXPECT_TRUE(a->Site().isEmpty());   // only cookie kinds carry a site
  EXPECT_EQ(tree_.GetParent(fileNode), TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cache));
  EXPECT_EQ(tree_.CheckState(fileNode), TCheckState::csCheckedNormal);
  EXPECT_EQ(tree_.CheckType(fileNode), TCheckType::ctCheckBox);
  const auto* n = RecordOf(tree_, ictest::ItemNamed(tree_, QStringLiteral("noslash")));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->PathText, QStringLiteral("noslash"));
  EXPECT_EQ(n->FullFileName(), QStringLiteral("noslash"));
  EXPECT_EQ(n->Site(), QStringLiteral("site.org"));
  EXPECT_EQ(tree_.GetParent(ictest::ItemNamed(tree_, QStringLiteral("1"))),
            TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cookie));
}

TEST_F(ICEngine, AddFilesFromDirScansFilesOnlyAndNeverFollowsLinks) {
  TInternetCleaner2 ic(&tree_);
  const QString c = Local() + QStringLiteral("Cache\\");
  WriteFile(c + "one.tmp", "1");
  WriteFile(c + "TWO.TMP", "22");
  WriteFile(c + "noext", "333");
  MakeDir(c + "dir.tmp");   // a folder matching the mask is no item
  WriteFile(c + "sub\\three.tmp", "4444");
  WriteFile(c + ".hidden\\four.tmp", "x");
  WriteFile(c + "sub\\deeper\\five.tmp", "55555");
  // Links placed inside a cache folder point at files the cleaner must never list.
  WriteFile(QStringLiteral("Windows\\System32\\victim.tmp"), "keep");
  ASSERT_EQ(::symlink(Host(QStringLiteral("Windows\\System32")).toLocal8Bit().constData(),
                      Host(c + "junction").toLocal8Bit().constData()), 0);
  ASSERT_EQ(::symlink(Host(QStringLiteral("Windows\\System32\\victim.tmp")).toLocal8Bit().constData(),
                      Host(c + "link.tmp").toLocal8Bit().constData()), 0);
  // A sparse 5 GiB file keeps its full size.
  {
    QFile big(Host(c + "big.tmp"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(5LL << 30));
  }

  int count = 0;
  ic.Add_FilesFromDir(Win(c), QStringLiteral("*.tmp"), {bt_Chrome, bo_Cache}, bt_Chrome, bo_Cache, false, false, count);
  EXPECT_EQ(count, 3);   // big, one, TWO
  int deep = 0;
  const std::uint64_t readsBefore = win::PathCacheStatistics().folderReads;
  ic.Add_FilesFromDir(Win(c), QStringLiteral("*.tmp"), {bt_Chrome, bo_Cache}, bt_Chrome, bo_Cache, true, false, deep);
  EXPECT_EQ(deep, 5);    // the mask chooses files only: "sub" and "deeper" are entered
  // One read per folder walked (Cache, dir.tmp, sub, deeper): no second listing for the
  // subfolders, none for resolving their paths.
  EXPECT_EQ(win::PathCacheStatistics().folderReads - readsBefore, 4u);
  int all = 0;
  ic.Add_FilesFromDir(Win(c), QStringLiteral("*.*"), {bt_Chrome, bo_Cache}, bt_Chrome, bo_Cache, true, false, all);
  EXPECT_EQ(all, 6);     // noext too ("*.*" matches names without a point), sub, deeper
  QStringList names;
  std::int64_t bigSize = 0;
  for (VNode n : ictest::Items(tree_)) {
    names.append(RecordOf(tree_, n)->Name);
    if (RecordOf(tree_, n)->Name == QStringLiteral("big.tmp"))
      bigSize = RecordOf(tree_, n)->Size;
  }
  EXPECT_FALSE(names.contains(QStringLiteral("victim.tmp")));
  EXPECT_FALSE(names.contains(QStringLiteral("link.tmp")));
  EXPECT_FALSE(names.contains(QStringLiteral("four.tmp")));
  EXPECT_FALSE(names.contains(QStringLiteral("dir.tmp")));
  EXPECT_TRUE(names.contains(QStringLiteral("five.tmp")));
  EXPECT_EQ(bigSize, 5LL << 30);
  EXPECT_EQ(ic.Stat_ScannedFiles, 14u);
}

// Files of a folder come in the listing's upper-cased name order, before those of its subfolders.
TEST_F(ICEngine, AddFilesFromDirKeepsTheListingOrder) {
  TInternetCleaner2 ic(&tree_);
  const QString c = Local() + QStringLiteral("Cache\\");
  for (const char* name : {"b.tmp", "_x.tmp", "A.tmp", "a\\in_a.tmp", "B\\in_b.tmp", "Z.tmp"})
    WriteFile(c + name, "1");
  for (const QString& mask : {QStringLiteral("*.*"), QStringLiteral("*.tmp")}) {
    tree_.Clear();
    int count = 0;
    ic.Add_FilesFromDir(Win(c), mask, {bt_Chrome, bo_Cache}, bt_Chrome, bo_Cache, true, false, count);
    QStringList names;
    for (VNode n : ictest::Items(tree_))
      names.append(RecordOf(tree_, n)->Name);
    EXPECT_EQ(names, QStringList({"A.tmp", "b.tmp", "Z.tmp", "_x.tmp", "in_a.tmp", "in_b.tmp"})) << mask.toStdString();
  }
}

TEST_F(ICEngine, UncheckSafeCookies) {
  ictest::BuildHeaders(tree_);
  TInternetCleaner2 ic(&tree_);
  ic.Add_to_TrustedCookies({"trusted.com"});
  auto add = [&](TObjectType kind, const QString& host) {
    TInternetCleaner2NodeData d;
    d.Browser = bt_Chrome;
    d.ObjectType = kind;
    d.PathText = host;
    d.IsFile = true;
    d.Name = QStringLiteral("f");
    ic.Add_Record_To_Tree({bt_Chrome, bo_Cookie}, d);
  };
  add(bo_Cookie, QStringLiteral("user@www.trusted.com\\"));
  add(bo_Cookie, QStringLiteral("other.com"));
  add(bo_CookieHTML5, QStringLiteral("trusted.com"));
  ic.Uncheck_Safe_Cookies_inTree();
  const QList<VNode> items = ictest::Items(tree_);
  EXPECT_EQ(tree_.CheckState(items[0]), TCheckState::csUncheckedNormal);
  EXPECT_EQ(tree_.CheckState(tree_.GetParent(items[0])), TCheckState::csMixedNormal);
  EXPECT_EQ(tree_.CheckState(items[1]), TCheckState::csCheckedNormal);
  EXPECT_EQ(tree_.CheckState(items[2]), TCheckState::csCheckedNormal);   // site data is left alone
}

TEST_F(ICEngine, CountingAndComparing) {
  ictest::BuildHeaders(tree_);
  TInternetCleaner2 ic(&tree_);
  auto add = [&](TBrowserType b, TObjectType k, const char* name, std::int64_t size) {
    TInternetCleaner2NodeData d;
    d.Browser = b;
    d.ObjectType = k;
    d.Name = QLatin1String(name);
    d.Size = size;
    ic.Add_Record_To_Tree({b, TInternetCleaner2::HeaderCategory(k)}, d);
  };
  add(bt_FireFox, bo_Cookie, "b", 10);
  add(bt_FireFox, bo_CookieHTML5, "A", 20);
  add(bt_FireFox, bo_Cache, "c", 30);
  add(bt_Chrome, bo_Cache, "d", 40);
  const QList<VNode> items = {ictest::ItemNamed(tree_, QStringLiteral("b")), ictest::ItemNamed(tree_, QStringLiteral("A"))};
  tree_.WriteCheckState(items[1], TCheckState::csUncheckedNormal);

  std::uint32_t checked = 0;
  std::int64_t bytes = 0;
  EXPECT_EQ(ic.Count_Objects({}, bt_FireFox, bo_Any, checked, bytes), 3u);
  EXPECT_EQ(checked, 2u);
  EXPECT_EQ(bytes, 40);
  const VNode cookies = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cookie);
  EXPECT_EQ(ic.Count_Objects(cookies, bt_FireFox, bo_Any, checked, bytes), 2u);
  EXPECT_EQ(ic.Count_Objects(cookies, bt_FireFox, bo_CookieHTML5, checked, bytes), 1u);
  EXPECT_EQ(checked, 0u);
  // A start node counts its own children only.
  EXPECT_EQ(ic.Count_Objects(tree_.GetFirst(), bt_FireFox, bo_Any, checked, bytes), 0u);
  std::uint32_t total = 0;
  EXPECT_EQ(ic.Count_Objects_IgnoreChecked(cookies, bt_FireFox, bo_Any, total, bytes), 2u);
  EXPECT_EQ(bytes, 30);
  EXPECT_EQ(TInternetCleaner2::Count_Objects_without_Headers(tree_, bt_Any, false), 4u);
  EXPECT_EQ(TInternetCleaner2::Count_Objects_without_Headers(tree_, bt_Any, true), 3u);
  EXPECT_EQ(TInternetCleaner2::Count_Objects_without_Headers(tree_, bt_Chrome, false), 1u);

  auto cmp = [&](VNode a, VNode b, int column) { return TInternetCleaner2::DefaultEvent_CompareNodes(tree_, a, b, column); };
  EXPECT_EQ(cmp(items[0], items[1], 0), 1);    // "b" after "A": upper-case order
  EXPECT_EQ(cmp(items[1], items[0], 0), -1);
  EXPECT_EQ(cmp(items[0], items[1], 2), -1);
  RecordOf(tree_, items[1])->Size = 10;
  EXPECT_EQ(cmp(items[0], items[1], 2), 0);
  EXPECT_EQ(cmp(tree_.GetFirst(), tree_.GetFirstChild(tree_.GetFirst()), 0), 0);   // headers compare equal
  RecordOf(tree_, items[0])->Name = QStringLiteral("\u00e4");
  RecordOf(tree_, items[1])->Name = QStringLiteral("\u00c4");
  EXPECT_NE(cmp(items[0], items[1], 0), 0);   // only a-z fold
}


}  // namespace

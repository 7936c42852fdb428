// The global search's hit rules over every source page's records, and its drive walk: a scripted
// reader for the error paths and the release order, the demo system's folder drive and an NTFS
// image with deleted files.
#include "search/nogui_GlobalSearch.h"

#include "tests/windows/activity_fixture.h"
#include "browsers/nogui_WebDownloads.h"
#include "browsers/nogui_WebFormData.h"
#include "browsers/nogui_WebLogIns.h"
#include "browsers/nogui_WebSearch.h"
#include "browsers/nogui_WebSites.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "testkit/deep_tree.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"
#include "testkit/ntfs_mount.h"
#include "windows/nogui_Activity_types.h"
#include "windows/nogui_JumpLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using S = TGlobalSearchSource;

// One expected outcome: whether the record is a hit and, if so, its text, user, browser and time.
// browser_Windows and time 0 are what records without those fields should give.
struct Expect {
  const char* name;
  bool hit;
  QString text;
  QString user;
  TBrowser browser = browser_Windows;
  TDateTime time = 0;
};

// Runs the page rule on one record with the search text already in upper case. A wrong hit or
// no-hit answer stops this check, and the fields are compared only for a hit.
template <class Rec>
void Check(const Rec& rec, const char* upped, const Expect& e) {
  SCOPED_TRACE(e.name);
  const auto h = GlobalSearch_HitOf(rec, QString::fromLatin1(upped));
  ASSERT_EQ(bool(h), e.hit);
  if (!h)
    return;
  EXPECT_EQ(h->Text, e.text);
  EXPECT_EQ(h->UserName, e.user);
  EXPECT_EQ(h->Browser, e.browser);
  EXPECT_EQ(h->Time, e.time);
}

TEST(GlobalSearchHits, EveryPagesRuleOnSmallRecords) {
  // The messages are reset and the en-us translation loaded before any hit text is built, so
  // prefixes such as "Form entry 1:" come out as expected.
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR "/translation"), QStringLiteral("en-us"));
  {
    // A jump-list hit reads "[application] path" and matches on either part.
    TJumpListNodeData d{QStringLiteral("Editor"), QStringLiteral("C:\\docs\\Example.txt"), 3, QStringLiteral("Alex"), 45000.5};
    Check(d, "EXAMPLE", {"jump list: path", true, "[Editor] C:\\docs\\Example.txt", "Alex", browser_Windows, 45000.5});
    Check(d, "EDIT", {"jump list: application", true, "[Editor] C:\\docs\\Example.txt", "Alex", browser_Windows, 45000.5});
    Check(d, "NOPE", {"jump list: none", false, {}, {}});
  }
  {
    TActivityNodeData d;
    d.FileName = QStringLiteral("a.txt");
    d.Path = QStringLiteral("C:\\");
    d.UserName = QStringLiteral("Bea");
    d.Time = 44000;
    // A path ending in a backslash gets no second one, so "C:\" and "a.txt" give "C:\a.txt", while
    // "C:\Work" gets one added. With no path the file name alone is the text, and with no file the
    // path alone.
    Check(d, "A.TXT", {"activity: root folder, one backslash", true, "C:\\a.txt", "Bea", browser_Windows, 44000});
    d.Path = QStringLiteral("C:\\Work");
    Check(d, "WORK", {"activity: folder and file", true, "C:\\Work\\a.txt", "Bea", browser_Windows, 44000});
    d.Path.clear();
    Check(d, "A.T", {"activity: file alone", true, "a.txt", "Bea", browser_Windows, 44000});
    d.FileName.clear();
    d.Path = QStringLiteral("HKCU\\Run");
    Check(d, "RUN", {"activity: path alone", true, "HKCU\\Run", "Bea", browser_Windows, 44000});
  }
  {
    TWebSitesNodeData d;
    d.Browser = browser_FireFox;
    d.UserName = QStringLiteral("Alex");
    d.URL = QStringLiteral("https://example.com/");
    d.Title = QStringLiteral("Example Domain");
    d.LastVisit = 45100;
    // Title and address both contain the text; the title, checked later, supplies the hit text.
    Check(d, "EXAMPLE", {"sites: the last matching field wins", true, "Example Domain", "Alex", browser_FireFox, 45100});
    Check(d, ".COM", {"sites: address", true, "https://example.com/", "Alex", browser_FireFox, 45100});
  }
  {
    TWebDownloadsNodeData d;
    d.Browser = browser_Chrome;
    d.UserName = QStringLiteral("Alex");
    d.TargetPath = QStringLiteral("C:\\Users\\Alex\\Downloads\\tool.zip");
    d.URL = QStringLiteral("https://dl.example.org/tool.zip");
    d.StartTime = 45200;
    // Both fields match, so the address, checked last, is the text, while "DOWNLOADS\" matches
    // only the target path.
    Check(d, "TOOL", {"downloads: both, address last", true, "https://dl.example.org/tool.zip", "Alex", browser_Chrome, 45200});
    Check(d, "DOWNLOADS\\", {"downloads: target", true, "C:\\Users\\Alex\\Downloads\\tool.zip", "Alex", browser_Chrome, 45200});
  }
  {
    TWebSearchNodeData d;
    d.Browser = browser_ie;   // an Explorer term
    d.UserName = QStringLiteral("Alex");
    d.Term = QStringLiteral("holiday example");
    d.LastUsed = 45300;
    Check(d, "HOLIDAY", {"search terms: term, Explorer's own icon", true, "holiday example", "Alex", browser_ie, 45300});
  }
  {
    TWebLogInsNodeData d;
    d.Browser = browser_EdgeChrome;
    d.UserName = QStringLiteral("Bea");
    d.URL = QStringLiteral("https://mail.example.net/");
    d.Email = QStringLiteral("bea@example.net");
    d.LoginName = QStringLiteral("secretname");
    d.City = QStringLiteral("Springfield");
    d.LastUsed = 45400;
    // When the address and e-mail both match, the e-mail leads with the address in brackets. A
    // match in the address alone gives the bare address, and a matching profile field such as the
    // city takes the e-mail's place.
    Check(d, "EXAMPLE", {"log-ins: address and e-mail", true, "bea@example.net [https://mail.example.net/]", "Bea",
                         browser_EdgeChrome, 45400});
    Check(d, "MAIL.", {"log-ins: address alone", true, "https://mail.example.net/", "Bea", browser_EdgeChrome, 45400});
    Check(d, "SPRING", {"log-ins: a profile field", true, "Springfield [https://mail.example.net/]", "Bea", browser_EdgeChrome, 45400});
    Check(d, "SECRET", {"log-ins: the log-in name is not searched", false, {}, {}});
  }
  {
    TWebFormDataNodeData d;
    d.Browser = browser_Chrome;
    d.UserName = QStringLiteral("Alex");
    d.Kind = kind_Autofill;
    d.FieldName = QStringLiteral("email%2");
    d.Value = QStringLiteral("alex@example.com");
    d.LastUsed = 45500;
    // The "%2" in the field name stays literal in both texts, including inside the message-built
    // "Form entry" form.
    Check(d, "ALEX@", {"form data: autofill, one pass", true, "email%2 = alex@example.com", "Alex", browser_Chrome, 45500});
    d.Kind = kind_FireFoxForm;
    d.Browser = browser_FireFox;
    Check(d, "EMAIL", {"form data: Firefox form history", true, "Form entry 1: email%2 = alex@example.com", "Alex",
                       browser_FireFox, 45500});
    d.Domain = QStringLiteral("shop.example");
    d.FieldName = QStringLiteral("zip");
    d.Value = QStringLiteral("12345");
    // A match in the domain alone still shows the field and value, not the domain.
    Check(d, "SHOP", {"form data: domain", true, "Form entry 1: zip = 12345", "Alex", browser_FireFox, 45500});
  }
  {
    TInternetCleaner2NodeData d;
    d.Browser = bt_Opera2024;
    d.SetFile(QStringLiteral("C:\\Users\\Chris\\AppData\\Cache\\example.bin"));
    // The user comes from the folder after "\Users\" in the file's path. The newer browser type
    // maps to the same browser as the older one, and with no time given the time is 0.
    Check(d, "EXAMPLE", {"traces: the full name beats the name", true, "C:\\Users\\Chris\\AppData\\Cache\\example.bin", "Chris",
                         browser_Opera});
    TInternetCleaner2NodeData row;
    row.Browser = bt_Any;
    row.Name = QStringLiteral("session");
    row.PathText = QStringLiteral("example.org");
    row.SetSite(QStringLiteral("example.org"));
    // A row with only a site gives the site as text and no user, and the any-browser type maps to
    // browser_Windows.
    Check(row, "EXAMPLE", {"traces: a row, its site", true, "example.org", "", browser_Windows});
  }
}

TEST(GlobalSearchHits, UserOfPathAndBrowserMapping) {
  // The user is the folder right after "\Users\" on a drive path, matched regardless of case, even
  // when nothing follows it. No folder after it, another top folder, or a UNC path all give an
  // empty user.
  const std::pair<const char*, const char*> users[] = {
      {"C:\\Users\\Alex\\x.txt", "Alex"}, {"D:\\users\\Bea\\a\\b", "Bea"}, {"C:\\Users\\Chris", "Chris"},
      {"C:\\Windows\\Temp\\x", ""},       {"C:\\Users\\", ""},            {"\\\\srv\\Users\\x\\y", ""}};
  for (const auto& [path, user] : users)
    EXPECT_EQ(GlobalSearch_UserOfPath(QString::fromLatin1(path)), QString::fromLatin1(user)) << path;

  // Both versions of one browser type map to the same browser, and bt_Any maps to browser_Windows.
  const std::pair<TBrowserType, TBrowser> browsers[] = {
      {bt_ie, browser_ie},         {bt_opera, browser_Opera},   {bt_Opera2024, browser_Opera},
      {bt_FireFox, browser_FireFox}, {bt_Chrome, browser_Chrome}, {bt_Edge, browser_Edge},
      {bt_EdgeChrome, browser_EdgeChrome}, {bt_Any, browser_Windows}};
  for (const auto& [type, browser] : browsers)
    EXPECT_EQ(GlobalSearch_BrowserOf(type), browser) << int(type);
}

TEST(GlobalSearchHits, WalksEveryNodeOfAStoreHiddenOnesTooInSlices) {
  VTreeStore store;
  store.SetRecordType<TJumpListNodeData>();
  std::vector<VNode> nodes;
  // Every third top node (i = 0, 3, …) has a matching path, 1000 in all, and each of the 3000
  // children matches, giving 4000 hits. Odd top nodes are hidden and must still be searched.
  for (int i = 0; i < 3000; ++i) {
    const VNode n = store.AddChild({});
    auto* d = store.GetNodeData<TJumpListNodeData>(n);
    d->App = QStringLiteral("App");
    d->Path = i % 3 == 0 ? QStringLiteral("C:\\example%1").arg(i) : QStringLiteral("C:\\other%1").arg(i);
    const VNode child = store.AddChild(n);
    store.GetNodeData<TJumpListNodeData>(child)->Path = QStringLiteral("child example");
    if (i % 2)
      store.SetVisible(n, false);
    nodes.push_back(n);
  }
  std::vector<TGlobalSearchHit> hits;
  // cursor carries the walk's position from one call to the next, and each call returns true while
  // nodes remain.
  VNode cursor;
  int slices = 0;
  // A deadline already passed: every call visits at most one block.
  while (GlobalSearch_CollectSlice(S::JumpLists, store, cursor, QStringLiteral("EXAMPLE"), hits, std::chrono::steady_clock::now()))
    ++slices;
  EXPECT_GT(slices, 1);
  ASSERT_EQ(hits.size(), 1000u + 3000u);
  EXPECT_EQ(hits[0].Source, S::JumpLists);
  // Hits hold node keys that resolve back in the store and come in tree order: node 0 first, then
  // a child, whose empty application shows as "[]".
  EXPECT_EQ(store.Find(hits[0].Node), nodes[0]);
  EXPECT_EQ(hits[1].Text, QStringLiteral("[] child example"));
}

TEST(GlobalSearchDrive, TimesAreLocalAndZeroOnlyWhenTheWholeValueIs) {
  const QByteArray saved = qgetenv("TZ");
  // "CET-1" is a POSIX zone one hour east of UTC, and tzset makes the C library pick it up.
  qputenv("TZ", "CET-1");
  tzset();
  // 2024-01-01 12:00 UTC.
  const std::uint64_t noon = 133485840000000000ull;
  // FILETIME takes the low half first, then the high half.
  const FILETIME ft{DWORD(noon & 0xFFFFFFFFu), DWORD(noon >> 32)};
  EXPECT_DOUBLE_EQ(GlobalSearch_DriveTime(ft), DateTimeFromQDateTime(QDateTime(QDate(2024, 1, 1), QTime(13, 0))));
  EXPECT_EQ(GlobalSearch_DriveTime(FILETIME{0, 0}), 0);
  EXPECT_NE(GlobalSearch_DriveTime(FILETIME{0, DWORD(noon >> 32)}), 0);   // low half 0
  // The old TZ is put back, or removed if there was none, so later tests see the machine's own
  // zone.
  if (saved.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved);
  tzset();
}

// An in-memory record tree as a reader hands it out.
struct FakeTree {
  // Deques keep references to earlier elements valid while more are appended, so the pointers
  // stored in records and directory items survive the recursive build.
  std::deque<TFILE_RECORD> records;
  std::deque<TFILE_NAME> names;
  std::deque<std::vector<TDIR_ITEM>> items;
  struct Node {
    QString name;
    bool dir = false;
    DWORD flags = 0;
    DWORD attr = 0;
    std::vector<Node> children;
  };
  // Builds one record per node, depth first. A node's item list is filled completely before its
  // data() pointer is stored, so the vector never reallocates after that.
  TFILE_RECORD* Build(const Node& n) {
    records.emplace_back();
    TFILE_RECORD* r = &records.back();
    r->IsDir = n.dir;
    r->Flags = n.flags;
    r->Attr = n.attr;
    // Every record gets a write time with a nonzero high half, which the walk test relies on for
    // nonzero hit times.
    r->TimeLastWrite = FILETIME{0, 0x01DA0000u};
    items.emplace_back();
    auto& list = items.back();
    for (const Node& c : n.children) {
      names.emplace_back();
      names.back().Name = c.name;
      list.push_back(TDIR_ITEM{&names.back(), Build(c)});
    }
    r->DirItems = list.data();
    r->NumDirItems = DWORD(list.size());
    return r;
  }
};

using N = FakeTree::Node;

// Against "EXAMPLE", several entries hold a match the walk must skip: a deleted file, a
// reparse-point folder, a folder with flag 0x10000000u, the "{all deleted files}" folder and a
// deleted folder. " example.txt " carries spaces around its name.
const N kTree{QString(), true, 0, 0,
              {{QStringLiteral("docs"), true, 0, 0,
                {{QStringLiteral(" example.txt "), false, 0, 0, {}},
                 {QStringLiteral("old example.txt"), false, FILE_RECORD_FLAG_DELETED, 0, {}},
                 {QStringLiteral("plain.txt"), false, 0, 0, {}}}},
               {QStringLiteral("Example Folder"), true, 0, 0, {{QStringLiteral("inner.txt"), false, 0, 0, {}}}},
               {QStringLiteral("link"), true, 0, FILE_ATTRIBUTE_REPARSE_POINT, {{QStringLiteral("example in link"), false, 0, 0, {}}}},
               {QStringLiteral("marked"), true, 0x10000000u, 0, {{QStringLiteral("example marked"), false, 0, 0, {}}}},
               {QStringLiteral("{all deleted files}"), true, 0, 0, {{QStringLiteral("example lost"), false, 0, 0, {}}}},
               {QStringLiteral("gone example"), true, FILE_RECORD_FLAG_DELETED, 0, {}},
               {QStringLiteral("EXAMPLE.DOC"), false, 0, 0, {}}}};

// Folder hits get a "[dir] " mark so one string list shows both the text and the kind.
QStringList Texts(const std::vector<TGlobalSearchHit>& hits) {
  QStringList out;
  for (const auto& h : hits)
    out << (h.IsFolder ? QStringLiteral("[dir] ") : QString()) + h.Text;
  return out;
}

TEST(GlobalSearchDrive, WalkSkipsDeletedAndEntersNoLinkMarkedOrLostFolder) {
  FakeTree t;
  const TFILE_RECORD* root = t.Build(kTree);
  std::vector<TGlobalSearchHit> hits;
  // WalkRecords returns true when the stop callback never asks to stop.
  EXPECT_TRUE(GlobalSearch_WalkRecords(root, QStringLiteral("C:\\"), QStringLiteral("EXAMPLE"),
                                       [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); }, [] { return false; }));
  // The expected order shows a folder's own files reported before its subfolders are entered, each
  // folder hit just before its contents. inner.txt matches through its folder's name in the full
  // path, and " example.txt " appears trimmed.
  EXPECT_EQ(Texts(hits), (QStringList{"C:\\EXAMPLE.DOC", "C:\\docs\\example.txt", "[dir] C:\\Example Folder",
                                      "C:\\Example Folder\\inner.txt"}));
  for (const auto& h : hits) {
    EXPECT_EQ(h.Source, S::Files);
    EXPECT_TRUE(h.UserName.isEmpty());
    EXPECT_NE(h.Time, 0);
  }
  // The root itself is a folder hit as "C:\", never cut.
  hits.clear();
  EXPECT_TRUE(GlobalSearch_WalkRecords(root, QStringLiteral("C:\\"), QStringLiteral("C:\\"),
                                       [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); }, [] { return false; }));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(Texts(hits).first(), QStringLiteral("[dir] C:\\"));
}

// The scripted reader: what each call returns and the calls made.
struct Script {
  // Each flag decides whether that step of the reader succeeds, and calls records every entry
  // point reached, in order.
  TUndeleteLoad load = TUndeleteLoad::Loaded;
  bool volume = true, open = true, snapshot = true, scan = true;
  bool stopAtFirstHit = false;
  QStringList calls;
  FakeTree tree;
  TFILE_RECORD* root = nullptr;
};
// The table's lambdas capture nothing, so they reach the running test's script through this
// global, which is set in SetUp and cleared in TearDown.
Script* g_script = nullptr;

const TUNDELETE_EXPORT_TABLE& FakeTable() {
  // The table is built once and kept for the whole run; the loader hands out its address only when
  // the load succeeds.
  static TUNDELETE_EXPORT_TABLE t = [] {
    TUNDELETE_EXPORT_TABLE x{};
    x.NewVolume = []() -> HUVOLUME {
      g_script->calls << "NewVolume";
      // Any non-null address serves as the volume handle here, and null makes the scan report
      // VolumeNil.
      return g_script->volume ? &g_script->calls : nullptr;
    };
    x.OpenVolume = [](HUVOLUME, LPCWSTR root) -> BOOL {
      g_script->calls << "OpenVolume " + QString::fromUtf16(reinterpret_cast<const char16_t*>(root));
      return g_script->open;
    };
    x.CloseVolume = [](HUVOLUME) { g_script->calls << "CloseVolume"; };
    x.FreeVolume = [](HUVOLUME) { g_script->calls << "FreeVolume"; };
    x.NewSnapshot = [](HUVOLUME) -> HUSNAPSHOT {
      g_script->calls << "NewSnapshot";
      // Likewise for the snapshot handle, using the tree's address.
      return g_script->snapshot ? &g_script->tree : nullptr;
    };
    x.UpdateSnapshot = [](HUSNAPSHOT, DWORD flags, TFILE_RECORD** root, TUpdateProgressCallback cb, void* ctx, void*) -> BOOL {
      // The flags are logged as two hex digits, so the expected call lists also pin the flags the
      // scan passes.
      g_script->calls << QStringLiteral("UpdateSnapshot %1").arg(flags, 2, 16, QLatin1Char('0'));
      // Progress answers mean nothing; only the pump's answer stops.
      EXPECT_FALSE(cb(2, 500, ctx));
      EXPECT_FALSE(cb(1, 0, ctx));
      EXPECT_FALSE(cb(3, 0, ctx));
      EXPECT_FALSE(cb(0, 0, ctx));
      *root = g_script->scan ? g_script->root : nullptr;
      return g_script->scan;
    };
    x.FreeSnapshot = [](HUSNAPSHOT) { g_script->calls << "FreeSnapshot"; };
    return x;
  }();
  return t;
}

class GlobalSearchScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // STOP_NOW is cleared first, because a test that stopped a scan could leave it set.
    STOP_NOW = false;
    script.root = script.tree.Build(kTree);
    g_script = &script;
    // The loader logs "Load" and gives the table only for TUndeleteLoad::Loaded, so the other load
    // outcomes end before any table call.
    SetUndeleteLibraryLoader([this] {
      script.calls << "Load";
      return TUndeleteLibrary{script.load, script.load == TUndeleteLoad::Loaded ? &FakeTable() : nullptr};
    });
  }
  void TearDown() override {
    // The loader is replaced by an empty one and the global is cleared, so no later test reaches
    // this fixture's script.
    SetUndeleteLibraryLoader({});
    g_script = nullptr;
    STOP_NOW = false;
  }
  TDriveScanResult Run() {
    hits.clear();
    return GlobalSearch_ScanDrive(QStringLiteral("C:\\"), QStringLiteral("EXAMPLE"),
                                  [this](TGlobalSearchHit&& h) {
                                    hits.push_back(std::move(h));
                                    // With stopAtFirstHit, the sink raises STOP_NOW itself, so the
                                    // scan sees the stop right after the first hit.
                                    if (script.stopAtFirstHit)
                                      STOP_NOW = true;
                                  },
                                  &progress);
  }
  Script script;
  std::vector<TGlobalSearchHit> hits;
  // Starts at -1 so a final 1000 shows that the scan wrote it.
  std::atomic<int> progress{-1};
};

TEST_F(GlobalSearchScan, EveryErrorPathReleasesWhatItGotInReverseOrder) {
  struct Case {
    const char* name;
    void (*set)(Script&);
    TDriveScanError error;
    QStringList calls;
  };
  const QString open = QStringLiteral("OpenVolume C:\\");
  // Each step taken is undone in reverse order. A failed open frees the volume without closing it,
  // a missing snapshot closes and frees the volume, and from a snapshot on all three releases
  // follow. Load errors and a null volume leave nothing to release.
  const Case cases[] = {
      {"not loadable", [](Script& s) { s.load = TUndeleteLoad::NotLoadable; }, TDriveScanError::NotLoadable, {"Load"}},
      {"entry missing", [](Script& s) { s.load = TUndeleteLoad::EntryMissing; }, TDriveScanError::EntryMissing, {"Load"}},
      {"no volume", [](Script& s) { s.volume = false; }, TDriveScanError::VolumeNil, {"Load", "NewVolume"}},
      {"open fails", [](Script& s) { s.open = false; }, TDriveScanError::OpenFailed, {"Load", "NewVolume", open, "FreeVolume"}},
      {"no snapshot", [](Script& s) { s.snapshot = false; }, TDriveScanError::SnapshotFailed,
       {"Load", "NewVolume", open, "NewSnapshot", "CloseVolume", "FreeVolume"}},
      {"scan fails", [](Script& s) { s.scan = false; }, TDriveScanError::ScanFailed,
       {"Load", "NewVolume", open, "NewSnapshot", "UpdateSnapshot 0d", "FreeSnapshot", "CloseVolume", "FreeVolume"}},
      {"whole scan", [](Script&) {}, TDriveScanError::None,
       {"Load", "NewVolume", open, "NewSnapshot", "UpdateSnapshot 0d", "FreeSnapshot", "CloseVolume", "FreeVolume"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One script is shared by all cases, so every flag and the call log are reset before the case
    // sets its own.
    script.load = TUndeleteLoad::Loaded;
    script.volume = script.open = script.snapshot = script.scan = true;
    script.calls.clear();
    c.set(script);
    const TDriveScanResult r = Run();
    EXPECT_EQ(r.Error, c.error);
    EXPECT_FALSE(r.Stopped);
    EXPECT_EQ(script.calls, c.calls);
    // Only the whole scan gives hits, the same four that the record walk finds in kTree.
    EXPECT_EQ(hits.size(), c.error == TDriveScanError::None ? 4u : 0u);
    // Every error has a text starting with "Error", and None has not.
    EXPECT_EQ(DriveScanErrorText(c.error).startsWith(QLatin1String("Error")), c.error != TDriveScanError::None);
  }
  EXPECT_EQ(progress.load(), 1000);   // the bar ends full
}

TEST_F(GlobalSearchScan, StopKeepsTheHitsFoundAndReleasesAll) {
  script.stopAtFirstHit = true;
  const TDriveScanResult r = Run();
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.Error, TDriveScanError::None);
  EXPECT_EQ(hits.size(), 1u);
  // A stop after the first hit still ends with all three releases in reverse order.
  EXPECT_EQ(script.calls.mid(script.calls.size() - 3), (QStringList{"FreeSnapshot", "CloseVolume", "FreeVolume"}));
}

// The demo system's drive C: through the built-in reader (a plain folder walk).
class GlobalSearchDemoDrive : public activitytest::ActivityMachine {};

TEST_F(GlobalSearchDemoDrive, FindsNamesAndEntersNoFolderLink) {
  const QString marker = Host(QStringLiteral("Users\\Alex\\Documents\\gsearch-probe\\Probe Notes.txt"));
  ASSERT_TRUE(testkit::PutFile(marker, "x"));
  const QString outside = Host(QStringLiteral("Users\\Alex\\Documents\\gsearch-probe"));
  // A link to the probe folder: followed it would list the file twice.
  const QString link = Host(QStringLiteral("Users\\Alex\\Documents\\gsearch-link"));
  ASSERT_TRUE(QFile::link(outside, link));
  std::vector<TGlobalSearchHit> hits;
  const TDriveScanResult r = GlobalSearch_ScanDrive(QStringLiteral("C:\\"), QStringLiteral("GSEARCH-"),
                                                    [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); }, nullptr);
  // The link and folder are removed before the checks, so a failed expectation leaves nothing
  // behind.
  QFile::remove(link);
  QDir(outside).removeRecursively();
  EXPECT_EQ(r.Error, TDriveScanError::None);
  // The link's own name matches as well, yet it appears neither as a hit nor as a second way into
  // the probe folder.
  EXPECT_EQ(Texts(hits), (QStringList{"[dir] C:\\Users\\Alex\\Documents\\gsearch-probe",
                                      "C:\\Users\\Alex\\Documents\\gsearch-probe\\Probe Notes.txt"}));
  EXPECT_NE(hits.back().Time, 0);
  // A drive the machine does not have: the reader's open error.
  EXPECT_EQ(GlobalSearch_ScanDrive(QStringLiteral("Q:\\"), QStringLiteral("X"), [](TGlobalSearchHit&&) {}, nullptr).Error,
            TDriveScanError::OpenFailed);
}

// A file system mounted inside a folder drive is not walked into.
TEST(GlobalSearchMounts, TheFolderWalkEntersNoOtherFileSystem) {
  testkit::NtfsMount inner(8);
  if (!inner.ok())
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  ASSERT_TRUE(testkit::PutFile(inner.root() + QStringLiteral("/mounted probe.txt"), "x"));
  // outer is the mount point's parent folder, which becomes drive C below, with the mounted file
  // system inside it.
  const QString outer = QFileInfo(inner.root()).path();
  ASSERT_TRUE(testkit::PutFile(outer + QStringLiteral("/outer probe.txt"), "y"));
  testkit::TempDrive drive;   // restores the machine
  win::MachineSettings m = win::Machine();
  // Only drive C is mapped, so every other drive of the saved machine is absent for this test.
  m.drives = {win::DriveMapping{QLatin1Char('C'), outer, {}, {}, {}, {}}};
  win::SetMachine(m);
  std::vector<TGlobalSearchHit> hits;
  EXPECT_EQ(GlobalSearch_ScanDrive(QStringLiteral("C:\\"), QStringLiteral("PROBE"),
                                   [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); }, nullptr).Error,
            TDriveScanError::None);
  EXPECT_EQ(Texts(hits), QStringList{"C:\\outer probe.txt"});
}

// Drive D: an NTFS image with deleted files.
class GlobalSearchNtfs : public ::testing::Test {
 protected:
  // The image is built once for the whole suite. volume_ lives on the heap so it outlasts each
  // test, and built_ being false skips them all.
  static void SetUpTestSuite() {
    volume_ = new testkit::NtfsMount(16);
    built_ = testkit::BuildNtfsImage(*volume_, {{QStringLiteral("docs/report live.txt"), "kept", {}, false},
                                                {QStringLiteral("docs/report gone.txt"), "deleted", {}, true},
                                                {QStringLiteral("old reports/"), {}, {}, true},
                                                {QStringLiteral("old reports/a.txt"), "x", {}, true}});
  }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
  }
  void SetUp() override {
    if (!built_)
      GTEST_SKIP() << "no ntfs-3g mount on this machine";
    STOP_NOW = false;
    win::MachineSettings m = win::Machine();
    // Drive D maps to the mount's folder and its image file; it is appended so the existing drives
    // stay.
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume_->root(), volume_->image(), {}, {}, {}});
    win::SetMachine(m);
  }
  testkit::TempDrive drive_;   // restores the machine
  static inline testkit::NtfsMount* volume_ = nullptr;
  static inline bool built_ = false;
};

TEST_F(GlobalSearchNtfs, ListsLiveNamesOnlyAndADamagedImageFails) {
  std::vector<TGlobalSearchHit> hits;
  std::atomic<int> progress{0};
  const TDriveScanResult r = GlobalSearch_ScanDrive(QStringLiteral("D:\\"), QStringLiteral("REPORT"),
                                                    [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); }, &progress);
  EXPECT_EQ(r.Error, TDriveScanError::None);
  // "report gone.txt" and the folder "old reports" match REPORT too, yet only the live file is
  // listed.
  EXPECT_EQ(Texts(hits), QStringList{"D:\\docs\\report live.txt"});
  EXPECT_EQ(progress.load(), 1000);

  // The same image with its boot sector overwritten.
  testkit::TempDrive other;
  // A copy of the image with its first 512 bytes overwritten is mounted as drive E. The scan must
  // fail with some error, not a particular one.
  const QString broken = other.host(QStringLiteral("broken.img"));
  ASSERT_TRUE(QFile::copy(volume_->image(), broken));
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(512, '\xEE'));
  }
  win::MachineSettings m = win::Machine();
  m.drives.append(win::DriveMapping{QLatin1Char('E'), other.root(), broken, {}, {}, {}});
  win::SetMachine(m);
  const TDriveScanResult bad = GlobalSearch_ScanDrive(QStringLiteral("E:\\"), QStringLiteral("REPORT"),
                                                      [](TGlobalSearchHit&&) {}, nullptr);
  EXPECT_NE(bad.Error, TDriveScanError::None);
}

// ---- a folder drive walked straight

using HitRow = std::tuple<QString, bool, TDateTime>;
// Hits are reduced to text, folder mark and time, so both walks are compared on all three.
std::vector<HitRow> Rows(const std::vector<TGlobalSearchHit>& hits) {
  std::vector<HitRow> out;
  for (const auto& h : hits)
    out.emplace_back(h.Text, h.IsFolder, h.Time);
  return out;
}

// Drives the reader's own table directly: open C:, take a snapshot with UNDELETE_SCAN_GLOBAL and
// no progress callback, and walk the records. It then frees the snapshot, closes the volume and
// frees it, in that order.
std::vector<TGlobalSearchHit> ByRecords(const QString& upped) {
  const TUNDELETE_EXPORT_TABLE* t = UndeleteDLLEntryW();
  const HUVOLUME volume = t->NewVolume();
  EXPECT_TRUE(t->OpenVolume(volume, u"C:\\"));
  const HUSNAPSHOT snapshot = t->NewSnapshot(volume);
  TFILE_RECORD* top = nullptr;
  EXPECT_TRUE(t->UpdateSnapshot(snapshot, UNDELETE_SCAN_GLOBAL, &top, nullptr, nullptr, nullptr));
  std::vector<TGlobalSearchHit> hits;
  GlobalSearch_WalkRecords(top, QStringLiteral("C:\\"), upped, [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); },
                           [] { return false; });
  t->FreeSnapshot(snapshot);
  t->CloseVolume(volume);
  t->FreeVolume(volume);
  return hits;
}

// Runs the same search through GlobalSearch_ScanDrive, which must end without an error or a stop.
std::vector<TGlobalSearchHit> Straight(const QString& upped) {
  std::vector<TGlobalSearchHit> hits;
  const TDriveScanResult r = GlobalSearch_ScanDrive(QStringLiteral("C:\\"), upped,
                                                    [&](TGlobalSearchHit&& h) { hits.push_back(std::move(h)); }, nullptr);
  EXPECT_EQ(r.Error, TDriveScanError::None);
  EXPECT_FALSE(r.Stopped);
  return hits;
}

// The straight walk finds what the reader's records give, hit for hit, for names of every kind:
// trimmed, folded beyond ASCII, not UTF-8, with characters Windows refuses, links, a FIFO, a
// folder of deleted files.
TEST(GlobalSearchFolderWalk, SameHitsAsTheReaderRecords) {
  testkit::TempDrive drive;
  QTemporaryDir outside;
  const char* files[] = {"Reports/a.txt", "Reports/b 1.txt", "docs/report.txt", "docs/REPORT copy.doc",
                         "docs/ report trimmed .txt", "docs/Stra\xC3\x9F" "e.txt", "docs/\xC3\xA4rger.txt",
                         "docs/\xC4\xB1rmak report.txt", "docs/\xF0\x9F\x98\x80 report.txt", "docs/bad\xFFreport.txt",
                         "docs/a:report.txt", "docs/report\xC2\xA0", "{ALL DELETED FILES}/report.txt", "deep/x/y/report.txt",
                         " /report.txt", "docs/s\xED\xA0\x80report.txt"};
  for (const char* f : files) {
    // Names are joined as bytes to the encoded root, so file names that are not valid UTF-8 reach
    // the file system unchanged.
    const QByteArray host = QFile::encodeName(drive.root()) + '/' + f;
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(host.left(host.lastIndexOf('/')))));
    // O_EXCL makes a name given twice fail the assertion instead of reusing the file.
    const int fd = ::open(host.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);   // the bytes as they stand
    ASSERT_GE(fd, 0) << f;
    ::close(fd);
  }
  // A FIFO whose name matches REPORT goes into docs.
  ASSERT_EQ(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("docs/report.fifo"))).constData(), 0644), 0);
  ASSERT_TRUE(testkit::PutFile(outside.filePath(QStringLiteral("report outside.txt")), "x"));
  ASSERT_TRUE(QDir().mkpath(drive.host(QStringLiteral("links"))));
  // One link points to a folder outside the drive and one to a file outside it, both with matching
  // names.
  ASSERT_TRUE(QFile::link(outside.path(), drive.host(QStringLiteral("links/report-dir"))));
  ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("report outside.txt")), drive.host(QStringLiteral("links/report.txt"))));
  // The search texts are given in upper case, as the search functions take them.
  const QString texts[] = {QStringLiteral("REPORT"), QStringLiteral("stra\u00DFe").toUpper(), QStringLiteral("\u00C4RGER"),
                           QStringLiteral("IRMAK"), QStringLiteral("\U0001F600"), QStringLiteral("S\\B"),
                           QStringLiteral("C:\\"), QStringLiteral("DOCS\\"), QStringLiteral("\uFFFD"), QStringLiteral("NOTHING")};
  for (const QString& text : texts) {
    SCOPED_TRACE(qPrintable(text));
    const std::vector<TGlobalSearchHit> records = ByRecords(text);
    // Each text must give equal rows both ways, including when both give none.
    EXPECT_EQ(Rows(Straight(text)), Rows(records));
    if (text == QLatin1String("REPORT")) {
      // The fixed count for REPORT prevents the two walks from agreeing simply by finding nothing.
      EXPECT_EQ(records.size(), 10u);   // the standard walk does find them
    }
  }
}

TEST(GlobalSearchFolderWalk, TwentyThousandLevelsDeep) {
  testkit::TempDrive drive;
  ASSERT_TRUE(testkit::MakeDeepChain(drive.root(), QStringLiteral("d"), 20000, QStringLiteral("deep probe.txt")));
  const std::vector<TGlobalSearchHit> hits = Straight(QStringLiteral("PROBE"));
  // The expected hit is "C:\" followed by 20000 "d\" parts and then the file name.
  QString deep = QStringLiteral("C:\\");
  for (int i = 0; i < 20000; ++i)
    deep += QStringLiteral("d\\");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Text, deep + QStringLiteral("deep probe.txt"));
  EXPECT_TRUE(testkit::RemoveDeepChain(drive.root(), QStringLiteral("d")));
}

// A folder of this file system mounted again inside the drive (here one from outside it) is
// not walked: it would show what is not the drive's, or the drive's own names twice.
TEST(GlobalSearchFolderWalk, BindMountIsNotWalked) {
  testkit::TempDrive drive;
  QTemporaryDir outside;
  ASSERT_TRUE(testkit::PutFile(outside.filePath(QStringLiteral("secret probe.txt")), "s"));
  ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("own/own probe.txt")), "o"));
  ASSERT_TRUE(QDir().mkpath(drive.host(QStringLiteral("mnt probe"))));
  ASSERT_TRUE(QDir().mkpath(drive.host(QStringLiteral("again"))));
  // One bind mount puts an outside folder with a matching file onto "mnt probe", whose own name
  // also matches. The other mounts the drive's own "own" onto "again".
  testkit::BindMount bind(outside.path(), drive.host(QStringLiteral("mnt probe")));
  testkit::BindMount again(drive.host(QStringLiteral("own")), drive.host(QStringLiteral("again")));
  // Bind mounts need rights this host may lack, and the helpers' reasons are shown when the test
  // is skipped.
  if (!bind.ok() || !again.ok())
    GTEST_SKIP() << qPrintable(bind.why() + again.why());
  // Neither mount point nor anything under it is listed by either walk, which leaves only own
  // probe.txt.
  EXPECT_EQ(Texts(Straight(QStringLiteral("PROBE"))), QStringList{"C:\\own\\own probe.txt"});
  EXPECT_EQ(Texts(ByRecords(QStringLiteral("PROBE"))), QStringList{"C:\\own\\own probe.txt"});
}

// A stop ends the walk at once, with the hits found until then.
TEST(GlobalSearchFolderWalk, StopsWhenAsked) {
  testkit::TempDrive drive;
  // Twenty folders each hold a matching file, so more hits would follow if the stop were not
  // honoured.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("f%1/probe.txt").arg(i)), "x"));
  std::vector<TGlobalSearchHit> hits;
  STOP_NOW = false;
  const TDriveScanResult r = GlobalSearch_ScanDrive(QStringLiteral("C:\\"), QStringLiteral("PROBE"),
                                                    [&](TGlobalSearchHit&& h) {
                                                      hits.push_back(std::move(h));
                                                      STOP_NOW = true;
                                                    },
                                                    nullptr);
  // STOP_NOW is cleared again before the checks, so no later test starts stopped.
  STOP_NOW = false;
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(hits.size(), 1u);
}

}  // namespace

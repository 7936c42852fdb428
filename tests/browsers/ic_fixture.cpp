/*
 * Sets up the shared demo machines for the browser cleaner tests. The demo system is built once
 * into a static temporary folder, and ICMachine copies it for each test, points the registry and
 * machine layer at the copy with Alex as the process user, and makes folders and files from
 * backslash-relative paths. DemoBrowsersSuite builds its own pristine tree once per suite,
 * rewrites the browser data to get a manifest, and frees both in teardown. The tree helpers add
 * checked header records per browser and category and find the non-header items.
 */
#include "tests/browsers/ic_fixture.h"

#include "frame/lib/RunFlags.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace ictest {

namespace {
// The demo system is built once; every test works on its own copy.
const QString& DemoTemplate() {
  // Function-local statics build the demo system on the first call only; if the build fails, the
  // path is empty and SetUp's assertion stops the test.
  static QTemporaryDir dir;
  static const bool built = testkit::BuildDemoSystem(dir.path());
  static const QString path = built ? dir.path() : QString();
  return path;
}
}  // namespace

void ICMachine::SetUp() {
  // Cleared in both SetUp and TearDown, so a value one test leaves set does not reach the next.
  STOP_NOW = false;
  ASSERT_FALSE(DemoTemplate().isEmpty());
  ASSERT_TRUE(dir_.isValid());
  std::error_code ec;
  // Symlinks are copied as links, and errors come back through ec, not as exceptions.
  std::filesystem::copy(DemoTemplate().toStdString(), dir_.path().toStdString(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  ASSERT_FALSE(ec) << ec.message();
  win::RegCloseAll();
  win::SetMachine(win::MachineForFolder(dir_.path(), {}, QStringLiteral("Alex")));
  MakeDir(QStringLiteral("Users\\Default User"));
  MakeDir(QStringLiteral("Users\\.hidden"));
}

void ICMachine::TearDown() {
  STOP_NOW = false;
  win::RegCloseAll();
  win::SetMachine({});
}

QString ICMachine::Host(const QString& relative) const {
  QString r = relative;
  // For example, "Users\Default User" becomes "<copy>/Users/Default User".
  r.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return dir_.path() + QLatin1Char('/') + r;
}

void ICMachine::MakeDir(const QString& relative) const {
  ASSERT_TRUE(QDir().mkpath(Host(relative)));
}

void ICMachine::WriteFile(const QString& relative, const QByteArray& data) const {
  const QString path = Host(relative);
  // Parent folders are made first; an existing file is truncated.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

namespace {
VNode AddHeader(VTreeStore& tree, VNode parent, TBrowserType browser, TObjectType kind) {
  const VNode n = tree.AddChild(parent);
  auto* h = RecordOf(tree, n);
  h->IsHeader = true;
  h->Browser = browser;
  h->ObjectType = kind;
  // Each header gets a tri-state checkbox and starts checked.
  tree.SetCheckType(n, TCheckType::ctTriStateCheckBox);
  tree.WriteCheckState(n, TCheckState::csCheckedNormal);
  return n;
}
}  // namespace

void DemoBrowsersSuite::SetUpTestSuite() {
  pristine_ = new QTemporaryDir;
  manifest_ = new testkit::BrowserDataManifest;
  const QString root = pristine_->path();
  ASSERT_TRUE(testkit::BuildDemoSystem(root));
  // The demo system already holds the browsers; they are written again to get the manifest.
  for (const QString& user : {QStringLiteral("Alex"), QStringLiteral("Sam")})
    for (const char* dir : {"AppData/Local/Google", "AppData/Local/Microsoft/Edge", "AppData/Local/Mozilla",
                            "AppData/Roaming/Mozilla"})
      QDir(root + QStringLiteral("/Users/") + user + QLatin1Char('/') + QLatin1String(dir)).removeRecursively();
  QString error;
  ASSERT_TRUE(testkit::BuildDemoBrowserData(root, &error, manifest_)) << error.toStdString();
}

void DemoBrowsersSuite::TearDownTestSuite() {
  // Both pointers are set to null after the delete.
  delete manifest_;
  delete pristine_;
  manifest_ = nullptr;
  pristine_ = nullptr;
}

// A file lies in a disabled profile only when user, folder name and browser all match one disabled
// profile.
bool DemoBrowsersSuite::InDisabledProfile(const testkit::BuiltFile& f) {
  for (const testkit::BuiltProfile& p : manifest_->profiles)
    if (p.disabled && p.user == f.user && p.folderName == f.profile && p.browser == f.browser)
      return true;
  return false;
}

void BuildHeaders(VTreeStore& tree) {
  tree.SetRecordType<TInternetCleaner2NodeData>();
  // This makes 21 headers: for each of the three browsers, a bo_Any top header with six category
  // headers under it.
  for (TBrowserType b : {bt_FireFox, bt_Chrome, bt_EdgeChrome}) {
    const VNode top = AddHeader(tree, {}, b, bo_Any);
    for (TObjectType k : {bo_Cache, bo_Cookie, bo_History, bo_Session, bo_FormData, bo_Other})
      AddHeader(tree, top, b, k);
  }
}

TInternetCleaner2NodeData* RecordOf(VTreeStore& tree, VNode n) {
  return tree.GetNodeData<TInternetCleaner2NodeData>(n);
}

QList<VNode> Items(const VTreeStore& tree) {
  QList<VNode> items;
  tree.ForEach([&](VNode n) {
    if (!tree.GetNodeData<TInternetCleaner2NodeData>(n)->IsHeader)
      items.append(n);
  });
  return items;
}

// Returns the first non-header item with exactly this name, or an empty node when there is none.
VNode ItemNamed(const VTreeStore& tree, const QString& name) {
  for (VNode n : Items(tree))
    if (tree.GetNodeData<TInternetCleaner2NodeData>(n)->Name == name)
      return n;
  return {};
}

}  // namespace ictest

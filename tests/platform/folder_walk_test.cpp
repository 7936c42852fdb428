// The descriptor walk under the folder-tree walks: any depth in constant stack, a bounded number
// of open folders, no second mount of the same file system entered, and the UTF-8 rule of
// Windows names without a round trip through QString.
#include "platform/win/folder_walk.h"
#include "platform/win/hostfs.h"

#include "testkit/deep_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenFds() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

// Lists every folder below `root`, entering each subfolder; returns the names seen, depth-first.
std::vector<std::string> WalkAll(const QString& root, std::size_t maxOpen, int* mostFds = nullptr) {
  std::vector<std::string> seen;
  const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  win::FolderWalk walk(maxOpen);
  win::FolderEntries entries;
  const int before = OpenFds();
  walk.Run(fd, 0, [&](int dir, std::size_t, std::string_view name, std::uint64_t) {
    seen.emplace_back(name);
    if (mostFds && seen.size() % 97 == 0)
      *mostFds = std::max(*mostFds, OpenFds() - before);
    std::vector<std::string> subs;
    entries.Open(dir);
    win::FolderEntries::Entry e;
    while (entries.Next(&e))
      if (e.type == DT_DIR)
        subs.emplace_back(e.name, e.length);
    std::sort(subs.begin(), subs.end());
    for (const std::string& s : subs)
      walk.Enter(s, 0);
    return true;
  });
  ::close(fd);
  return seen;
}

TEST(FolderWalk, TwentyThousandLevelsDeep) {
  QTemporaryDir dir;
  ASSERT_TRUE(testkit::MakeDeepChain(dir.path(), QStringLiteral("d"), 20000, QStringLiteral("leaf.txt")));
  const std::vector<std::string> seen = WalkAll(dir.path(), 64);
  EXPECT_EQ(seen.size(), 20001u);
  EXPECT_TRUE(testkit::RemoveDeepChain(dir.path(), QStringLiteral("d")));
}

// Every level holds a second folder whose turn comes after the whole chain below the first:
// the folders above are closed on the way down and opened again on the way up.
TEST(FolderWalk, KeepsFewFoldersOpenAndReopensTheRest) {
  QTemporaryDir dir;
  constexpr int kLevels = 3000;
  int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(::mkdirat(fd, "a", 0755), 0);
    ASSERT_EQ(::mkdirat(fd, "b", 0755), 0);
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  int most = 0;
  const std::vector<std::string> seen = WalkAll(dir.path(), 16, &most);
  EXPECT_EQ(seen.size(), 2u * kLevels + 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "b"), kLevels);
  EXPECT_LE(most, 18);
  EXPECT_TRUE(testkit::RemoveDeepChain(dir.path(), QStringLiteral("a")));
}

TEST(FolderWalk, EntersNoBindMountNorLink) {
  QTemporaryDir dir, outside;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("own/inner")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("mounted")));
  ASSERT_TRUE(QDir(outside.path()).mkpath(QStringLiteral("secret")));
  ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                      QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()), 0);
  testkit::BindMount bind(outside.path(), dir.filePath(QStringLiteral("mounted")));
  if (!bind.ok())
    GTEST_SKIP() << qPrintable(bind.why());
  win::MountOf root, mounted;
  const int a = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
  const int b = ::open(QFile::encodeName(dir.filePath(QStringLiteral("mounted"))).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(win::MountOfFd(a, &root) && win::MountOfFd(b, &mounted));
  ::close(a);
  ::close(b);
  EXPECT_EQ(root.device, mounted.device);   // the same file system, another mount
  EXPECT_NE(root.mountId, mounted.mountId);
  // "link" is handed to Enter too (as a folder it names): it is not followed.
  std::vector<std::string> seen;
  const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  win::FolderWalk walk;
  walk.Run(fd, 0, [&](int, std::size_t depth, std::string_view name, std::uint64_t) {
    seen.emplace_back(name);
    if (depth == 0)
      for (const char* n : {"link", "mounted", "own"})
        walk.Enter(n, 0);
    else if (name == "own")
      walk.Enter("inner", 0);
    return true;
  });
  ::close(fd);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "own", "inner"}));
}

// The bytes-only rule agrees with the round trip through the file-name codec it stands for.
TEST(FolderWalk, WindowsNamesAreExactlyTheRoundTripUtf8Ones) {
  const char* cases[] = {"plain", "Stra\xC3\x9F" "e", "\xF0\x9F\x98\x80 smile", "\xEF\xBB\xBF" "bom", "\xEF\xBF\xBD",
                         "\xEF\xBF\xBE", "\xF4\x8F\xBF\xBF", "s\xED\xA0\x80", "s\xED\xBF\xBF", "\xC0\xAF", "\xE0\x80\xAF",
                         "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xFF", "cut\xE2\x82", "\xC3", "\x80", "a:b", "a\x7F",
                         "a\x01", "a\\b", "a?b", "\xC2\xA0"};
  for (const char* c : cases) {
    const bool roundTrip = QFile::encodeName(QFile::decodeName(c)) == QByteArray(c);
    EXPECT_EQ(win::IsWindowsName(c), roundTrip && !std::string_view(c).empty() &&
                                         std::string_view(c).find_first_of("\\/:*?\"<>|\x7F\x01") == std::string_view::npos)
        << QByteArray(c).toHex().constData();
  }
}

}  // namespace

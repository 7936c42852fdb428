// The activity page's rows: drawn from what the engine found, with the file icons it looked up
// when the items were added (painting never asks the disk).
#include "tests/windows/activity_fixture.h"
#include "windows/nogui_Activity.h"
#include "windows/ui/Activity_Rows.h"
#include "windows/ui/JumpList_Rows.h"
#include "windows/nogui_JumpLists.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace activitytest;

namespace {

class ActivityRows : public ActivityMachine {
 protected:
  void SetUp() override {
    ActivityMachine::SetUp();
    // A theme whose plain-text icon is blue: the shell's icon for ".txt" files.
    ASSERT_TRUE(theme_.isValid());
    // The theme lives in the temporary directory, so the blue icon exists only for this fixture
    // and is removed with it.
    const QString dir = theme_.path() + QStringLiteral("/kittest");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/16x16/mimetypes")));
    QFile index(dir + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index declares one fixed 16-pixel directory, so a request for the plain-text icon at
    // 16x16 resolves to the blue PNG written below.
    index.write("[Icon Theme]\nName=kittest\nDirectories=16x16/mimetypes\n\n[16x16/mimetypes]\nSize=16\nType=Fixed\n");
    index.close();
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(dir + QStringLiteral("/16x16/mimetypes/text-plain.png")));
    // The process-wide icon search paths and theme name are saved here and restored in TearDown,
    // so later tests see the settings they had before.
    savedPaths_ = QIcon::themeSearchPaths();
    savedTheme_ = QIcon::themeName();
    QIcon::setThemeSearchPaths({theme_.path()});
    QIcon::setThemeName(QStringLiteral("kittest"));
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // Twelve red fixed icons fill the engine's list, so any fixed icon a row draws shows up as red
    // at the cell's left edge.
    for (int i = 0; i < 12; ++i)
      engine_.ImageList_FixedIcons.append(QIcon(red));
  }
  void TearDown() override {
    // Settings are restored before the base teardown, in the reverse order of SetUp.
    QIcon::setThemeSearchPaths(savedPaths_);
    QIcon::setThemeName(savedTheme_);
    ActivityMachine::TearDown();
  }
  VNode Add(TActivity_Typ typ, const QString& fileName, const QString& path, double time) {
    engine_.Add(Item(typ, fileName, path, time));
    // Hands back the last child of the default node, which these tests take to be the row just
    // added.
    return tree_.GetLastChild({});
  }
  QImage Render(VNode n, int column = 0) {
    // The cell is drawn onto a fully transparent 200x20 image, so any pixel with nonzero alpha was
    // painted by Activity_DrawCell.
    QImage img(200, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    Activity_DrawCell(engine_, tree_, n, column, p, QRect(0, 0, 200, 20), false);
    p.end();
    return img;
  }
  // Scans every column from fromX rightward; HasInk(img, 20) asks whether anything was drawn to
  // the right of a 16-pixel icon at the left.
  static bool HasInk(const QImage& img, int fromX) {
    for (int x = fromX; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (qAlpha(img.pixel(x, y)) > 0)
          return true;
    return false;
  }

  QTemporaryDir theme_;
  QStringList savedPaths_;
  QString savedTheme_;
  VTreeStore tree_;
  TActivity engine_{&tree_};
};

TEST_F(ActivityRows, ItemsWithoutTimeDrawNothingInTheTimeColumn) {
  const VNode none = Add(activity_RunMRU, QStringLiteral("cmd"), {}, 0);
  const VNode timed = Add(activity_systemstart, {}, {}, 45000.25);
  QImage empty(200, 20, QImage::Format_ARGB32);
  empty.fill(Qt::transparent);
  // A time of 0 counts as no time: the time cell stays pixel-for-pixel identical to the empty
  // image.
  EXPECT_EQ(Render(none), empty);
  const QImage t = Render(timed);
  EXPECT_EQ(t.pixelColor(8, 10), QColor(Qt::red));   // fixed icon 4 at the cell's left
  EXPECT_TRUE(HasInk(t, 20));
  // The untimed row still draws its text in column 2, so the empty time column is not a row that
  // draws nothing at all.
  EXPECT_TRUE(HasInk(Render(none, 2), 0));   // the file name column
}

TEST_F(ActivityRows, FileIconsAreLookedUpWhenAddedNeverWhenPainted) {
  const QString file = Host(QStringLiteral("Users\\Alex\\Documents\\note.txt"));
  // An empty note.txt is created on the host side, so the first case's look-up finds a real file.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  struct Case {
    const char* name;
    TActivity_Typ typ;
    const char* fileName;
    bool shellIcon;
  };
  const Case cases[] = {
      {"a recent file that is there", activity_recent, "note.txt", true},
      {"a recent file that is gone", activity_recent, "gone.txt", false},
      {"a kind without files", activity_RunMRU, "note.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VNode n = Add(c.typ, QString::fromLatin1(c.fileName), QStringLiteral("C:\\Users\\Alex\\Documents"), 45000.5);
    const TActivityNodeData* d = tree_.GetNodeData<TActivityNodeData>(n);
    EXPECT_EQ(d->IconIndex >= 0, c.shellIcon);
    // A row with a shell icon shows blue. Otherwise it falls back to the red fixed icon for its
    // kind, or to nothing if the kind has none.
    const QColor want = c.shellIcon                                ? QColor(Qt::blue)
                        : TActivity::FixedIconIndex(c.typ) >= 0 ? QColor(Qt::red)
                                                                : QColor(Qt::transparent);
    EXPECT_EQ(Render(n).pixelColor(8, 10), want);
  }
  // The file goes: its row keeps the icon the search found, without a look at the disk.
  ASSERT_TRUE(QFile::remove(file));
  // GetFirst is the first case's row, still blue after its file is deleted.
  EXPECT_EQ(Render(tree_.GetFirst()).pixelColor(8, 10), QColor(Qt::blue));
  // One look-up per extension.
  Add(activity_recent, QStringLiteral("note.txt"), QStringLiteral("C:\\Users\\Alex\\Documents"), 45000.5);
  // The second note.txt reuses the ".txt" entry, so the cache holds one icon.
  EXPECT_EQ(engine_.ItemIcons.size(), 1);
}

TEST(JumpListRows, CellsShowTheirTextsAndNothingForEmptyValues) {
  VTreeStore tree;
  tree.SetRecordType<TJumpListNodeData>();
  const VNode n = tree.AddChild();
  auto* d = tree.GetNodeData<TJumpListNodeData>(n);
  d->App = QStringLiteral("Editor");
  d->Path = QStringLiteral("C:\\Users\\Alex\\a.txt");
  // Only App and Path are set, and only columns 0 and 1 are expected to leave ink; columns 2 to 4
  // must stay blank.
  const std::pair<int, bool> cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}};
  for (const auto& [column, ink] : cases) {
    QImage img(120, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    JumpList_DrawCell(tree, n, column, p, img.rect(), false);
    p.end();
    bool any = false;
    for (int x = 0; x < img.width() && !any; ++x)
      for (int y = 0; y < img.height() && !any; ++y)
        any = qAlpha(img.pixel(x, y)) > 0;
    EXPECT_EQ(any, ink) << column;
  }
}

}  // namespace

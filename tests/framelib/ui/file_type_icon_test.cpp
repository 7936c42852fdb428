#include "frame/lib/ui/FileTypeIcon.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A row's icon tells its file's type by the extension, whatever the case or the folder; a
// folder has the folder icon.
TEST(FileTypeIcon, ByExtension) {
  const QIcon& photo = FileTypeIcon(QStringLiteral("C:\\Users\\Alex\\Pictures\\holiday.JPG"));
  EXPECT_FALSE(photo.isNull());
  EXPECT_FALSE(FileTypeIcon(QStringLiteral("C:\\Users"), true).isNull());
  EXPECT_EQ(&FileTypeIcon(QStringLiteral("other.jpg")), &photo);
  if (!QIcon::hasThemeIcon(QStringLiteral("image-x-generic")))
    GTEST_SKIP() << "no icon theme with the types' icons on this machine (theme " << QIcon::themeName().toStdString()
                 << ", paths " << QIcon::themeSearchPaths().join(QLatin1Char(':')).toStdString() << ")";
  EXPECT_NE(photo.name(), FileTypeIcon(QStringLiteral("notes.txt")).name());
  EXPECT_NE(FileTypeIcon(QStringLiteral("C:\\Users"), true).name(), FileTypeIcon(QStringLiteral("notes.txt")).name());
}

}  // namespace

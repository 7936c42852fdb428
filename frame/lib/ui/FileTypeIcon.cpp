#include "frame/lib/ui/FileTypeIcon.h"

#include "frame/lib/UserFolders.h"

#include <QApplication>
#include <QHash>
#include <QStringList>
#include <QStyle>

namespace {

// Without a desktop (no theme, or only the bare "hicolor") the system's icon theme still names
// the types; a theme set by the desktop or by a test stays.
void EnsureTheme() {
  static const bool once = [] {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
      QStringList paths = QIcon::themeSearchPaths();
      if (!paths.contains(QStringLiteral("/usr/share/icons")))
        QIcon::setThemeSearchPaths(paths << QStringLiteral("/usr/share/icons"));
      QIcon::setThemeName(QStringLiteral("Adwaita"));
      QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    }
    return true;
  }();
  (void)once;
}

}  // namespace

const QIcon& FileTypeIcon(const QString& name, bool folder) {
  EnsureTheme();
  static QHash<QString, QIcon> cache;
  const QString base = name.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
  const QString ext = folder ? QStringLiteral("/")
                             : (base.contains(QLatin1Char('.')) ? base.section(QLatin1Char('.'), -1).toLower() : QString());
  auto it = cache.find(ext);
  if (it != cache.end())
    return *it;
  QIcon icon;
  if (folder) {
    icon = QIcon::fromTheme(QStringLiteral("folder"));
    if (icon.isNull())
      icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  } else {
    if (!ext.isEmpty())
      icon = Get_ShellIcon_ForExtension(QStringLiteral("x.") + ext, false);
    if (icon.isNull())
      icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (icon.isNull())
      icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  }
  return *cache.insert(ext, icon);
}

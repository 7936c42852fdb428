#include "frame/lib/ui/FileTypeIcon.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

namespace {

// Without a desktop's theme the icon theme of the system still names the types.
void EnsureTheme() {
  static const bool once = [] {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
      QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    return true;
  }();
  (void)once;
}

}  // namespace

const QIcon& FileTypeIcon(const QString& name, bool folder) {
  EnsureTheme();
  static QHash<QString, QIcon> cache;
  const QString base = name.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
  const QString ext = folder ? QStringLiteral("/") : (base.contains(QLatin1Char('.')) ? base.section(QLatin1Char('.'), -1).toLower() : QString());
  auto it = cache.find(ext);
  if (it != cache.end())
    return *it;
  QIcon icon;
  if (folder) {
    icon = QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
  } else {
    const QIcon generic = QIcon::fromTheme(QStringLiteral("text-x-generic"), QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    if (!ext.isEmpty()) {
      const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
      icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), generic));
    } else {
      icon = generic;
    }
  }
  return *cache.insert(ext, icon);
}

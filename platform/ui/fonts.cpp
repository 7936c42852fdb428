#include "platform/ui/fonts.h"

#include "platform/win/debugout.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

QStringList SubstituteFontFiles() {
  const QString dir = QStringLiteral("/usr/share/fonts/truetype/open-sans/");
  QStringList files;
  for (const char* style : {"Regular", "Bold", "Semibold", "Italic", "BoldItalic", "Light"})
    files << dir + QStringLiteral("OpenSans-%1.ttf").arg(QLatin1String(style));
  return files;
}

bool LoadSubstituteFonts() {
  static const bool loaded = [] {
    bool any = false;
    for (const QString& file : SubstituteFontFiles())
      any = (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0) || any;
    const QString family = QString::fromLatin1(kSubstituteFontFamily);
    for (const char* product : {"Segoe UI", "Tahoma"})
      QFont::insertSubstitution(QString::fromLatin1(product), family);
    if (!any)
      win::DebugLine(QStringLiteral("** Fonts: %1 not found; install fonts-open-sans").arg(family));
    return any;
  }();
  return loaded;
}

// The language of a shot.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"

namespace gallery {

QImage InLanguage(const QString& language, const std::function<QImage()>& take) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = language;
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  const QImage picture = take();
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

}  // namespace gallery

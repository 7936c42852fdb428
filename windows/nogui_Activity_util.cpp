#include "windows/nogui_Activity_util.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/wintypes.h"

#include <QDateTime>

void Activity_SplitFileNamePath(const QString& text, QString& fileName, QString& path) {
  const QString name = TextAfterLastChar(text, u'\\');
  fileName = name;
  if (!name.isEmpty())
    path = text.left(text.size() - name.size() - 1);
}

double Activity_FileTimeToLocal(std::int64_t fileTime) {
  if (fileTime <= 0)
    return 0;
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(win::UnixMsFromFileTimeTicks(fileTime), Qt::UTC);
  return DateTimeFromQDateTime(utc.toLocalTime());
}

#include "windows/nogui_Activity_util.h"

#include "browsers/nogui_CommonWebStuff.h"
#include "frame/lib/tosk_strings.h"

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
  constexpr std::int64_t kUnixEpoch = 116444736000000000LL;
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch((fileTime - kUnixEpoch) / 10000, Qt::UTC);
  return DateTimeFromQDateTime(utc.toLocalTime());
}

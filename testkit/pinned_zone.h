#pragma once
// The process's local time zone pinned for one test: Central European rules without history,
// so local and UTC differ and 1601 and 2286 follow today's rule.
#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace testkit {

class PinnedZone final {
 public:
  PinnedZone() : old_(qgetenv("TZ")) {
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
  }
  ~PinnedZone() {
    if (old_.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", old_);
    tzset();
  }
  PinnedZone(const PinnedZone&) = delete;
  PinnedZone& operator=(const PinnedZone&) = delete;

 private:
  QByteArray old_;
};

}  // namespace testkit

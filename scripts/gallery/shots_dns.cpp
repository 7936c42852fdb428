// The DNS page on a copy of the demo system: the names its DNS client log recorded, grouped,
// with two hosts-file entries, in English and German.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "tools/ui/FormDNS.h"

#include <QFile>
#include <QLabel>

#include <memory>

namespace {

QImage DnsPage() {
  const QString root = gallery::FreshDemoMachine();
  QFile hosts(root + QStringLiteral("/Windows/System32/drivers/etc/hosts"));
  if (hosts.open(QIODevice::Append))
    hosts.write("0.0.0.0 ads.example\r\n0.0.0.0 track.example\r\n");
  hosts.close();
  auto page = std::make_unique<TForm_DNS>();
  page->resize(960, 600);
  page->move(40, 40);
  page->show();
  for (int i = 0; i < 200 && (page->IsBusy() || page->Label_Total->text() == MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT); ++i)
    gallery::Wait(50);
  gallery::Wait(300);
  return page->grab().toImage();
}

}  // namespace

GALLERY_SHOT(QStringLiteral("dns")) {
  return DnsPage();
}

GALLERY_SHOT(QStringLiteral("dns-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), DnsPage);
}

#pragma once
// What the data-stream tests share: the stream fixture as an unmounted NTFS image (read through
// the volume reader) and as a live ntfs-3g mount (read through the file layer), each built once.
#include "frame/lib/RunFlags.h"
#include "platform/win/machine.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_image.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

#include <sys/xattr.h>

namespace ads_test {

enum class Kind { Image, Mount };
inline const char* Name(Kind k) { return k == Kind::Image ? "image" : "mount"; }

// One volume of the fixture per kind; null where ntfs-3g cannot mount here.
inline testkit::NtfsMount* Volume(Kind kind) {
  static std::unique_ptr<testkit::NtfsMount> volumes[2];
  static bool built[2] = {false, false};
  const int i = int(kind);
  if (!volumes[i]) {
    volumes[i] = std::make_unique<testkit::NtfsMount>(16);
    built[i] = kind == Kind::Image ? testkit::BuildNtfsImage(*volumes[i], testkit::StreamFixtureEntries())
                                   : testkit::WriteNtfsEntries(*volumes[i], testkit::StreamFixtureEntries());
  }
  return built[i] ? volumes[i].get() : nullptr;
}

// Drive D: of the kind: the image alone, or the mount's folder.
inline void MapD(Kind kind) {
  testkit::NtfsMount* v = Volume(kind);
  win::MachineSettings m = win::Machine();
  m.drives.removeIf([](const win::DriveMapping& d) { return d.letter == QLatin1Char('D'); });
  if (kind == Kind::Image)
    m.drives.append(win::DriveMapping{QLatin1Char('D'), {}, v->image(), {}, {}, QStringLiteral("Data")});
  else
    m.drives.append(win::DriveMapping{QLatin1Char('D'), v->root(), {}, {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
}

// The user.* attribute of a host file; "<none>" when it is missing.
inline QByteArray Xattr(const QString& host, const QString& name) {
  const QByteArray path = QFile::encodeName(host), key = "user." + name.toUtf8();
  const ssize_t size = ::lgetxattr(path.constData(), key.constData(), nullptr, 0);
  if (size < 0)
    return QByteArrayLiteral("<none>");
  QByteArray out(size, Qt::Uninitialized);
  out.truncate(std::max<ssize_t>(0, ::lgetxattr(path.constData(), key.constData(), out.data(), std::size_t(size))));
  return out;
}

// Host path of a fixture file ("Users\\Anna\\x") on the mount.
inline QString OnMount(const QString& windowsBelowRoot) {
  return Volume(Kind::Mount)->root() + QLatin1Char('/') + QString(windowsBelowRoot).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace ads_test

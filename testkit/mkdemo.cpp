// Writes the demo Windows system into a folder: quintrel-mkdemo [--win11|--win7] [--hardened] [--32bit] FOLDER
// (with an NTFS image FOLDER-D.img as drive D: and FOLDER.machine.ini naming both, where ntfs-3g can mount)
#include "testkit/demo_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testkit::DemoOptions options;
  QString folder;
  for (const QString& a : app.arguments().mid(1)) {
    if (a == QLatin1String("--win11"))
      options.release = testkit::WindowsRelease::Win11;
    else if (a == QLatin1String("--win7"))
      options.release = testkit::WindowsRelease::Win7;
    else if (a == QLatin1String("--hardened"))
      options.privacy = testkit::PrivacyState::Hardened;
    else if (a == QLatin1String("--32bit"))
      options.wow64 = false;
    else if (a.startsWith(QLatin1Char('-'))) {
      std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
      return 2;
    } else
      folder = a;
  }
  if (folder.isEmpty()) {
    std::fprintf(stderr, "usage: quintrel-mkdemo [--win11|--win7] [--hardened] [--32bit] FOLDER\n");
    return 2;
  }
  if (QFileInfo::exists(folder) && !QDir(folder).isEmpty()) {
    std::fprintf(stderr, "%s exists and is not empty; remove it first\n", qPrintable(folder));
    return 1;
  }
  QString error;
  if (!testkit::BuildDemoSystem(QDir(folder).absolutePath(), options, &error)) {
    std::fprintf(stderr, "cannot build the demo system: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("demo Windows system written to %s\n", qPrintable(QDir(folder).absolutePath()));
  // Drive D: beside it, an NTFS image, and the machine file that names the drives (C: with its
  // volume serial, which its prefetch files name).
  const QString root = QDir(folder).absolutePath();
  const QString image = root + QStringLiteral("-D.img"), machine = root + QStringLiteral(".machine.ini");
  const bool data = testkit::BuildDemoDataDrive(image, &error);
  if (!data)
    std::printf("no drive D: (%s)\n", qPrintable(error));
  if (!testkit::WriteDemoMachineFile(machine, root, data ? image : QString())) {
    std::fprintf(stderr, "cannot write the machine settings %s\n", qPrintable(machine));
    return 1;
  }
  if (data)
    std::printf("drive D: written to %s\n", qPrintable(image));
  std::printf("machine settings written to %s\n", qPrintable(machine));
  return 0;
}

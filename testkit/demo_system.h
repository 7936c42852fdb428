#pragma once
// The demo Windows system: a complete-looking Windows 10, 11 or 7 system tree written into a
// folder, with real hives. Tests build one into a temporary folder; the run command builds
// one for the program. Each area of the product adds its data here.
#include "platform/win/machine.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>

namespace testkit {

enum class WindowsRelease { Win10, Win11, Win7 };

// The privacy settings the demo system's hives hold: as Windows ships them, or with every
// setting of the privacy page's secure preset (and the other privacy switches) applied.
enum class PrivacyState { Stock, Hardened };

struct DemoAccount {
  QString name;
  QString sid;
  bool admin = false;
};

struct DemoOptions {
  WindowsRelease release = WindowsRelease::Win10;
  bool wow64 = true;   // a 64-bit Windows (has SysWOW64)
  PrivacyState privacy = PrivacyState::Stock;
  // Hive format 1.<minor> of SYSTEM and the users' NTUSER.DAT: 3, or 5 as Windows 10 writes
  // them, then with values over 16,344 bytes (big-data records).
  int hiveFormat = 3;
  // The control set that SYSTEM's Select\Current names (ControlSet00n) and that holds the
  // system's settings; the USB history stays in ControlSet001 as an older set.
  int controlSet = 1;
};

// The two accounts of the demo system; the first is the interactive administrator.
const QList<DemoAccount>& DemoAccounts();

bool BuildDemoSystem(const QString& root, const DemoOptions& options = {}, QString* error = nullptr);

// Puts deleted files into the account's Recycle Bin on C: as Windows 10 keeps them: for each
// name a $R file with the content and a $I file (version 2: size, deletion time, original
// path). Returns the host paths of the files written.
QStringList FillRecycleBin(const QString& root, const QString& sid, const QList<QPair<QString, QByteArray>>& deleted);

// The demo system's data drive D:, an NTFS image written through an ntfs-3g mount (false with
// `error` where the machine allows none): the stream fixture and a few deleted files.
bool BuildDemoDataDrive(const QString& image, QString* error = nullptr);
// The machine settings file of the system at `root`: its drive C: with the demo serial, and
// the image as D: (label "Data") unless `image` is empty.
bool WriteDemoMachineFile(const QString& file, const QString& root, const QString& image);

// The volume serial of the demo system's drive C: ("XXXX-XXXX"), as its prefetch files name
// the volume; a folder has none of its own, so the demo's machine settings carry it.
QString DemoSystemSerial();
// The settings of the demo system at `root` as drive C: (win::MachineForFolder with that serial).
win::MachineSettings DemoMachineSettings(const QString& root, const QString& consoleAccount = {},
                                         const QString& processAccount = {});

// Host paths of the demo system's hives.
QString SoftwareHive(const QString& root);
QString SystemHive(const QString& root);
QString DefaultHive(const QString& root);
QString UserHive(const QString& root, const QString& account);
QString ClassesHive(const QString& root, const QString& account);

}  // namespace testkit

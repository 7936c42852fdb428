#pragma once
// Machine settings: which host folder is which Windows drive, which raw images stand
// behind the drives, which Windows account is the interactive user and which one runs
// the program. Read from the environment and an optional INI file; with none set, the
// demo system that the setup command creates.
#include <QChar>
#include <QList>
#include <QString>

namespace win {

struct DriveMapping {
  QChar letter;       // upper case, 'A'..'Z'
  QString hostRoot;   // folder that is the drive's root, without trailing slash
  QString rawImage;   // NTFS image or block device of the drive, may be empty
  QString type;       // [DriveTypes]: fixed (default), removable, cdrom, ram, remote
  QString serial;     // [Serials]: volume serial as "XXXX-XXXX"; empty = from the file system
  QString label;      // [Labels]: volume label
};

struct MachineSettings {
  QList<DriveMapping> drives;   // the system drive first
  QString consoleAccount;       // interactive (console) user's account name; empty = from the hives
  QString processAccount;       // account that runs the program; empty = the console account
  QString source;               // where the settings came from, for messages

  QString systemRoot() const;   // host folder of the system drive (C:)
  const DriveMapping* drive(QChar letter) const;
};

// Environment variable names: <NAME>_SYSTEM_DRIVE, _MACHINE, _CONSOLE_USER, _USER, _DEMO_DIR
// (the program's name, platform/win/hostnames.h).
extern const char* const kEnvSystemDrive;
extern const char* const kEnvMachineIni;
extern const char* const kEnvConsoleUser;
extern const char* const kEnvProcessUser;
extern const char* const kEnvDemoDir;

// The folder of the demo system (kEnvDemoDir, else ~/.local/share/<name>/demo-system).
QString DemoSystemFolder();

// Reads the settings; returns false with a message naming the offending path or line.
bool LoadMachineSettings(MachineSettings* out, QString* error);

// Checks that the system drive folder holds a Windows system whose hives open.
// Returns an empty text when it does, else a message naming the path.
QString ValidateSystemTree(const MachineSettings& settings);

// The process-wide machine that the Windows layer works on.
const MachineSettings& Machine();
void SetMachine(const MachineSettings& settings);

// Settings for one folder as drive C: (tests and tools).
MachineSettings MachineForFolder(const QString& systemRoot, const QString& consoleAccount = {},
                                 const QString& processAccount = {});

}  // namespace win

#include "platform/win/machine.h"

#include "platform/win/hostfs.h"
#include "platform/win/hostnames.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <hivex.h>

namespace win {

const char* const kEnvSystemDrive = QX_HOST_ENV_VAR("SYSTEM_DRIVE");
const char* const kEnvMachineIni = QX_HOST_ENV_VAR("MACHINE");
const char* const kEnvConsoleUser = QX_HOST_ENV_VAR("CONSOLE_USER");
const char* const kEnvProcessUser = QX_HOST_ENV_VAR("USER");
const char* const kEnvDemoDir = QX_HOST_ENV_VAR("DEMO_DIR");

namespace {
QMutex g_machineMutex;
MachineSettings g_machine;

QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

QString CleanRoot(const QString& path) {
  QString p = QDir::cleanPath(QDir(path).absolutePath());
  while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
    p.chop(1);
  return p;
}

void PutDrive(MachineSettings* s, QChar letter, const QString& root, const QString& image) {
  letter = letter.toUpper();
  for (DriveMapping& d : s->drives) {
    if (d.letter == letter) {
      if (!root.isEmpty())
        d.hostRoot = CleanRoot(root);
      if (!image.isEmpty())
        d.rawImage = image;
      return;
    }
  }
  DriveMapping d;
  d.letter = letter;
  d.hostRoot = root.isEmpty() ? QString() : CleanRoot(root);
  d.rawImage = image;
  if (letter == QLatin1Char('C'))
    s->drives.prepend(d);
  else
    s->drives.append(d);
}

bool IsDriveKey(const QString& key) {
  return key.size() == 1 && key.at(0).isLetter() && key.at(0).unicode() < 128;
}
}  // namespace

QString MachineSettings::systemRoot() const {
  const DriveMapping* c = drive(QLatin1Char('C'));
  return c ? c->hostRoot : QString();
}

const DriveMapping* MachineSettings::drive(QChar letter) const {
  letter = letter.toUpper();
  for (const DriveMapping& d : drives)
    if (d.letter == letter)
      return &d;
  return nullptr;
}

QString DemoSystemFolder() {
  const QString env = Env(kEnvDemoDir);
  if (!env.isEmpty())
    return CleanRoot(env);
  return QDir::homePath() + QStringLiteral("/.local/share/") + QLatin1String(kHostName) + QStringLiteral("/demo-system");
}

bool LoadMachineSettings(MachineSettings* out, QString* error) {
  MachineSettings s;
  QString ini = Env(kEnvMachineIni);
  if (ini.isEmpty()) {
    const QString def = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QLatin1Char('/') + QLatin1String(kHostName) + QStringLiteral("/machine.ini");
    if (QFileInfo::exists(def))
      ini = def;
  } else if (!QFileInfo(ini).isFile()) {
    if (error)
      *error = QStringLiteral("The machine settings file %1 (named by %2) %3.")
                   .arg(ini, QLatin1String(kEnvMachineIni),
                        QFileInfo(ini).isDir() ? QStringLiteral("is a folder, not a file") : QStringLiteral("does not exist"));
    return false;
  }
  if (!ini.isEmpty()) {
    QSettings file(ini, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
      if (error)
        *error = QStringLiteral("The machine settings file %1 cannot be read.").arg(ini);
      return false;
    }
    const QString base = QFileInfo(ini).absolutePath();
    auto resolve = [&base](const QString& p) { return QDir(base).absoluteFilePath(p); };
    file.beginGroup(QStringLiteral("Drives"));
    for (const QString& key : file.childKeys()) {
      if (!IsDriveKey(key)) {
        if (error)
          *error = QStringLiteral("%1: [Drives] key \"%2\" is not a drive letter.").arg(ini, key);
        return false;
      }
      PutDrive(&s, key.at(0), resolve(file.value(key).toString()), {});
    }
    file.endGroup();
    file.beginGroup(QStringLiteral("Images"));
    for (const QString& key : file.childKeys()) {
      if (!IsDriveKey(key)) {
        if (error)
          *error = QStringLiteral("%1: [Images] key \"%2\" is not a drive letter.").arg(ini, key);
        return false;
      }
      PutDrive(&s, key.at(0), {}, resolve(file.value(key).toString()));
    }
    file.endGroup();
    // Volume facts of drives named above (type, serial, label).
    for (const char* group : {"DriveTypes", "Serials", "Labels"}) {
      file.beginGroup(QLatin1String(group));
      for (const QString& key : file.childKeys()) {
        for (DriveMapping& d : s.drives) {
          if (!IsDriveKey(key) || d.letter != key.at(0).toUpper())
            continue;
          const QString v = file.value(key).toString().trimmed();
          (group[0] == 'D' ? d.type : group[0] == 'S' ? d.serial : d.label) = v;
        }
      }
      file.endGroup();
    }
    s.consoleAccount = file.value(QStringLiteral("Accounts/Console")).toString();
    s.processAccount = file.value(QStringLiteral("Accounts/Process")).toString();
    s.source = ini;
  }
  const QString sysDrive = Env(kEnvSystemDrive);
  if (!sysDrive.isEmpty()) {
    PutDrive(&s, QLatin1Char('C'), sysDrive, {});
    s.source = QLatin1String(kEnvSystemDrive);
  }
  if (!Env(kEnvConsoleUser).isEmpty())
    s.consoleAccount = Env(kEnvConsoleUser);
  if (!Env(kEnvProcessUser).isEmpty())
    s.processAccount = Env(kEnvProcessUser);
  if (s.systemRoot().isEmpty()) {
    PutDrive(&s, QLatin1Char('C'), DemoSystemFolder(), {});
    if (s.source.isEmpty())
      s.source = QStringLiteral("the demo system");
  }
  for (const DriveMapping& d : s.drives) {
    if (d.hostRoot.isEmpty() && d.rawImage.isEmpty()) {
      if (error)
        *error = QStringLiteral("Drive %1: has neither a folder nor an image.").arg(d.letter);
      return false;
    }
  }
  *out = s;
  return true;
}

namespace {
// The folder at which the file system holding `path` is mounted.
QString MountPointOf(const QString& path) {
  QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  struct stat st;
  if (::stat(QFile::encodeName(at).constData(), &st) != 0)
    return at;
  while (at != QLatin1String("/")) {
    const QString up = QFileInfo(at).path();
    struct stat parent;
    if (::stat(QFile::encodeName(up).constData(), &parent) != 0 || parent.st_dev != st.st_dev)
      break;
    at = up;
  }
  return at;
}
}  // namespace

namespace {
// Why a setting's folder cannot be used: it is missing or it is something else.
QString NoFolder(const QString& path) {
  return QFileInfo::exists(path) ? QStringLiteral("is a file, not a folder") : QStringLiteral("does not exist");
}
}  // namespace

QString ValidateSystemTree(const MachineSettings& settings) {
  const QString root = settings.systemRoot();
  if (root.isEmpty() || !QFileInfo(root).isDir())
    return QStringLiteral("The system drive folder %1 %2.").arg(root, NoFolder(root));
  for (const DriveMapping& d : settings.drives) {
    if (!d.hostRoot.isEmpty() && !QFileInfo(d.hostRoot).isDir())
      return QStringLiteral("The folder %1 of drive %2: %3.").arg(d.hostRoot, d.letter, NoFolder(d.hostRoot));
    if (!d.rawImage.isEmpty() && (!QFileInfo::exists(d.rawImage) || QFileInfo(d.rawImage).isDir()))
      return QStringLiteral("The image %1 of drive %2: %3.")
          .arg(d.rawImage, d.letter,
               QFileInfo(d.rawImage).isDir() ? QStringLiteral("is a folder, not an image") : QStringLiteral("does not exist"));
  }
  const QString config = ResolveHostPath(root, QStringLiteral("Windows/System32/config"));
  if (!QFileInfo(config).isDir())
    return QStringLiteral("The folder %1 is no Windows system: %2 is missing.")
        .arg(root, root + QStringLiteral("/Windows/System32/config"));
  for (const char* name : {"SOFTWARE", "SYSTEM"}) {
    const QString hive = ResolveHostPath(config, QLatin1String(name));
    if (!QFileInfo(hive).isFile())
      return QStringLiteral("The folder %1 is no Windows system: the hive %2 is missing.")
          .arg(root, config + QLatin1Char('/') + QLatin1String(name));
    // Opened without following a link; hivex reads the descriptor's /proc name, exactly that file.
    const int fd = OpenHost(hive, O_RDONLY | O_NONBLOCK);
    struct stat st {};
    const bool plain = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    hive_h* h = plain ? hivex_open(("/proc/self/fd/" + QByteArray::number(fd)).constData(), 0) : nullptr;
    if (fd >= 0)
      ::close(fd);
    if (!h)
      return QStringLiteral("The registry hive %1 is broken and cannot be opened.").arg(hive);
    hivex_close(h);
  }
  // A read-only mount would turn every search into "in use" and every delete into nothing.
  struct statvfs vfs;
  if (::statvfs(QFile::encodeName(root).constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
    const QString mountPoint = MountPointOf(root);
    return QStringLiteral("The system drive folder %1 is on a read-only mount (%2): nothing could be cleaned or "
                          "changed. Mount it writable and start again, for example with "
                          "\"sudo mount -o remount,rw %2\" (an NTFS partition: \"sudo ntfs-3g -o rw <device> %2\").")
        .arg(root, mountPoint);
  }
  return {};
}

const MachineSettings& Machine() {
  QMutexLocker lock(&g_machineMutex);
  return g_machine;
}

void SetMachine(const MachineSettings& settings) {
  QMutexLocker lock(&g_machineMutex);
  g_machine = settings;
  InvalidatePathCache();
}

MachineSettings MachineForFolder(const QString& systemRoot, const QString& consoleAccount,
                                 const QString& processAccount) {
  MachineSettings s;
  PutDrive(&s, QLatin1Char('C'), systemRoot, {});
  s.consoleAccount = consoleAccount;
  s.processAccount = processAccount;
  s.source = systemRoot;
  return s;
}

}  // namespace win

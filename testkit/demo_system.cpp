#include "testkit/demo_system.h"
#include "testkit/task_store.h"

#include "testkit/browser_data.h"
#include "testkit/demo_activity.h"
#include "testkit/demo_jumplists.h"
#include "testkit/hive_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testkit {
namespace {

constexpr const char* kComputerName = "DESKTOP-QX7DEMO";

bool Fail(QString* error, const QString& text) {
  if (error)
    *error = text;
  return false;
}

bool MakeDirs(const QString& root, const QStringList& dirs, QString* error) {
  for (const QString& d : dirs)
    if (!QDir().mkpath(root + QLatin1Char('/') + d))
      return Fail(error, QStringLiteral("cannot create %1/%2").arg(root, d));
  return true;
}

bool WriteText(const QString& path, const QByteArray& text, QString* error) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
    return Fail(error, QStringLiteral("cannot write %1").arg(path));
  return true;
}

bool BuildSoftware(const QString& root, const DemoOptions& o, QString* error) {
  HiveBuilder h(SoftwareHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  const bool w11 = o.release == WindowsRelease::Win11;
  const QString cv = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion");
  h.setSz(cv, QStringLiteral("ProductName"), w11 ? QStringLiteral("Windows 10 Pro") : QStringLiteral("Windows 10 Pro"));
  h.setSz(cv, QStringLiteral("EditionID"), QStringLiteral("Professional"));
  h.setSz(cv, QStringLiteral("InstallationType"), QStringLiteral("Client"));
  h.setSz(cv, QStringLiteral("CurrentVersion"), QStringLiteral("6.3"));
  h.setDword(cv, QStringLiteral("CurrentMajorVersionNumber"), 10);
  h.setDword(cv, QStringLiteral("CurrentMinorVersionNumber"), 0);
  h.setSz(cv, QStringLiteral("CurrentBuild"), w11 ? QStringLiteral("22631") : QStringLiteral("19045"));
  h.setSz(cv, QStringLiteral("CurrentBuildNumber"), w11 ? QStringLiteral("22631") : QStringLiteral("19045"));
  h.setDword(cv, QStringLiteral("UBR"), w11 ? 4602 : 5247);
  h.setSz(cv, QStringLiteral("DisplayVersion"), w11 ? QStringLiteral("23H2") : QStringLiteral("22H2"));
  h.setSz(cv, QStringLiteral("RegisteredOwner"), DemoAccounts().first().name);
  h.setSz(cv, QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows"));
  h.setSz(cv, QStringLiteral("PathName"), QStringLiteral("C:\\Windows"));

  const QString pl = cv + QStringLiteral("\\ProfileList");
  h.setExpandSz(pl, QStringLiteral("ProfilesDirectory"), QStringLiteral("%SystemDrive%\\Users"));
  h.setExpandSz(pl, QStringLiteral("Default"), QStringLiteral("%SystemDrive%\\Users\\Default"));
  h.setExpandSz(pl, QStringLiteral("Public"), QStringLiteral("%SystemDrive%\\Users\\Public"));
  h.setExpandSz(pl + QStringLiteral("\\S-1-5-18"), QStringLiteral("ProfileImagePath"),
                QStringLiteral("%systemroot%\\system32\\config\\systemprofile"));
  h.setExpandSz(pl + QStringLiteral("\\S-1-5-19"), QStringLiteral("ProfileImagePath"),
                QStringLiteral("%systemroot%\\ServiceProfiles\\LocalService"));
  h.setExpandSz(pl + QStringLiteral("\\S-1-5-20"), QStringLiteral("ProfileImagePath"),
                QStringLiteral("%systemroot%\\ServiceProfiles\\NetworkService"));
  for (const DemoAccount& a : DemoAccounts()) {
    const QString k = pl + QLatin1Char('\\') + a.sid;
    h.setExpandSz(k, QStringLiteral("ProfileImagePath"), QStringLiteral("C:\\Users\\") + a.name);
    h.setDword(k, QStringLiteral("Flags"), 0);
    h.setDword(k, QStringLiteral("State"), 0);
  }
  const DemoAccount& first = DemoAccounts().first();
  const QString logon = QStringLiteral("Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI");
  h.setSz(logon, QStringLiteral("LastLoggedOnUser"), QStringLiteral(".\\") + first.name);
  h.setSz(logon, QStringLiteral("LastLoggedOnSAMUser"), QStringLiteral(".\\") + first.name);
  h.setSz(logon, QStringLiteral("LastLoggedOnDisplayName"), first.name);
  h.setSz(logon, QStringLiteral("LastLoggedOnUserSID"), first.sid);

  const QString wcv = QStringLiteral("Microsoft\\Windows\\CurrentVersion");
  h.setSz(wcv, QStringLiteral("ProgramFilesDir"), QStringLiteral("C:\\Program Files"));
  h.setSz(wcv, QStringLiteral("CommonFilesDir"), QStringLiteral("C:\\Program Files\\Common Files"));
  if (o.wow64) {
    h.setSz(wcv, QStringLiteral("ProgramFilesDir (x86)"), QStringLiteral("C:\\Program Files (x86)"));
    h.setSz(wcv, QStringLiteral("CommonFilesDir (x86)"), QStringLiteral("C:\\Program Files (x86)\\Common Files"));
    h.setSz(wcv, QStringLiteral("ProgramW6432Dir"), QStringLiteral("C:\\Program Files"));
    const QString w = QStringLiteral("WOW6432Node\\Microsoft\\Windows\\CurrentVersion");
    h.setSz(w, QStringLiteral("ProgramFilesDir"), QStringLiteral("C:\\Program Files (x86)"));
    h.setSz(w, QStringLiteral("CommonFilesDir"), QStringLiteral("C:\\Program Files (x86)\\Common Files"));
    h.key(QStringLiteral("WOW6432Node\\Classes"));
  }
  h.setSz(QStringLiteral("Classes\\.txt"), QString(), QStringLiteral("txtfile"));
  h.setSz(QStringLiteral("Classes\\txtfile"), QString(), QStringLiteral("Text Document"));
  h.key(QStringLiteral("Policies\\Microsoft\\Windows"));
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildSystem(const QString& root, const DemoOptions& o, QString* error) {
  HiveBuilder h(SystemHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  h.setDword(QStringLiteral("Select"), QStringLiteral("Current"), 1);
  h.setDword(QStringLiteral("Select"), QStringLiteral("Default"), 1);
  h.setDword(QStringLiteral("Select"), QStringLiteral("Failed"), 0);
  h.setDword(QStringLiteral("Select"), QStringLiteral("LastKnownGood"), 1);
  const QString cs = QStringLiteral("ControlSet001");
  const QString name = QString::fromLatin1(kComputerName);
  h.setSz(cs + QStringLiteral("\\Control\\ComputerName\\ComputerName"), QStringLiteral("ComputerName"), name);
  h.setSz(cs + QStringLiteral("\\Control\\ComputerName\\ActiveComputerName"), QStringLiteral("ComputerName"), name);
  const QString env = cs + QStringLiteral("\\Control\\Session Manager\\Environment");
  h.setExpandSz(env, QStringLiteral("Path"),
                QStringLiteral("%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;"
                               "%SYSTEMROOT%\\System32\\WindowsPowerShell\\v1.0\\"));
  h.setSz(env, QStringLiteral("PATHEXT"), QStringLiteral(".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"));
  h.setSz(env, QStringLiteral("OS"), QStringLiteral("Windows_NT"));
  h.setExpandSz(env, QStringLiteral("windir"), QStringLiteral("%SystemRoot%"));
  h.setExpandSz(env, QStringLiteral("ComSpec"), QStringLiteral("%SystemRoot%\\system32\\cmd.exe"));
  h.setExpandSz(env, QStringLiteral("TEMP"), QStringLiteral("%SystemRoot%\\TEMP"));
  h.setExpandSz(env, QStringLiteral("TMP"), QStringLiteral("%SystemRoot%\\TEMP"));
  h.setSz(env, QStringLiteral("PROCESSOR_ARCHITECTURE"), o.wow64 ? QStringLiteral("AMD64") : QStringLiteral("x86"));
  h.setSz(env, QStringLiteral("NUMBER_OF_PROCESSORS"), QStringLiteral("4"));
  struct Svc { const char* name; std::uint32_t start; const char* display; };
  const Svc services[] = {{"DiagTrack", 2, "Connected User Experiences and Telemetry"},
                          {"dmwappushservice", 3, "Device Management Wireless Application Protocol (WAP) Push message Routing Service"},
                          {"WSearch", 2, "Windows Search"},
                          {"Dnscache", 2, "DNS Client"},
                          {"WerSvc", 3, "Windows Error Reporting Service"}};
  for (const Svc& s : services) {
    const QString k = cs + QStringLiteral("\\Services\\") + QLatin1String(s.name);
    h.setDword(k, QStringLiteral("Start"), s.start);
    h.setDword(k, QStringLiteral("Type"), 0x10);
    h.setSz(k, QStringLiteral("DisplayName"), QLatin1String(s.display));
  }
  h.setExpandSz(cs + QStringLiteral("\\Services\\Tcpip\\Parameters"), QStringLiteral("DataBasePath"),
                QStringLiteral("%SystemRoot%\\System32\\drivers\\etc"));
  h.key(cs + QStringLiteral("\\Enum"));
  h.key(QStringLiteral("MountedDevices"));
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildDefault(const QString& root, QString* error) {
  HiveBuilder h(DefaultHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  h.setSz(QStringLiteral("Control Panel\\International"), QStringLiteral("LocaleName"), QStringLiteral("en-US"));
  h.setSz(QStringLiteral("Control Panel\\International"), QStringLiteral("Locale"), QStringLiteral("00000409"));
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildUser(const QString& root, const DemoAccount& a, QString* error) {
  const QString profile = QStringLiteral("Users/") + a.name;
  if (!MakeDirs(root, {profile + QStringLiteral("/Desktop"), profile + QStringLiteral("/Documents"),
                       profile + QStringLiteral("/Downloads"), profile + QStringLiteral("/Pictures"),
                       profile + QStringLiteral("/Music"), profile + QStringLiteral("/Videos"),
                       profile + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Recent"),
                       profile + QStringLiteral("/AppData/Local/Temp"),
                       profile + QStringLiteral("/AppData/LocalLow")},
                error))
    return false;
  {
    HiveBuilder h(UserHive(root, a.name));
    if (!h.ok())
      return Fail(error, h.error());
    const QString usf = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
    const QString sf = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    const QString home = QStringLiteral("C:\\Users\\") + a.name;
    struct F { const char* name; const char* rel; };
    const F folders[] = {{"AppData", "AppData\\Roaming"},
                         {"Local AppData", "AppData\\Local"},
                         {"Desktop", "Desktop"},
                         {"Personal", "Documents"},
                         {"My Pictures", "Pictures"},
                         {"My Music", "Music"},
                         {"My Video", "Videos"},
                         {"{374DE290-123F-4565-9164-39C4925E467B}", "Downloads"},
                         {"Recent", "AppData\\Roaming\\Microsoft\\Windows\\Recent"},
                         {"Cache", "AppData\\Local\\Microsoft\\Windows\\INetCache"},
                         {"Cookies", "AppData\\Local\\Microsoft\\Windows\\INetCookies"},
                         {"History", "AppData\\Local\\Microsoft\\Windows\\History"}};
    for (const F& f : folders) {
      h.setExpandSz(usf, QLatin1String(f.name), QStringLiteral("%USERPROFILE%\\") + QLatin1String(f.rel));
      h.setSz(sf, QLatin1String(f.name), home + QLatin1Char('\\') + QLatin1String(f.rel));
    }
    h.setExpandSz(QStringLiteral("Environment"), QStringLiteral("TEMP"), QStringLiteral("%USERPROFILE%\\AppData\\Local\\Temp"));
    h.setExpandSz(QStringLiteral("Environment"), QStringLiteral("TMP"), QStringLiteral("%USERPROFILE%\\AppData\\Local\\Temp"));
    h.setSz(QStringLiteral("Volatile Environment"), QStringLiteral("USERNAME"), a.name);
    h.setSz(QStringLiteral("Volatile Environment"), QStringLiteral("USERPROFILE"), home);
    h.setSz(QStringLiteral("Control Panel\\International"), QStringLiteral("LocaleName"), QStringLiteral("en-US"));
    h.setSz(QStringLiteral("Control Panel\\International"), QStringLiteral("Locale"), QStringLiteral("00000409"));
    h.key(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs"));
    h.key(QStringLiteral("Software\\Classes"));
    if (!h.commit())
      return Fail(error, h.error());
  }
  {
    HiveBuilder h(ClassesHive(root, a.name));
    if (!h.ok())
      return Fail(error, h.error());
    h.key(QStringLiteral("Local Settings\\Software\\Microsoft\\Windows\\Shell"));
    if (!h.commit())
      return Fail(error, h.error());
  }
  return true;
}

}  // namespace

const QList<DemoAccount>& DemoAccounts() {
  static const QList<DemoAccount> accounts = {
      {QStringLiteral("Alex"), QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001"), true},
      {QStringLiteral("Sam"), QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002"), false},
  };
  return accounts;
}

QString SoftwareHive(const QString& root) { return root + QStringLiteral("/Windows/System32/config/SOFTWARE"); }
QString SystemHive(const QString& root) { return root + QStringLiteral("/Windows/System32/config/SYSTEM"); }
QString DefaultHive(const QString& root) { return root + QStringLiteral("/Windows/System32/config/DEFAULT"); }
QString UserHive(const QString& root, const QString& account) {
  return root + QStringLiteral("/Users/") + account + QStringLiteral("/NTUSER.DAT");
}
QString ClassesHive(const QString& root, const QString& account) {
  return root + QStringLiteral("/Users/") + account + QStringLiteral("/AppData/Local/Microsoft/Windows/UsrClass.dat");
}

bool BuildDemoSystem(const QString& root, const DemoOptions& options, QString* error) {
  QStringList dirs = {QStringLiteral("Windows/System32/config"),
                      QStringLiteral("Windows/System32/drivers/etc"),
                      QStringLiteral("Windows/System32/winevt/Logs"),
                      QStringLiteral("Windows/System32/Tasks/Microsoft/Windows/Application Experience"),
                      QStringLiteral("Windows/Prefetch"),
                      QStringLiteral("Windows/Temp"),
                      QStringLiteral("Program Files/Common Files"),
                      QStringLiteral("ProgramData/Microsoft/Windows/Start Menu/Programs"),
                      QStringLiteral("Users/Default/AppData/Local"),
                      QStringLiteral("Users/Default/AppData/Roaming"),
                      QStringLiteral("Users/Public/Documents"),
                      QStringLiteral("Users/Public/Desktop"),
                      QStringLiteral("$Recycle.Bin")};
  if (options.wow64) {
    dirs << QStringLiteral("Windows/SysWOW64") << QStringLiteral("Program Files (x86)/Common Files");
  }
  if (!MakeDirs(root, dirs, error))
    return false;
  if (!WriteText(root + QStringLiteral("/Windows/System32/drivers/etc/hosts"),
                 "# Copyright (c) 1993-2009 Microsoft Corp.\r\n#\r\n"
                 "# This is a sample HOSTS file used by Microsoft TCP/IP for Windows.\r\n#\r\n"
                 "# localhost name resolution is handled within DNS itself.\r\n"
                 "#\t127.0.0.1       localhost\r\n#\t::1             localhost\r\n",
                 error))
    return false;
  if (!WriteText(root + QStringLiteral("/Windows/System32/notepad.exe"), "MZ", error) ||
      !WriteText(root + QStringLiteral("/Windows/System32/shell32.dll"), "MZ", error) ||
      !WriteText(root + QStringLiteral("/Windows/explorer.exe"), "MZ", error))
    return false;
  if (!BuildSoftware(root, options, error) || !BuildSystem(root, options, error) || !BuildDefault(root, error))
    return false;
  for (const DemoAccount& a : DemoAccounts())
    if (!BuildUser(root, a, error))
      return false;
  if (!BuildDemoBrowserData(root, error))
    return false;
  if (!WriteTasks(root, DemoTasks(), error))
    return false;
  if (!BuildDemoActivity(root, error))
    return false;
  if (!BuildDemoJumpLists(root, error))
    return false;
  return true;
}

}  // namespace testkit

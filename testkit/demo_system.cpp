#include "testkit/demo_system.h"
#include "testkit/task_store.h"

#include "testkit/browser_data.h"
#include "testkit/demo_activity.h"
#include "testkit/demo_dns.h"
#include "testkit/demo_usb.h"
#include "testkit/demo_jumplists.h"
#include "testkit/hive_builder.h"
#include "testkit/ntfs_image.h"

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

QByteArray BigData(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = static_cast<char>((i * seed + (i >> 8)) & 0xff);
  return b;
}

// SYSTEM and the users' hives in the format asked for (a HiveBuilder keeps a hive's format).
bool NewHive(const QString& path, const DemoOptions& o, QString* error) {
  if (o.hiveFormat == 3 || QFileInfo::exists(path))
    return true;
  return WriteEmptyHiveFormat(path, o.hiveFormat, QStringLiteral("ROOT"), error);
}

// The privacy page's settings in the machine's SOFTWARE hive.
void PrivacySoftware(HiveBuilder& h, const DemoOptions& o) {
  const bool hard = o.privacy == PrivacyState::Hardened;
  const bool w10 = o.release != WindowsRelease::Win7;
  const QString pol = QStringLiteral("Policies\\Microsoft\\Windows\\");
  h.setDword(QStringLiteral("Microsoft\\PCHealth\\ErrorReporting"), QStringLiteral("DoReport"), hard ? 0 : 1);
  h.setDword(QStringLiteral("Microsoft\\PCHealth\\ErrorReporting"), QStringLiteral("ShowUI"), hard ? 0 : 1);
  h.key(QStringLiteral("Microsoft\\Windows Script Host\\Settings"));
  const QString winlogon = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
  h.setSz(winlogon, QStringLiteral("Shell"), QStringLiteral("explorer.exe"));
  h.setSz(winlogon, QStringLiteral("Userinit"), QStringLiteral("C:\\Windows\\system32\\userinit.exe,"));
  if (hard) {
    h.setSz(winlogon, QStringLiteral("AllocateFloppies"), QStringLiteral("1"));
    h.setSz(winlogon, QStringLiteral("AllocateCDRoms"), QStringLiteral("1"));
  }
  // The Internet Explorer extension that Windows installs with the browser.
  if (!hard && o.release != WindowsRelease::Win11) {
    const QString ext = QStringLiteral("Microsoft\\Internet Explorer\\Extensions\\{c95fe080-8f5d-11d2-a20b-00aa003c157a}");
    h.setSz(ext, QStringLiteral("ButtonText"), QStringLiteral("@shdoclc.dll,-866"));
    h.setSz(ext, QStringLiteral("clsid"), QStringLiteral("{1FBA04EE-3024-11D2-8F1F-0000F87ABD16}"));
    h.setSz(ext, QStringLiteral("MenuText"), QStringLiteral("@shdoclc.dll,-864"));
    QByteArray script("%SystemRoot%\\web\\related.htm");
    script.append('\0');
    h.setBinary(ext, QStringLiteral("Script"), script);
  }
  if (!w10)
    return;
  h.setDword(QStringLiteral("Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo"), QStringLiteral("Enabled"), hard ? 0 : 1);
  h.setDword(QStringLiteral("Microsoft\\WcmSvc\\wifinetworkmanager\\config"), QStringLiteral("AutoConnectAllowedOEM"), hard ? 0 : 1);
  h.key(QStringLiteral("Microsoft\\PolicyManager\\current\\device\\Bluetooth"));
  if (!hard)
    return;
  h.setDword(pol + QStringLiteral("DataCollection"), QStringLiteral("AllowTelemetry"), 0);
  h.setDword(pol + QStringLiteral("DataCollection"), QStringLiteral("DoNotShowFeedbackNotifications"), 1);
  h.setDword(pol + QStringLiteral("AppCompat"), QStringLiteral("AITEnable"), 0);
  h.setDword(pol + QStringLiteral("AppCompat"), QStringLiteral("DisableInventory"), 1);
  h.setDword(pol + QStringLiteral("OneDrive"), QStringLiteral("DisableFileSyncNGSC"), 1);
  h.setDword(QStringLiteral("Policies\\Microsoft\\WMDRM"), QStringLiteral("DisableOnline"), 1);
  h.setDword(pol + QStringLiteral("DeliveryOptimization"), QStringLiteral("DODownloadMode"), 0);
  h.setDword(QStringLiteral("Policies\\Microsoft\\WindowsStore\\WindowsUpdate"), QStringLiteral("AutoDownload"), 2);
  h.setDword(pol + QStringLiteral("DriverSearching"), QStringLiteral("DontSearchWindowsUpdate"), 1);
  for (const char* v : {"DisableLocation", "DisableLocationScripting", "DisableSensors"})
    h.setDword(pol + QStringLiteral("LocationAndSensors"), QLatin1String(v), 1);
  for (const char* v : {"DisableSettingSync", "DisableAppSyncSettingSync", "DisableApplicationSettingSync",
                        "DisableDesktopThemeSettingSync", "DisableWebBrowserSettingSync", "DisableCredentialsSettingSync"})
    h.setDword(pol + QStringLiteral("SettingSync"), QLatin1String(v), 2);
  h.setDword(pol + QStringLiteral("TabletPC"), QStringLiteral("PreventHandwritingDataSharing"), 1);
  h.setDword(pol + QStringLiteral("HandwritingErrorReports"), QStringLiteral("PreventHandwritingErrorReports"), 1);
  h.setDword(pol + QStringLiteral("Personalization"), QStringLiteral("NoLockScreenCamera"), 1);
  h.setDword(pol + QStringLiteral("CredUI"), QStringLiteral("DisablePasswordReveal"), 1);
  h.setDword(QStringLiteral("Microsoft\\PolicyManager\\current\\device\\Bluetooth"), QStringLiteral("AllowAdvertising"), 0);
  h.setDword(QStringLiteral("Microsoft\\Windows\\CurrentVersion\\Policies\\CredUI"),
             QStringLiteral("EnableSecureCredentialPrompting"), 1);
}

// The privacy page's settings in the SYSTEM hive (its current control set).
void PrivacySystem(HiveBuilder& h, const DemoOptions& o) {
  const bool hard = o.privacy == PrivacyState::Hardened;
  const QString cs = QStringLiteral("ControlSet%1\\").arg(o.controlSet, 3, 10, QLatin1Char('0'));
  h.setSz(cs + QStringLiteral("Services\\W32Time\\Parameters"), QStringLiteral("Type"),
          hard ? QStringLiteral("NoSync") : QStringLiteral("NTP"));
  h.setSz(cs + QStringLiteral("Services\\W32Time\\Parameters"), QStringLiteral("NtpServer"),
          QStringLiteral("time.windows.com,0x9"));
  h.setDword(cs + QStringLiteral("Control\\LSA"), QStringLiteral("RestrictAnonymous"), hard ? 1 : 0);
  h.setDword(cs + QStringLiteral("Control\\LSA"), QStringLiteral("RestrictAnonymousSam"), 1);
  const QString ts = cs + QStringLiteral("Control\\Terminal Server");
  h.setDword(ts, QStringLiteral("fDenyTSConnections"), 1);
  h.setDword(ts, QStringLiteral("fAllowToGetHelp"), hard ? 0 : 1);
  h.setDword(ts, QStringLiteral("fAllowFullControl"), hard ? 0 : 1);
  h.setDword(cs + QStringLiteral("Control\\Session Manager\\Memory Management"), QStringLiteral("ClearPageFileAtShutdown"),
             hard ? 1 : 0);
  const QString lanman = cs + QStringLiteral("Services\\LanmanServer\\Parameters");
  h.setDword(lanman, QStringLiteral("AutoShareServer"), 1);
  if (hard)
    h.setDword(lanman, QStringLiteral("AutoShareWks"), 0);
  h.setDword(cs + QStringLiteral("Services\\RasMan\\Parameters"), QStringLiteral("DisableSavePassword"), hard ? 1 : 0);
  if (o.release != WindowsRelease::Win7)
    h.setDword(cs + QStringLiteral("Services\\NlaSvc\\Parameters\\Internet"), QStringLiteral("EnableActiveProbing"),
               hard ? 0 : 1);
}

// The privacy page's settings in a user's hive.
void PrivacyUser(HiveBuilder& h, const DemoOptions& o) {
  const bool hard = o.privacy == PrivacyState::Hardened;
  const QString wmp = QStringLiteral("Software\\Microsoft\\MediaPlayer\\Preferences");
  h.setDword(wmp, QStringLiteral("AcceptedPrivacyStatement"), 1);
  h.setDword(wmp, QStringLiteral("UsageTracking"), hard ? 0 : 1);
  h.setDword(wmp, QStringLiteral("MetadataRetrieval"), hard ? 0 : 3);
  h.setDword(wmp, QStringLiteral("AutoAddMusicToLibrary"), hard ? 0 : 1);
  h.setDword(wmp, QStringLiteral("StartInMediaGuide"), hard ? 0 : 1);
  h.setDword(wmp, QStringLiteral("UpgradeCodecPrompt"), hard ? 0 : 1);
  h.setBinary(wmp, QStringLiteral("SendUserGUID"), QByteArray(1, hard ? '\0' : '\1'));
  h.setBinary(wmp, QStringLiteral("SilentAcquisition"), QByteArray(1, hard ? '\0' : '\1'));
  h.setBinary(wmp, QStringLiteral("DisableMRU"), QByteArray(1, hard ? '\1' : '\0'));
  const QString inet = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
  h.setDword(inet, QStringLiteral("EnableNegotiate"), hard ? 0 : 1);
  h.setDword(inet + QStringLiteral("\\Cache"), QStringLiteral("Persistent"), hard ? 0 : 1);
  const QString ie = QStringLiteral("Software\\Microsoft\\Internet Explorer\\Main");
  h.setSz(ie, QStringLiteral("Use FormSuggest"), hard ? QStringLiteral("no") : QStringLiteral("yes"));
  if (hard)
    h.setDword(ie, QStringLiteral("IEWatsonEnabled"), 0);
  const QString explorer = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
  h.setDword(explorer, QStringLiteral("NoDriveTypeAutoRun"), 0x91);
  if (hard)
    h.setDword(explorer, QStringLiteral("ClearRecentDocsOnExit"), 1);
  if (o.release == WindowsRelease::Win7)
    return;
  const QString text = hard ? QStringLiteral("Deny") : QStringLiteral("Allow");
  const QString global = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\");
  for (const char* id : {"{992AFA70-6F47-4148-B3E9-3003349C1548}", "{D89823BA-7180-4B81-B50C-7E471E6121A3}",
                         "{E5323777-F976-4f5b-9B55-B94699C46E44}", "{2EEF81BE-33FA-4800-9670-1CD474972C3F}",
                         "{A8804298-2D5F-42E3-9531-9C8C39EB29CE}", "{BFA794E4-F964-4FDB-90F6-51056BFE4B44}",
                         "{C1D23ACC-752B-43E5-8448-8D0E519CD6D6}"})
    h.setSz(global + QLatin1String(id), QStringLiteral("Value"), text);
  const QString consent = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\");
  for (const char* c : {"appDiagnostics", "documentsLibrary", "picturesLibrary", "videosLibrary", "contacts", "userDataTasks"})
    h.setSz(consent + QLatin1String(c), QStringLiteral("Value"), text);
  const QString adv = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
  h.setDword(adv, QStringLiteral("ShowSyncProviderNotifications"), hard ? 0 : 1);
  if (hard) {
    const QString edge = QStringLiteral("Software\\Policies\\Microsoft\\Edge");
    h.setDword(edge, QStringLiteral("ConfigureDoNotTrack"), 1);
    for (const char* v : {"PersonalizationReportingEnabled", "EdgeShoppingAssistantEnabled", "PaymentMethodQueryEnabled",
                          "LocalProvidersEnabled", "SearchSuggestEnabled", "AlternateErrorPagesEnabled",
                          "UserFeedbackAllowed"})
      h.setDword(edge, QLatin1String(v), 0);
  }
}

bool BuildSoftware(const QString& root, const DemoOptions& o, QString* error) {
  HiveBuilder h(SoftwareHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  const bool w11 = o.release == WindowsRelease::Win11;
  const QString cv = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion");
  h.setSz(cv, QStringLiteral("EditionID"), QStringLiteral("Professional"));
  h.setSz(cv, QStringLiteral("InstallationType"), QStringLiteral("Client"));
  if (o.release == WindowsRelease::Win7) {
    // Before Windows 10 only the version text tells the release.
    h.setSz(cv, QStringLiteral("ProductName"), QStringLiteral("Windows 7 Professional"));
    h.setSz(cv, QStringLiteral("CurrentVersion"), QStringLiteral("6.1"));
    h.setSz(cv, QStringLiteral("CurrentBuild"), QStringLiteral("7601"));
    h.setSz(cv, QStringLiteral("CurrentBuildNumber"), QStringLiteral("7601"));
    h.setSz(cv, QStringLiteral("CSDVersion"), QStringLiteral("Service Pack 1"));
  } else {
    // Windows 11 still names itself Windows 10 here; its build tells it apart.
    h.setSz(cv, QStringLiteral("ProductName"), QStringLiteral("Windows 10 Pro"));
    h.setSz(cv, QStringLiteral("CurrentVersion"), QStringLiteral("6.3"));
    h.setDword(cv, QStringLiteral("CurrentMajorVersionNumber"), 10);
    h.setDword(cv, QStringLiteral("CurrentMinorVersionNumber"), 0);
    h.setSz(cv, QStringLiteral("CurrentBuild"), w11 ? QStringLiteral("22631") : QStringLiteral("19045"));
    h.setSz(cv, QStringLiteral("CurrentBuildNumber"), w11 ? QStringLiteral("22631") : QStringLiteral("19045"));
    h.setDword(cv, QStringLiteral("UBR"), w11 ? 4602 : 5247);
    h.setSz(cv, QStringLiteral("DisplayVersion"), w11 ? QStringLiteral("23H2") : QStringLiteral("22H2"));
  }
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
  PrivacySoftware(h, o);
  if (!h.commit())
    return Fail(error, h.error());
  return true;
}

bool BuildSystem(const QString& root, const DemoOptions& o, QString* error) {
  if (!NewHive(SystemHive(root), o, error))
    return false;
  HiveBuilder h(SystemHive(root));
  if (!h.ok())
    return Fail(error, h.error());
  const auto set = std::uint32_t(o.controlSet);
  h.setDword(QStringLiteral("Select"), QStringLiteral("Current"), set);
  h.setDword(QStringLiteral("Select"), QStringLiteral("Default"), set);
  h.setDword(QStringLiteral("Select"), QStringLiteral("Failed"), 0);
  h.setDword(QStringLiteral("Select"), QStringLiteral("LastKnownGood"), set);
  const QString cs = QStringLiteral("ControlSet%1").arg(o.controlSet, 3, 10, QLatin1Char('0'));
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
  struct Svc { const char* name; std::uint32_t start; const char* display; bool win10; };
  const bool hardened = o.privacy == PrivacyState::Hardened;
  const Svc services[] = {{"DiagTrack", hardened ? 4u : 2u, "Connected User Experiences and Telemetry", true},
                          {"dmwappushservice", hardened ? 4u : 3u, "Device Management Wireless Application Protocol (WAP) Push message Routing Service", true},
                          {"WSearch", 2, "Windows Search", false},
                          {"Dnscache", 2, "DNS Client", false},
                          {"W32Time", 3, "Windows Time", false},
                          {"WerSvc", hardened ? 4u : 3u, "Windows Error Reporting Service", false}};
  for (const Svc& s : services) {
    if (s.win10 && o.release == WindowsRelease::Win7)
      continue;
    const QString k = cs + QStringLiteral("\\Services\\") + QLatin1String(s.name);
    h.setDword(k, QStringLiteral("Start"), s.start);
    h.setDword(k, QStringLiteral("Type"), 0x10);
    h.setSz(k, QStringLiteral("DisplayName"), QLatin1String(s.display));
  }
  h.setExpandSz(cs + QStringLiteral("\\Services\\Tcpip\\Parameters"), QStringLiteral("DataBasePath"),
                QStringLiteral("%SystemRoot%\\System32\\drivers\\etc"));
  PrivacySystem(h, o);
  if (o.hiveFormat >= 5) {
    // As Windows 10 keeps it: one value far over a cell's limit.
    h.setBinary(cs + QStringLiteral("\\Control\\Session Manager\\AppCompatCache"), QStringLiteral("AppCompatCache"),
                BigData(40000, 0x31));
  }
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

bool BuildUser(const QString& root, const DemoAccount& a, const DemoOptions& o, QString* error) {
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
    if (!NewHive(UserHive(root, a.name), o, error))
      return false;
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
    PrivacyUser(h, o);
    if (o.hiveFormat >= 5)
      h.setBinary(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\CloudStore\\Store\\Cache\\DefaultAccount\\Current"),
                  QStringLiteral("Data"), BigData(20000, 0x57));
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
    if (!BuildUser(root, a, options, error))
      return false;
  if (!BuildDemoBrowserData(root, error))
    return false;
  QList<TaskFixture> tasks = DemoTasks();
  if (options.privacy == PrivacyState::Hardened)
    for (TaskFixture& t : tasks)
      if (t.path.endsWith(QLatin1String("\\Microsoft Compatibility Appraiser")))
        t.enabled = false;
  if (!WriteTasks(root, tasks, error))
    return false;
  if (!BuildDemoActivity(root, error))
    return false;
  if (!BuildDemoJumpLists(root, error))
    return false;
  if (!BuildDemoUsb(root, error))
    return false;
  if (!BuildDemoDns(root, error))
    return false;
  return true;
}

}  // namespace testkit

namespace testkit {

QStringList FillRecycleBin(const QString& root, const QString& sid, const QList<QPair<QString, QByteArray>>& deleted) {
  QStringList written;
  const QString bin = root + QStringLiteral("/$Recycle.Bin/") + sid;
  if (!QDir().mkpath(bin))
    return written;
  int n = 0;
  for (const auto& [originalPath, content] : deleted) {
    const QString suffix = QFileInfo(originalPath.section(QLatin1Char('\\'), -1)).suffix();
    const QString id = QStringLiteral("Q%1X%2").arg(n++, 2, 10, QLatin1Char('0')).arg(QStringLiteral("ABCD"));
    const QString tail = id + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    QByteArray info;
    auto le = [&info](quint64 v, int bytes) {
      for (int i = 0; i < bytes; ++i)
        info.append(char((v >> (8 * i)) & 0xFF));
    };
    le(2, 8);
    le(quint64(content.size()), 8);
    le(133000000000000000ull, 8);   // a FILETIME in 2022
    le(quint64(originalPath.size() + 1), 4);
    for (const QChar c : originalPath)
      le(c.unicode(), 2);
    le(0, 2);
    const QString r = bin + QStringLiteral("/$R") + tail, i = bin + QStringLiteral("/$I") + tail;
    QFile fr(r), fi(i);
    if (!fr.open(QIODevice::WriteOnly) || fr.write(content) != content.size() || !fi.open(QIODevice::WriteOnly) ||
        fi.write(info) != info.size())
      return written;
    written << r << i;
  }
  return written;
}

bool BuildDemoDataDrive(const QString& image, QString* error) {
  NtfsMount volume(32);
  if (!volume.ok()) {
    if (error)
      *error = QStringLiteral("no ntfs-3g mount on this machine");
    return false;
  }
  QList<NtfsEntry> entries = StreamFixtureEntries();
  auto bytes = [](int size, char c) { return QByteArray(size, c); };
  entries += {
      {QStringLiteral("Photos/"), {}, {}, false},
      {QStringLiteral("Photos/Holiday 2024/"), {}, {}, false},
      {QStringLiteral("Photos/Holiday 2024/beach.jpg"), bytes(240000, 'B'), {}, true},
      {QStringLiteral("Photos/Holiday 2024/sunset.jpg"), bytes(180000, 'S'), {}, true},
      {QStringLiteral("Photos/Holiday 2024/kept.jpg"), bytes(9000, 'K'), {}, false},
      {QStringLiteral("Users/Anna/Documents/Letter to the bank.docx"), bytes(48000, 'L'), {}, true},
      {QStringLiteral("Users/Anna/Documents/Tax 2023.xlsx"), bytes(120000, 'X'), {}, true},
  };
  if (!BuildNtfsImage(volume, entries)) {
    if (error)
      *error = QStringLiteral("the NTFS image could not be written");
    return false;
  }
  QFile::remove(image);
  if (!QFile::copy(volume.image(), image)) {
    if (error)
      *error = QStringLiteral("cannot write %1").arg(image);
    return false;
  }
  return true;
}

bool WriteDemoMachineFile(const QString& file, const QString& root, const QString& image) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  QByteArray text = "[Drives]\nC=" + root.toUtf8() + "\n[Serials]\nC=" + DemoSystemSerial().toUtf8() + "\n";
  if (!image.isEmpty())
    text += "[Images]\nD=" + image.toUtf8() + "\n[Labels]\nD=Data\n";
  return f.write(text) == text.size();
}

QString DemoSystemSerial() { return QStringLiteral("5A7E-0C1D"); }

win::MachineSettings DemoMachineSettings(const QString& root, const QString& consoleAccount,
                                         const QString& processAccount) {
  win::MachineSettings m = win::MachineForFolder(root, consoleAccount, processAccount);
  m.drives[0].serial = DemoSystemSerial();
  return m;
}

}  // namespace testkit

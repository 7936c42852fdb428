/*
 * Holds the privacy table's rows and the settings object that reads them from the registry,
 * scheduled tasks and service start types into per-row control states, and writes those states
 * back through the backup functions into a new backup file. The flow is GET_INFOS, which reads
 * each row taking part into state_ and remembers it in lastRead_, then the page changes controls
 * or ApplySecurePreset does, then SET_INFOS, which writes only the rows whose control or registry
 * state no longer matches what was read. Every write goes through note, which collects one refusal
 * per row in refused_. SecurePresetOrder both drives the preset and decides which rows
 * Count_SubOptimalSettings counts against the secure state.
 */
#include "tools/nogui_PrivacyTable.h"

#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/registry.h"
#include "platform/win/shlobj.h"
#include "platform/win/unique.h"
#include "tools/Backup_Registry.h"
#include "tools/nogui_Tasks.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <set>

namespace {

using G = TPrivacyGroup;
using V = TPrivacyVersion;
using R = TPrivacyRule;
using D = TPrivacyDefaults;
using S = TPrivacySecure;
using K = TPrivacyWrite::Kind;

// Ends in a backslash, so a service name appended to it gives that service's key under
// HKEY_LOCAL_MACHINE.
const QString kServices = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\");

// A null pointer gives an empty QString, so rows with a nullptr text compare and write as empty.
QString Q(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

struct Place {
  HKEY root;
  QString key;
};

// Rows flagged currentUser start at HKEY_CURRENT_USER and have both root and key handed to
// MapCurrentUserRoot before use; all others go to HKEY_LOCAL_MACHINE with the row's key unchanged.
Place PlaceOf(const TPrivacyRow& row) {
  Place p{row.currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Q(row.key)};
  if (row.currentUser)
    MapCurrentUserRoot(p.root, p.key);
  return p;
}

// True when the service has a key under the Services branch; read uses this to disable a box and
// write uses it to skip a service this system lacks.
bool ServiceExists(const QString& name) { return Reg_KeyExists(HKEY_LOCAL_MACHINE, kServices + name); }

// An empty result means no refusal text; the 64-bit view flag is passed only while
// Reg_Use64BitView is set, so the check looks at the same view the writes use.
QString Refusal(HKEY root, const QString& key) {
  return win::RegWriteRefusal(root, W(key), Reg_Use64BitView ? KEY_WOW64_64KEY : 0);
}

// Gives the path shown in a refusal line, in the same registry view as Refusal.
QString HivePath(HKEY root, const QString& key) {
  return win::RegHivePath(root, W(key), Reg_Use64BitView ? KEY_WOW64_64KEY : 0);
}

// A backup folder (made by the backup's name) can be used when a file can be created in it.
bool FolderWritable(const QString& folder) {
  // The process id makes the probe name differ between concurrent runs; with CREATE_NEW an
  // existing file of that name makes the open fail rather than be overwritten.
  const QString probe = folder + QStringLiteral("\\~qx_probe_%1.tmp").arg(QCoreApplication::applicationPid());
  win::UniqueHandle h(CreateFileW(W(probe), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return false;
  // Closed before the delete, because the file was opened with share mode 0 and could not be
  // deleted while the handle is open.
  h.reset();
  DeleteFileW(W(probe));
  return true;
}

// Row 66 keeps "WerSvc" in its key; for example on a major version of 5 this returns "ERSvc", on 6
// or later "WerSvc". All other rows return their key unchanged.
QString ServiceName(const TPrivacyRow& row) {
  // Error reporting's service has its newer name from Vista on.
  if (row.number == 66 && Os_MajorVersion <= 5)
    return QStringLiteral("ERSvc");
  return Q(row.key);
}

}  // namespace

const std::vector<TPrivacyRow>& PrivacyRows() {
  // Fields follow TPrivacyRow's declaration: number, control, group, currentUser, key, value,
  // rule, n, text, checked and unchecked writes, version, initiallyChecked, defaults, secure. Each
  // row's number must equal its position plus one, because Count_SubOptimalSettings and
  // ApplySecurePreset index this vector by number minus 1. TextEq and TextNe compare an
  // upper-cased read against text, so text is stored in capitals ("DENY") while the write uses
  // "Deny". Service and task rows keep a service or task name in key.
  static const std::vector<TPrivacyRow> rows = {
      {1, "CheckBox_Telemetry_Services", G::Win10, false, u"DiagTrack", u"Start", R::TelemetryServices, 4, nullptr, {}, {}, V::Win10, false, D::Initial, S::Checked},
      {2, "CheckBox_AdvertisingInfo_HKLM", G::Win10, false, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo", u"Enabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {3, "CheckBox_AllowTelemetry_HKLM", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\DataCollection", u"AllowTelemetry", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {4, "CheckBox_AITEnable", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\AppCompat", u"AITEnable", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {5, "CheckBox_DisableFileSyncNGSC", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\OneDrive", u"DisableFileSyncNGSC", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {6, "CheckBox_DisableOnline", G::Win10, false, u"Software\\Policies\\Microsoft\\WMDRM", u"DisableOnline", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {7, "CheckBox_LetAppsAccessMessaging", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{992AFA70-6F47-4148-B3E9-3003349C1548}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {8, "CheckBox_LetAppsAccessCalendar", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{D89823BA-7180-4B81-B50C-7E471E6121A3}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {9, "CheckBox_LetAppsAccessCamera", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{E5323777-F976-4f5b-9B55-B94699C46E44}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {10, "CheckBox_LetAppsAccessMicrophone", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{2EEF81BE-33FA-4800-9670-1CD474972C3F}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {11, "CheckBox_LetAppsAccessRadios", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{A8804298-2D5F-42E3-9531-9C8C39EB29CE}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {12, "CheckBox_LetAppsAccessLocation", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{BFA794E4-F964-4FDB-90F6-51056BFE4B44}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {13, "CheckBox_LetAppsAccessAccountInfo", G::Win10, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\{C1D23ACC-752B-43E5-8448-8D0E519CD6D6}", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10, false, D::Initial, S::None},
      {14, "CheckBox_DODownloadMode", G::Win10, false, u"SOFTWARE\\Policies\\Microsoft\\Windows\\DeliveryOptimization", u"DODownloadMode", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {15, "CheckBox_AutoDownload", G::Win10, false, u"Software\\Policies\\Microsoft\\WindowsStore\\WindowsUpdate", u"AutoDownload", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {16, "CheckBox_DontSearchWindowsUpdate", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\DriverSearching", u"DontSearchWindowsUpdate", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {17, "CheckBox_DisableLocation", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\LocationAndSensors", u"DisableLocation", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {18, "CheckBox_DisableLocationScripting", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\LocationAndSensors", u"DisableLocationScripting", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {19, "CheckBox_DisableSensors", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\LocationAndSensors", u"DisableSensors", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {20, "CheckBox_AutoConnectAllowedOEM", G::Win10, false, u"SOFTWARE\\Microsoft\\WcmSvc\\wifinetworkmanager\\config", u"AutoConnectAllowedOEM", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {21, "CheckBox_DisableSettingSync", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\SettingSync", u"DisableSettingSync", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {22, "CheckBox_DisableAppSyncSettingSync", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\SettingSync", u"DisableAppSyncSettingSync", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {23, "CheckBox_DisableApplicationSettingSync", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\SettingSync", u"DisableApplicationSettingSync", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {24, "CheckBox_DisableDesktopThemeSettingSync", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\SettingSync", u"DisableDesktopThemeSettingSync", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {25, "CheckBox_DisableWebBrowserSettingSync", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\SettingSync", u"DisableWebBrowserSettingSync", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {26, "CheckBox_DisableCredentialsSettingSync", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\SettingSync", u"DisableCredentialsSettingSync", R::DwordEq, 2, nullptr, {K::Dword, 2, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {27, "CheckBox_PreventHandwritingDataSharing", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\TabletPC", u"PreventHandwritingDataSharing", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {28, "CheckBox_PreventHandwritingErrorReports", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\HandwritingErrorReports", u"PreventHandwritingErrorReports", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {29, "CheckBox_EnableActiveProbing", G::Win10, false, u"SYSTEM\\CurrentControlSet\\Services\\NlaSvc\\Parameters\\Internet", u"EnableActiveProbing", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Dword, 1, nullptr}, V::Win10, false, D::Initial, S::None},
      {30, "CheckBox_DoNotShowFeedbackNotifications", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\DataCollection", u"DoNotShowFeedbackNotifications", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {31, "CheckBox_NoLockScreenCamera", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\Personalization", u"NoLockScreenCamera", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {32, "CheckBox_DisablePasswordReveal", G::Win10, false, u"Software\\Policies\\Microsoft\\Windows\\CredUI", u"DisablePasswordReveal", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::None},
      {33, "CheckBox_DisableInventory", G::Win10, false, u"SOFTWARE\\Policies\\Microsoft\\Windows\\AppCompat", u"DisableInventory", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10, false, D::Initial, S::Checked},
      {34, "CheckBox_Telemetry_DisableTask", G::Win10, false, u"Microsoft Compatibility Appraiser", u"", R::Task, 0, nullptr, {}, {}, V::Win10, false, D::Kept, S::None},
      {35, "CheckBox_Edge_ConfigureDoNotTrack", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"ConfigureDoNotTrack", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {36, "CheckBox_Edge_PersonalizationReportingEnabled", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"PersonalizationReportingEnabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {37, "CheckBox_Edge_EdgeShoppingAssistantEnabled", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"EdgeShoppingAssistantEnabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {38, "CheckBox_PaymentMethodQueryEnabled", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"PaymentMethodQueryEnabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {39, "CheckBox_LocalProvidersEnabled", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"LocalProvidersEnabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {40, "CheckBox_SearchSuggestEnabled", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"SearchSuggestEnabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {41, "CheckBox_AlternateErrorPagesEnabled", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"AlternateErrorPagesEnabled", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {42, "CheckBox_UserFeedbackAllowed", G::Edge, true, u"Software\\Policies\\Microsoft\\Edge", u"UserFeedbackAllowed", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {43, "CheckBox_Bluetooth_AllowAdvertising", G::QX2, false, u"SOFTWARE\\Microsoft\\PolicyManager\\current\\device\\Bluetooth", u"AllowAdvertising", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {44, "CheckBox_ShowSyncProviderNotifications", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", u"ShowSyncProviderNotifications", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Delete, 0, nullptr}, V::Win10w, false, D::Initial, S::None},
      {45, "CheckBox_appDiagnostics", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\appDiagnostics", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10w, false, D::Initial, S::None},
      {46, "CheckBox_apps_documentsLibrary", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\documentsLibrary", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10w, false, D::Initial, S::None},
      {47, "CheckBox_apps_picturesLibrary", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\picturesLibrary", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10w, false, D::Initial, S::None},
      {48, "CheckBox_apps_videosLibrary", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\videosLibrary", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10w, false, D::Initial, S::None},
      {49, "CheckBox_apps_contacts", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\contacts", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10w, false, D::Initial, S::None},
      {50, "CheckBox_apps_userDataTasks", G::QX2, true, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\userDataTasks", u"Value", R::TextEq, 0, u"DENY", {K::Text, 0, u"Deny"}, {K::Text, 0, u"Allow"}, V::Win10w, false, D::Initial, S::None},
      {51, "RadioButton_Report", G::Classic, false, u"Software\\Microsoft\\PCHealth\\ErrorReporting", u"DoReport", R::Report, 0, nullptr, {}, {}, V::All, false, D::Kept, S::None},
      {52, "CheckBox_RestrictAnonymous", G::Classic, false, u"SYSTEM\\CurrentControlSet\\Control\\LSA", u"RestrictAnonymous", R::DwordNe, 1, nullptr, {K::Dword, 0, nullptr}, {K::Dword, 1, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {53, "CheckBox_DisableSavePassword", G::Classic, false, u"SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters", u"DisableSavePassword", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::All, false, D::Initial, S::None},
      {54, "CheckBox_ClearRecentDocsOnExit", G::Classic, true, u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", u"ClearRecentDocsOnExit", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::All, false, D::Initial, S::Checked},
      {55, "Checkbox_ClearPageFileAtShutdown", G::Classic, false, u"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management", u"ClearPageFileAtShutdown", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, false, D::Initial, S::None},
      {56, "CheckBox_Scripthost_Enable", G::Classic, false, u"Software\\Microsoft\\Windows Script Host\\Settings", u"Enabled", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::None},
      {57, "CheckBox_fDenyTSConnections", G::Classic, false, u"SYSTEM\\CurrentControlSet\\Control\\Terminal Server", u"fDenyTSConnections", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Dword, 1, nullptr}, V::All, false, D::Initial, S::Unchecked},
      {58, "CheckBox_fAllowToGetHelp", G::Classic, false, u"SYSTEM\\CurrentControlSet\\Control\\Terminal Server", u"fAllowToGetHelp", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, false, D::Initial, S::Unchecked},
      {59, "CheckBox_fAllowFullControl", G::Classic, false, u"SYSTEM\\CurrentControlSet\\Control\\Terminal Server", u"fAllowFullControl", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {60, "CheckBox_EnableSecureCredentialPrompting_ZV19", G::Classic, false, u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\CredUI", u"EnableSecureCredentialPrompting", R::DwordEq, 1, nullptr, {K::Dword, 1, nullptr}, {K::Delete, 0, nullptr}, V::Major6, false, D::Initial, S::None},
      {61, "CheckBox_NTP", G::Classic, false, u"SYSTEM\\CurrentControlSet\\Services\\W32Time\\Parameters", u"Type", R::TextNe, 0, u"NOSYNC", {K::Text, 0, u"NTP"}, {K::Text, 0, u"NoSync"}, V::All, true, D::Initial, S::Unchecked},
      {62, "CheckBox_AllocateFloppies", G::Classic, false, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", u"AllocateFloppies", R::TextExact, 0, u"1", {K::Text, 0, u"1"}, {K::Text, 0, u"0"}, V::All, false, D::Initial, S::None},
      {63, "CheckBox_AllocateCDRoms", G::Classic, false, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", u"AllocateCDRoms", R::TextExact, 0, u"1", {K::Text, 0, u"1"}, {K::Text, 0, u"0"}, V::All, false, D::Initial, S::None},
      {64, "CheckBox_AutoShareWks", G::Classic, false, u"System\\CurrentControlSet\\Services\\lanmanserver\\parameters", u"AutoShareWks", R::DwordNe, 0, nullptr, {K::Delete, 0, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {65, "CheckBox_Dienst_W32Time", G::Classic, false, u"W32Time", u"Start", R::ServiceDisabled, 4, nullptr, {K::Start, 4, nullptr}, {K::Start, 2, nullptr}, V::All, false, D::Initial, S::None},
      {66, "CheckBox_Dienst_ERSVc", G::Classic, false, u"WerSvc", u"Start", R::ServiceDisabled, 4, nullptr, {K::Start, 4, nullptr}, {K::Start, 2, nullptr}, V::All, false, D::Untouched, S::Checked},
      {67, "CheckBox_UpgradeCodecPrompt", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"UpgradeCodecPrompt", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {68, "CheckBox_SendUserGUID", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"SendUserGUID", R::ByteMissingOrEq, 1, nullptr, {K::Byte, 1, nullptr}, {K::Byte, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {69, "CheckBox_SilentAcquisition", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"SilentAcquisition", R::ByteMissingOrEq, 1, nullptr, {K::Byte, 1, nullptr}, {K::Byte, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {70, "CheckBox_MediaPlayer_DisableMRU", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"DisableMRU", R::ByteMissingOrEq, 0, nullptr, {K::Byte, 0, nullptr}, {K::Byte, 1, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {71, "CheckBox_MediaPlayer_MetadataRetrieval", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"MetadataRetrieval", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {72, "CheckBox_MediaPlayer_UsageTracking", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"UsageTracking", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {73, "CheckBox_AutoAddMusicToLibrary", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"AutoAddMusicToLibrary", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {74, "CheckBox_MediaPlayer_StartInMediaGuide", G::Classic, true, u"Software\\Microsoft\\MediaPlayer\\Preferences", u"StartInMediaGuide", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::All, true, D::Initial, S::Unchecked},
      {75, "CheckBox_EnableNegotiate", G::Classic, true, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", u"EnableNegotiate", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::Not11, true, D::Initial, S::Unchecked},
      {76, "CheckBox_Persistent", G::Classic, true, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Cache", u"Persistent", R::DwordEq, 0, nullptr, {K::Dword, 0, nullptr}, {K::Dword, 1, nullptr}, V::Not11, false, D::Initial, S::None},
      {77, "CheckBox_UseFormSuggest", G::Classic, true, u"Software\\Microsoft\\Internet Explorer\\Main", u"Use FormSuggest", R::TextNe, 0, u"NO", {K::Text, 0, u"yes"}, {K::Text, 0, u"no"}, V::Not11, true, D::Initial, S::None},
      {78, "CheckBox_Alexa", G::Classic, false, u"SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\{c95fe080-8f5d-11d2-a20b-00aa003c157a}", u"", R::KeyExists, 0, nullptr, {K::Extension, 0, nullptr}, {K::DeleteKey, 0, nullptr}, V::Not11, true, D::Initial, S::Unchecked},
      {79, "Checkbox_IEWatsonEnabled", G::Classic, true, u"Software\\Microsoft\\Internet Explorer\\Main", u"IEWatsonEnabled", R::DwordNe, 0, nullptr, {K::Dword, 1, nullptr}, {K::Dword, 0, nullptr}, V::Not11, true, D::Initial, S::Unchecked},
  };
  return rows;
}

// Takes a snapshot of the version globals; a TPrivacySettings keeps its own copy and does not see
// later changes.
TPrivacyOs TPrivacyOs::Current() {
  return TPrivacyOs{Os_IsWin10OrLater, Os_IsWin11, Os_MajorVersion};
}

// Row numbers in the order the preset applies them and the count checks them: 28 rows, and each
// has a secure state of Checked or Unchecked, so its target is never S::None.
const std::vector<int>& SecurePresetOrder() {
  static const std::vector<int> order = {3,  4,  1,  14, 20, 2,  27, 28, 33, 66, 61, 59, 58, 57,
                                         64, 52, 78, 75, 73, 70, 67, 69, 71, 72, 68, 54, 79, 74};
  return order;
}

// The program folder's Backups comes first, so newBackupFile tries it before the per-user local
// application data folder, which is added only when that folder's path is found.
QStringList PrivacyBackupFolders() {
  QStringList folders{AppDir + QStringLiteral("\\Backups")};
  const QString data = GetCsidlFolder(nullptr, CSIDL_LOCAL_APPDATA);
  if (!data.isEmpty())
    folders << data + QStringLiteral("\\Velmoran\\Velmoran Quintrel 3\\Backups");
  return folders;
}

// Gives every row an entry in state_, which takesPart, Count_SubOptimalSettings and
// ApplySecurePreset rely on when they call state_.at.
TPrivacySettings::TPrivacySettings(TPrivacyOs os) : os_(os), folders_(PrivacyBackupFolders()) {
  for (const auto& row : PrivacyRows()) {
    TPrivacyControl c;
    c.checked = row.initiallyChecked;
    // Win10w rows are hidden before Windows 10, and Major6 rows are disabled below major version
    // 6; other rows start visible and enabled.
    c.visible = row.version != V::Win10w || os_.win10;
    c.enabled = row.version != V::Major6 || os_.major >= 6;
    state_[row.number] = c;
  }
}

// Shown when no backup file could be made; the CRLF line breaks lay it out as a list of causes.
QString TPrivacySettings::BackupErrorText() {
  return QStringLiteral("Error creating backup-file! Operation aborted.\r\nPossible causes:\r\n- Disk full\r\n"
                        "-Insufficient rights\r\n- Operation blocked by another Software (Security-Software)");
}

// Decides whether a row is read (writing false) or written and counted (writing true) on this
// system. Win10w rows are read on any release but written only from Windows 10 on; Not11 rows are
// skipped on Windows 11; Major6 rows also need their control enabled, so disabling one removes it
// from both directions.
bool TPrivacySettings::takesPart(const TPrivacyRow& row, bool writing) const {
  switch (row.version) {
    case V::Win10:
      return os_.win10;
    case V::Win10w:
      return !writing || os_.win10;
    case V::All:
      return true;
    case V::Not11:
      return !os_.win11;
    case V::Major6:
      return os_.major >= 6 && state_.at(row.number).enabled;
  }
  // Reached only for a version value outside the cases above.
  return false;
}

// What the registry shows for the row; nullopt where the rule leaves the initial state.
static std::optional<bool> Evaluate(const TPrivacyRow& row, int* radio) {
  // Only the rule's first result decides; ServiceDisabled and TelemetryServices look at service
  // start types rather than at the row's key.
  const Place p = PlaceOf(row);
  const QString value = Q(row.value);
  switch (row.rule) {
    case R::DwordEq:
      return Reg_ValueEquals(p.root, p.key, value, row.n);
    case R::DwordNe:
      return !Reg_ValueEquals(p.root, p.key, value, row.n);
    case R::TextEq:
      // Case-insensitive only on the registry side: a stored "Deny" upper-cases to "DENY" and
      // matches row.text, and a missing value reads as empty and does not match.
      return Reg_ReadString(p.root, p.key, value).toUpper() == Q(row.text);
    case R::TextNe:
      return Reg_ReadString(p.root, p.key, value).toUpper() != Q(row.text);
    case R::TextExact:
      return Reg_ReadString(p.root, p.key, value) == Q(row.text);
    // A missing value counts as the row's n being set; for row 70 (n 0) a missing DisableMRU gives
    // true, and a present value of 1 gives false.
    case R::ByteMissingOrEq: {
      if (!Reg_ValueExists(p.root, p.key, value))
        return true;
      // Any result other than 1 from the read leaves the control's earlier checked state, since
      // nullopt is returned.
      if (Reg_ReadBinaryToBuffer(p.root, p.key, value) != 1)
        return std::nullopt;
      return Reg_BinaryBuffer[0] == row.n;
    }
    case R::ServiceDisabled:
      return GetServiceStartType(ServiceName(row)) == 4;
    case R::KeyExists:
      return Reg_KeyExists(p.root, p.key);
    // When the push service has a Start value, its start type alone decides and DiagTrack's is not
    // looked at; otherwise DiagTrack's start type of 4 means checked.
    case R::TelemetryServices: {
      if (Reg_ValueExists(HKEY_LOCAL_MACHINE, kServices + QStringLiteral("dmwappushsvc"), QStringLiteral("Start")))
        return GetServiceStartType(QStringLiteral("dmwappushsvc")) == 4;
      return GetServiceStartType(QStringLiteral("DiagTrack")) == 4;
    }
    // Maps to the three radio buttons: 1 by default, 2 when DoReport is 0, 3 when ShowUI is 0.
    // ShowUI is checked last, so DoReport 1 with ShowUI 0 still gives 3.
    case R::Report: {
      int r = 1;
      if (Reg_ValueEquals(p.root, p.key, QStringLiteral("DoReport"), 0))
        r = 2;
      if (Reg_ValueEquals(p.root, p.key, QStringLiteral("ShowUI"), 0))
        r = 3;
      if (radio)
        *radio = r;
      // The radio button, not the check box, carries this row's state, so checked stays as it was.
      return std::nullopt;
    }
    case R::Task:
      return std::nullopt;
  }
  return std::nullopt;
}

// With defaults set, Untouched rows keep their current state entirely, Initial rows fall back to
// initiallyChecked and radio 1 without reading anything, and Kept rows are read from the system as
// without defaults. For example, on a reset row 66 is left alone, row 2 becomes unchecked, and row
// 34 still shows its task's status.
void TPrivacySettings::read(const TPrivacyRow& row, bool defaults) {
  TPrivacyControl& c = state_[row.number];
  if (defaults && row.defaults == D::Untouched)
    return;
  c.checked = row.initiallyChecked;
  c.radio = 1;
  // The enabled flag is only changed in this branch, so Initial rows reset to defaults keep
  // whatever enabled state they had.
  if (!(defaults && row.defaults == D::Initial)) {
    // The box stays checked but disabled when the task's status cannot be got; otherwise a
    // disabled task shows as checked. taskChecked_ holds what the task shows, which write compares
    // against.
    if (row.rule == R::Task) {
      c.checked = true;
      c.enabled = false;
      TTasks tasks;
      bool enabled = false;
      if (tasks.GetTaskStatus(Q(row.key), enabled)) {
        c.enabled = true;
        c.checked = !enabled;
        taskChecked_ = c.checked;
      }
    } else if (const auto shown = Evaluate(row, &c.radio)) {
      c.checked = *shown;
    }
    // A service this Windows does not have cannot be switched: its box shows that.
    if (row.rule == R::ServiceDisabled)
      c.enabled = ServiceExists(ServiceName(row));
    else if (row.rule == R::TelemetryServices)
      c.enabled = ServiceExists(QStringLiteral("DiagTrack")) || ServiceExists(QStringLiteral("dmwappushsvc"));
  }
  // Kept for write: a row whose control still equals this and whose registry still agrees is not
  // written again.
  lastRead_[row.number] = c;
}

// Reads every row taking part, then recounts from zero; Count_SubOptimalSettings only adds to the
// total it is given, so the reset here is needed.
void TPrivacySettings::GET_INFOS(bool SetToDefaults) {
  for (const auto& row : PrivacyRows())
    if (takesPart(row, false))
      read(row, SetToDefaults);
  LastKnown_SubOptimal_Settings = 0;
  LastKnown_MaxCount_Settings = 0;
  Count_SubOptimalSettings(LastKnown_MaxCount_Settings);
}

// Walks the preset rows that would be written here, adds each to maxSettingsCount, and counts
// enabled controls that differ from their secure state. For example row 57 (secure Unchecked)
// counts when it is enabled and checked, while a disabled service box never counts.
void TPrivacySettings::Count_SubOptimalSettings(std::uint32_t& maxSettingsCount) {
  LastKnown_SubOptimal_Settings = 0;
  const auto& rows = PrivacyRows();
  for (const int n : SecurePresetOrder()) {
    // Relies on row numbers matching positions in PrivacyRows.
    const TPrivacyRow& row = rows[static_cast<size_t>(n - 1)];
    if (!takesPart(row, true))
      continue;
    ++maxSettingsCount;
    const TPrivacyControl& c = state_.at(n);
    if (c.enabled && c.checked != (row.secure == S::Checked))
      ++LastKnown_SubOptimal_Settings;
  }
}

// Asks for refusals at the HKEY_LOCAL_MACHINE SOFTWARE and SYSTEM keys and at the current user's
// Software key after mapping, and returns each distinct refusal text once, so the page can warn
// before writing.
QStringList TPrivacySettings::ReadOnlyHives() const {
  QStringList lines;
  HKEY user = HKEY_CURRENT_USER;
  QString userKey = QStringLiteral("Software");
  MapCurrentUserRoot(user, userKey);
  const std::pair<HKEY, QString> places[] = {{HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE")},
                                             {HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM")},
                                             {user, userKey}};
  // Two places refused for the same cause add only one line.
  for (const auto& [root, key] : places) {
    const QString why = Refusal(root, key);
    if (!why.isEmpty() && !lines.contains(why))
      lines << why;
  }
  return lines;
}

// Records a row the registry was not changed for; true when the write went through.
bool TPrivacySettings::note(const TPrivacyRow& row, TBackupResult result, HKEY root, const QString& key) {
  // Changed and Unchecked both count as success and leave no refusal.
  if (result == TBackupResult::Changed || result == TBackupResult::Unchanged)
    return true;
  TPrivacyRefusal r;
  r.row = row.number;
  r.control = QString::fromLatin1(row.control);
  r.place = HivePath(root, key);
  r.noBackup = result == TBackupResult::NotBackedUp;
  // A failed backup also sets backupFailed_ for the whole write. The backup's own message replaces
  // the generic reason only when no earlier refusal already carries that same message, so each
  // such message appears once in the list.
  if (r.noBackup) {
    backupFailed_ = true;
    r.reason = QStringLiteral("its backup could not be written");
    // A key or value name the backup cannot carry is named by the backup's own message.
    const QStringList named = Backup_Refusals();
    if (!named.isEmpty() &&
        std::none_of(refused_.begin(), refused_.end(), [&](const TPrivacyRefusal& x) { return x.reason == named.last(); }))
      r.reason = named.last();
  } else {
    // Other failures take the hive's refusal text where there is one, with a generic reason as the
    // fallback.
    r.reason = Refusal(root, key);
    if (r.reason.isEmpty())
      r.reason = QStringLiteral("the registry refused the change");
  }
  // One line per row, the first reason it met.
  if (std::none_of(refused_.begin(), refused_.end(), [&](const TPrivacyRefusal& x) { return x.row == r.row; }))
    refused_.push_back(r);
  return false;
}

// Carries out one write description for a row and hands the backup function's result to note; the
// return value is note's, true when the change went through or was not needed.
bool TPrivacySettings::apply(const TPrivacyRow& row, const TPrivacyWrite& w, const QString& file) {
  const Place p = PlaceOf(row);
  const QString value = Q(row.value);
  TBackupResult r = TBackupResult::Unchanged;
  switch (w.kind) {
    // A row with no write of this kind leaves the registry as it is and records nothing.
    case K::None:
      return true;
    case K::Dword:
      r = Backup_SetDWord(file, p.root, p.key, value, w.n);
      break;
    case K::Delete:
      r = Backup_DeleteValue(file, p.root, p.key, value);
      break;
    case K::Text:
      r = Backup_SetString(file, p.root, p.key, value, Q(w.text));
      break;
    case K::Byte:
      r = Backup_SetBinary(file, p.root, p.key, value, QByteArray(1, static_cast<char>(w.n)));
      break;
    case K::Start:
      // Service start types are always written at the service's key under HKEY_LOCAL_MACHINE,
      // using ServiceName so the older service name is used on major version 5.
      return note(row, Backup_SetDWord(file, HKEY_LOCAL_MACHINE, kServices + ServiceName(row), QStringLiteral("Start"), w.n),
                  HKEY_LOCAL_MACHINE, kServices + ServiceName(row));
    case K::DeleteKey:
      r = Backup_DeleteKey(file, p.root, p.key);
      break;
    case K::Extension: {
      // The whole key is saved into the backup first; if that fails nothing is written and the row
      // is reported as not backed up.
      if (!Backup_SaveKey(p.root, p.key, file))
        return note(row, TBackupResult::NotBackedUp, p.root, p.key);
      const std::pair<const char*, const char*> texts[] = {{"ButtonText", "@shdoclc.dll,-866"},
                                                           {"clsid", "{1FBA04EE-3024-11D2-8F1F-0000F87ABD16}"},
                                                           {"HotIcon", ",4"},
                                                           {"Icon", ",4"},
                                                           {"MenuStatusBar", "@shdoclc.dll,-865"},
                                                           {"MenuText", "@shdoclc.dll,-864"}};
      // The results of these string writes are not checked; only the Script write below decides
      // what is reported.
      for (const auto& [name, text] : texts)
        Reg_WriteString(p.root, p.key, QLatin1String(name), QLatin1String(text));
      QByteArray script("%SystemRoot%\\web\\related.htm");
      script.append('\0');
      // The path has 28 characters plus the appended terminator, giving the 29 bytes stored as
      // binary.
      const bool ok = Reg_WriteValue(p.root, p.key, QStringLiteral("Script"), script.constData(), 29, REG_BINARY);
      return note(row, ok ? TBackupResult::Changed : TBackupResult::WriteFailed, p.root, p.key);
    }
  }
  return note(row, r, p.root, p.key);
}

// Writes one row: tasks go through the task scheduler, everything else through apply or the
// special cases below, and lastRead_ is refreshed only when the row added no refusal.
void TPrivacySettings::write(const TPrivacyRow& row, const QString& file) {
  TPrivacyControl& c = state_[row.number];
  if (row.rule == R::Task) {
    // Only an enabled task box that differs from what the task last showed is acted on; a checked
    // box disables the task. A failure is recorded directly in refused_ with the task name as its
    // place.
    if (c.enabled && c.checked != taskChecked_) {
      TTasks tasks;
      if (tasks.EnableDisableTask(Q(row.key), !c.checked)) {
        taskChecked_ = c.checked;
      } else {
        refused_.push_back({row.number, QString::fromLatin1(row.control), Q(row.key),
                            QStringLiteral("the task could not be changed"), false});
      }
    }
    return;
  }
  // A row the user left as read, whose registry already shows that state, is not written.
  const auto last = lastRead_.find(row.number);
  int radio = 1;
  const auto shownNow = Evaluate(row, &radio);
  // For the error-report row the radio buttons decide; for other rows a rule that shows nothing
  // (nullopt) does not force a write. Example: row 2 was read checked, is still checked and the
  // value is still 0, so nothing is written; if the value was changed elsewhere since, it is
  // written again.
  const bool unchanged = last != lastRead_.end() && last->second.checked == c.checked && last->second.radio == c.radio;
  const bool satisfied = row.rule == R::Report ? radio == c.radio : (!shownNow || *shownNow == c.checked);
  if (unchanged && satisfied)
    return;
  // A missing service is skipped without a refusal line, matching the disabled box read gave it.
  if (row.rule == R::ServiceDisabled && !ServiceExists(ServiceName(row)))
    return;
  // A hive that refuses writes: nothing is backed up for it, and the row is reported.
  const Place place = row.rule == R::ServiceDisabled || row.rule == R::TelemetryServices
                          ? Place{HKEY_LOCAL_MACHINE, kServices + ServiceName(row)}
                          : PlaceOf(row);
  // Rows at a refused place are reported and nothing is backed up or written for them.
  if (!Refusal(place.root, place.key).isEmpty()) {
    note(row, TBackupResult::WriteFailed, place.root, place.key);
    return;
  }
  // Counts refusals before this row so the end of the method can tell whether this row added any.
  const size_t before = refused_.size();
  switch (row.number) {
    case 1: {
      const QString diag = kServices + QStringLiteral("DiagTrack");
      const QString push = kServices + QStringLiteral("dmwappushsvc");
      // Only service keys that exist are written, so a system with only one of the two services
      // gets only that one's start type set.
      const auto set = [&](const QString& key, const char* value, std::uint32_t n) {
        if (Reg_KeyExists(HKEY_LOCAL_MACHINE, key))
          note(row, Backup_SetDWord(file, HKEY_LOCAL_MACHINE, key, QLatin1String(value), n), HKEY_LOCAL_MACHINE, key);
      };
      set(diag, "Start", c.checked ? 4 : 2);
      set(push, "Start", c.checked ? 4 : 3);
      // Checked sets both Start values to 4; unchecked sets DiagTrack to 2 and the push service to
      // 3 plus DelayedAutostart 1.
      if (!c.checked)
        set(push, "DelayedAutostart", 1);
      break;
    }
    case 51: {
      // Radio 1 writes DoReport 1 and ShowUI 1, radio 2 writes DoReport 0 and ShowUI 1, radio 3
      // writes DoReport 0 and ShowUI 0, which Evaluate reads back as the same button.
      const std::uint32_t doReport = c.radio == 1 ? 1 : 0, showUi = c.radio == 3 ? 0 : 1;
      for (const auto& [name, n] : {std::pair{"DoReport", doReport}, std::pair{"ShowUI", showUi}})
        note(row, Backup_SetDWord(file, place.root, place.key, QLatin1String(name), n), place.root, place.key);
      break;
    }
    case 52: {
      // Anonymous access to the account database is never opened up again.
      apply(row, c.checked ? row.checkedWrites : row.uncheckedWrites, file);
      // Unchecking also sets RestrictAnonymousSam to 1; checking writes only RestrictAnonymous and
      // leaves RestrictAnonymousSam as it is.
      if (!c.checked)
        note(row, Backup_SetDWord(file, place.root, place.key, QStringLiteral("RestrictAnonymousSam"), 1), place.root,
             place.key);
      break;
    }
    // For example a Type of "NT5DS" with the box checked writes nothing; the row then counts as
    // done, since no refusal was added.
    case 61:
      // A domain time source is already synchronising: "NTP" would replace it.
      if (c.checked && Reg_ReadString(place.root, place.key, Q(row.value)).toUpper() != u"NOSYNC")
        break;
      apply(row, c.checked ? row.checkedWrites : row.uncheckedWrites, file);
      break;
    default:
      apply(row, c.checked ? row.checkedWrites : row.uncheckedWrites, file);
      break;
  }
  // What was written is what the registry now shows.
  if (refused_.size() == before)
    lastRead_[row.number] = c;
}

// Returns the first folder in order that gives a file name and passes the write probe, or empty
// when none does. folderTried_ is left at the last folder tried, so after a failure it names the
// last one.
QString TPrivacySettings::newBackupFile() {
  folderTried_.clear();
  for (const QString& folder : folders_) {
    folderTried_ = folder;
    const QString file = Backup_NewFileName(folder, QStringLiteral("PRIVACY"));
    if (!file.isEmpty() && FolderWritable(folder))
      return file;
  }
  return {};
}

// Starts each write with no refusals and no failed backup. Without a backup file nothing is
// written and the empty name is returned; the caller can show BackupErrorText.
QString TPrivacySettings::write(const std::vector<int>* rows) {
  backupFailed_ = false;
  refused_.clear();
  const QString file = newBackupFile();
  if (file.isEmpty())
    return {};
  // A null list writes every row taking part; a non-null empty list writes nothing but still
  // returns the new file's name.
  const std::set<int> only = rows ? std::set<int>(rows->begin(), rows->end()) : std::set<int>();
  for (const auto& row : PrivacyRows())
    if (takesPart(row, true) && (!rows || only.count(row.number)))
      write(row, file);
  return file;
}

// Writes every row that takes part into one new backup file.
QString TPrivacySettings::SET_INFOS() { return write(nullptr); }

QString TPrivacySettings::SET_INFOS(const std::vector<int>& rows) { return write(&rows); }

// Sets the controls of the preset rows to their secure state in preset order without writing
// anything. It returns how many it changed and, when rows is given, appends their numbers in that
// order, ready to pass to SET_INFOS(rows).
int TPrivacySettings::ApplySecurePreset(std::vector<int>* rows) {
  const auto& all = PrivacyRows();
  int count = 0;
  for (const int n : SecurePresetOrder()) {
    const TPrivacyRow& row = all[static_cast<size_t>(n - 1)];
    TPrivacyControl& c = state_.at(n);
    const bool target = row.secure == S::Checked;
    // Rows not written on this release, disabled controls and controls already in the secure state
    // are left out of both the count and the list.
    if (!takesPart(row, true) || !c.enabled || c.checked == target)
      continue;
    c.checked = target;
    ++count;
    if (rows)
      rows->push_back(n);
  }
  return count;
}

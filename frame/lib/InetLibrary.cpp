#include "frame/lib/InetLibrary.h"

#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_apptools2.h"

namespace {

std::unique_ptr<TInetServices> g_services;
bool g_setUp = false;
bool g_finalized = false;
QString g_productId;
TInetNotices g_notices;

void ApplyNotices() {
  if (auto* ours = dynamic_cast<TInetLibrary*>(g_services.get()))
    ours->SetInfoChannelsDialog(g_notices.infoChannels);
  inet::SetNotOpenedNotice(g_notices.refused);
}

QString LanguageTag() { return LCIDToLanguageTag(UI_LCID).trimmed().toLower(); }

void SetUp(TInetServices& s) {
  const QString key = Inet_RegistryKey();
  s.Init(3);
  s.SetBaseFolder(AppDir + QLatin1Char('\\'));
  g_productId = inet::ReadSettings(AppDir, QString()).productId;
  s.SetProductID(g_productId);
  s.SetProductVersion(QString::fromLatin1(kProductVersion));
  s.SetProductName(ProductTitle);
  s.SetProductName(ProductTitle);
  s.SetProductLang(LanguageTag());
  s.SetRegistryKey(HKEY_LOCAL_MACHINE, key);
  s.SetUserRegistryKey(HKEY_LOCAL_MACHINE, key);
  s.SetSystemRegistryKey(HKEY_LOCAL_MACHINE, key);
  s.InitAnalyticsManager();
}

}  // namespace

QString Inet_RegistryKey() { return kVendorKey + QStringLiteral("\\vlm_inet"); }

TInetServices& Inet() {
  if (!g_services) {
    g_services = std::make_unique<TInetLibrary>();
    ApplyNotices();
  }
  if (!g_setUp && !g_finalized) {
    g_setUp = true;
    SetUp(*g_services);
  }
  return *g_services;
}

bool Inet_IsSetUp() { return g_setUp; }

void Inet_Finalize() {
  if (g_setUp && g_services) {
    g_services->Shutdown(nullptr);
    g_services->Destroy();
  }
  g_setUp = false;
  g_finalized = true;
}

void Inet_Replace(std::unique_ptr<TInetServices> services) {
  g_services = std::move(services);
  ApplyNotices();
  g_setUp = false;
  g_finalized = false;
}

void Inet_SetNotices(TInetNotices notices) {
  g_notices = std::move(notices);
  ApplyNotices();
}

bool Inet_OpenLinkTarget(const QString& target) {
  TInetServices& s = Inet();
  return s.OpenLinkTargetInBrowser(target, g_productId, QString::fromLatin1(kProductVersion), 0, LanguageTag(),
                                   QString());
}

#include "testkit/inet_recorder.h"

#include <QStringList>

namespace {
QString Hex(HKEY root) { return QString::number(reinterpret_cast<quintptr>(root), 16); }
}  // namespace

void TInetRecorder::Init(int version) { calls.push_back(QStringLiteral("Init ") + QString::number(version)); }
void TInetRecorder::SetBaseFolder(const QString& folder) { calls.push_back(QStringLiteral("SetBaseFolder ") + folder); }
void TInetRecorder::SetProductID(const QString& id) { calls.push_back(QStringLiteral("SetProductID ") + id); }
void TInetRecorder::SetProductVersion(const QString& v) { calls.push_back(QStringLiteral("SetProductVersion ") + v); }
void TInetRecorder::SetProductName(const QString& name) { calls.push_back(QStringLiteral("SetProductName ") + name); }
void TInetRecorder::SetProductLang(const QString& tag) { calls.push_back(QStringLiteral("SetProductLang ") + tag); }
void TInetRecorder::SetRegistryKey(HKEY root, const QString& key) {
  calls.push_back(QStringLiteral("SetRegistryKey ") + Hex(root) + QLatin1Char(' ') + key);
}
void TInetRecorder::SetUserRegistryKey(HKEY root, const QString& key) {
  calls.push_back(QStringLiteral("SetUserRegistryKey ") + Hex(root) + QLatin1Char(' ') + key);
}
void TInetRecorder::SetSystemRegistryKey(HKEY root, const QString& key) {
  calls.push_back(QStringLiteral("SetSystemRegistryKey ") + Hex(root) + QLatin1Char(' ') + key);
}
void TInetRecorder::InitAnalyticsManager() { calls.push_back(QStringLiteral("InitAnalyticsManager")); }
int TInetRecorder::GetMenuItemsCount(int m) {
  calls.push_back(QStringLiteral("GetMenuItemsCount ") + QString::number(m));
  return static_cast<int>(menu.size());
}
int TInetRecorder::GetMenuItemsID(int, int index) {
  return index >= 0 && index < static_cast<int>(menu.size()) ? menu[static_cast<std::size_t>(index)].id : 0;
}
QString TInetRecorder::GetMenuItemsText(int, int index) {
  return index >= 0 && index < static_cast<int>(menu.size()) ? menu[static_cast<std::size_t>(index)].text : QString();
}
QIcon TInetRecorder::GetMenuItemsImage(int, int index) {
  return index >= 0 && index < static_cast<int>(icons.size()) ? icons[static_cast<std::size_t>(index)] : QIcon();
}
int TInetRecorder::ProcessMenuItem(QWidget*, int id) {
  calls.push_back(QStringLiteral("ProcessMenuItem ") + QString::number(id));
  for (const inet::MenuEntry& e : menu)
    if (e.id == id)
      return e.result;
  return 0;
}
bool TInetRecorder::OpenLinkTargetInBrowser(const QString& target, const QString& productId, const QString& version,
                                            int flags, const QString& langTag, const QString& extra) {
  calls.push_back(QStringLiteral("OpenLinkTargetInBrowser ") +
                  QStringList{target, productId, version, QString::number(flags), langTag, extra}.join(QLatin1Char('|')));
  return linkOpens;
}
void TInetRecorder::AnalyticsManagerAddFeature(const QString& feature, int count) {
  calls.push_back(QStringLiteral("AnalyticsManagerAddFeature ") + feature + QLatin1Char(' ') + QString::number(count));
}
void TInetRecorder::StartInfoChannelsConfig(QWidget*) { calls.push_back(QStringLiteral("StartInfoChannelsConfig")); }
void TInetRecorder::Shutdown(QWidget* desktop) {
  calls.push_back(QStringLiteral("Shutdown ") + (desktop ? QStringLiteral("window") : QStringLiteral("desktop")));
}
void TInetRecorder::Destroy() { calls.push_back(QStringLiteral("Destroy")); }

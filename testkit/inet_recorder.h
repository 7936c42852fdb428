#pragma once
// The internet library as the callers' tests see it.
#include "platform/inet/inet.h"

#include <QIcon>
#include <QString>

#include <vector>

// A fake for callers' tests: records every call as one line ("Init 3", "SetProductName X") and
// answers with a menu and menu results given by the test.
class TInetRecorder final : public TInetServices {
 public:
  std::vector<QString> calls;
  std::vector<inet::MenuEntry> menu;   // id, text, and `result` answered by ProcessMenuItem
  std::vector<QIcon> icons;            // per menu index; missing: no image
  bool linkOpens = true;

  void Init(int version) override;
  void SetBaseFolder(const QString& folder) override;
  void SetProductID(const QString& id) override;
  void SetProductVersion(const QString& version) override;
  void SetProductName(const QString& name) override;
  void SetProductLang(const QString& tag) override;
  void SetRegistryKey(HKEY root, const QString& key) override;
  void SetUserRegistryKey(HKEY root, const QString& key) override;
  void SetSystemRegistryKey(HKEY root, const QString& key) override;
  void InitAnalyticsManager() override;
  int GetMenuItemsCount(int menu) override;
  int GetMenuItemsID(int menu, int index) override;
  QString GetMenuItemsText(int menu, int index) override;
  QIcon GetMenuItemsImage(int menu, int index) override;
  int ProcessMenuItem(QWidget* window, int id) override;
  bool OpenLinkTargetInBrowser(const QString& target, const QString& productId, const QString& version, int flags,
                               const QString& langTag, const QString& extra) override;
  void AnalyticsManagerAddFeature(const QString& feature, int count) override;
  void StartInfoChannelsConfig(QWidget* parent) override;
  void Shutdown(QWidget* desktop) override;
  void Destroy() override;
};

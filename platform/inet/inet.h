#pragma once
// The internet library's services: product data, the internet menu, link targets opened in the
// desktop user's browser, local usage counts and the info-channel settings. The program talks to
// TInetServices only; TInetLibrary is ours and reads its menu and link service from a settings
// file (data\inet.ini below the base folder). It never downloads or runs code and sends nothing:
// usage counts stay in the registry.
#include "platform/win/winreg.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

class TInetServices {
 public:
  virtual ~TInetServices() = default;

  virtual void Init(int version) = 0;
  virtual void SetBaseFolder(const QString& folder) = 0;
  virtual void SetProductID(const QString& id) = 0;
  virtual void SetProductVersion(const QString& version) = 0;
  virtual void SetProductName(const QString& name) = 0;
  virtual void SetProductLang(const QString& tag) = 0;
  virtual void SetRegistryKey(HKEY root, const QString& key) = 0;
  virtual void SetUserRegistryKey(HKEY root, const QString& key) = 0;
  virtual void SetSystemRegistryKey(HKEY root, const QString& key) = 0;
  virtual void InitAnalyticsManager() = 0;

  // Menu `menu` (the program asks for menu 1): count (<= 0 is an empty menu), then per index
  // its id, its text (empty: a separator) and its icon (null: no image).
  virtual int GetMenuItemsCount(int menu) = 0;
  virtual int GetMenuItemsID(int menu, int index) = 0;
  virtual QString GetMenuItemsText(int menu, int index) = 0;
  virtual QIcon GetMenuItemsImage(int menu, int index) = 0;
  // Runs an item; 1 or 7 tells the program to close, anything else to rebuild the menu.
  virtual int ProcessMenuItem(QWidget* window, int id) = 0;

  // Opens the link service's page for `target`; false when it could not be opened.
  virtual bool OpenLinkTargetInBrowser(const QString& target, const QString& productId, const QString& version,
                                       int flags, const QString& langTag, const QString& extra) = 0;
  virtual void AnalyticsManagerAddFeature(const QString& feature, int count) = 0;
  virtual void StartInfoChannelsConfig(QWidget* parent) = 0;

  virtual void Shutdown(QWidget* desktop) = 0;
  virtual void Destroy() = 0;
};

namespace inet {

// One entry of the internet menu as the settings file gives it.
struct MenuEntry {
  int id = 0;
  QString text;      // in the product language when the file has it, else the plain Text
  QString target;    // link target opened when the entry runs; may be empty
  QString icon;      // file below the base folder; may be empty
  int result = 0;    // what ProcessMenuItem returns for it
};

// The settings file below a base folder, and what it holds.
QString SettingsFile(const QString& baseFolder);
struct Settings {
  QString productId;   // [Product] ID
  QString linkBase;    // [Links] Base: https scheme and host of the link service
  QString webSearch;   // [Links] WebSearch: a search engine's query address, the query goes last
  std::vector<MenuEntry> menu;
};
// Reads the file; a missing or broken file gives an empty menu and no link base.
Settings ReadSettings(const QString& baseFolder, const QString& langTag);

// The link service's address for a target, or an empty text when the base is not an https
// address or the target is no plain name: base + "/linktarget/?product=&version=&edition=
// &lang=&target=", every value percent-encoded.
QString LinkTargetAddress(const QString& base, const QString& target, const QString& productId,
                          const QString& version, const QString& edition, const QString& langTag);

// A web search for `query`: `queryAddress` with the query appended as one percent-encoded
// value; empty when the address is no https address or there is no query.
QString WebSearchAddress(const QString& queryAddress, const QString& query);

}  // namespace inet

// Our library over the settings file. Opens links through inet::OpenHttpsAddress.
class TInetLibrary final : public TInetServices {
 public:
  TInetLibrary();
  ~TInetLibrary() override;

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

  // The info-channel settings dialog, shown by StartInfoChannelsConfig (the widget layer sets it;
  // without one nothing is shown).
  using ChannelsDialog = std::function<void(QWidget* parent)>;
  void SetInfoChannelsDialog(ChannelsDialog dialog) { channelsDialog_ = std::move(dialog); }

 private:
  const inet::MenuEntry* Entry(int menu, int index) const;
  void Reload();

  QString baseFolder_, productId_, version_, name_, lang_;
  HKEY root_ = nullptr;
  QString key_;
  bool analytics_ = false;
  inet::Settings settings_;
  ChannelsDialog channelsDialog_;
};

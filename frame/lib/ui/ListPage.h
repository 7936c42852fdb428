#pragma once
// The controls a list page stands on: the header row (total, filter button, search box), the
// list with its nothing-found panel in the white middle, and the Refresh and Delete row; their
// skinning, the nothing-found panel's place, and the buttons a running search turns off.
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;
class THTMLabel;
class TImage;
class TToskButton2;
class TVirtualDrawTree;

struct TListPageControls {
  QWidget* Panel_Oben = nullptr;
  QLabel* Label_Total = nullptr;
  TToskButton2* ToskButton_Filter = nullptr;
  QLineEdit* CurvyEdit_Filter = nullptr;
  TVirtualDrawTree* Tree = nullptr;
  QWidget* Panel_NothingFound = nullptr;
  TImage* Image_NothingFound = nullptr;
  THTMLabel* HTMLabel_NothingFound = nullptr;
  QWidget* Panel_Unten = nullptr;
  TToskButton2* ToskButton_Refresh = nullptr;
  TToskButton2* ToskButton_Delete = nullptr;

  // Lays them out on `page`; Refresh and Delete start disabled.
  void Create(QWidget* page, const QString& treeName, int nodeHeight);
  // Puts a widget into the header row before the filter button.
  void Add_BeforeFilter(QWidget* widget, int spacingAfter = 0);
  // After the translation: skins, button sizes, menu styles, size grip, search-box icon
  // (AppDir\skins\searchbar_icon.png) and placeholder, nothing-found icon and text.
  void Finish(const QList<QMenu*>& menus, const QString& nothingFoundHtml);
  void Place_NothingFound();
  // The panel instead of the list, or the list again.
  void Show_NothingFound(bool show);
  // Refresh, filter and search box; Delete also needs rows.
  void Set_Buttons(bool enabled);
};

// A picture of the skin's icon strip; null without a skin.
QImage StripIconImage(int size, int index);

// The info bar of a page: a 48-pixel strip icon, the HTML status beside it and counters, each
// a label after a 16-pixel strip icon.
struct TInfoBar {
  QWidget* Panel_InfoBar = nullptr;
  TImage* Image_InfoBar = nullptr;
  THTMLabel* HTMLabel_Status = nullptr;

  void Create(QWidget* parent);
  QLabel* AddCounter(const char* name, int icon);
  void SetStatus(const QString& html, int icon);
};

// A translated item of a page's popup menu with a 16-pixel strip icon; `click` runs on trigger.
QAction* AddMenuItem(QMenu* menu, const char* name, const QString& caption, int icon, std::function<void()> click);

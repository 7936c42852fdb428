#pragma once
// The busy picture of a list page: while a search or a delete runs, the list gives way to the
// picture, centred in the list's place with its text under it. Animated when animations are on,
// else its first frame stands still, so a page at work always says so.
#include <QString>

class QLabel;
class QMovie;
class QWidget;

struct TBusyAnimation {
  QLabel* Image_Animation = nullptr;
  QLabel* Label_Animation = nullptr;

  // On the panel that holds `list`; both hidden.
  void Create(QWidget* panel, QWidget* list);
  // `gif`: a file of AppDir\skins ("Search_DC.gif", "delete.gif"). Hides the list.
  void Show(const QString& gif, const QString& text);
  // Shows the list again.
  void Hide();
  bool Shown() const;
  // Horizontally centred, at (height - picture - 30) / 2 from the top, the text below it.
  void Place();

 private:
  QWidget* list_ = nullptr;
  QMovie* movie_ = nullptr;
};

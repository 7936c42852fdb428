#pragma once
// The skin in use and the skin list of the options dialog. A skin is a folder
// AppDir\skins\<name> holding a skin.ini; "default" is the fallback.
#include <QString>
#include <QStyledItemDelegate>

class QListWidget;
class QPainter;
class QRect;

// Sets SkinFolder from the Options value UseSkin (a plain folder name with a skin.ini),
// else AppDir\skins\default, and returns it.
QString ResolveSkinFolder();

// Lists the skins (subfolders with a skin.ini) and selects the one named like the last part
// of SkinFolder, letter case ignored.
void FillSkinList(QListWidget& list);
// Deletes UseSkin, then stores the selected entry's name when there is one.
void SaveSelectedSkin(const QListWidget& list);
// One 92-px entry: the list's brush, the skin's three texts at x + 140 and its preview at (4, 4).
void DrawSkinListItem(QPainter& canvas, const QListWidget& list, int index, const QRect& rect);

// Owner drawing of the skin list through DrawSkinListItem.
class TSkinListDelegate final : public QStyledItemDelegate {
 public:
  explicit TSkinListDelegate(QListWidget* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QListWidget* list_;
};

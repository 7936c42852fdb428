#include "frame/lib/ui/SkinAll.h"

#include "frame/lib/global.h"
#include "frame/lib/tosk_INI.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/fileapi.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>

namespace {

constexpr int kItemHeight = 92;
const QString kUseSkin = QStringLiteral("UseSkin");

// The registry value names a folder below AppDir/skins; anything that could leave it is refused.
bool IsPlainFolderName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char(':')) && !name.contains(QLatin1String(".."));
}

// Upper-case comparison folds a-z only.
bool SameUpper(const QString& a, const QString& b) { return UpperCase_Ascii(a) == UpperCase_Ascii(b); }

// A host path with "/": Qt opens the skin's pictures directly, and takes a backslash for part of a name.
QString SkinsDir() { return AppDir + QStringLiteral("/skins/"); }

}  // namespace

QString ResolveSkinFolder() {
  SkinFolder = SkinsDir() + QStringLiteral("default");
  const QString useSkin = Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, kUseSkin);
  if (IsPlainFolderName(useSkin) && !SameUpper(useSkin, QStringLiteral("DEFAULT")) &&
      win::FileExists(SkinsDir() + useSkin + QStringLiteral("/skin.ini")))
    SkinFolder = SkinsDir() + useSkin;
  return SkinFolder;
}

void FillSkinList(QListWidget& list) {
  list.clear();
  const QString current = TextAfterLastChar(SkinFolder, QLatin1Char('/'));
  QStringList names;
  ListFolders(SkinsDir(), names);
  for (const QString& name : names) {
    if (!win::FileExists(SkinsDir() + name + QStringLiteral("/skin.ini"))) continue;
    list.addItem(name);
    if (SameUpper(name, current)) list.setCurrentRow(list.count() - 1);
  }
}

void SaveSelectedSkin(const QListWidget& list) {
  Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, kUseSkin);
  const QList<QListWidgetItem*> selected = list.selectedItems();
  if (!selected.isEmpty()) Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, kUseSkin, selected.first()->text());
}

void DrawSkinListItem(QPainter& canvas, const QListWidget& list, int index, const QRect& rect) {
  const QListWidgetItem* item = list.item(index);
  if (!item) return;
  const bool selected = item->isSelected();
  const QPalette& palette = list.palette();
  canvas.save();
  canvas.fillRect(rect, selected ? palette.highlight() : palette.base());
  const QString folder = SkinsDir() + item->text();
  const QString ini = folder + QStringLiteral("/skin.ini");
  const QString info = QStringLiteral("SkinInfo");
  const QString texts[] = {Ini_ValueExists(ini, info, QStringLiteral("DisplayName"))
                               ? Ini_ReadString(ini, info, QStringLiteral("DisplayName"))
                               : item->text(),
                           Ini_ReadString(ini, info, QStringLiteral("Display1")),
                           Ini_ReadString(ini, info, QStringLiteral("Display2"))};
  canvas.setPen(selected ? palette.highlightedText().color() : palette.text().color());
  const int line = canvas.fontMetrics().height();
  const int tops[] = {20, 36, 52};
  for (int i = 0; i < 3; ++i)
    canvas.drawText(QRect(rect.left() + 140, rect.top() + tops[i], std::max(0, rect.width() - 140), line),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts[i]);
  const QImage preview(win::HostPathOf(folder + QStringLiteral("/preview_small.png")));
  if (!preview.isNull()) canvas.drawImage(QPoint(rect.left() + 4, rect.top() + 4), preview);
  canvas.restore();
}

TSkinListDelegate::TSkinListDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

void TSkinListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  DrawSkinListItem(*painter, *list_, index.row(), option.rect);
}

QSize TSkinListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kItemHeight};
}

/*
 * Picks the skin folder from the UseSkin registry value, and fills, saves and draws the skin list
 * of the options. ResolveSkinFolder sets the global SkinFolder, whose last path part FillSkinList
 * compares with each entry to select the current one. SaveSelectedSkin writes the selection back,
 * and TSkinListDelegate paints each row through DrawSkinListItem at a fixed height.
 */
#include "frame/lib/SkinAll.h"

#include "frame/lib/global.h"
#include "frame/lib/skinfiles.h"
#include "frame/lib/tosk_REG.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>

namespace {

// The row height in pixels that sizeHint returns; the text tops and the preview offset in
// DrawSkinListItem lie within it.
constexpr int kItemHeight = 92;

// The registry value names a folder below AppDir\skins; anything that could leave it is refused.
bool IsPlainFolderName(const QString& name) {
  // Rejects an empty name and any separator, drive colon or "..", so the value cannot lead outside
  // the skins folder.
  return !name.isEmpty() && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char(':')) && !name.contains(QLatin1String(".."));
}

QString LastPart(const QString& folder) {
  QString f = folder;
  while (f.endsWith(QLatin1Char('\\')) || f.endsWith(QLatin1Char('/'))) f.chop(1);
  // Either separator counts; with none, both searches give -1 and the whole name is kept.
  const qsizetype cut = std::max(f.lastIndexOf(QLatin1Char('\\')), f.lastIndexOf(QLatin1Char('/')));
  return f.mid(cut + 1);
}

bool SameUpper(const QString& a, const QString& b) {
  // Only a-z fold, as the product compares in upper case.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    auto up = [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

QString ResolveSkinFolder(const QString& appDir) {
  // The default folder is set first and stays when the value is unusable.
  SkinFolder = appDir + QStringLiteral("\\skins\\default");
  const QString useSkin = Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("UseSkin"));
  // A name equal to DEFAULT in any a-z case keeps the default path built above; a named skin is
  // used only when its skin.ini exists.
  if (IsPlainFolderName(useSkin) && !SameUpper(useSkin, QStringLiteral("DEFAULT")) &&
      SkinFileExists(appDir + QStringLiteral("\\skins\\") + useSkin + QStringLiteral("\\skin.ini")))
    SkinFolder = appDir + QStringLiteral("\\skins\\") + useSkin;
  return SkinFolder;
}

void FillSkinList(QListWidget& list, const QString& appDir) {
  list.clear();
  const QString skins = appDir + QStringLiteral("\\skins\\");
  const QString current = LastPart(SkinFolder);
  for (const QString& name : SkinSubfolders(skins)) {
    // Only subfolders that hold a skin.ini are listed.
    if (!SkinFileExists(skins + name + QStringLiteral("\\skin.ini"))) continue;
    list.addItem(name);
    // Selects the row whose name matches the current skin's folder name; with no match, this loop
    // selects no row.
    if (SameUpper(name, current)) list.setCurrentRow(list.count() - 1);
  }
}

void SaveSelectedSkin(const QListWidget& list) {
  // The value is deleted first, so with nothing selected no UseSkin value is left and
  // ResolveSkinFolder keeps the default.
  Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("UseSkin"));
  const QList<QListWidgetItem*> selected = list.selectedItems();
  if (!selected.isEmpty())
    Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("UseSkin"), selected.first()->text());
}

void DrawSkinListItem(QPainter& canvas, const QListWidget& list, int index, const QRect& rect,
                      const QString& appDir) {
  const QListWidgetItem* item = list.item(index);
  if (!item) return;
  const bool selected = item->isSelected();
  const QPalette& palette = list.palette();
  // save and restore keep the pen set here from reaching the painter's next use.
  canvas.save();
  canvas.fillRect(rect, selected ? palette.highlight() : palette.base());
  const QString folder = appDir + QStringLiteral("\\skins\\") + item->text();
  const QString ini = folder + QStringLiteral("\\skin.ini");
  // DisplayName falls back to the folder name; the other two lines are empty when missing.
  const QStringList texts{SkinIniString(ini, QStringLiteral("SkinInfo"), QStringLiteral("DisplayName"), item->text()),
                          SkinIniString(ini, QStringLiteral("SkinInfo"), QStringLiteral("Display1"), {}),
                          SkinIniString(ini, QStringLiteral("SkinInfo"), QStringLiteral("Display2"), {})};
  canvas.setPen(selected ? palette.highlightedText().color() : palette.text().color());
  const int line = canvas.fontMetrics().height();
  // Vertical offsets of the three text lines within the row; the text starts 140 pixels in,
  // leaving the left part to the preview.
  const int tops[] = {20, 36, 52};
  for (int i = 0; i < 3; ++i)
    canvas.drawText(QRect(rect.left() + 140, rect.top() + tops[i], std::max(0, rect.width() - 140), line),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts[i]);
  const QString preview = SkinHostPath(folder + QStringLiteral("\\preview_small.png"));
  // A missing or unreadable preview gives a null image, and only the texts are drawn.
  const QImage picture(preview);
  if (!picture.isNull()) canvas.drawImage(QPoint(rect.left() + 4, rect.top() + 4), picture);
  canvas.restore();
}

TSkinListDelegate::TSkinListDelegate(QListWidget* list, const QString& appDir)
    : QStyledItemDelegate(list), list_(list), appDir_(appDir) {}

void TSkinListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  DrawSkinListItem(*painter, *list_, index.row(), option.rect, appDir_);
}

QSize TSkinListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The width follows the view; the height is always kItemHeight.
  return {option.rect.width(), kItemHeight};
}

#pragma once
// The routines every page and dialog calls while it is created: skin colours for the in-house
// buttons, navigation tiles, tab sets, the information bar, the size grip, and the size,
// duration and module texts.
#include "frame/lib/tosk_INI.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class QLabel;
class QMovie;
class QObject;
class QStackedWidget;
class QTabBar;
class QWidget;
class TImage;
class TPelgarMouseImage3State;
class TToskButton2;

// Skin colours (SkinFolder\skin.ini) for the buttons whose parent is the panel (not deeper):
// TToskButton from [ToskButtons], TToskButton2 from [ToskButtons2] with "Segoe UI" 10. A
// caption-less button named TOSKBUTTON_MAINMENU (any case) gets back.png and its tool tip.
void Skin_ButtonsOnPanel(QWidget* Panel);
// The same for the form's own children; TToskButton2 keeps its font, and a TToskButton back
// button gets no tool tip.
void Skin_ButtonsOnForm(QWidget* Form);
// [ToskButtons2_Startpages] colours and the back-button rule.
void Skin_StartpageButton(TToskButton2* Button);

// Builds the tile's normal, highlight and pressed pictures from the background's area under
// the tile, the skin's overlays, the strip icon and the caption ([Navi] colours).
void Skin_NaviButton(const QImage& Background, TPelgarMouseImage3State* Tile, const QString& Caption, int Icon);
// The options dialog's twin: menu_options_* overlays and [Navi_Options] colours.
void Skin_NaviOptionsButton(const QImage& Background, TPelgarMouseImage3State* Tile, const QString& Caption,
                            int Icon);
// Forgets the overlay pictures loaded by the first tile of each kind (they are kept for the run).
void Skin_ForgetNaviPictures();
// A navigation colour: "$AARRGGBB" keeps its alpha; a colour written without alpha ("$RRGGBB",
// a name, a number) is opaque; a missing one is opaque black.
QColor Navi_ReadColor(const QString& file, const QString& section, const QString& key);

// A colour of SkinFolder\skin.ini; a missing or malformed one is colour 0 (black), never an
// exception: a damaged skin must not stop a window from opening.
QColor Skin_ReadColor(const QString& section, const QString& key);
// The title of a dialog drawn on the band of dialog_bg.bmp: [Dialogs] TitleFontColor.
QColor Skin_DialogTitleColor();

// The panel's background colour := [Infobar] Color; its texts in the page's ink.
void Skin_InfobarPanel(QWidget* Panel);
// The ground and ink of every hosted page: [Pages] Color and FontColor, white and the buttons'
// ink ([ToskButtons] FontColor) where the skin names none.
QColor Skin_PageColor();
QColor Skin_PageFontColor();
// The panel (or page) paints its whole area in the page colour, and its texts take the page ink.
void Skin_PagePanel(QWidget* Panel);

// Refills the tab set with one tab per sheet whose page (found in PageControl by the sheet's
// objectName) has a non-empty "Caption" property; each tab's data is the page's index. The
// first sheet becomes the active page. An empty list changes nothing.
void Show_TabSet(QTabBar* TabSet, QStackedWidget* PageControl, const QList<QWidget*>& Sheets);

// A page's busy animation: the GIF at `windowsPath` (AppDir or SkinFolder based) as a new movie
// of `owner` in `label`, in place of `movie` (deleted first), running when animations are on,
// else still on its first frame. False, with no movie, when the file is not there.
bool Load_Animation(QLabel* label, QMovie*& movie, const QString& windowsPath, QObject* owner);

// A copy of the size-grip image on the panel, kept at its bottom-right corner (2 px inside);
// nullptr when either argument is nullptr.
TImage* Clone_SizeGrip(QWidget* Panel, TImage* Image);
TImage* Clone_SizeGrip_OnForm(QWidget* Form, TImage* Image);

QString FormatByteSize(qint64 Size);
QString FormatDuration(qint64 Milliseconds);
QString Get_ModuleCaption(const QString& Key);
int Get_ModuleStripeIndex(const QString& Key);

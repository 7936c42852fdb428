// The in-house controls in every state, a tip over a button, and navigation tiles.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_INI.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/ToskUnicodeSTButton.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/win/fileapi.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>

namespace {

QColor SkinColour(const char* section, const char* key) {
  return ColorFromTColor(Ini_ReadColor(SkinFolder + QStringLiteral("\\skin.ini"), QString::fromLatin1(section),
                                       QString::fromLatin1(key)));
}

QImage StripIcon(int size, int index, bool grey = false) {
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(size, icon, index, grey, 1.0f);
  return icon;
}

void Hover(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(w, &e);
}

template <typename B>
QImage Draw(const B& b, QColor ground) {
  QImage img(b.size(), QImage::Format_ARGB32);
  img.fill(ground);
  QPainter p(&img);
  b.PaintTo(p, 0, 0);
  return img;
}

// Buttons of one skin section in each state, on the background they stand on.
void RoundedRow(gallery::Sheet& sheet, QWidget& panel, bool startpage, QColor ground) {
  struct State {
    const char* caption;
    const char* text;
    bool enabled, action, hover, glyph, arrow, arrowUp;
  } states[] = {
      {"normal", "Refresh", true, false, false, false, false, false},
      {"hover", "Refresh", true, false, true, false, false, false},
      {"disabled", "Refresh", false, false, false, false, false, false},
      {"action", "Delete", true, true, false, false, false, false},
      {"action, hover", "Delete", true, true, true, false, false, false},
      {"action, disabled", "Delete", false, true, false, false, false, false},
      {"glyph", "Search", true, false, false, true, false, false},
      {"glyph, action", "Search", true, true, false, true, false, false},
      {"arrow", "Export", true, false, false, false, true, false},
      {"arrow up", "Filter", true, false, false, false, true, true},
      {"glyph, arrow", "Users", true, false, false, true, true, false},
      {"back button", "", true, false, false, false, false, false},
  };
  for (const State& s : states) {
    auto* b = new TToskButton2(&panel);
    b->setObjectName(QString::fromLatin1(*s.text ? "ToskButton_Demo" : "ToskButton_MainMenu"));
    b->SetCaption(QString::fromLatin1(s.text));
    if (s.glyph)
      b->SetGlyph(StripIcon(16, s.action ? 23 : 15));
    b->SetDropDownArrow(s.arrow);
    b->SetDropDownArrowUp(s.arrowUp);
    b->SetActionButton(s.action);
    if (startpage)
      Skin_StartpageButton(b);
    else
      Skin_ButtonsOnPanel(&panel);
    b->setEnabled(s.enabled);
    if (s.hover)
      Hover(b);
    if (!*s.text)
      b->resize(44, b->height());
    sheet.Cell(QString::fromLatin1(s.caption), Draw(*b, ground));
  }
}

GALLERY_SHOT("controls-buttons") {
  const QColor page = Qt::white;
  const QColor start = SkinColour("Startpage", "BackgroundColor");
  gallery::Sheet sheet(QStringLiteral("In-house controls"), page, QColor(0x1B, 0x24, 0x30));
  QWidget panel;
  sheet.Row(QStringLiteral("TToskButton2 on a page (ToskButtons2)"));
  RoundedRow(sheet, panel, false, page);
  QWidget dashboard;
  sheet.Row(QStringLiteral("TToskButton2 on the start page (ToskButtons2_Startpages)"), start,
            SkinColour("Dashboards", "TextNormalColor"));
  RoundedRow(sheet, dashboard, true, start);

  sheet.Row(QStringLiteral("TToskButton (older flat button)"));
  QWidget flatPanel;
  struct Flat {
    const char* caption;
    bool enabled, action, hover, arrow;
  } flats[] = {{"normal", true, false, false, false}, {"hover", true, false, true, false},
               {"disabled", false, false, false, false}, {"action", true, true, false, false},
               {"action, hover", true, true, true, false}, {"drop-down", true, false, false, true}};
  for (const Flat& f : flats) {
    auto* b = new TToskButton(&flatPanel);
    b->resize(110, 30);
    b->SetCaption(f.arrow ? QString() : QStringLiteral("Open"));
    b->SetDropDownArrow(f.arrow);
    if (f.arrow)
      b->resize(40, 30);
    b->SetActionButton(f.action);
    Skin_ButtonsOnPanel(&flatPanel);
    b->setEnabled(f.enabled);
    if (f.hover)
      Hover(b);
    sheet.Cell(QString::fromLatin1(f.caption), Draw(*b, page));
  }

  sheet.Row(QStringLiteral("TToskUnicodeSTButton (links) and TPelgarMouseImage3State (title-bar images)"));
  QWidget links;
  for (const char* state : {"normal", "hover", "shadow", "glyph"}) {
    auto* l = new TToskUnicodeSTButton(&links);
    l->setFont(VclFont(QStringLiteral("Segoe UI"), 10));
    l->FontHOT = l->font();
    l->FontHOT.setUnderline(true);
    l->FontColor = 0xED802F;
    l->FontHOTColor = 0xC45F1A;
    l->ShadowColor = 0xD0D0D0;
    l->SetShadow(QLatin1String(state) == QLatin1String("shadow"));
    if (QLatin1String(state) == QLatin1String("glyph"))
      l->SetGlyph(StripIcon(16, 3));
    l->SetCaption(QStringLiteral("www.velmoran.example"));
    if (QLatin1String(state) == QLatin1String("hover"))
      Hover(l);
    sheet.Cell(QString::fromLatin1(state), Draw(*l, page));
  }
  const QColor header = SkinColour("Header", "Color");
  const auto skinPicture = [](const char* name) {
    return QImage(win::HostPathOf(SkinFolder + QLatin1Char('\\') + QLatin1String(name)));
  };
  const std::pair<const char*, QImage> images[] = {{"close, normal", skinPicture("but_close.png")},
                                                   {"close, highlight", skinPicture("but_close_hover.png")},
                                                   {"settings, normal", skinPicture("but_settings_normal.png")},
                                                   {"settings, highlight", skinPicture("but_settings_hover.png")}};
  for (const auto& [caption, picture] : images) {
    QImage cell(picture.size() + QSize(16, 16), QImage::Format_ARGB32);
    cell.fill(header);
    QPainter(&cell).drawImage(QPoint(8, 8), picture);
    sheet.Cell(QString::fromLatin1(caption), cell);
  }
  return sheet.Finish();
}

GALLERY_SHOT("controls-tooltip") {
  QWidget window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.resize(520, 300);
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, Qt::white);
  window.setPalette(pal);
  auto* panel = new QWidget(&window);
  panel->setObjectName(QStringLiteral("Panel_Oben"));
  panel->setGeometry(0, 0, 520, 60);
  auto* refresh = new TToskButton2(panel);
  refresh->setObjectName(QStringLiteral("ToskButton_Refresh"));
  refresh->SetCaption(QStringLiteral("Refresh"));
  refresh->move(140, 14);
  auto* del = new TToskButton2(panel);
  del->setObjectName(QStringLiteral("ToskButton_Delete"));
  del->SetCaption(QStringLiteral("Delete"));
  del->SetActionButton(true);
  del->move(refresh->x() + refresh->width() + 10, 14);
  refresh->move(del->x() - refresh->width() - 10, 14);
  auto* back = new TToskButton2(panel);
  back->setObjectName(QStringLiteral("ToskButton_MainMenu"));
  back->move(16, 14);
  back->resize(44, 33);
  Skin_ButtonsOnPanel(panel);
  TToolTips* tips = ToolTips_CreateInstance();
  tips->MainWindow = &window;
  tips->AddToList(del, QStringLiteral("Delete"), MESSAGEHTML_TOOLTIPS_QX_DELETE);
  window.move(40, 40);
  window.show();
  gallery::Wait(200);
  Hover(del);
  const QImage shot = gallery::GrabScreen(&window);
  tips->OnCustomOnMouseLeave(nullptr);
  tips->MainWindow = nullptr;
  return shot;
}

GALLERY_SHOT("controls-navi") {
  gallery::Sheet sheet(QStringLiteral("Navigation tiles"), Qt::white, QColor(0x1B, 0x24, 0x30));
  for (const bool options : {false, true}) {
    const QImage background(
        win::HostPathOf(SkinFolder + (options ? QStringLiteral("\\navi_options.bmp") : QStringLiteral("\\navi.bmp"))));
    sheet.Row(options ? QStringLiteral("Options dialog (Navi_Options)") : QStringLiteral("Privacy settings (Navi)"));
    QWidget page;
    auto* tile = new TPelgarMouseImage3State(&page);
    tile->setGeometry(0, 0, background.width(), 60);
    const QString caption = options ? QStringLiteral("Appearance") : QStringLiteral("Telemetry");
    if (options)
      Skin_NaviOptionsButton(background, tile, caption, 24);
    else
      Skin_NaviButton(background, tile, caption, 55);
    sheet.Cell(QStringLiteral("normal"), tile->Picture_Normal());
    sheet.Cell(QStringLiteral("highlight"), tile->Picture_Highlight());
    sheet.Cell(QStringLiteral("pressed"), tile->Picture_Pressed());
  }
  return sheet.Finish();
}

}  // namespace

#include "frame/lib/ui/global_GUI.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/model/vcl_events.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>

namespace {

QString SkinIni() { return SkinFolder + QStringLiteral("\\skin.ini"); }

bool IsBackButton(const QWidget* w, const QString& caption) {
  return caption.isEmpty() && w->objectName().toUpper() == QLatin1String("TOSKBUTTON_MAINMENU");
}

QImage BackGlyph() { return QImage(win::HostPathOf(AppDir + QStringLiteral("\\skins\\back.png"))); }

void RegisterBackTip(QWidget* w) {
  ToolTips_CreateInstance()->AddToList(w, MESSAGE_BACKTOMAINMENU, MESSAGEHTML_TOOLTIPS_BACK);
}

void SkinFlat(TToskButton* b, const QString& ini, bool tip) {
  const QString s = QStringLiteral("ToskButtons");
  b->FontColor = Ini_ReadColor(ini, s, QStringLiteral("FontColor"));
  b->BorderColor = Ini_ReadColor(ini, s, QStringLiteral("BorderColor_Normal"));
  b->BorderColorHover = Ini_ReadColor(ini, s, QStringLiteral("BorderColor_Hover"));
  b->BorderColorDisabled = Ini_ReadColor(ini, s, QStringLiteral("BorderColor_Disabled"));
  if (IsBackButton(b, b->Caption())) {
    b->SetGlyph(BackGlyph());
    if (tip)
      RegisterBackTip(b);
  }
  b->update();
}

void SkinRounded(TToskButton2* b, const QString& ini, const QString& s) {
  auto read = [&](const char* key) { return Ini_ReadColor(ini, s, QString::fromLatin1(key)); };
  b->BorderColor = read("BorderColor");
  b->BorderColor_Hover = read("BorderColor_Hover");
  b->BorderColorDisabled = read("BorderColor_Disabled");
  b->FontColor_NormalEnabled = read("FontColor_NormalEnabled");
  b->FontColor_NormalDisabled = read("FontColor_NormalDisabled");
  b->FontColor_ActionButtonEnabled = read("FontColor_ActionButton");
  b->FaceColor_Normal = read("FaceColor_Normal");
  b->FaceColor_Normal_Hover = read("FaceColor_Normal_Hover");
  b->FaceColor_Disabled = read("FaceColor_Disabled");
  b->FaceColor_ActionButton = read("FaceColor_ActionButton");
  b->FaceColor_ActionButton_Hover = read("FaceColor_ActionButton_Hover");
  if (IsBackButton(b, b->Caption())) {
    b->SetGlyph(BackGlyph());
    RegisterBackTip(b);
  }
  b->update();
}

void SkinChildren(QWidget* parent, bool onPanel) {
  if (!parent)
    return;
  const QString ini = SkinIni();
  for (QObject* child : parent->children()) {
    if (auto* flat = dynamic_cast<TToskButton*>(child)) {
      SkinFlat(flat, ini, onPanel);
    } else if (auto* rounded = dynamic_cast<TToskButton2*>(child)) {
      if (onPanel)
        rounded->setFont(VclFont(QStringLiteral("Segoe UI"), 10));
      SkinRounded(rounded, ini, QStringLiteral("ToskButtons2"));
    }
  }
}

// Navigation tiles of one kind: files, section and the overlays loaded by its first tile.
struct NaviKind {
  const char* active;
  const char* hover;
  const char* section;
  bool loaded = false;
  QImage activeOverlay;
  QImage hoverOverlay;
};
NaviKind g_navi{"menu_active.png", "menu_hover.png", "Navi"};
NaviKind g_naviOptions{"menu_options_active.png", "menu_options_hover.png", "Navi_Options"};

QImage SkinPicture(const char* name) {
  return QImage(win::HostPathOf(SkinFolder + QLatin1Char('\\') + QString::fromLatin1(name)));
}

QImage TilePicture(const QImage& background, const QRect& area, const QImage& overlay, int icon,
                   const QString& caption, const QColor& shadow, const QColor& ink) {
  QImage pic(area.size(), QImage::Format_ARGB32_Premultiplied);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.drawImage(QPoint(0, 0), background, area);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!overlay.isNull())
    p.drawImage(QRect(QPoint(0, 0), area.size()), overlay);
  if (StripeSkinner_Instance) {
    QImage strip;
    if (StripeSkinner_Instance->CopyToPicture(32, strip, icon, false, 1.0f))
      p.drawImage(QRect(8, 5, 32, 32), strip);
  }
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  p.setFont(font);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A flat tile (the options dialog's, 40 px) has no room under the icon: the caption goes beside it.
  const bool beside = area.height() < 60;
  if (beside)  // a long caption shrinks to fit rather than being cut
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(caption) > area.width() - 52) {
      font.setPixelSize(font.pixelSize() - 1);
      p.setFont(font);
    }
  const auto text = [&](int x, int y, const QColor& c) {
    p.setPen(c);
    if (beside)
      p.drawText(QRect(x, y, area.width() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 caption);
    else
      p.drawText(QRect(x, y, area.width() - x, area.height() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                 caption);
  };
  text(beside ? 49 : 12, beside ? 1 : 43, shadow);
  text(beside ? 48 : 11, beside ? 0 : 42, ink);
  return pic;
}

void SkinTile(NaviKind& kind, const QImage& background, TPelgarMouseImage3State* tile, const QString& caption,
              int icon) {
  if (!tile)
    return;
  if (!kind.loaded) {
    kind.activeOverlay = SkinPicture(kind.active);
    kind.hoverOverlay = SkinPicture(kind.hover);
    kind.loaded = true;
  }
  tile->setCursor(Qt::PointingHandCursor);
  tile->Move_If_MousePressed = false;
  const QString ini = SkinIni();
  const QString s = QString::fromLatin1(kind.section);
  const QColor normal = Navi_ReadColor(ini, s, QStringLiteral("Font_Normal"));
  const QColor normalShadow = Navi_ReadColor(ini, s, QStringLiteral("Font_Normal_Shadow"));
  const QColor down = Navi_ReadColor(ini, s, QStringLiteral("Font_Down"));
  const QColor downShadow = Navi_ReadColor(ini, s, QStringLiteral("Font_Down_Shadow"));
  const QRect area = tile->geometry();
  tile->SetPicture_Pressed(TilePicture(background, area, kind.activeOverlay, icon, caption, downShadow, down));
  tile->SetPicture_Highlight(TilePicture(background, area, kind.hoverOverlay, icon, caption, normalShadow, normal));
  tile->SetPicture_Normal(TilePicture(background, area, QImage(), icon, caption, normalShadow, normal));
}

// Keeps a control at a fixed distance from its parent's right and bottom edges.
class AnchorRightBottom final : public QObject {
 public:
  AnchorRightBottom(QWidget* control, QWidget* parent)
      : QObject(control),
        control_(control),
        right_(parent->width() - control->x()),
        bottom_(parent->height() - control->y()) {
    parent->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* parent = static_cast<QWidget*>(watched);
      control_->move(parent->width() - right_, parent->height() - bottom_);
    }
    return false;
  }

 private:
  QWidget* control_;
  int right_;
  int bottom_;
};

}  // namespace

void Skin_ButtonsOnPanel(QWidget* Panel) { SkinChildren(Panel, true); }

void Skin_ButtonsOnForm(QWidget* Form) { SkinChildren(Form, false); }

void Skin_StartpageButton(TToskButton2* Button) {
  if (Button)
    SkinRounded(Button, SkinIni(), QStringLiteral("ToskButtons2_Startpages"));
}

QColor Navi_ReadColor(const QString& file, const QString& section, const QString& key) {
  static const QRegularExpression withAlpha(QStringLiteral("^\\$[0-9A-Fa-f]{8}$"));
  const auto v = static_cast<std::uint32_t>(Ini_ReadColor(file, section, key));
  // The colour reading gives 0xAABBGGRR for "$AARRGGBB".
  const int alpha = withAlpha.match(Ini_ReadString(file, section, key).trimmed()).hasMatch()
                        ? static_cast<int>(v >> 24)
                        : 255;
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                alpha);
}

void Skin_NaviButton(const QImage& Background, TPelgarMouseImage3State* Tile, const QString& Caption, int Icon) {
  SkinTile(g_navi, Background, Tile, Caption, Icon);
}

void Skin_NaviOptionsButton(const QImage& Background, TPelgarMouseImage3State* Tile, const QString& Caption,
                            int Icon) {
  SkinTile(g_naviOptions, Background, Tile, Caption, Icon);
}

void Skin_ForgetNaviPictures() {
  for (NaviKind* k : {&g_navi, &g_naviOptions}) {
    k->loaded = false;
    k->activeOverlay = QImage();
    k->hoverOverlay = QImage();
  }
}

QColor Skin_ReadColor(const QString& section, const QString& key) {
  try {
    return ColorFromTColor(Ini_ReadColor(SkinIni(), section, key));
  } catch (...) {
    win::DebugLine(QStringLiteral("** skin colour ") + section + QLatin1Char('/') + key + QStringLiteral(" unreadable"));
    return ColorFromTColor(0);
  }
}

QColor Skin_DialogTitleColor() { return Skin_ReadColor(QStringLiteral("Dialogs"), QStringLiteral("TitleFontColor")); }

namespace {

QColor PageColour(const char* key, const QColor& missing) {
  const QString section = QStringLiteral("Pages");
  const QString name = QString::fromLatin1(key);
  return Ini_ValueExists(SkinIni(), section, name) ? Skin_ReadColor(section, name) : missing;
}

void FillPanel(QWidget* Panel, const QColor& ground) {
  QPalette pal = Panel->palette();
  pal.setColor(QPalette::Window, ground);
  pal.setColor(QPalette::WindowText, Skin_PageFontColor());
  Panel->setPalette(pal);
  Panel->setAutoFillBackground(true);
}

}  // namespace

void Skin_InfobarPanel(QWidget* Panel) {
  if (Panel)
    FillPanel(Panel, Skin_ReadColor(QStringLiteral("Infobar"), QStringLiteral("Color")));
}

QColor Skin_PageColor() { return PageColour("Color", Qt::white); }

QColor Skin_PageFontColor() {
  const QString buttons = QStringLiteral("ToskButtons");
  return PageColour("FontColor", Ini_ValueExists(SkinIni(), buttons, QStringLiteral("FontColor"))
                                     ? Skin_ReadColor(buttons, QStringLiteral("FontColor"))
                                     : QColor(Qt::black));
}

void Skin_PagePanel(QWidget* Panel) {
  if (Panel)
    FillPanel(Panel, Skin_PageColor());
}

void Show_TabSet(QTabBar* TabSet, QStackedWidget* PageControl, const QList<QWidget*>& Sheets) {
  if (!TabSet || !PageControl || Sheets.isEmpty())
    return;
  while (TabSet->count() > 0)
    TabSet->removeTab(0);
  for (const QWidget* sheet : Sheets) {
    for (int i = 0; i < PageControl->count(); ++i) {
      const QWidget* page = PageControl->widget(i);
      if (page->objectName() != sheet->objectName())
        continue;
      const QString caption = page->property("Caption").toString();
      if (!caption.isEmpty()) {
        const int tab = TabSet->addTab(caption);
        TabSet->setTabVisible(tab, true);
        TabSet->setTabData(tab, PageControl->indexOf(const_cast<QWidget*>(sheet)));
      }
      break;
    }
  }
  PageControl->setCurrentWidget(Sheets.first());
}

TImage* Clone_SizeGrip(QWidget* Panel, TImage* Image) {
  if (!Panel || !Image)
    return nullptr;
  auto* grip = new TImage(Panel);
  grip->setObjectName(Image->objectName());
  grip->resize(Image->size());
  grip->SetPicture(Image->Picture());
  grip->SetStretch(Image->Stretch());
  grip->setCursor(Image->cursor());
  if (Image->OnMouseDown)
    grip->OnMouseDown = Image->OnMouseDown;
  grip->move(Panel->width() - Image->width() - 2, Panel->height() - Image->height() - 2);
  new AnchorRightBottom(grip, Panel);
  grip->show();
  grip->raise();
  return grip;
}

TImage* Clone_SizeGrip_OnForm(QWidget* Form, TImage* Image) { return Clone_SizeGrip(Form, Image); }

QString FormatByteSize(qint64 Size) {
  // Rounds to the nearest integer, ties to even, without a detour through floating point.
  const auto rounded = [](qint64 n, qint64 d) {
    const qint64 q = n / d;
    const qint64 twice = 2 * (n % d);
    return twice > d || (twice == d && (q & 1)) ? q + 1 : q;
  };
  if (Size == 0)
    return QStringLiteral("0 ") + MESSAGE_BYTE;
  if (Size < 10240)
    return QString::number(Size) + QLatin1Char(' ') + MESSAGE_BYTES;
  if (Size < 10485760)
    return QString::number(rounded(Size, 1024)) + QStringLiteral(" KB");
  return QString::number(rounded(Size, 1048576)) + QStringLiteral(" MB");
}

QString FormatDuration(qint64 Milliseconds) {
  const qint64 h = Milliseconds / 3600000;
  const qint64 m = Milliseconds / 60000;
  const qint64 s = Milliseconds / 1000;
  const auto twoDigits = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (s >= 7200)
    return QString::number(h) + QLatin1Char(':') + twoDigits(m % 60) + QLatin1Char(' ') + MESSAGE_HOURS;
  if (s >= 600)
    return QString::number(m) + QLatin1Char(':') + twoDigits(s % 60) + QLatin1Char(' ') + MESSAGE_MINUTES;
  // Below two seconds it reads "1 second"; a translation without that word keeps its plural.
  if (s < 2 && !MESSAGE_SECOND.isEmpty())
    return QStringLiteral("1 ") + MESSAGE_SECOND;
  return QString::number(std::max<qint64>(1, s)) + QLatin1Char(' ') + MESSAGE_SECONDS;
}

QString Get_ModuleCaption(const QString& Key) {
  if (Key == QLatin1String("OPTIONS"))
    return MESSAGE_MODULE_OPTIONS;
  if (Key == QLatin1String("BACKUPS"))
    return MESSAGE_MODULE_BACKUPS;
  if (Key == QLatin1String("IC"))
    return MESSAGE_MODULNAME_IC;
  if (Key == QLatin1String("PRIVACY"))
    return MESSAGE_MODULNAME_PRIVACY;
  return {};
}

int Get_ModuleStripeIndex(const QString& Key) {
  if (Key == QLatin1String("ADS"))
    return 249;
  if (Key == QLatin1String("TASKPLANER"))
    return 55;
  return -1;
}

bool Load_Animation(QLabel* label, QMovie*& movie, const QString& windowsPath, QObject* owner) {
  delete movie;
  movie = nullptr;
  const QString file = win::HostPathOf(windowsPath);
  if (file.isEmpty() || !QFileInfo::exists(file))
    return false;
  movie = new QMovie(file, QByteArray(), owner);
  label->setMovie(movie);
  if (ShowAnimations_Enabled)
    movie->start();
  else
    movie->jumpToFrame(0);
  return true;
}

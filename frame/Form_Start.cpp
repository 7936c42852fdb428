/*
 * Runs and shows the start page's dashboard: on first show it runs each module page's scan in the
 * order of Steps, fills one result tile per step, then shows the jump-list, search-term and
 * web-site panels and the internet-trace panel with its per-browser rows. While a step's page
 * reads on its worker, MakeAhead builds the next step's page, and during the internet-trace step
 * PrepareLists lays out and draws the hidden panels ahead. Source keeps one view per step and
 * makes it again from the loaded page when it has died. Repaint_All works out the total and the
 * header, and FormResize places the panels and refills their lists. The flags FIRST_SCAN_DONE,
 * DONE_IC, scanning_, animating_ and deletingIC_ decide which of these parts run.
 */
#include "frame/Form_Start.h"

#include "frame/DashboardPages.h"
#include "frame/Unit1.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/PageReport.h"
#include "frame/lib/PumpedWorker.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_Dashboards.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_strings.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/smoothpanel.h"
#include "platform/ui/tiledpicture.h"
#include "platform/ui/timage.h"
#include "platform/model/vcl_events.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A function-local static shared by every caller; SetSourceFactory replaces it, and by default it
// asks DashboardSourceOf.
TForm_QX_Start::TSourceFactory& Factory() {
  static TForm_QX_Start::TSourceFactory factory = [](TModulePage* page) { return DashboardSourceOf(page); };
  return factory;
}

// Controls of the internet-trace rows made at run time.
constexpr const char* kHelpContext = "helpContext";
// The keyword groups a panel's controls for Show_PanelControls_ByKeyword; a help context of 1
// marks the internet-trace rows that Remove_IC_Rows deletes.
constexpr const char* kHelpKeyword = "helpKeyword";
// The left margin of a list panel's image and lists, and the top of its lists, in panel pixels.
constexpr int kListLeft = 24;
constexpr int kListTop = 66;
const QColor kListHeaderColour = ColorFromTColor(0x78C2E5);

// The file name is joined to SkinFolder with a backslash and turned into a host path before
// loading; a missing file gives a null image.
QImage SkinPicture(const QString& name) { return QImage(win::HostPathOf(SkinFolder + QLatin1Char('\\') + name)); }

QImage StripIcon(int size, int index) {
  // Without a skinner instance a null image comes back.
  return StripeSkinner_Instance ? StripeSkinner_Instance->GetOnePngImage(size, index, false, 1.0f) : QImage();
}

QImage StripCombined(int index, int overlay) {
  QImage picture;
  // Without a skinner the picture stays null.
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CombineToPicture(48, picture, index, overlay, 1.0f, 0, 0);
  return picture;
}

// Draws `w` and its children once into a picture that is thrown away, hidden or not: their
// fonts are loaded, their glyphs made and their texts laid out as their first paint would, so
// that this paint only copies them (a large font's glyphs cost most at their first paint).
void DrawOnce(QWidget& w) {
  // Black RGB32 is enough, since only the side effects of drawing are wanted.
  QImage picture(w.size(), QImage::Format_RGB32);
  picture.fill(Qt::black);
  w.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
}

// The same for a text whose words and numbers come only later, in other places: a glyph is
// made for each quarter of a pixel across that it is drawn at, so the text is drawn at all four.
void DrawAtEveryQuarter(QWidget& w) {
  constexpr int kQuarters = 4;
  // One pixel wider, to leave room for the shift of up to three quarters of a pixel.
  QImage picture(w.width() + 1, w.height(), QImage::Format_RGB32);
  for (int k = 0; k < kQuarters; ++k) {
    picture.fill(Qt::black);
    QPainter painter(&picture);
    // The shifts are 0, 0.25, 0.5 and 0.75 px in turn.
    painter.translate(static_cast<qreal>(k) / kQuarters, 0);
    w.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
}

// `html` drawn ahead as `label` would draw it, for a text known only later.
void DrawAhead(const THTMLabel& label, const QString& html) {
  // A scratch label with the real one's font, colour, spacing, alignment and size, so its glyphs
  // and layout match while the real label keeps its text.
  THTMLabel scratch;
  scratch.setFont(label.font());
  scratch.SetFontColor(label.FontColor());
  scratch.SetLineSpacing(label.LineSpacing());
  scratch.SetVAlignment(label.VAlignment());
  scratch.resize(label.size());
  scratch.SetHTMLText(html);
  DrawAtEveryQuarter(scratch);
}

void DrawAhead(const QLabel& label, const QString& text) {
  QLabel scratch;
  scratch.setFont(label.font());
  scratch.setPalette(label.palette());
  scratch.setAlignment(label.alignment());
  scratch.setText(text);
  // At least the label's size, grown to the text's size hint so that no part of the text is
  // clipped and left undrawn.
  scratch.resize(std::max(label.width(), scratch.sizeHint().width()), std::max(label.height(), scratch.sizeHint().height()));
  DrawAtEveryQuarter(scratch);
}

void HideTip() {
  if (ToolTips_Instance)
    ToolTips_Instance->OnCustomOnMouseLeave(nullptr);
}

// Events for the labels, the animation and the pictures; false once the program is closing.
bool Pump() {
  ProcessEventsOnMainThread();
  return !PROGRAM_IS_CLOSING;
}

// The same unless the loop turned within the last frame. What changed is painted at the next
// turn, and most pages' steps take one as soon as their worker reads: the paint then runs
// alongside the worker instead of before it.
bool PumpIfDue() {
  // Sixteen milliseconds, about one frame at 60 Hz.
  constexpr std::chrono::milliseconds kFrame{16};
  if (SinceLastMainThreadPump() >= kFrame)
    ProcessEventsOnMainThread();
  return !PROGRAM_IS_CLOSING;
}

QLabel* NewLabel(QWidget* parent, const char* name, int pixels, bool bold = false) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  // Tahoma at a pixel size; PixelSize later reads this size back to tell headers from body text.
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  l->setFont(f);
  return l;
}

THTMLabel* NewHtml(QWidget* parent, const char* name, int pixels) {
  auto* l = new THTMLabel(parent);
  l->setObjectName(QLatin1String(name));
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(pixels);
  l->setFont(f);
  return l;
}

TToskButton2* NewButton(QWidget* parent, const char* name) {
  // 36 px wide: the layout puts Details at pw-24-36 and Delete 44 px further left, which leaves an
  // 8 px gap.
  TToskButton2* b = New_TranslatedButton(parent, name, {}, false);
  b->resize(36, 32);
  return b;
}

void Keyword(const char* keyword, std::initializer_list<QWidget*> controls) {
  // Stored as a QString so that Show_PanelControls_ByKeyword can compare it with its QString
  // keyword.
  for (QWidget* w : controls)
    w->setProperty(kHelpKeyword, QString::fromLatin1(keyword));
}

void SetTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
  // A THTMLabel draws with its own font colour, so the palette alone would not change its text.
  if (auto* h = qobject_cast<THTMLabel*>(w))
    h->SetFontColor(c);
}

// An internet-trace row's browser name and count, as the rows and their drawing ahead make them.
THTMLabel* NewICRowName(QWidget* parent, const TDashboardSkin& skin) {
  auto* name = new THTMLabel(parent);
  name->setFont(VclFont(QStringLiteral("Tahoma"), 11));
  name->SetFontColor(skin.TextNormalColor);
  name->SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
  // This size is shared by Add_IC_Rows and PrepareLists's drawing ahead, so that the text laid out
  // ahead matches the real rows.
  name->resize(200, 36);
  return name;
}

QLabel* NewICRowCount(QWidget* parent, const TDashboardSkin& skin) {
  auto* count = new QLabel(parent);
  count->setFont(VclFont(QStringLiteral("Tahoma"), 9));
  SetTextColour(count, skin.TextNormalColor);
  return count;
}

int PixelSize(const QWidget* w) {
  const QFont& f = w->font();
  // The pixel size when the font has one, else the point size converted to pixels.
  return f.pixelSize() > 0 ? f.pixelSize() : FontHeightPixels(f.pointSize());
}

}  // namespace

// The scan order. Tiles and sources refer to a step by its index here, and filled_ and sources_
// are indexed the same way. Each entry holds the breadcrumb number, the page class, the status
// text, the debug prefix and whether the step runs the page's scan: TForm_KDWin10 is only loaded.
const std::array<TForm_QX_Start::TStep, 9>& TForm_QX_Start::Steps() {
  static const std::array<TStep, 9> steps{{
      {8, "TForm_JumpLists", &MESSAGE_QX_STARTPAGE_STATUS_JUMPLISTS, "----- JumpLists ms=", true},
      {14, "TForm_Activity", &MESSAGE_QX_STARTPAGE_STATUS_ACTIVITY, "----- Activity ms=", true},
      {2, "TForm_Websites", &MESSAGE_QX_STARTPAGE_STATUS_WEBSITES, "----- WebSites ms=", true},
      {4, "TForm_WebDownloads", &MESSAGE_QX_STARTPAGE_STATUS_DOWNLOADS, "----- Downloads ms=", true},
      {5, "TForm_WebSearch", &MESSAGE_QX_STARTPAGE_STATUS_WEBSEARCHES, "----- WebSearches ms=", true},
      {13, "TForm_WebFormData", &MESSAGE_QX_STARTPAGE_STATUS_WEBDATA, "----- Webdata ms=", true},
      {6, "TForm_WebLogIns", &MESSAGE_QX_STARTPAGE_STATUS_WEBLOGINS, "----- Logins+profiles ms=", true},
      {9, "TForm_KDWin10", &MESSAGE_QX_STARTPAGE_STATUS_KD, "----- Drosken ms=", false},
      {10, "TForm_IC", &MESSAGE_QX_STARTPAGE_STATUS_IC, "----- IC ms=", true},
  }};
  return steps;
}

void TForm_QX_Start::SetSourceFactory(TSourceFactory factory) {
  // An empty factory puts the default back.
  Factory() = factory ? std::move(factory) : [](TModulePage* page) { return DashboardSourceOf(page); };
}

TForm_QX_Start::TForm_QX_Start(QWidget* parent) : TModulePage(parent) {
  SetFormClass(QStringLiteral("TForm_QX_Start"));
  setObjectName(QStringLiteral("Form_QX_Start"));
  resize(852, 900);
  CreateControls();
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  // The tiles start hidden; the incomplete_ flag is still false at this point.
  ShowResultTiles(false, 0);
  if (MainForm_Ref)
    Clone_SizeGrip_OnForm(this, MainForm_Ref->Image_SizeGrip());
  // Each tile's icon and caption come from its breadcrumb entry; an unknown entry gets an empty
  // picture.
  for (TTile& t : Tiles) {
    const TBreadNaviEntry* e = BreadNaviEntry(t.Entry);
    t.Image->SetPicture(e ? StripIcon(24, e->normalIcon) : QImage());
    t.Top->setText(MainForm_Ref ? MainForm_Ref->BreadNaviCaption(t.Entry) : QString());
  }
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Skin_ReadColor(QStringLiteral("Startpage"), QStringLiteral("BackgroundColor")));
  setPalette(pal);
  setAutoFillBackground(true);
  ApplyDashboardSkin();
  // Set after ApplyDashboardSkin, so that the tiles keep an offset of 2 whatever the skin's
  // ShadowOffset is.
  for (TTile& t : Tiles)
    t.Panel->ShadowOffset = 2;
  AdvPicture_Tile->SetPicture(QPixmap::fromImage(SkinPicture(QStringLiteral("startseite\\header_tile.bmp"))));
  DressButtons(ToskButton_IC_Delete, ToskButton_IC_Details);
  ShowAnimation(false);
  // With false, the lists are only hidden, not dressed; DressListPanels waits for their first
  // showing or for PrepareLists.
  ShowListPanels(false);
}

void TForm_QX_Start::DressButtons(TToskButton2* del, TToskButton2* details) {
  TToolTips* tips = ToolTips_CreateInstance();
  details->SetGlyph(StripIcon(24, 255));
  tips->AddToList(details, MESSAGE_DETAILS, MESSAGEHTML_TOOLTIPS_QX_DETAILS);
  del->SetGlyph(StripIcon(24, 253));
  tips->AddToList(del, MESSAGE_DELETE, MESSAGEHTML_TOOLTIPS_QX_DELETE);
}

// A fixed order, used wherever all three list panels are skinned, shown or drawn.
std::array<TSmoothPanel*, 3> TForm_QX_Start::ListPanels() const {
  return {AdvSmoothPanel_JumpLists, AdvSmoothPanel_WebSearches, AdvSmoothPanel_WebSites};
}

// The lists stay hidden until the first scan ends: their pictures, headers and buttons are
// made when they are first needed, not in the page's first paint; so is the picture of the
// internet-trace panel, shown once its search is done.
void TForm_QX_Start::DressListPanels() {
  if (listsDressed_)
    return;
  // Set before the work, so that a second call (PrepareLists, then ShowListPanels) does nothing.
  listsDressed_ = true;
  Image_IC->SetPicture(StripIcon(48, 247));
  Label_Header_JumpList_Most->setText(MESSAGEHTML_QX_STARTPAGE_JUMPLIST_MOST);
  Label_Header_JumpList_Recent->setText(MESSAGEHTML_QX_STARTPAGE_JUMPLIST_RECENT);
  Label_Header_WebSearches->setText(MESSAGEHTML_QX_STARTPAGE_WEBSEARCHES_RECENT);
  Label_Header_WebSites_Most->setText(MESSAGEHTML_QX_STARTPAGE_WEBSITES_MOST);
  Label_Header_WebSites_Recent->setText(MESSAGEHTML_QX_STARTPAGE_WEBSITES_RECENT);
  Image_WebSites->SetPicture(StripIcon(48, 239));
  Image_JumpLists->SetPicture(StripIcon(48, 245));
  Image_WebSearches->SetPicture(StripIcon(48, 242));
  Image_WebSites2->SetPicture(StripCombined(239, 183));
  Image_JumpLists2->SetPicture(StripCombined(245, 183));
  for (TSmoothPanel* p : ListPanels())
    ApplySkinToPanel(p);
  for (QLabel* l : {Label_Header_JumpList_Most, Label_Header_JumpList_Recent, Label_Header_WebSearches,
                    Label_Header_WebSites_Most, Label_Header_WebSites_Recent})
    SetTextColour(l, kListHeaderColour);
  DressButtons(ToskButton_JumpLists_Delete, ToskButton_JumpLists_Details);
  DressButtons(ToskButton_WebSearches_Delete, ToskButton_WebSearches_Details);
  DressButtons(ToskButton_WebSites_Delete, ToskButton_WebSites_Details);
}

void TForm_QX_Start::Fill_Tile(int step) {
  for (TTile& t : Tiles) {
    if (t.Step != step)
      continue;
    // The internet-trace tile shows the checked count and checked size after a fresh status; every
    // other tile shows the source's total.
    if (step == kIC) {
      TDashboardICSource* ic = ICSource();
      // Without a view the tile is left unfilled, so during the first scan it stays hidden.
      if (!ic)
        return;
      ic->RefreshStatus();
      const TDashboardICStatus st = ic->Status();
      t.Result->setText(QString::number(st.Checked));
      Label_Result_IC_Size->setText(FormatByteSize(st.CheckedBytes));
    } else {
      TDashboardSource* s = Source(step);
      if (!s)
        return;
      t.Result->setText(QString::number(s->TotalCount()));
    }
    // filled_ is what lets a tile appear during the first scan, one by one as its step ends.
    filled_[static_cast<size_t>(step)] = true;
    t.Panel->setVisible(TileShown(t));
  }
}

bool TForm_QX_Start::TileShown(const TTile& t) const {
  // Before the first scan ends, a tile shows once it is filled; afterwards tilesShown_ decides for
  // all tiles. The form-data tile also needs a window wide enough.
  const bool shown = scanning_ && !FIRST_SCAN_DONE ? filled_[static_cast<size_t>(t.Step)] : tilesShown_;
  return shown && (t.Step != kFormData || DashboardShowsFormDataTile(width()));
}

void TForm_QX_Start::ShowListPanels(bool show) {
  // Dressed only on the first showing, so the start of the page does not pay for it.
  if (show)
    DressListPanels();
  for (TSmoothPanel* p : ListPanels())
    p->setVisible(show);
  if (!show)
    return;
  // A rich-text label lays its text out again after a resize, the one it is sent when it shows
  // included, and when that happens in its paint it asks for a second paint: laid out now.
  for (QLabel* l : {Label_Header_JumpList_Most, Label_Header_JumpList_Recent, Label_Header_WebSearches,
                    Label_Header_WebSites_Most, Label_Header_WebSites_Recent})
    (void)l->heightForWidth(l->width());
}

TForm_QX_Start::~TForm_QX_Start() = default;

TSmoothPanel* TForm_QX_Start::ListPanel(const char* name, TImage*& image, QLabel*& header, THTMLabel*& list,
                                        TToskButton2*& del, TToskButton2*& details, const char* keyword) {
  // The panel belongs to the page and its controls to the panel; the caller names them through the
  // references.
  auto* panel = new TSmoothPanel(this);
  panel->setObjectName(QLatin1String(name));
  image = new TImage(panel);
  image->resize(48, 48);
  header = NewLabel(panel, "", 16);
  header->setTextFormat(Qt::RichText);
  list = NewHtml(panel, "", 13);
  list->SetLineSpacing(3);
  del = NewButton(panel, "");
  details = NewButton(panel, "");
  // The buttons do not get the keyword, so hiding a keyword group leaves them where they are.
  Keyword(keyword, {image, header, list});
  return panel;
}

void TForm_QX_Start::CreateControls() {
  AdvPicture_Tile = new TTiledPicture(this);
  AdvPicture_Tile->setObjectName(QStringLiteral("AdvPicture_Tile"));
  Image_Header = new TImage(this);
  Image_Header->setObjectName(QStringLiteral("Image_Header"));
  Image_Header->setGeometry(18, 29, 92, 168);
  HTMLabel_Header = new THTMLabel(this);
  HTMLabel_Header->setObjectName(QStringLiteral("HTMLabel_Header"));
  QFont header(QStringLiteral("Segoe UI"));
  header.setPixelSize(24);
  HTMLabel_Header->setFont(header);
  HTMLabel_Header->SetFontColor(Qt::white);

  Image_Animation = new QLabel(this);
  Image_Animation->setObjectName(QStringLiteral("Image_Animation"));
  Image_Animation->resize(192, 192);
  Image_Animation->setAlignment(Qt::AlignCenter);
  Label_Animation = NewLabel(this, "Label_Animation", 19);
  Label_Animation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  struct TTileDef {
    const char* panel;
    const char* image;
    const char* result;
    const char* top;
    int entry;
    int step;
  };
  // The entry numbers match those in Steps, so a tile click opens the same page the step scanned.
  static const TTileDef kTiles[8] = {
      {"AdvSmoothPanel_Header_JumpLists", "Image_Result_JumpLists", "Label_Result_JumpLists", "Label_Top_JumpLists", 8, kJumpLists},
      {"AdvSmoothPanel_Header_WebSites", "Image_Result_WebSites", "Label_Result_WebSites", "Label_Top_WebSites", 2, kWebSites},
      {"AdvSmoothPanel_Header_Downloads", "Image_Result_Downloads", "Label_Result_Downloads", "Label_Top_Downloads", 4, kDownloads},
      {"AdvSmoothPanel_Header_WebSearches", "Image_Result_WebSearches", "Label_Result_WebSearches", "Label_Top_WebSearches", 5,
       kWebSearches},
      {"AdvSmoothPanel_Header_Logins", "Image_Result_LogIns", "Label_Result_LogIns", "Label_Top_LogIns", 6, kLogIns},
      {"AdvSmoothPanel_Header_Activity", "Image_Result_Activity", "Label_Result_Activity", "Label_Top_Activity", 14, kActivity},
      {"AdvSmoothPanel_Header_IC", "Image_Result_IC", "Label_Result_IC", "Label_Top_IC", 10, kIC},
      {"AdvSmoothPanel_Header_WebFormData", "Image_Result_WebFormData", "Label_Result_WebFormData", "Label_Top_WebFormData", 13,
       kFormData},
  };
  for (int i = 0; i < 8; ++i) {
    TTile& t = Tiles[static_cast<size_t>(i)];
    t.Entry = kTiles[i].entry;
    t.Step = kTiles[i].step;
    t.Panel = new TSmoothPanel(this);
    t.Panel->setObjectName(QLatin1String(kTiles[i].panel));
    // Tiles sit 106 px apart from x = 120: tile 0 at 120, tile 7 at 862.
    t.Panel->setGeometry(120 + 106 * i, 69, 100, 128);
    t.Image = new TImage(t.Panel);
    t.Image->setObjectName(QLatin1String(kTiles[i].image));
    t.Image->setGeometry(37, 12, 24, 24);
    t.Result = NewLabel(t.Panel, kTiles[i].result, 19, true);
    t.Result->setGeometry(2, 40, 94, 26);
    t.Result->setAlignment(Qt::AlignCenter);
    t.Top = NewLabel(t.Panel, kTiles[i].top, 13);
    t.Top->setGeometry(2, 88, 94, 34);
    t.Top->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    t.Top->setWordWrap(true);
    for (QWidget* w : {static_cast<QWidget*>(t.Image), static_cast<QWidget*>(t.Result), static_cast<QWidget*>(t.Top)}) {
      // eventFilter reads "entry" and opens that page on a left click.
      w->setProperty("entry", t.Entry);
      w->setCursor(Qt::PointingHandCursor);
      w->installEventFilter(this);
    }
  }
  // The size label sits on Tiles[6], the internet-trace tile, and carries entry 10 so that a click
  // on it opens that page too.
  Label_Result_IC_Size = NewLabel(Tiles[6].Panel, "Label_Result_IC_Size", 12);
  Label_Result_IC_Size->setGeometry(2, 66, 94, 18);
  Label_Result_IC_Size->setAlignment(Qt::AlignCenter);
  Label_Result_IC_Size->setProperty("entry", 10);
  Label_Result_IC_Size->installEventFilter(this);

  // ListPanel assigns the members through its reference parameters; their object names are set
  // just below.
  AdvSmoothPanel_JumpLists = ListPanel("AdvSmoothPanel_JumpLists", Image_JumpLists, Label_Header_JumpList_Most,
                                       HTMLabel_JumpLists_Most, ToskButton_JumpLists_Delete, ToskButton_JumpLists_Details,
                                       "jumplists_most");
  Image_JumpLists->setObjectName(QStringLiteral("Image_JumpLists"));
  Label_Header_JumpList_Most->setObjectName(QStringLiteral("Label_Header_JumpList_Most"));
  HTMLabel_JumpLists_Most->setObjectName(QStringLiteral("HTMLabel_JumpLists_Most"));
  ToskButton_JumpLists_Delete->setObjectName(QStringLiteral("ToskButton_JumpLists_Delete"));
  ToskButton_JumpLists_Details->setObjectName(QStringLiteral("ToskButton_JumpLists_Details"));
  Image_JumpLists2 = new TImage(AdvSmoothPanel_JumpLists);
  Image_JumpLists2->setObjectName(QStringLiteral("Image_JumpLists2"));
  Image_JumpLists2->resize(48, 48);
  Label_Header_JumpList_Recent = NewLabel(AdvSmoothPanel_JumpLists, "Label_Header_JumpList_Recent", 16);
  Label_Header_JumpList_Recent->setTextFormat(Qt::RichText);
  HTMLabel_JumpLists_Recent = NewHtml(AdvSmoothPanel_JumpLists, "HTMLabel_JumpLists_Recent", 13);
  HTMLabel_JumpLists_Recent->SetLineSpacing(3);
  Keyword("jumplists_recent", {Image_JumpLists2, Label_Header_JumpList_Recent, HTMLabel_JumpLists_Recent});

  AdvSmoothPanel_WebSearches = ListPanel("AdvSmoothPanel_WebSearches", Image_WebSearches, Label_Header_WebSearches,
                                         HTMLabel_WebSearches_Recent, ToskButton_WebSearches_Delete,
                                         ToskButton_WebSearches_Details, "websearch_recent");
  Image_WebSearches->setObjectName(QStringLiteral("Image_WebSearches"));
  Label_Header_WebSearches->setObjectName(QStringLiteral("Label_Header_WebSearches"));
  HTMLabel_WebSearches_Recent->setObjectName(QStringLiteral("HTMLabel_WebSearches_Recent"));
  ToskButton_WebSearches_Delete->setObjectName(QStringLiteral("ToskButton_WebSearches_Delete"));
  ToskButton_WebSearches_Details->setObjectName(QStringLiteral("ToskButton_WebSearches_Details"));

  AdvSmoothPanel_WebSites = ListPanel("AdvSmoothPanel_WebSites", Image_WebSites, Label_Header_WebSites_Most,
                                      HTMLabel_WebSites_Most, ToskButton_WebSites_Delete, ToskButton_WebSites_Details,
                                      "websites_most");
  Image_WebSites->setObjectName(QStringLiteral("Image_WebSites"));
  Label_Header_WebSites_Most->setObjectName(QStringLiteral("Label_Header_WebSites_Most"));
  HTMLabel_WebSites_Most->setObjectName(QStringLiteral("HTMLabel_WebSites_Most"));
  ToskButton_WebSites_Delete->setObjectName(QStringLiteral("ToskButton_WebSites_Delete"));
  ToskButton_WebSites_Details->setObjectName(QStringLiteral("ToskButton_WebSites_Details"));
  Image_WebSites2 = new TImage(AdvSmoothPanel_WebSites);
  Image_WebSites2->setObjectName(QStringLiteral("Image_WebSites2"));
  Image_WebSites2->resize(48, 48);
  Label_Header_WebSites_Recent = NewLabel(AdvSmoothPanel_WebSites, "Label_Header_WebSites_Recent", 16);
  Label_Header_WebSites_Recent->setTextFormat(Qt::RichText);
  HTMLabel_WebSites_Recent = NewHtml(AdvSmoothPanel_WebSites, "HTMLabel_WebSites_Recent", 13);
  HTMLabel_WebSites_Recent->SetLineSpacing(3);
  Keyword("websites_recent", {Image_WebSites2, Label_Header_WebSites_Recent, HTMLabel_WebSites_Recent});

  AdvSmoothPanel_IC = new TSmoothPanel(this);
  AdvSmoothPanel_IC->setObjectName(QStringLiteral("AdvSmoothPanel_IC"));
  Image_IC = new TImage(AdvSmoothPanel_IC);
  Image_IC->setObjectName(QStringLiteral("Image_IC"));
  Image_IC->setGeometry(kListLeft, 16, 48, 48);
  HTMLabel_IC = NewHtml(AdvSmoothPanel_IC, "HTMLabel_IC", 16);
  HTMLabel_IC->setGeometry(80, 14, 560, 52);
  HTMLabel_IC->SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
  ProgressBar_IC = new QProgressBar(AdvSmoothPanel_IC);
  ProgressBar_IC->setObjectName(QStringLiteral("ProgressBar_IC"));
  ProgressBar_IC->setTextVisible(false);
  ProgressBar_IC->resize(248, 6);
  ProgressBar_IC->hide();
  ToskButton_IC_Delete = NewButton(AdvSmoothPanel_IC, "ToskButton_IC_Delete");
  ToskButton_IC_Details = NewButton(AdvSmoothPanel_IC, "ToskButton_IC_Details");

  // open(entry) makes a click handler that opens that breadcrumb entry.
  const auto open = [](int entry) {
    return [entry](QObject*) {
      if (MainForm_Ref)
        MainForm_Ref->OpenEntry(entry);
    };
  };
  ToskButton_WebSites_Details->OnClick = open(2);
  ToskButton_WebSearches_Details->OnClick = open(5);
  ToskButton_IC_Details->OnClick = open(10);
  ToskButton_JumpLists_Details->OnClick = open(8);
  // Each Delete passes its step, its two buttons and the lists that show the delete status while
  // it runs.
  ToskButton_JumpLists_Delete->OnClick = [this](QObject*) {
    DeleteFromList(kJumpLists, ToskButton_JumpLists_Delete, ToskButton_JumpLists_Details,
                   {HTMLabel_JumpLists_Most, HTMLabel_JumpLists_Recent});
  };
  ToskButton_WebSearches_Delete->OnClick = [this](QObject*) {
    DeleteFromList(kWebSearches, ToskButton_WebSearches_Delete, ToskButton_WebSearches_Details,
                   {HTMLabel_WebSearches_Recent});
  };
  ToskButton_WebSites_Delete->OnClick = [this](QObject*) {
    DeleteFromList(kWebSites, ToskButton_WebSites_Delete, ToskButton_WebSites_Details,
                   {HTMLabel_WebSites_Most, HTMLabel_WebSites_Recent});
  };
  ToskButton_IC_Delete->OnClick = [this](QObject*) { ToskButton_IC_DeleteClick(); };

  // The start timer stays off until the first onShow.
  ToskThreadTimer_Start = new TToskThreadTimer(this);
  ToskThreadTimer_Start->SetInterval(150);
  ToskThreadTimer_Start->SetEnabled(false);
  ToskThreadTimer_Start->OnTimer = [this](QObject*) { ToskThreadTimer_StartTimer(); };
  // The UpdateFunde timer copies the page's progress every 300 ms while an internet-trace delete
  // runs.
  ToskThreadTimer_UpdateFunde = new TToskThreadTimer(this);
  ToskThreadTimer_UpdateFunde->SetInterval(300);
  ToskThreadTimer_UpdateFunde->SetEnabled(false);
  ToskThreadTimer_UpdateFunde->OnTimer = [this](QObject*) { ToskThreadTimer_UpdateFundeTimer(); };
}

// ---- skin

void TForm_QX_Start::ApplyDashboardSkin() {
  // Loaded first, so that DashboardSkin() below returns the current skin.
  LoadDashboardSkin();
  const TDashboardSkin& s = DashboardSkin();
  QPalette pal = palette();
  pal.setColor(QPalette::Window, s.BackgroundColor);
  setPalette(pal);
  const std::array<TSmoothPanel*, 3> lists = ListPanels();
  // List panels are skipped until they are dressed, because DressListPanels skins them itself.
  // Other page-level labels larger than 13 px get the header colour.
  for (QObject* child : children()) {
    if (auto* panel = qobject_cast<TSmoothPanel*>(child)) {
      if (listsDressed_ || std::find(lists.begin(), lists.end(), panel) == lists.end())
        ApplySkinToPanel(panel);
    } else if (auto* label = qobject_cast<QLabel*>(child); label && PixelSize(label) > FontHeightPixels(13))
      SetTextColour(label, s.BoxHeaderFontColor);
  }
}

void TForm_QX_Start::ApplySkinToPanel(TSmoothPanel* panel) {
  const TDashboardSkin& s = DashboardSkin();
  panel->BoxStartColor = s.BoxStartColor;
  panel->BoxEndColor = s.BoxEndColor;
  panel->BoxGlowColor = s.BoxGlowColor;
  panel->ShadowColor = s.ShadowColor;
  panel->ShadowOffset = s.ShadowOffset;
  // Changed() makes the panel draw itself again with the new colours.
  panel->Changed();
  // Buttons get the start-page look; labels under 14 px get the normal text colour, larger ones
  // the header colour.
  for (QObject* child : panel->children()) {
    if (auto* button = qobject_cast<TToskButton2*>(child))
      Skin_StartpageButton(button);
    else if (auto* label = qobject_cast<QLabel*>(child))
      SetTextColour(label, PixelSize(label) < FontHeightPixels(14) ? s.TextNormalColor : s.BoxHeaderFontColor);
    else if (auto* html = qobject_cast<THTMLabel*>(child))
      html->SetFontColor(s.TextNormalColor);
  }
}

// ---- first scan

void TForm_QX_Start::onShow() {
  // Only the first showing starts the scan; every later one repaints the dashboard.
  if (!FIRST_ONSHOW_DONE) {
    FIRST_ONSHOW_DONE = true;
    ToskThreadTimer_Start->SetEnabled(true);
    // The scan starts on the next turn of the event loop, with the page's frame painted at
    // its first pump, instead of after the timer's period; a tick of the timer that comes
    // first starts it just the same.
    QTimer::singleShot(0, this, [this] {
      // The enabled check and the guards in ToskThreadTimer_StartTimer stop a second start when
      // the timer ticked first.
      if (ToskThreadTimer_Start->Enabled())
        ToskThreadTimer_StartTimer();
    });
    return;
  }
  Repaint_All();
}

void TForm_QX_Start::ShowAnimation(bool show) {
  animating_ = show;
  if (show) {
    // The animation is loaded again on each showing; hiding only stops it.
    Load_Animation(Image_Animation, movie_, SkinFolder + QStringLiteral("\\Search_DC_dark.gif"), this);
  } else if (movie_) {
    movie_->stop();
  }
  Image_Animation->setVisible(show);
  Label_Animation->setVisible(show);
}

void TForm_QX_Start::RunStep(int step) {
  const TStep& s = Steps()[static_cast<size_t>(step)];
  // An entry whose page is not built yet shows a placeholder: there is nothing to scan.
  if (!PageRegistration(s.Number) || !MainForm_Ref) {
    win::DebugLine(QStringLiteral("***Start page: no page ") + QLatin1String(s.FormClass) + QStringLiteral(", step skipped"));
    return;
  }
  QPointer<TModulePage> page = MainForm_Ref->LoadPage(s.Number);
  if (!page) {
    win::DebugLine(QStringLiteral("***Start page: ") + QLatin1String(s.FormClass) + QStringLiteral(" not created, step skipped"));
    return;
  }
  // The view is stored even for steps without a scan, so that their counts can still be read.
  sources_[static_cast<size_t>(step)] = Factory()(page);
  if (!s.Starter)
    return;
  if (!sources_[static_cast<size_t>(step)]) {
    win::DebugLine(QStringLiteral("***Start page: ") + QLatin1String(s.FormClass) + QStringLiteral(" not readable, step skipped"));
    return;
  }
  // RunScan calls the page's starter handler directly; the step's work and its pumping happen
  // inside this call.
  sources_[static_cast<size_t>(step)]->RunScan();
}

// A step's page made while the step before reads on its worker, so that making it (widgets,
// settings, texts) takes none of the scan's time; its starter waits for its turn.
void TForm_QX_Start::MakeAhead(int step) {
  // Only while the first scan runs; later calls and calls during closing do nothing.
  if (!scanning_ || FIRST_SCAN_DONE || PROGRAM_IS_CLOSING || !MainForm_Ref)
    return;
  const TStep& s = Steps()[static_cast<size_t>(step)];
  // A page that is already loaded is left alone.
  if (!PageRegistration(s.Number) || MainForm_Ref->LoadedPage(QLatin1String(s.FormClass)))
    return;
  if (const QPointer<TModulePage> page = MainForm_Ref->LoadPage(s.Number))
    if (const std::unique_ptr<TDashboardSource> source = Factory()(page))
      source->HoldStarter();
}

void TForm_QX_Start::ToskThreadTimer_StartTimer() {
  // Off first, so that no further tick calls this again.
  ToskThreadTimer_Start->SetEnabled(false);
  if (scanning_ || FIRST_SCAN_DONE || PROGRAM_IS_CLOSING)
    return;
  // scanning_ is true for this scope and restored on every return, early ones included.
  const QScopedValueRollback<bool> scanning(scanning_, true);
  QElapsedTimer whole;
  whole.start();
  // A close asked for meanwhile waits for this scope (the window defers it) and goes on once
  // the navigation lock is released, which it is while closing too.
  const TPageBusy busy(this);
  Label_Animation->setText(MESSAGE_QX_STARTPAGE_STATUS_VLMINET);
  Label_Animation->show();
  if (!Pump())
    return;
  // Inet runs before any step, with its status text already painted by the pump above.
  Inet();
  if (!PROGRAM_IS_CLOSING && Form_ZV7)
    Form_ZV7->INIT_INTERNETMENU();
  if (!PumpIfDue())
    return;
  ShowAnimation(true);
  Label_Animation->setText(MESSAGE_QX_STARTPAGE_STATUS_INIT);
  ShowListPanels(false);
  FormResize();
  if (!PumpIfDue())
    return;
  // Held over every step: a page's own run inside it leaves the navigation locked.
  std::optional<TNavigationLock> lock;
  lock.emplace();
  // A negative answer means the page is not yet kept, so it is added once.
  if (MainForm_Ref && MainForm_Ref->KeepFormLoaded_isKeepForm(this) < 0)
    MainForm_Ref->KeepFormLoaded_Add(FormClass(), this);
  // self turns null if the page is destroyed during a step's pumping.
  QPointer<TForm_QX_Start> self(this);
  for (int i = 0; i < static_cast<int>(Steps().size()); ++i) {
    const TStep& s = Steps()[static_cast<size_t>(i)];
    QElapsedTimer ticks;
    ticks.start();
    Label_Animation->setText(*s.Status);
    if (!PumpIfDue())
      return;
    // During the internet-trace step the hidden lists are prepared; during any other step but the
    // last, the next step's page is built. RunInAWorkersWait queues the work to run while the
    // step's worker is waited on.
    if (i == kIC)
      RunInAWorkersWait(this, [this] { PrepareLists(); });
    else if (i + 1 < static_cast<int>(Steps().size()))
      RunInAWorkersWait(this, [this, next = i + 1] { MakeAhead(next); });
    RunStep(i);
    // Stop if the program is closing or this page was destroyed during the step.
    if (PROGRAM_IS_CLOSING || !self)
      return;
    // DONE_IC is set after the step, so Repaint_IC shows its parts only from now on.
    if (i == kIC)
      DONE_IC = true;
    Fill_Tile(i);
    win::DebugLine(QLatin1String(s.Debug) + QString::number(ticks.elapsed()));
  }
  // Set before ShowAnimation(false) and Repaint_All, because Repaint_All returns at once while the
  // scan is not done or the animation runs.
  FIRST_SCAN_DONE = true;
  // One layout and one paint for the finished dashboard: the repaint lays the panels out.
  ShowAnimation(false);
  ShowListPanels(true);
  Repaint_All();
  if (!Pump())
    return;
  // Released here on success; the earlier returns release it on leaving the scope.
  lock.reset();
  win::DebugLine(QStringLiteral("----- TOTAL time ms=") + QString::number(whole.elapsed()));
}

// ---- views of the pages

TDashboardSource* TForm_QX_Start::Source(int step) {
  // A living view is reused. A dead one is dropped and made again from the page if it is still
  // loaded (LoadedPage does not create it); otherwise the result is null.
  auto& source = sources_[static_cast<size_t>(step)];
  if (source && source->Alive())
    return source.get();
  source.reset();
  if (!MainForm_Ref)
    return nullptr;
  if (QPointer<TModulePage> page = MainForm_Ref->LoadedPage(QLatin1String(Steps()[static_cast<size_t>(step)].FormClass)))
    source = Factory()(page);
  return source && source->Alive() ? source.get() : nullptr;
}

// Null when the step's view is missing or is not the internet-trace kind, for example from a
// replaced factory.
TDashboardICSource* TForm_QX_Start::ICSource() { return dynamic_cast<TDashboardICSource*>(Source(kIC)); }

// ---- repaints

void TForm_QX_Start::Repaint_All() {
  // Nothing happens before the first scan ends or while the animation runs.
  if (!FIRST_SCAN_DONE || animating_)
    return;
  ++repaints_;
  std::int64_t total = 0;
  QStringList incomplete;
  // count also collects the captions of pages whose last scan did not finish.
  const auto count = [&](int step) -> std::int64_t {
    TDashboardSource* s = Source(step);
    if (!s)
      return 0;
    if (!s->LastScanComplete() && MainForm_Ref)
      incomplete << MainForm_Ref->BreadNaviCaption(Steps()[static_cast<size_t>(step)].Number);
    return s->TotalCount();
  };
  // The lists and the internet-trace rows are filled by the resize layout at the end, in the
  // panels' new places: filled here as well, they were laid out twice.
  if (TDashboardSource* s = Source(kWebSites); s && !s->OnlyBookmarks())
    total += count(kWebSites);
  else
    count(kWebSites);
  // Web sites, above, add to the total only when not only bookmarks, but are counted in every case
  // so that an unfinished read is still named. Search terms and jump lists always add.
  total += count(kWebSearches);
  total += count(kJumpLists);
  // The internet-trace panel adds its checked count, not its total; count(kIC) only records
  // whether its search finished.
  if (TDashboardICSource* ic = ICSource()) {
    ic->RefreshStatus();
    count(kIC);
    total += ic->Status().Checked;
  }
  for (int step : {kDownloads, kFormData, kLogIns, kActivity})
    total += count(step);
  total_ = total;
  incomplete_ = !incomplete.isEmpty();
  // Something found gives the found header. Nothing found with every scan finished gives the none
  // header. Otherwise %1 becomes the escaped captions joined by ", ", e.g. two unfinished pages
  // named A and B give "A, B".
  QString header;
  if (total > 0)
    header = DashboardHeaderHtml(MESSAGE_QX_STARTPAGE_HEADER_FOUND, total);
  else if (incomplete.isEmpty())
    header = DashboardHeaderHtml(MESSAGE_QX_STARTPAGE_HEADER_NONE, 0);
  else
    header = DashboardHeaderHtml(QString(MESSAGE_QX_STARTPAGE_HEADER_INCOMPLETE)
                                     .replace(QStringLiteral("%1"), HtmlEscape(incomplete.join(QStringLiteral(", ")))), 0);
  HTMLabel_Header->SetHTMLText(header);
  // The tiles are refilled only when something was found; otherwise ShowResultTiles hides them
  // anyway.
  if (total > 0) {
    for (TTile& t : Tiles) {
      TDashboardSource* s = Source(t.Step);
      if (t.Step == kIC) {
        const TDashboardICStatus st = ICSource() ? ICSource()->Status() : TDashboardICStatus{};
        t.Result->setText(QString::number(st.Checked));
        Label_Result_IC_Size->setText(FormatByteSize(st.CheckedBytes));
      } else {
        t.Result->setText(QString::number(s ? s->TotalCount() : 0));
      }
    }
  }
  ShowResultTiles(true, total);
  FormResize();
  // Repainted here only when the layout did not do it, that is when the panel is hidden or a
  // delete runs.
  if (!ICPanelRepaintedByLayout())
    Repaint_IC();
}

void TForm_QX_Start::SetListButtons(TToskButton2* del, bool hasRows) { del->setEnabled(hasRows); }

QString TForm_QX_Start::CutPath(const THTMLabel* label, const QString& path) const {
  // A path wider than the label minus 48 px is cut to the part after its last backslash.
  if (QFontMetrics(label->font()).horizontalAdvance(path) > label->width() - 48)
    return TextAfterLastChar(path, QLatin1Char('\\'));
  return path;
}

void TForm_QX_Start::Repaint_WebSites() {
  TDashboardSource* s = Source(kWebSites);
  // How many rows fit depends on the panel height, so a resize can change the lists.
  const int rows = DashboardListRows(AdvSmoothPanel_WebSites->height());
  if (!s || s->TotalCount() == 0) {
    HTMLabel_WebSites_Recent->SetHTMLText(MESSAGEHTML_QX_STARTPAGE_WEBSITES_NOTHING);
    HTMLabel_WebSites_Most->SetHTMLText(MESSAGEHTML_QX_STARTPAGE_WEBSITES_NOTHING);
    SetListButtons(ToskButton_WebSites_Delete, false);
    return;
  }
  QString recent, most;
  // Column 3 gives the recent list and column 2 the most-visited one.
  for (const TDashboardRow& r : s->TopRows(3, rows))
    recent += DashboardRecentRow(r.Text);
  for (const TDashboardRow& r : s->TopRows(2, rows))
    most += DashboardMostRow(DashboardVisits(r.Count), r.Text);
  HTMLabel_WebSites_Recent->SetHTMLText(recent);
  HTMLabel_WebSites_Most->SetHTMLText(most);
  SetListButtons(ToskButton_WebSites_Delete, true);
}

void TForm_QX_Start::Repaint_WebSearches() {
  TDashboardSource* s = Source(kWebSearches);
  const int rows = DashboardListRows(AdvSmoothPanel_WebSearches->height());
  if (!s || s->TotalCount() == 0) {
    HTMLabel_WebSearches_Recent->SetHTMLText(MESSAGEHTML_QX_STARTPAGE_WEBSEARCHES_NOTHING);
    SetListButtons(ToskButton_WebSearches_Delete, false);
    return;
  }
  QString recent;
  for (const TDashboardRow& r : s->TopRows(2, rows))
    recent += DashboardRecentRow(r.Text);
  HTMLabel_WebSearches_Recent->SetHTMLText(recent);
  SetListButtons(ToskButton_WebSearches_Delete, true);
}

void TForm_QX_Start::Repaint_JumpLists() {
  TDashboardSource* s = Source(kJumpLists);
  const int rows = DashboardListRows(AdvSmoothPanel_JumpLists->height());
  if (!s || s->TotalCount() == 0) {
    HTMLabel_JumpLists_Most->SetHTMLText(MESSAGEHTML_QX_STARTPAGE_JUMPLIST_NOTHING);
    HTMLabel_JumpLists_Recent->SetHTMLText(MESSAGEHTML_QX_STARTPAGE_JUMPLIST_NOTHING);
    SetListButtons(ToskButton_JumpLists_Delete, false);
    return;
  }
  QString most, recent;
  for (const TDashboardRow& r : s->TopRows(2, rows))
    most += DashboardMostRow(DashboardUseCount(r.Count), CutPath(HTMLabel_JumpLists_Most, r.Text));
  for (const TDashboardRow& r : s->TopRows(3, rows))
    recent += DashboardRecentRow(CutPath(HTMLabel_JumpLists_Recent, r.Text));
  HTMLabel_JumpLists_Most->SetHTMLText(most);
  HTMLabel_JumpLists_Recent->SetHTMLText(recent);
  SetListButtons(ToskButton_JumpLists_Delete, true);
}

void TForm_QX_Start::Repaint_IC() {
  // Translator mode leaves the panel as it is.
  if (TRANSLATOR_MODE)
    return;
  TDashboardICSource* s = ICSource();
  // Until the internet-trace step has run, both buttons are off and the picture and text are
  // hidden.
  ToskButton_IC_Details->setEnabled(DONE_IC);
  ToskButton_IC_Delete->setEnabled(DONE_IC);
  Image_IC->setVisible(DONE_IC);
  HTMLabel_IC->setVisible(DONE_IC);
  // The bar follows the page's own progress bar.
  ProgressBar_IC->setVisible(s && s->Progress().Visible);
  if (!DONE_IC || !s)
    return;
  const TDashboardICStatus st = s->Status();
  // Delete needs something checked; Details needs at least one browser header.
  ToskButton_IC_Delete->setEnabled(st.Checked > 0);
  ToskButton_IC_Details->setEnabled(st.Roots > 0);
  TDashboardICText t;
  t.Roots = static_cast<std::uint32_t>(st.Roots);
  // Checked equal to found counts as all checked, including zero of zero.
  t.AllChecked = st.Checked == st.Found;
  t.Found = st.Found;
  t.Checked = st.Checked;
  t.Deleted = st.DeletedObjects;
  t.FoundBytes = FormatByteSize(st.FoundBytesTotal);
  t.CheckedBytes = FormatByteSize(st.CheckedBytes);
  t.DeletedBytes = FormatByteSize(st.DeletedBytes);
  // The delete asks nothing, so the panel says beforehand, as the page does, that it takes
  // saved passwords.
  QString html = DashboardICHtml(t);
  if (st.PasswordsChecked)
    html += QStringLiteral("<br>") + MESSAGEHTML_IC_PASSWORDS_CHECKED;
  HTMLabel_IC->SetHTMLText(html);
  // The rows are rebuilt on each repaint, so their counts are current.
  Remove_IC_Rows();
  Add_IC_Rows(80, 70);
}

void TForm_QX_Start::Add_IC_Rows(int top, int left) {
  TDashboardICSource* s = ICSource();
  if (!s)
    return;
  const TDashboardSkin& skin = DashboardSkin();
  TSmoothPanel* panel = AdvSmoothPanel_IC;
  int firstColumnRows = 0;
  bool second = false;
  for (const TDashboardICRow& row : s->Rows()) {
    // The count label (the lowest of a row, and 24 px of margin) decides: a row whose count
    // would reach the panel's bottom starts the second column, the whole row with it, so a
    // column never splits one browser.
    const bool twoLines = row.CheckedBytes > 0;
    const int countTop = twoLines ? top : top + 10;
    const int countHeight = twoLines ? 40 : 20;
    // Example: panel height 300, rows from top 80. Rows land at 80, 120, 160 and 200; a two-line
    // row at 240 gives 240 + 40 + 24 = 304 ≥ 300, so it moves 420 px right and back up 4 × 40 to
    // top 80.
    if (!second && (top + 40 >= panel->height() || countTop + countHeight + 24 >= panel->height())) {
      second = true;
      left += 420;
      top -= 40 * firstColumnRows;
    }
    auto* image = new TImage(panel);
    image->setGeometry(left, top, 32, 32);
    image->SetPicture(StripIcon(32, row.Icon));
    THTMLabel* name = NewICRowName(panel, skin);
    name->move(left + 40, top - 1);
    name->SetHTMLText(DashboardICName(row.Text1));
    QLabel* count = NewICRowCount(panel, skin);
    count->setText(DashboardICCount(row.Checked, row.Total, row.CheckedBytes, FormatByteSize(row.CheckedBytes)));
    count->setGeometry(left + 264, twoLines ? top : top + 10, 100, twoLines ? 40 : 20);
    for (QWidget* w : {static_cast<QWidget*>(image), static_cast<QWidget*>(name), static_cast<QWidget*>(count)}) {
      // The mark lets Remove_IC_Rows find these controls again.
      w->setProperty(kHelpContext, 1);
      // Shown explicitly, because they are created after their panel is already showing.
      w->show();
    }
    if (!second)
      ++firstColumnRows;
    top += 40;
  }
}

void TForm_QX_Start::Remove_IC_Rows() {
  // Collected first, so that deleting does not disturb the walk over the children.
  const QList<QWidget*> children = AdvSmoothPanel_IC->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* w : children)
    if (w->property(kHelpContext).toInt() == 1)
      delete w;
}

void TForm_QX_Start::ShowResultTiles(bool show, std::int64_t count) {
  // Something found or a page that could not read everything: the warning, else the all-clear.
  const int state = count > 0 || incomplete_ ? 1 : 2;
  // The picture is set only when the state changes, so repeated repaints do not set it again.
  if (show && state != headerState_) {
    headerState_ = state;
    Image_Header->SetPicture(HeaderPicture(state));
  }
  Image_Header->setVisible(show);
  // After the first scan the tiles show only when something was found.
  tilesShown_ = show && count > 0;
  for (const TTile& t : Tiles)
    t.Panel->setVisible(TileShown(t));
}

// Read once, when first due or ahead while the last search runs; premultiplied as it is drawn.
const QImage& TForm_QX_Start::HeaderPicture(int state) {
  // State 1 uses slot 0 and state 2 uses slot 1; each image is read on first use and kept.
  QImage& picture = headerPictures_[static_cast<size_t>(state - 1)];
  if (picture.isNull())
    picture = SkinPicture(state == 1 ? QStringLiteral("startseite\\status1.png") : QStringLiteral("startseite\\status2.png"))
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return picture;
}

void TForm_QX_Start::Show_PanelControls_ByKeyword(QWidget* panel, const QString& keyword, int left, bool visible) {
  for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->property(kHelpKeyword).toString() != keyword)
      continue;
    // A left of -1 keeps each control's x.
    if (left != -1)
      w->move(left, w->y());
    w->setVisible(visible);
  }
}

// ---- layout

void TForm_QX_Start::resizeEvent(QResizeEvent* event) {
  TModulePage::resizeEvent(event);
  FormResize();
}

void TForm_QX_Start::FormResize() {
  const int w = width();
  const int h = height();
  AdvPicture_Tile->setGeometry(0, 0, w, 225);
  HTMLabel_Header->setGeometry(120, 14, std::max(0, w - 140), 50);
  // Only the form-data tile depends on the width, so it is checked again on every resize.
  Tiles[7].Panel->setVisible(TileShown(Tiles[7]));
  // Centred, with 30 px left below for the status text.
  Image_Animation->move((w - Image_Animation->width()) / 2, (h - Image_Animation->height() - 30) / 2);
  Label_Animation->setGeometry(0, Image_Animation->y() + Image_Animation->height() + 2, w, 30);
  const int ph = DashboardListPanelHeight(h);
  // For example, with ph = 200 the panel's top is 244 + 200 + 16 + 200 + 16 = 676.
  if (animating_) {
    // The internet-trace panel stays in its place under the hidden lists while the scan runs.
    PlaceICPanel(244 + ph + 16 + ph + 16);
    return;
  }
  PlaceListPanels();
  // The lists are refilled after placing, because their row counts come from the panel heights.
  if (FIRST_SCAN_DONE) {
    Repaint_JumpLists();
    Repaint_WebSearches();
    Repaint_WebSites();
  }
  PlaceICPanel(AdvSmoothPanel_WebSites->y() + ph + 16);
}

void TForm_QX_Start::PlaceListPanels() {
  const int w = width();
  const int ph = DashboardListPanelHeight(height());
  const bool wide = DashboardShowsRecentJumpLists(w);
  // Two panels side by side on the first row. For example, w = 1000 gives jw = 482, search left
  // 505 and search width 482.
  const int jw = (w - 36) / 2;
  const int searchLeft = 16 + jw + 7;
  AdvSmoothPanel_JumpLists->setGeometry(16, 244, jw, ph);
  AdvSmoothPanel_WebSearches->setGeometry(searchLeft, 244, std::max(0, w - 13 - searchLeft), ph);
  AdvSmoothPanel_WebSites->setGeometry(16, 244 + ph + 16, std::max(0, w - 28), ph);
  const int listHeight = ph - kListTop - 10;

  // Jump lists: most used on the left, recent on the right (only when the window is wide).
  {
    const int pw = AdvSmoothPanel_JumpLists->BoxRect().width();
    // For example, pw = 482 gives half = (482 - 64) / 2 - 8 = 201 and a recent list at x = 245.
    const int half = (pw - (kListLeft + 40)) / 2 - 8;
    const int recentLeft = kListLeft + half + 20;
    // When the window is not wide, the most-used list and its header take the whole width; the
    // header stops 88 px short of the right edge to clear the buttons.
    HTMLabel_JumpLists_Most->setGeometry(kListLeft, kListTop, wide ? half : pw - kListLeft - 20, listHeight);
    HTMLabel_JumpLists_Recent->setGeometry(recentLeft, kListTop, half, listHeight);
    Image_JumpLists->move(kListLeft, 16);
    // Alone, the most-used header reaches to the buttons.
    Label_Header_JumpList_Most->setGeometry(kListLeft + 56, 28, std::max(0, (wide ? half : pw - kListLeft - 20 - 88) - 56), 24);
    Image_JumpLists2->move(recentLeft, 16);
    Label_Header_JumpList_Recent->setGeometry(recentLeft + 56, 28, std::max(0, half - 56), 24);
    Show_PanelControls_ByKeyword(AdvSmoothPanel_JumpLists, QStringLiteral("jumplists_most"), -1, true);
    Show_PanelControls_ByKeyword(AdvSmoothPanel_JumpLists, QStringLiteral("jumplists_recent"), -1, wide);
    ToskButton_JumpLists_Details->move(pw - 24 - 36, 20);
    ToskButton_JumpLists_Delete->move(pw - 24 - 36 - 44, 20);
  }
  // Web sites: most visited left, recent right; from 1400 px the recent list lines up with the
  // jump lists' recent one.
  {
    const int pw = AdvSmoothPanel_WebSites->BoxRect().width();
    const int half = (pw - (kListLeft + 40)) / 2;
    int recentLeft = kListLeft + half + 20;
    int mostWidth = half;
    if (wide) {
      // The jump-list recent list's x, converted from the jump-list panel to the web-site panel,
      // so both recent lists start at the same page x.
      recentLeft = HTMLabel_JumpLists_Recent->x() + AdvSmoothPanel_JumpLists->x() - AdvSmoothPanel_WebSites->x();
      mostWidth = recentLeft - 24 - kListLeft;
    }
    HTMLabel_WebSites_Most->setGeometry(kListLeft, kListTop, std::max(0, mostWidth), listHeight);
    HTMLabel_WebSites_Recent->setGeometry(recentLeft, kListTop, std::max(0, pw - recentLeft - 24), listHeight);
    Image_WebSites->move(kListLeft, 16);
    Label_Header_WebSites_Most->setGeometry(kListLeft + 56, 28, std::max(0, mostWidth - 56), 24);
    Label_Header_WebSites_Recent->setGeometry(recentLeft + 56, 28, std::max(0, pw - recentLeft - 56 - 24 - 88), 24);
    // The second image sits 56 px left of the recent header, as the first does to its header.
    Image_WebSites2->move(Label_Header_WebSites_Recent->x() - 56, 16);
    Show_PanelControls_ByKeyword(AdvSmoothPanel_WebSites, QStringLiteral("websites_recent"), -1, true);
    ToskButton_WebSites_Details->move(pw - 24 - 36, 20);
    ToskButton_WebSites_Delete->move(pw - 24 - 36 - 44, 20);
  }
  // Search terms: one list over the panel.
  {
    const int pw = AdvSmoothPanel_WebSearches->BoxRect().width();
    HTMLabel_WebSearches_Recent->setGeometry(kListLeft, kListTop, std::max(0, pw - kListLeft - 24), listHeight);
    Image_WebSearches->move(kListLeft, 16);
    Label_Header_WebSearches->setGeometry(kListLeft + 56, 28, std::max(0, pw - kListLeft - 56 - 24 - 88), 24);
    Show_PanelControls_ByKeyword(AdvSmoothPanel_WebSearches, QStringLiteral("websearch_recent"), -1, true);
    ToskButton_WebSearches_Details->move(pw - 24 - 36, 20);
    ToskButton_WebSearches_Delete->move(pw - 24 - 36 - 44, 20);
  }
}

// The last step's search runs on its worker while this thread waits: the hidden lists take
// their places, rows, laid-out texts and panel pictures meanwhile and are drawn once, so that
// showing and painting the finished dashboard only copies what was made.
void TForm_QX_Start::PrepareLists() {
  // Only during the first scan; it runs inside the internet-trace step's wait.
  if (!scanning_ || FIRST_SCAN_DONE || PROGRAM_IS_CLOSING)
    return;
  DressListPanels();
  PlaceListPanels();
  Repaint_JumpLists();
  Repaint_WebSearches();
  Repaint_WebSites();
  // TextHeight is called only to make each label lay its text out now.
  for (THTMLabel* l : {HTMLabel_JumpLists_Most, HTMLabel_JumpLists_Recent, HTMLabel_WebSearches_Recent, HTMLabel_WebSites_Most,
                       HTMLabel_WebSites_Recent})
    (void)l->TextHeight();   // lays the text out
  for (TSmoothPanel* p : ListPanels()) {
    // Prepare comes before the drawing, which then only fills in what was prepared.
    p->Prepare();
    DrawOnce(*p);
  }
  // The header and the internet-trace text are known once the search ends; both header
  // pictures are read, and the texts drawn ahead with numbers of every digit.
  for (int state : {1, 2})
    (void)HeaderPicture(state);
  // Both header pictures are read first. 1234567890 holds each digit once, so every digit's glyph
  // is made.
  DrawAhead(*HTMLabel_Header, DashboardHeaderHtml(MESSAGE_QX_STARTPAGE_HEADER_FOUND, 1234567890));
  TDashboardICText ic;
  ic.Roots = 1;
  ic.Found = 1234567890;
  ic.Checked = 987654321;
  ic.FoundBytes = ic.CheckedBytes = FormatByteSize(1234567890);
  DrawAhead(*HTMLabel_IC, DashboardICHtml(ic));
  // The rows: the page makes its browsers' headers before its search starts, so their icons and
  // names are known; the counts and sizes, in their two fonts, get every digit and unit.
  QString sizes;
  // The byte counts are 123 × 1, 1000, …, 10^15 (all below 2^50), so FormatByteSize produces each
  // of its units.
  for (std::int64_t bytes = 1; bytes < std::int64_t{1} << 50; bytes *= 1000)
    sizes += FormatByteSize(bytes * 123) + QLatin1Char(' ');
  const QString count = DashboardICCount(1234567890, 1234567890, 1234567890, FormatByteSize(1234567890)) + QLatin1Char('\n') + sizes;
  if (TDashboardICSource* source = ICSource()) {
    const TDashboardSkin& skin = DashboardSkin();
    // Made without a parent and owned here, so it is deleted at the end of the scope.
    const std::unique_ptr<THTMLabel> name(NewICRowName(nullptr, skin));
    for (const TDashboardICRow& row : source->Rows()) {
      (void)StripIcon(32, row.Icon);
      // Each row's icon is fetched once ahead of the real rows; the result itself is discarded.
      name->SetHTMLText(DashboardICName(row.Text1));
      DrawAtEveryQuarter(*name);
    }
    const std::unique_ptr<QLabel> counts(NewICRowCount(nullptr, skin));
    DrawAhead(*counts, count);
  }
  DrawAhead(*Label_Result_IC_Size, sizes);
  // The internet-trace tile, the one tile filled after the last step.
  for (const TTile& t : Tiles)
    if (t.Step == kIC) {
      // Only the internet-trace tile, since it is the one filled after the last step.
      DrawAhead(*t.Result, QStringLiteral("1234567890"));
      DrawAhead(*t.Top, t.Top->text());
    }
}

// Internet traces: one row per browser, in two columns on a wide panel.
void TForm_QX_Start::PlaceICPanel(int top) {
  TDashboardICSource* s = ICSource();
  const int icWidth = std::max(0, width() - 28);
  // The height depends on whether the search is done and on how many browser headers the page has.
  const int ih = DashboardICPanelHeight(DONE_IC, s ? s->Status().Roots : 0, icWidth, DEFAULT_HEIGHT_IC);
  AdvSmoothPanel_IC->setGeometry(16, top, icWidth, ih);
  const int pw = AdvSmoothPanel_IC->BoxRect().width();
  HTMLabel_IC->setGeometry(80, 14, std::max(0, pw - 80 - 24 - 88), 52);
  // Centred across the panel, 22 px below the text's middle.
  ProgressBar_IC->move((pw - ProgressBar_IC->width()) / 2, HTMLabel_IC->y() + HTMLabel_IC->height() / 2 + 22);
  ToskButton_IC_Details->move(pw - 24 - 36, 20);
  ToskButton_IC_Delete->move(pw - 24 - 36 - 44, 20);
  // After the first scan, the panel hides when it would end within 12 px of the page's bottom.
  if (FIRST_SCAN_DONE)
    AdvSmoothPanel_IC->setVisible(top + ih + 12 <= height());
  if (ICPanelRepaintedByLayout())
    Repaint_IC();
}

// While an internet-trace delete runs, the layout does not rebuild the panel, so its rows stay
// removed and its delete status stays shown.
bool TForm_QX_Start::ICPanelRepaintedByLayout() const { return AdvSmoothPanel_IC->isVisibleTo(this) && !deletingIC_; }

// ---- buttons and tiles

bool TForm_QX_Start::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const int entry = watched->property("entry").toInt();
    // A control without an "entry" property reads as 0 and is passed on unchanged.
    if (entry > 0 && MainForm_Ref) {
      MainForm_Ref->OpenEntry(entry);
      return true;
    }
  }
  return TModulePage::eventFilter(watched, event);
}

void TForm_QX_Start::DeleteFromList(int step, TToskButton2* del, TToskButton2* details, const QList<THTMLabel*>& lists) {
  TDashboardSource* s = Source(step);
  if (!s)
    return;
  // Both buttons are off during the delete. Details is turned back on below, and Delete through
  // Repaint_All's layout, which sets it from the lists' rows.
  del->setEnabled(false);
  details->setEnabled(false);
  for (THTMLabel* l : lists)
    l->SetHTMLText(WrapNormalColor(HtmlEscape(MESSAGE_ZV20_CLEANER_STATUS_DELETE)));
  HideTip();
  // The pump paints the delete status before the page's delete runs; when the program is closing,
  // nothing is deleted.
  if (!Pump())
    return;
  QPointer<TForm_QX_Start> self(this);
  {
    const TPageBusy busy(this);
    s->PressDelete();
  }
  // The delete may have pumped events that destroyed this page or began closing the program.
  if (!self || PROGRAM_IS_CLOSING)
    return;
  details->setEnabled(true);
  Repaint_All();
}

void TForm_QX_Start::ToskButton_IC_DeleteClick() {
  TDashboardICSource* s = ICSource();
  if (!s)
    return;
  // Progress is polled while the delete runs; deletingIC_ keeps the layout from refilling the
  // panel meanwhile.
  ToskThreadTimer_UpdateFunde->SetEnabled(true);
  deletingIC_ = true;
  ToskButton_IC_Details->setEnabled(false);
  ToskButton_IC_Delete->setEnabled(false);
  HTMLabel_IC->SetHTMLText(WrapNormalColor(HtmlEscape(MESSAGE_ZV20_CLEANER_STATUS_DELETE)));
  Remove_IC_Rows();
  ProgressBar_IC->show();
  HideTip();
  QPointer<TForm_QX_Start> self(this);
  // If the program starts closing here, the delete is skipped, but the timer and the flag are
  // still reset below.
  if (Pump()) {
    const TPageBusy busy(this);
    s->PressDelete();
  }
  if (!self)
    return;
  // The timer and the flag are reset before the closing check, so that neither stays on.
  ToskThreadTimer_UpdateFunde->SetEnabled(false);
  deletingIC_ = false;
  if (PROGRAM_IS_CLOSING)
    return;
  ProgressBar_IC->hide();
  ToskButton_IC_Details->setEnabled(true);
  if (!Pump() || !self)
    return;
  Repaint_All();
}

void TForm_QX_Start::ToskThreadTimer_UpdateFundeTimer() {
  TDashboardICSource* s = ICSource();
  if (!s)
    return;
  const TDashboardProgress p = s->Progress();
  // Nothing is copied while the page's own bar is hidden.
  if (!p.Visible)
    return;
  ProgressBar_IC->setMaximum(p.Maximum);
  ProgressBar_IC->setValue(p.Position);
}

void Register_Page_Start() {
  // Registered under breadcrumb entry 1, with a maker that builds a new page.
  RegisterPageClass(1, QStringLiteral("TForm_QX_Start"), [] { return new TForm_QX_Start; });
}

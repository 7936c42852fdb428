#pragma once
// The start page: on its first show one scan of the whole system (nine pages created into the
// kept list, each page's own scan run in a fixed order), then the dashboard of what they found:
// the total, one tile per page, the most used and latest documents, the most visited and
// latest sites, the latest searches and the internet traces per browser, each one click from
// its page or its page's own delete.
#include "frame/lib/ui/DashboardSource.h"
#include "frame/lib/ui/PageHost.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QMovie;
class QProgressBar;
class THTMLabel;
class TImage;
class TSmoothPanel;
class TTiledPicture;
class TToskButton2;
class TToskThreadTimer;

class TForm_QX_Start : public TModulePage {
  Q_OBJECT
 public:
  explicit TForm_QX_Start(QWidget* parent = nullptr);
  ~TForm_QX_Start() override;
  Q_DISABLE_COPY_MOVE(TForm_QX_Start)

  bool DONE_IC = false;
  int DEFAULT_HEIGHT_IC = 164;
  bool FIRST_SCAN_DONE = false;
  bool FIRST_ONSHOW_DONE = false;

  // One step of the first scan, in order.
  struct TStep {
    int Number;              // breadcrumb entry Big<Number>
    const char* FormClass;
    const QString* Status;   // the text under the animation
    const char* Debug;       // the timing line's label
    bool Starter;            // false: the page is only created
  };
  static const std::array<TStep, 9>& Steps();
  enum { kJumpLists, kActivity, kWebSites, kDownloads, kWebSearches, kFormData, kLogIns, kPrivacy, kIC };

  // The views of the pages (tests put fakes here); default: DashboardSourceOf.
  using TSourceFactory = std::function<std::unique_ptr<TDashboardSource>(TModulePage* page)>;
  static void SetSourceFactory(TSourceFactory factory);

  // ---- controls
  TTiledPicture* AdvPicture_Tile = nullptr;
  TImage* Image_Header = nullptr;
  THTMLabel* HTMLabel_Header = nullptr;
  QLabel* Image_Animation = nullptr;
  QLabel* Label_Animation = nullptr;
  struct TTile {
    TSmoothPanel* Panel = nullptr;
    TImage* Image = nullptr;
    QLabel* Result = nullptr;
    QLabel* Top = nullptr;
    int Entry = 0;
    int Step = 0;
  };
  // Jump lists, web sites, downloads, search terms, log-ins, activity, internet traces, form data.
  std::array<TTile, 8> Tiles;
  QLabel* Label_Result_IC_Size = nullptr;

  TSmoothPanel* AdvSmoothPanel_JumpLists = nullptr;
  TImage* Image_JumpLists = nullptr;
  TImage* Image_JumpLists2 = nullptr;
  QLabel* Label_Header_JumpList_Most = nullptr;
  QLabel* Label_Header_JumpList_Recent = nullptr;
  THTMLabel* HTMLabel_JumpLists_Most = nullptr;
  THTMLabel* HTMLabel_JumpLists_Recent = nullptr;
  TToskButton2* ToskButton_JumpLists_Delete = nullptr;
  TToskButton2* ToskButton_JumpLists_Details = nullptr;

  TSmoothPanel* AdvSmoothPanel_WebSearches = nullptr;
  TImage* Image_WebSearches = nullptr;
  QLabel* Label_Header_WebSearches = nullptr;
  THTMLabel* HTMLabel_WebSearches_Recent = nullptr;
  TToskButton2* ToskButton_WebSearches_Delete = nullptr;
  TToskButton2* ToskButton_WebSearches_Details = nullptr;

  TSmoothPanel* AdvSmoothPanel_WebSites = nullptr;
  TImage* Image_WebSites = nullptr;
  TImage* Image_WebSites2 = nullptr;
  QLabel* Label_Header_WebSites_Most = nullptr;
  QLabel* Label_Header_WebSites_Recent = nullptr;
  THTMLabel* HTMLabel_WebSites_Most = nullptr;
  THTMLabel* HTMLabel_WebSites_Recent = nullptr;
  TToskButton2* ToskButton_WebSites_Delete = nullptr;
  TToskButton2* ToskButton_WebSites_Details = nullptr;

  TSmoothPanel* AdvSmoothPanel_IC = nullptr;
  TImage* Image_IC = nullptr;
  THTMLabel* HTMLabel_IC = nullptr;
  QProgressBar* ProgressBar_IC = nullptr;
  TToskButton2* ToskButton_IC_Delete = nullptr;
  TToskButton2* ToskButton_IC_Details = nullptr;

  TToskThreadTimer* ToskThreadTimer_Start = nullptr;
  TToskThreadTimer* ToskThreadTimer_UpdateFunde = nullptr;

  // ---- operations
  void onShow() override;
  void ToskThreadTimer_StartTimer();
  void ToskThreadTimer_UpdateFundeTimer();
  void Repaint_All();
  void Repaint_WebSites();
  void Repaint_WebSearches();
  void Repaint_JumpLists();
  void Repaint_IC();
  void Add_IC_Rows(int top, int left);
  void Remove_IC_Rows();
  void ShowResultTiles(bool show, std::int64_t count);
  void Show_PanelControls_ByKeyword(QWidget* panel, const QString& keyword, int left, bool visible);
  void FormResize();
  void ToskButton_IC_DeleteClick();

  // The view of a step's page while it lives (null for a page that is not there).
  TDashboardSource* Source(int step);
  TDashboardICSource* ICSource();
  // The header total of the last repaint; how often the pages were repainted.
  std::int64_t Total() const { return total_; }
  int Repaints() const { return repaints_; }
  bool Scanning() const { return scanning_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  TSmoothPanel* ListPanel(const char* name, TImage*& image, QLabel*& header, THTMLabel*& list,
                          TToskButton2*& del, TToskButton2*& details, const char* keyword);
  void ApplyDashboardSkin();
  void ApplySkinToPanel(TSmoothPanel* panel);
  void ShowAnimation(bool show);
  void ShowListPanels(bool show);
  // A step's page ended: its tile takes its count and shows while the scan goes on.
  void Fill_Tile(int step);
  bool TileShown(const TTile& t) const;
  void PlaceICPanel(int top);
  // The resize layout repaints the internet-trace panel when it shows and no delete runs.
  bool ICPanelRepaintedByLayout() const;
  void PlaceListPanels();
  std::array<TSmoothPanel*, 3> ListPanels() const;
  void DressListPanels();
  void DressButtons(TToskButton2* del, TToskButton2* details);
  // The header's picture for its state: 1 the warning, 2 the all-clear.
  const QImage& HeaderPicture(int state);
  void PrepareLists();
  void MakeAhead(int step);
  void RunStep(int step);
  void DeleteFromList(int step, TToskButton2* del, TToskButton2* details, const QList<THTMLabel*>& lists);
  QString CutPath(const THTMLabel* label, const QString& path) const;
  void SetListButtons(TToskButton2* del, bool hasRows);

  std::array<std::unique_ptr<TDashboardSource>, 9> sources_;
  QMovie* movie_ = nullptr;
  bool animating_ = false;
  bool scanning_ = false;
  bool deletingIC_ = false;
  bool tilesShown_ = false;
  bool listsDressed_ = false;
  int headerState_ = 0;   // the header's picture: 1 the warning, 2 the all-clear, 0 none yet
  std::array<QImage, 2> headerPictures_;   // both, read ahead while the last search runs
  std::array<bool, 9> filled_{};   // the steps whose tiles the scan has filled
  bool incomplete_ = false;   // the last repaint found a page whose scan did not read everything
  std::int64_t total_ = 0;
  int repaints_ = 0;
};

void Register_Page_Start();

#pragma once
// The search-terms engine: the terms Chrome and Edge (Chromium) keep with their result pages,
// Firefox's search-bar history and address-bar input history, and the terms typed into the
// Windows Explorer search box of the console user.
#include "browsers/nogui_WebData.h"

#include <QString>

#include <cstdint>
#include <vector>

enum TWebSearchKind : std::uint8_t { kind_Browser = 0, kind_Explorer = 1 };

struct TWebSearchNodeData : TWebNodeHead {
  std::int64_t ID = 0;          // keyword id, form-history id or input-history place id; 0 for Explorer
  QString SourceTable;          // "moz_formhistory" or "moz_inputhistory" for Firefox terms
  std::int64_t UrlID = 0;       // Chromium url_id of the result page
  QString Term;
  QString URL;                  // the result page; for a search-bar term its source text
  QString Host;
  TDateTime LastUsed = 0;
  std::int64_t UseCount = 0;
  TWebSearchKind Kind = kind_Browser;   // Explorer rows carry browser_ie
};

using TWebSearchRead = TWebRead<TWebSearchNodeData>;

class TWebSearch final : public TWebDataEngine {
 public:
  explicit TWebSearch(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  // True: Chromium terms merge only when their result addresses are equal.
  bool FLAG_SHOW_ALL_PARAMS = false;

  // The browser terms of these users, touching no tree (any thread).
  TWebSearchRead Read(const QStringList& UserNames) const;
  // The console user's Explorer search-box terms.
  static std::vector<TWebSearchNodeData> Read_ExplorerSearch();
  void Fill(const std::vector<TWebSearchNodeData>& rows, std::size_t from, std::size_t to);
  // Read and Fill of one user's browser terms on the calling thread.
  TWebReadNotes Search_all(const QString& UserName);
  void Search_ExplorerSearch_Registry();

  // The user's terms of every browser listed for the user: Chromium keyword_search_terms,
  // Firefox search-bar rows and input history. Firefox's files stay while it runs.
  TWebDeleteOutcome Delete_all(const QString& UserName);
  // Every value of the console user's WordWheelQuery key; true when the key is gone or empty.
  static bool Delete_ExplorerSearch_Registry();
  bool HasExplorerRows() const;

  // "https://h/search?q=x" -> "h": scheme dropped, cut at the first "/", else the first "?".
  static QString ExtractHost(const QString& url);
  static int CompareRows(const TWebSearchNodeData& a, const TWebSearchNodeData& b, int column);

  // The console user's account folder name, which the Explorer rows carry.
  static QString ExplorerUserName();

 protected:
  const TWebNodeHead* HeadOf(VNode node) const override;
};

// The field name of Firefox's search-bar rows in moz_formhistory (compared without case).
inline constexpr const char* kSearchBarField = "searchbar-history";

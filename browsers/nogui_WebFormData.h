#pragma once
// The form-data engine: what Chrome and Edge (Chromium) keep in "autofill", Edge's
// autofill_edge_extended with the site's domain, and Firefox's form history without the
// search-bar rows (the search-terms page lists those).
#include "browsers/nogui_WebData.h"

#include <QString>

#include <cstdint>
#include <vector>

enum TWebFormDataKind : std::uint8_t { kind_FireFoxForm = 0, kind_Autofill = 1 };

struct TWebFormDataNodeData : TWebNodeHead {
  TWebFormDataKind Kind = kind_Autofill;
  std::int64_t ID = 0;        // moz_formhistory.id; 0 for Chromium rows
  QString Domain;             // Edge's extended rows
  QString FieldName;
  QString Value;
  TDateTime LastUsed = 0;
  std::int64_t TimesUsed = 0;
};

using TWebFormDataRead = TWebRead<TWebFormDataNodeData>;

class TWebFormData final : public TWebDataEngine {
 public:
  explicit TWebFormData(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  TWebFormDataRead Read(const QStringList& UserNames) const;
  void Fill(const std::vector<TWebFormDataNodeData>& rows, std::size_t from, std::size_t to);
  // The user's form data of every browser listed for the user: Chromium's autofill (Edge's
  // extended table too), Firefox's form history but its search-bar rows. While Firefox runs
  // none of its files changes; a failing statement leaves the file and names it.
  TWebDeleteOutcome Delete_all(const QString& UserName);

  static int CompareRows(const TWebFormDataNodeData& a, const TWebFormDataNodeData& b, int column);

 protected:
  const TWebNodeHead* HeadOf(VNode node) const override;
};

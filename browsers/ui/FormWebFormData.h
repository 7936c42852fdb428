#pragma once
// The form-data page: what Chrome and Edge (Chromium) fill into forms, Edge's entries with
// their site, and Firefox's form history without its search bar; a first-use box explains it.
#include "browsers/nogui_WebFormData.h"
#include "browsers/ui/FormWebData.h"

#include <memory>

class TForm_WebFormData : public TForm_WebDataRead<TWebFormDataRead> {
  Q_OBJECT
 public:
  explicit TForm_WebFormData(QWidget* parent = nullptr, const TBrowserProfiles* profiles = nullptr);
  ~TForm_WebFormData() override;
  Q_DISABLE_COPY_MOVE(TForm_WebFormData)

  std::unique_ptr<TWebFormData> WebFormData;

  // The stored-data text of a row: "Form entry 1: field = value" (Firefox) or "field = value"
  // (autofill), then " ; domain" for Edge's rows with a site.
  static QString StoredDataText(const TWebFormDataNodeData& d);
  QString Cell_Text(VNode node, int column) const override;

 protected:
  TWebFormDataRead Read_Engine(const QStringList& users) override;
  TWebDeleteOutcome Delete_Pass(const QString& user) override;
  QStringList Filter_Fields(VNode node) const override;
};

// Registers the page for its breadcrumb entry (Big13).
void Register_Page_WebFormData();

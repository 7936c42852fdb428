#include "browsers/ui/FormWebFormData.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormOptions.h"
#include "platform/ui/vtree_view.h"

namespace {

QCheckBox* MultiUserBox() { return Form_Options ? Form_Options->CheckBox_MultiUser_BrowserData : nullptr; }
QCheckBox* InfoBox() { return Form_Options ? Form_Options->CheckBox_Other_Info_WebFormData : nullptr; }

}  // namespace

TForm_WebFormData::TForm_WebFormData(QWidget* parent, const TBrowserProfiles* profiles)
    : TForm_WebDataRead(parent, QStringLiteral("TForm_WebFormData"), QStringLiteral("Form_WebFormData"),
                    QStringLiteral("VirtualDrawTree_WebFormData"),
                    {&MESSAGE_WEBFORMDATA_HEADER, &MESSAGE_WEBFORMDATA_HEADER_FILTERED, &MESSAGEHTML_NOTHINGFOUND_WEBFORMDATA,
                     &MESSAGE_WEBFORMDATA_SURETODELETE},
                    MultiUserBox) {
  WebFormData = std::make_unique<TWebFormData>(&Tree->Store(), profiles);
  VTreeStore& store = Tree->Store();
  store.SetColumns({{QStringLiteral("Stored data"), 300}, {QStringLiteral("Uses"), 88}, {QStringLiteral("Last use"), 132},
                    {QStringLiteral("User"), 100, false}});
  store.SetSortColumn(2);
  store.SetSortDirection(TSortDirection::sdDescending);
  Use_FirstUse(MainForm_Ref ? MainForm_Ref->BreadNaviCaption(13) : QString(), MESSAGEHTML_WEBFORMDATA_TUTORIAL, InfoBox);
  Finish_Creation(WebFormData.get(), {0}, 3);
}

TForm_WebFormData::~TForm_WebFormData() = default;

TWebFormDataRead TForm_WebFormData::Read_Engine(const QStringList& users) { return WebFormData->Read(users); }

TWebDeleteOutcome TForm_WebFormData::Delete_Pass(const QString& user) { return WebFormData->Delete_all(user); }

QStringList TForm_WebFormData::Filter_Fields(VNode node) const {
  const TWebFormDataNodeData* d = Row(node);
  return {d->Domain, d->FieldName, d->Value};
}

QString TForm_WebFormData::StoredDataText(const TWebFormDataNodeData& d) {
  QString text = d.Kind == kind_FireFoxForm
                     ? FormatMessageText(MESSAGE_WEBFORMDATA_TYP_FF_FORMHISTORY_DATA1, {QStringLiteral("1"), d.FieldName, d.Value})
                     : FormatMessageText(MESSAGE_WEBFORMDATA_TYP_AUTOFILL_DATA, {d.FieldName, d.Value});
  if (!d.Domain.isEmpty())
    text += QStringLiteral(" ; ") + d.Domain;
  return text;
}

QString TForm_WebFormData::Cell_Text(VNode node, int column) const {
  const TWebFormDataNodeData* d = Row(node);
  switch (column) {
    case 0: return StoredDataText(*d);
    case 1: return d->TimesUsed > 0 ? QString::number(d->TimesUsed) : QString();
    case 2: return DateTextOrZero(d->LastUsed);
    default: return {};
  }
}

void Register_Page_WebFormData() {
  RegisterPageClass(13, QStringLiteral("TForm_WebFormData"), [] { return new TForm_WebFormData; });
}

#pragma once
// The HTML protocol page: a template with six placeholders and an open content <div>, then
// tables of one or more columns, closed with the end of the page. Every outside text is
// escaped; only the page's own markup stands raw.
#include <QString>
#include <QStringList>

// The program's data folder below AppDir (lower case: Linux names are case-sensitive).
inline const QString kDataFolderName = QStringLiteral("data");
// The host path of the report template in the program's data folder.
QString ReportTemplateFile();

class THTMLReport final {
 public:
  // Reads the template (UTF-8 or UTF-16 by its byte-order mark, else UTF-8); false when it
  // cannot be read.
  bool LoadTemplate(const QString& hostFile);
  void SetTemplate(const QString& text) { template_ = text; }

  // Fills the placeholders; `dateTime` and `computerName` come from outside and are escaped.
  void Begin(const QString& title, const QString& dateTime, const QString& computerName);
  void BeginTable(const QString& title, int columns);
  void AddRow(const QStringList& cells);
  void EndTable();
  // The whole page with CR LF line ends, the end of the page appended.
  QString Finish() const;

 private:
  QString template_;
  QString head_;
  QStringList lines_;
};

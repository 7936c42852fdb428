/*
 * Builds one HTML report page from a template. The template text comes from LoadTemplate or
 * SetTemplate. Begin fills its placeholders in a single pass and keeps the result as the page
 * head. BeginTable, AddRow and EndTable then append escaped markup to a list of lines. Finish
 * joins the head and the lines with CR LF and closes the content div, the body and the html. Begin
 * must come first: it replaces the head and clears every line added before it. Finish changes no
 * state, so it can be called again.
 */
#include "tools/nogui_HTML_Report.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/paths.h"

#include <QFile>
#include <QStringDecoder>

#include <utility>

namespace {

const QString kProgName = QStringLiteral("Velmoran&reg; Quintrel 3");
const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

// AppDir is translated to a host path only when it starts like a drive path (a letter and a colon,
// three characters or more). If the translation comes back empty, AppDir is used unchanged. The
// file name is appended with forward slashes, giving <dir>/data/ReportTemplate.html.
QString ReportTemplateFile() {
  QString dir = AppDir;
  if (dir.size() >= 3 && dir.at(0).isLetter() && dir.at(1) == QLatin1Char(':')) {
    const QString host = win::HostPathFromWindows(dir);
    if (!host.isEmpty())
      dir = host;
  }
  return dir + QLatin1Char('/') + kDataFolderName + QStringLiteral("/ReportTemplate.html");
}

bool THTMLReport::LoadTemplate(const QString& hostFile) {
  QFile f(hostFile);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QByteArray bytes = f.readAll();
  // A byte-order mark chooses the decoder. Without one, encodingForData has no answer and the
  // bytes are decoded as UTF-8.
  auto encoding = QStringConverter::encodingForData(bytes);
  QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
  template_ = decode(bytes);
  // A leading U+FEFF still left in the decoded text is dropped, so nothing comes before the page's
  // own markup.
  if (template_.startsWith(QChar(0xFEFF)))
    template_.remove(0, 1);
  return true;
}

void THTMLReport::Begin(const QString& title, const QString& dateTime, const QString& computerName) {
  const QString t = HtmlEscape(title);
  const QString info = QStringLiteral("<div>") + kCrLf + QStringLiteral("<p>") + HtmlEscape(MESSAGE_REPORTS_HEADER_DATE) +
                       QStringLiteral("</p>") + kCrLf + QStringLiteral("<p>") + HtmlEscape(MESSAGE_REPORTS_HEADER_DEVICE) +
                       QStringLiteral("</p>") + kCrLf + QStringLiteral("</div>") + kCrLf + QStringLiteral("<div>") + kCrLf +
                       QStringLiteral("<b id=\"datetime\">") + HtmlEscape(dateTime) + QStringLiteral("</b>") + kCrLf +
                       QStringLiteral("<b id=\"devicename\">") + HtmlEscape(computerName) + QStringLiteral("</b>") +
                       kCrLf + QStringLiteral("</div>") + kCrLf;
  const std::pair<QLatin1String, QString> fills[] = {
      {QLatin1String("%PROGNAME%"), kProgName},
      {QLatin1String("%TITLE%"), t},
      {QLatin1String("%TABTITLE%"), kProgName + QLatin1Char(' ') + t},
      {QLatin1String("%INFOWRAPPER%"), info},
      {QLatin1String("%FIRST_ALIGN%"), QStringLiteral("left")},
      {QLatin1String("%FIRST_WIDTH%"), QStringLiteral("300px")}};
  // One pass over the template: a filled-in text (a computer name) is never scanned again.
  QString h;
  h.reserve(template_.size() + info.size());
  // At each '%', the keys are tried in table order without regard to case, and the first one that
  // matches is replaced. So "%title%" also becomes the escaped title. A '%' that starts no key, as
  // in "%OTHER%", is copied one character at a time and stays in the page.
  for (qsizetype i = 0; i < template_.size();) {
    bool hit = false;
    if (template_.at(i) == QLatin1Char('%')) {
      for (const auto& [key, value] : fills) {
        if (QStringView(template_).mid(i).startsWith(key, Qt::CaseInsensitive)) {
          h += value;
          i += key.size();
          hit = true;
          break;
        }
      }
    }
    if (!hit)
      h += template_.at(i++);
  }
  // Replacing head_ and clearing lines_ discards any tables built after an earlier Begin.
  head_ = h;
  lines_.clear();
}

void THTMLReport::BeginTable(const QString& title, int columns) {
  // colspan comes from `columns`. AddRow does not compare its cell count with it, so a row may
  // have more or fewer cells.
  lines_ << QStringLiteral("<table>") << QStringLiteral("<thead>") << QStringLiteral("<tr>")
         << QStringLiteral("<th colspan=\"%1\">").arg(columns) + HtmlEscape(title) + QStringLiteral("</th>")
         << QStringLiteral("</tr>") << QStringLiteral("</thead>") << QStringLiteral("<tbody>");
}

void THTMLReport::AddRow(const QStringList& cells) {
  lines_ << QStringLiteral("<tr>");
  for (const QString& c : cells)
    lines_ << QStringLiteral("<td>") + HtmlEscape(c) + QStringLiteral("</td>");
  lines_ << QStringLiteral("</tr>");
}

void THTMLReport::EndTable() { lines_ << QStringLiteral("</tbody>") << QStringLiteral("</table>"); }

QString THTMLReport::Finish() const {
  QString head = head_;
  // The template's own line ends become CR LF too.
  head.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  head.replace(QLatin1Char('\n'), kCrLf);
  if (!head.isEmpty() && !head.endsWith(kCrLf))
    head += kCrLf;
  QStringList all = lines_;
  // The closing </div> ends the content div that the template leaves open.
  all << QStringLiteral("</div>") << QStringLiteral("</body>") << QStringLiteral("</html>");
  return head + all.join(kCrLf) + kCrLf;
}

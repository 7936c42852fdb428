#pragma once
// The reports of the pages (found and deleted traces, wipe protocols): written for the person
// at the Linux desktop, never into the examined Windows system.
//
// A report goes to the desktop user's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs,
// else ~/Documents), else to the temporary folder (root alone: its own home); as UTF-8 with a
// byte-order mark, readable by its owner only (a report names what was found or wiped), through
// a temporary file in the same folder and a rename, so a reader never sees half a report. A
// program running as root writes it for the desktop user (pkexec, sudo or the console seat
// names them): into a folder that user owns (or /tmp), owned by them; it is opened as that user
// (runuser), never by a program started as root. With no desktop user known it is not opened:
// the page then names the file.
//
//   const TReportResult r = WriteTextReport(QStringLiteral("XY_export.txt"), lines);
//   if (!r) ShowError(r.Error);
//   else if (QString why; !OpenReport(r.File, &why)) ShowInfo(r.File);   // a box names it
#include "platform/inet/browser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where reports go and for whom.
struct TReportPlace {
  QString Folder;            // a host folder; empty when there is none
  unsigned OwnerUid = 0;     // with ForDesktopUser: the owner the file is given
  unsigned OwnerGid = 0;
  bool ForDesktopUser = false;   // the program runs as root for that user: the file is theirs
  bool CanOpen = false;          // a desktop user to open it for is known
};
// For a program started in `context` (pure but for the folders' existence and owners).
TReportPlace ReportPlaceFor(const inet::StartContext& context);
// For this process.
TReportPlace ReportPlace();

struct [[nodiscard]] TReportResult {
  QString File;    // the file written; empty when it was not
  QString Error;   // why not
  explicit operator bool() const { return !File.isEmpty(); }
};

// Writes `utf8` (without the byte-order mark, which is added) as file `name` (a plain file
// name) into the place's folder; an old file of that name is replaced at the rename.
TReportResult WriteReport(const QString& name, const QByteArray& utf8, const TReportPlace& place = ReportPlace());
// Lines joined and ended by CR LF.
TReportResult WriteTextReport(const QString& name, const QStringList& lines, const TReportPlace& place = ReportPlace());
// A whole HTML document; outside texts in it must have gone through HtmlEscape.
TReportResult WriteHtmlReport(const QString& name, const QString& html, const TReportPlace& place = ReportPlace());

// Opens a written report for the desktop user (inet::OpenLocalFile); false with `refusal` set
// when it was not opened.
bool OpenReport(const QString& file, QString* refusal = nullptr);

// Every outside text (file names, sites, values read from the system) goes through this
// before it stands in HTML: & < > " ' become entities, controls other than tab and line breaks
// become U+FFFD.
QString HtmlEscape(const QString& text);

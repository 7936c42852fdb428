#pragma once
// The parts of the event-log and history sources that tests check one by one.
#include "windows/nogui_Activity_types.h"

#include <QString>
#include <QStringList>

namespace win {
struct EventLogRecord;
struct EventLogHead;
}

// The lines of an event's insertion strings (NUL-separated): a NUL ends a string, and CR LF,
// a lone CR or a lone LF end a line inside one; line 1 is the first.
QStringList Activity_ValueLines(const QString& values);
// The executable and its folder named in a crash event's lines; both stay as given when the
// lines name no executable or no path of it.
void Activity_CrashFile(const QStringList& lines, QString& fileName, QString& folder);
// Whether a record of the log can give a timeline item, from its identifier and level alone;
// Activity_EventItem decides for the records this lets through.
bool Activity_WantsEvent(const QString& log, const win::EventLogHead& head);
// The timeline item of one record of a log ("System", "Security", "Windows Logs/Application");
// false when the record gives none.
bool Activity_EventItem(const QString& log, const win::EventLogRecord& record, TActivityNodeData& item);

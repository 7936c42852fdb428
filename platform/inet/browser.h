#pragma once
// Opening an https address in the desktop user's browser: xdg-open started argv-style, never
// through a shell. A program running as root hands the address to the desktop user's session
// (xdg-open run as that user through runuser: the user pkexec or sudo names, else the console
// seat's active user); when no such user is known it refuses, so a
// browser is never started as root.
#include <QString>
#include <QStringList>

#include <functional>

namespace inet {

// Who runs the program and what its environment says about the desktop user.
struct StartContext {
  unsigned euid = 0;
  QStringList environment;   // "NAME=value"
  QString xdgOpen = QStringLiteral("/usr/bin/xdg-open");
  QString runuser = QStringLiteral("/usr/sbin/runuser");
  // The login manager's record of the console seat: its ACTIVE_UID is the desktop user when
  // neither pkexec nor sudo names one.
  QString seatFile = QStringLiteral("/run/systemd/seats/seat0");
};
StartContext CurrentStartContext();
// The value of NAME in a "NAME=value" list; empty when it is not there.
QString EnvValue(const QStringList& environment, const QString& name);

// What would be started: argv and environment, or the reason for refusing.
struct BrowserStart {
  QStringList argv;
  QStringList environment;
  QString refusal;   // empty when argv is to be started
};

// The person at the desktop: for a program running as root the user pkexec or sudo names, else
// the console seat's active user (never root itself); false when none is known.
struct DesktopUser {
  unsigned uid = 0;
  unsigned gid = 0;
  QString name;
  QString home;
};
bool FindDesktopUser(const StartContext& context, DesktopUser* user);

// What starting `xdg-open <file>` for the desktop user would run: as the process itself, or
// for a program running as root through runuser as the desktop user; refused when root and no
// desktop user is known, or the file is no absolute path.
BrowserStart PlanFileOpen(const QString& file, const StartContext& context);
// Plans and starts it for this process; false with `refusal` set when it was not started.
// Tests replace the starter (nobody looks at a desktop here); nullptr restores the default.
using FileOpener = std::function<bool(const QString& file, QString* refusal)>;
void SetFileOpener(FileOpener opener);
bool OpenLocalFile(const QString& file, QString* refusal = nullptr);

// A normalised https address (no user info, a host), or an empty text.
QString CheckedHttpsAddress(const QString& address);
BrowserStart PlanBrowserStart(const QString& address, const StartContext& context);

// Opens a checked https address: by default plans it for this process and starts the plan;
// false with `refusal` set when it did not. Tests replace it (nobody looks at a browser here);
// nullptr restores the default.
using BrowserStarter = std::function<bool(const QString& address, QString* refusal)>;
void SetBrowserStarter(BrowserStarter starter);

// Checks the address and hands it to the starter; false with `refusal` set when it was not opened.
// Every address not opened is told to the notice, also when the opener ends later without
// having started a browser.
bool OpenHttpsAddress(const QString& address, QString* refusal = nullptr);

// Starts a plan; when called on the main thread, an opener that ends within a few seconds with
// a failure is told to the notice (from the event loop). False when it could not be started.
bool StartPlan(const BrowserStart& plan, const QString& address);

// Told of every address not opened: the address (empty when none could be built) and why.
// Without one, a diagnostic line only.
using NotOpenedNotice = std::function<void(const QString& address, const QString& reason)>;
void SetNotOpenedNotice(NotOpenedNotice notice);
void TellNotOpened(const QString& address, const QString& reason);

// Collects the opener processes that have ended.
void ReapBrowserStarts();

}  // namespace inet

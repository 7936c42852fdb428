#pragma once
// The process's internet library: set up on first use, in its fixed order (whatever reaches it
// first: the start page, the internet menu, a link, the options dialog), and shut down at the
// end only when it was set up.
#include "platform/inet/browser.h"
#include "platform/inet/inet.h"

#include <QString>

#include <memory>

inline constexpr const char* kProductVersion = "3.00.10";
// The library's own key under HKEY_LOCAL_MACHINE.
QString Inet_RegistryKey();

// The library, set up when this is its first use.
TInetServices& Inet();
bool Inet_IsSetUp();
// Shutdown (desktop window) and Destroy, once, and only after a set-up; later calls do nothing.
void Inet_Finalize();
// Tests: the services the next use sets up (nullptr: our library again); forgets the state.
void Inet_Replace(std::unique_ptr<TInetServices> services);

// What the widget layer shows for the library: the info-channel settings and the note that a
// link was not opened. Applied to our library now and whenever it is made again.
struct TInetNotices {
  TInetLibrary::ChannelsDialog infoChannels;
  inet::NotOpenedNotice refused;   // every address not opened, from any link of the program
};
void Inet_SetNotices(TInetNotices notices);

// Opens a link target ("feedback", "eula", "privacypolicy") with the product data.
bool Inet_OpenLinkTarget(const QString& target);

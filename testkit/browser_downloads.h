#pragma once
// Download records of the cases the downloads list must get right, added to a built profile.
#include <QString>

namespace testkit {

// Chromium History (host path): downloads 101–104 with address chains and a slice: one of
// 3 GiB, and ones lasting 0, 300 and 301 seconds; 104 started from a local page.
bool AddChromiumDownloadCases(const QString& history, QString* error = nullptr);

// Firefox places.sqlite (host path): places 901–904 with download annotations, target first
// and metadata first, end times of 13 and 16 digits, a "%20" target, one place without a
// moz_places row, and an unrelated annotation on place 901 that must stay.
bool AddFirefoxDownloadCases(const QString& places, QString* error = nullptr);

// Firefox places.sqlite (host path): one finished download per target address, stored as
// given, on places from `firstPlace` on: the source's place with its origin, a download
// visit, the target annotation and a metadata annotation, as Firefox records them.
bool AddFirefoxDownloadsAt(const QString& places, qint64 firstPlace, const QStringList& targets, QString* error = nullptr);

}  // namespace testkit

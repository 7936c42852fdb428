#pragma once
// The product's fonts (Segoe UI, Tahoma) do not exist on Linux; Open Sans stands in for both
// (Debian's fonts-open-sans). Loading it from its file and naming it as the substitute makes
// every machine draw the product's texts with the same font, whatever else is installed.
#include <QString>
#include <QStringList>

// The family that stands in for the product's fonts.
inline constexpr const char* kSubstituteFontFamily = "Open Sans";

// Loads the stand-in's files once (needs a QGuiApplication) and maps "Segoe UI" and "Tahoma"
// to it; false, with one diagnostic line, when its files are missing.
bool LoadSubstituteFonts();

// Where the stand-in's files are looked for.
QStringList SubstituteFontFiles();

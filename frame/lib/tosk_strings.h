#pragma once
// Small text routines shared by the engines and pages. Pure UTF-16 code; where a routine
// folds letter case it folds the ASCII letters only. Their edge rules are part of the contract.
#include <QString>
#include <QStringList>

#include <cstdint>

// Whole-text match; "*" any run (also none), "?" one character, letter case significant.
bool WildcardMatch(const QString& text, const QString& pattern);
// The text before the last "\" (or "/" when there is no "\"); C:\A\B\ gives C:\A. Empty when none.
QString ExtractParentPath(const QString& path);
// Appends the trimmed, upper-cased items. Every item before a separator is appended, empty or
// not; the LAST item only when it is longer than one character (callers rely on this).
void SplitToListUpper(const QString& text, const QString& separator, QStringList& list);
// As SplitToListUpper without upper-casing (same rule for the last item).
void SplitToList(const QString& text, const QString& separator, QStringList& list);
// "%NAME%" references expanded from the Windows environment (unknown names stay as they are),
// without a limit on the result's length.
QString ExpandEnvVars(const QString& text);
// The text after the last occurrence of the separator that ends before the last character.
QString TextAfterLast(const QString& text, const QString& separator);
// The text after the last occurrence of the character, searched from the second-last position.
QString TextAfterLastChar(const QString& text, QChar character);
QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker);
// "0 <unit>", "<n> <unit>" below 10240, then whole KB below 10 MiB, then whole MB; halves to even.
QString FormatSizeText(const QString& unitWord, std::int64_t bytes);
// Splits at the first separator (name and value trimmed; untouched when there is none). With
// stripQuotes, one pair of enclosing double quotes is removed where both ends have one.
// The result is always false.
bool SplitNameValue(const QString& text, QChar separator, bool stripQuotes, QString& name, QString& value);

#pragma once
// The run's translation store and the message table: one text per message key, named after
// the key and filled once from the section MESSAGES of the language in use.
#include "frame/lib/nLang3.h"

#include <QString>
#include <QStringList>

#include <memory>

class QObject;

extern std::unique_ptr<TLang> Lang_Instance;

#define QX_MESSAGE(key) extern QString key;
#include "frame/lib/ProjectMessages_keys.inc"
#undef QX_MESSAGE

// Loads the store from folder\<language>.nlang3 and folder\index.txt and fills the messages.
void LOAD_INTERNAL_ONLY(const QString& folder, const QString& languageName);
// Translates `form` (its objectName is the section), loading the store first when needed.
void LOAD_TRANSLATION_TO_FORM(const QString& folder, const QString& languageName, QObject* form);
// Translator mode: merges the form's texts into both files and frees the store again.
// Raises EConvertError (and writes nothing) when an index width is no number.
bool Create_Translation_From_Form(const QString& folder, const QString& languageName, QObject* form,
                                  const QString& version);
// The translation file and the index file of a language in `folder`.
QString Lang_TranslationFile(const QString& folder, const QString& languageName);
QString Lang_IndexFile(const QString& folder);
// Creates and loads the store when both files exist; false when either is missing.
bool Lang_EnsureStore(const QString& folder, const QString& languageName);
// Once per process: every message text from the store.
void Fill_Messages();

// The message keys in table order.
const QStringList& MessageKeys();

// Fills "%1" ... "%6" in one pass (an inserted value is never scanned again). A count's
// sentence is written "{%1:1 file was|%1 files were} wiped": the first form when %1 is 1.
QString FormatMessageText(const QString& text, const QStringList& values);
// The same for a MESSAGEHTML_ text: the values are HTML-escaped, so names from the system
// (files, hosts, users) stay text.
QString FormatMessageHtml(const QString& html, const QStringList& values);

// Drops the store, empties every message and clears the once-only flag (tests, translator mode).
void ProjectMessages_Reset();

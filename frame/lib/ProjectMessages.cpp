/*
 * Holds the run's translation store and defines one global QString per message key, each paired
 * with its key name in a table built from the same keys include file. The store must be loaded
 * first, through Lang_EnsureStore or LOAD_INTERNAL_ONLY. Fill_Messages then copies each key's text
 * from section MESSAGES once and sets a flag, so later calls do nothing until
 * ProjectMessages_Reset clears the store, the texts and the flag. FormatMessageText and
 * FormatMessageHtml first resolve "{%N:one|other}" forms, then replace %1 to %6 in a single pass.
 */
#include "frame/lib/ProjectMessages.h"

#include "frame/lib/PageReport.h"
#include "platform/win/debugout.h"

#include <QObject>

#include <chrono>
#include <iterator>

std::unique_ptr<TLang> Lang_Instance;

// Expands each key of the include file to a global QString definition, matching the extern
// declarations the header makes from the same file.
#define QX_MESSAGE(key) QString key;
#include "frame/lib/ProjectMessages_keys.inc"
#undef QX_MESSAGE

namespace {

struct MessageSlot {
  const char* key;
  QString* text;
};

// The same include file is expanded a second time, so the table holds every key in include order,
// with its name as text and the address of its global; MessageKeys, Fill_Messages and
// ProjectMessages_Reset all walk it.
const MessageSlot kMessages[] = {
#define QX_MESSAGE(key) {#key, &key},
#include "frame/lib/ProjectMessages_keys.inc"
#undef QX_MESSAGE
};

bool g_messagesFilled = false;
const QString kSection = QStringLiteral("MESSAGES");

using Clock = std::chrono::steady_clock;

QString ElapsedMs(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return QString::number(ms.count());
}

}  // namespace

QString Lang_TranslationFile(const QString& folder, const QString& languageName) {
  return folder + QLatin1Char('\\') + languageName + QStringLiteral(".nlang3");
}

QString Lang_IndexFile(const QString& folder) { return folder + QStringLiteral("\\index.txt"); }

// An existing store is kept as it is, even when the folder or the language differ.
bool Lang_EnsureStore(const QString& folder, const QString& languageName) {
  if (Lang_Instance)
    return true;
  const QString translation = Lang_TranslationFile(folder, languageName);
  const QString index = Lang_IndexFile(folder);
  if (!nLang_FileExists(translation) || !nLang_FileExists(index))
    return false;
  Lang_Instance = std::make_unique<TLang>();
  Lang_Instance->Load_Translation(translation, index);
  return true;
}

namespace {

// "{%N:one|other}" stands for "one" when value N is "1", else for "other"; both may hold
// placeholders. Counts then read as sentences ("1 file was wiped", "2 files were wiped").
QString ChoosePlurals(const QString& text, const QStringList& values) {
  if (!text.contains(QLatin1String("{%")))
    return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // Needs the four characters "{%N:" from i on; the digit itself is checked by the range test
    // below.
    if (c == QLatin1Char('{') && i + 3 < text.size() && text.at(i + 1) == QLatin1Char('%') &&
        text.at(i + 3) == QLatin1Char(':')) {
      const int n = text.at(i + 2).unicode() - '0';
      const qsizetype bar = text.indexOf(QLatin1Char('|'), i + 4);
      const qsizetype end = bar < 0 ? -1 : text.indexOf(QLatin1Char('}'), bar + 1);
      // A form is taken only when N is 1 to 6, a bar and then a closing brace follow, and the
      // first form holds no brace; otherwise the "{" is copied as text. Example: "{%1:file|files}"
      // with values {"1"} gives "file", and with {"2"} gives "files".
      if (n >= 1 && n <= 6 && end >= 0 && !text.mid(i + 4, bar - i - 4).contains(QLatin1Char('{'))) {
        // A missing value counts as not one; the value is trimmed, so " 1" also picks the first
        // form.
        const bool one = n <= values.size() && values[n - 1].trimmed() == QLatin1String("1");
        out += one ? text.mid(i + 4, bar - i - 4) : text.mid(bar + 1, end - bar - 1);
        // Jumps to the closing brace; the loop's ++i resumes after it.
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

QString Fill(const QString& raw, const QStringList& values, bool escape) {
  const QString text = ChoosePlurals(raw, values);
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('%') && i + 1 < text.size()) {
      const int n = text.at(i + 1).unicode() - '0';
      // Only %1 to %6 with a value present are replaced; "%7", or "%3" with two values, stays as
      // written. Example: "%1 of %2" with {"a","b"} gives "a of b".
      if (n >= 1 && n <= 6 && n <= values.size()) {
        out += escape ? HtmlEscape(values[n - 1]) : values[n - 1];
        // Skips the digit; the inserted value is appended and never scanned, so a value holding
        // "%2" stays literal.
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

void LOAD_INTERNAL_ONLY(const QString& folder, const QString& languageName) {
  const auto start = Clock::now();
  // A loaded store is reloaded from the named files; without one, nothing happens when either file
  // is missing.
  if (Lang_Instance)
    Lang_Instance->Load_Translation(Lang_TranslationFile(folder, languageName), Lang_IndexFile(folder));
  else if (!Lang_EnsureStore(folder, languageName))
    return;
  // Once messages were filled, this call leaves them as they are unless ProjectMessages_Reset ran
  // in between.
  Fill_Messages();
  win::DebugLine(QStringLiteral("LOAD_INTERNAL_ONLY took ") + ElapsedMs(start) +
                 QStringLiteral(" ms"));
}

void Fill_Messages() {
  if (g_messagesFilled || !Lang_Instance)
    return;
  g_messagesFilled = true;
  for (const MessageSlot& m : kMessages)
    *m.text = Lang_Instance->Get_StringW(kSection, QString::fromLatin1(m.key), false);
}

const QStringList& MessageKeys() {
  // Built once, on the first call, from the table.
  static const QStringList keys = [] {
    QStringList k;
    for (const MessageSlot& m : kMessages)
      k.append(QString::fromLatin1(m.key));
    return k;
  }();
  return keys;
}

QString FormatMessageText(const QString& text, const QStringList& values) {
  return Fill(text, values, false);
}

QString FormatMessageHtml(const QString& html, const QStringList& values) {
  return Fill(html, values, true);
}

// After this, Lang_EnsureStore creates a fresh store and Fill_Messages fills the texts again.
void ProjectMessages_Reset() {
  Lang_Instance.reset();
  g_messagesFilled = false;
  for (const MessageSlot& m : kMessages)
    m.text->clear();
}

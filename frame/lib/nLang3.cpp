#include "frame/lib/nLang3.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/paths.h"
#include "platform/win/textfile.h"
#include "platform/win/unique.h"

#include <QRegularExpression>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kLineBreakMarker = QStringLiteral("%CRLF");

TTextFileReader& Reader() {
  static TTextFileReader reader;
  return reader;
}

QString Key(const QString& section, const QString& component) {
  return section + QLatin1Char('.') + component;
}

// Splits at CR LF, LF or CR; a break at the very end opens no further line.
QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      continue;
    lines.append(text.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(text.mid(start));
  return lines;
}

}  // namespace

// --- THashedStringList ---

void THashedStringList::Clear() {
  lines_.clear();
  index_.clear();
}

void THashedStringList::SetLines(const QStringList& lines) {
  lines_ = lines;
  Rehash();
}

void THashedStringList::Rehash() {
  index_.clear();
  for (int i = 0; i < Count(); ++i) {
    const qsizetype eq = lines_[i].indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    const QString folded = Fold(lines_[i].left(eq));
    if (!index_.contains(folded))
      index_.insert(folded, i);
  }
}

int THashedStringList::IndexOfName(const QString& name) const {
  return index_.value(Fold(name), -1);
}

QString THashedStringList::ValueFromIndex(int index) const {
  if (index < 0 || index >= Count())
    return {};
  const QString& line = lines_[index];
  return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

void THashedStringList::SetValue(const QString& name, const QString& value) {
  const QString line = name + QLatin1Char('=') + value;
  const int i = IndexOfName(name);
  if (i >= 0) {
    lines_[i] = line;
    return;
  }
  index_.insert(Fold(name), Count());
  lines_.append(line);
}

// --- TLang ---

void TLang::Load_Translation(const QString& translationFile, const QString& indexFile) {
  const TTextFileReader& custom = Reader();
  auto read = [&custom](const QString& file) {
    if (!win::FileExists(file))
      return std::optional<TTextFileLines>();
    return custom ? custom(file) : ReadTextFileLines(file);
  };
  if (const auto t = read(translationFile))
    Translation.SetLines(t->lines);
  if (const auto i = read(indexFile)) {
    Index.SetLines(i->lines);
    indexEncoding_ = i->encoding;
  }
  win::DebugLine(QStringLiteral("TranslationCount=") + QString::number(Translation.Count()));
}

bool TLang::Save_Translation(const QString& translationFile, const QString& indexFile) {
  QString error;
  if (!WriteTextFileLines(indexFile, {Index.Lines(), indexEncoding_}, &error) ||
      !WriteTextFileLines(translationFile, {Translation.Lines(), TTextEncoding::Utf16LE}, &error)) {
    win::DebugLine(QStringLiteral("*** Save_Translation: ") + error);
    return false;
  }
  return true;
}

QString TLang::Get_StringW(const QString& section, const QString& component, bool testing) {
  QString text = Translation.ValueFromIndex(GetStringWIndex(section, component));
  if (text.isEmpty()) {
    ++MissingItemsInTranslation;
    return {};
  }
  text.replace(kLineBreakMarker, kLineBreak, Qt::CaseInsensitive);
  return text;
}

int TLang::GetStringWIndex(const QString& section, const QString& component) const {
  return Translation.IndexOfName(Key(section, component));
}

void TLang::Add_StringW(const QString& section, const QString& component, const QString& text) {
  // A lone CR or LF would split the line in the file as well, so it is stored as a break too.
  QString stored = text;
  stored.replace(kLineBreak, kLineBreakMarker);
  stored.replace(QRegularExpression(QStringLiteral("[\r\n]")), kLineBreakMarker);
  Translation.SetValue(Key(section, component), stored);
}

void TLang::Read_FromIndex(const QString& section, const QString& component, bool& html,
                           int& maxWidth, QString& version) const {
  const int i = Index.IndexOfName(Key(section, component));
  if (i < 0)
    return;
  const QString value = Index.ValueFromIndex(i);
  const QString rest = value.mid(5);
  const qsizetype comma = rest.indexOf(QLatin1Char(','));
  const QString widthText = comma < 0 ? QString() : rest.left(comma);
  bool ok = false;
  const int width = widthText.trimmed().toInt(&ok);
  if (!ok)
    throw EConvertError("'" + widthText.toStdString() + "' is not a valid integer value");
  html = value.startsWith(QLatin1String("HTML"));
  maxWidth = width;
  version = rest.mid(comma + 1);
}

void TLang::Save_ToIndex(const QString& section, const QString& component, bool html, int maxWidth,
                         const QString& version) {
  const bool isHtml = html || component.contains(QLatin1String("MESSAGEHTML_"));
  Index.SetValue(Key(section, component), QLatin1String(isHtml ? "HTML," : "TEXT,") +
                                              QString::number(maxWidth) + QLatin1Char(',') +
                                              version);
}

// --- files ---

bool nLang_FileExists(const QString& path) { return win::FileExists(path); }

QStringList nLang_ListTranslationFiles(const QString& folder) {
  const QString dir = win::WithBackslash(folder);
  const QString mask = dir + QStringLiteral("*.nlang3");
  QStringList names;
  WIN32_FIND_DATAW data;
  const win::UniqueFind find(FindFirstFileW(reinterpret_cast<LPCWSTR>(mask.utf16()), &data));
  if (!find)
    return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.append(QString::fromUtf16(data.cFileName));
  } while (FindNextFileW(find.get(), &data));
  return names;
}

std::optional<TTextFileLines> ReadTextFileLines(const QString& path) {
  QString text;
  TTextFileLines out;
  if (!win::ReadTextFile(path, &text, &out.encoding))
    return std::nullopt;
  out.lines = SplitLines(text);
  return out;
}

bool WriteTextFileLines(const QString& path, const TTextFileLines& content, QString* error) {
  QString text;
  for (const QString& line : content.lines)
    text += line + kLineBreak;
  if (win::WriteTextFile(path, text, content.encoding))
    return true;
  if (error)
    *error = path + QStringLiteral(": cannot be written");
  return false;
}

TTextFileReader SetTextFileReader(TTextFileReader reader) {
  TTextFileReader previous = std::move(Reader());
  Reader() = std::move(reader);
  return previous;
}

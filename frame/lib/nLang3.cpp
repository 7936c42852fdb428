#include "frame/lib/nLang3.h"

#include "platform/win/debugout.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {

// The ANSI code page of a Western European Windows.
constexpr const char* kAnsiCodePage = "windows-1252";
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

QString DecodeAnsi(QByteArrayView bytes) {
  QStringDecoder decoder(kAnsiCodePage);
  if (!decoder.isValid())
    return QString::fromLatin1(bytes);
  return decoder.decode(bytes);
}

QByteArray EncodeAnsi(const QString& text) {
  QStringEncoder encoder(kAnsiCodePage);
  if (!encoder.isValid())
    return text.toLatin1();
  return encoder.encode(text);
}

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
  QString out;
  out.resize(bytes.size() / 2);
  for (qsizetype i = 0; i < out.size(); ++i) {
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    out[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
  }
  return out;
}

QByteArray EncodeUtf16(const QString& text, bool bigEndian) {
  QByteArray out;
  out.reserve(text.size() * 2 + 2);
  out.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
  for (const QChar c : text) {
    const char lo = static_cast<char>(c.unicode() & 0xFF);
    const char hi = static_cast<char>(c.unicode() >> 8);
    out.append(bigEndian ? hi : lo);
    out.append(bigEndian ? lo : hi);
  }
  return out;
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
    const QString host = nLang_HostPath(file);
    if (!QFileInfo(host).isFile())
      return std::optional<TTextFileLines>();
    return custom ? custom(host) : ReadTextFileLines(host);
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
  if (!WriteTextFileLines(nLang_HostPath(indexFile), {Index.Lines(), indexEncoding_}, &error) ||
      !WriteTextFileLines(nLang_HostPath(translationFile),
                          {Translation.Lines(), TTextEncoding::Utf16LE}, &error)) {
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

QString nLang_HostPath(const QString& path) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
  if (drive.match(path).hasMatch())
    return win::HostPathFromWindows(path);
  QString host = path;
  host.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return host;
}

bool nLang_FileExists(const QString& path) {
  const QString host = nLang_HostPath(path);
  return !host.isEmpty() && QFileInfo(host).isFile();
}

QStringList nLang_ListTranslationFiles(const QString& folder) {
  const QDir dir(nLang_HostPath(folder));
  QStringList names;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (fi.fileName().endsWith(QLatin1String(".nlang3"), Qt::CaseInsensitive))
      names.append(fi.fileName());
  }
  // NTFS lists a folder ordered by the upper-cased names.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.toUpper() < b.toUpper();
  });
  return names;
}

std::optional<TTextFileLines> ReadTextFileLines(const QString& hostPath) {
  QFile file(hostPath);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray bytes = file.readAll();
  TTextFileLines out;
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    out.encoding = TTextEncoding::Utf16LE;
    text = DecodeUtf16(QByteArrayView(bytes).sliced(2), false);
  } else if (bytes.startsWith("\xFE\xFF")) {
    out.encoding = TTextEncoding::Utf16BE;
    text = DecodeUtf16(QByteArrayView(bytes).sliced(2), true);
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    out.encoding = TTextEncoding::Utf8;
    text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
  } else {
    out.encoding = TTextEncoding::Ansi;
    text = DecodeAnsi(bytes);
  }
  out.lines = SplitLines(text);
  return out;
}

bool WriteTextFileLines(const QString& hostPath, const TTextFileLines& content, QString* error) {
  QString text;
  for (const QString& line : content.lines)
    text += line + kLineBreak;
  QByteArray bytes;
  switch (content.encoding) {
    case TTextEncoding::Utf16LE: bytes = EncodeUtf16(text, false); break;
    case TTextEncoding::Utf16BE: bytes = EncodeUtf16(text, true); break;
    case TTextEncoding::Utf8: bytes = "\xEF\xBB\xBF" + text.toUtf8(); break;
    case TTextEncoding::Ansi: bytes = EncodeAnsi(text); break;
  }
  QSaveFile file(hostPath);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error)
      *error = hostPath + QStringLiteral(": ") + file.errorString();
    return false;
  }
  return true;
}

TTextFileReader SetTextFileReader(TTextFileReader reader) {
  TTextFileReader previous = std::move(Reader());
  Reader() = std::move(reader);
  return previous;
}

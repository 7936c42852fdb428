/*
 * Reads the hosts file and sorts its lines into comments, filters and redirects. ClassifyHostsLine
 * splits one line into an address and a host. RELOAD_HOSTFILE clears Entries, Refusal and the
 * three counters, reads the file through Hosts_ReadText, and stores each classified line with its
 * index.
 */
#include "tools/HostsfileChecker.h"

#include "platform/win/fileapi.h"
#include "tools/nogui_Hosts.h"

#include <QRegularExpression>

namespace {

// The line as the ANSI code page holds it.
QString Ansi(const QString& line) {
  // Characters with no byte in the ANSI code page become '?'.
  QString s = line;
  for (QChar& c : s)
    if (win::AnsiByte(c) < 0)
      c = u'?';
  return s;
}

// The names compare in any case; the two addresses compare exactly.
bool LoopbackName(const QString& s) {
  const QString u = s.toUpper();
  return u == u"LOCALHOST" || u == u".PSF" || s == u"127.0.0.1" || s == u"::1";
}

}  // namespace

THostsFileNodeData ClassifyHostsLine(const QString& raw) {
  THostsFileNodeData d;
  d.Line = Ansi(raw).trimmed();
  // Blank lines count as comments.
  if (d.Line.isEmpty() || d.Line.startsWith(u'#')) {
    d.IsComment = true;
    return d;
  }
  static const QRegularExpression kBlanks(QStringLiteral(" {2,}"));
  QString s = d.Line;
  s.replace(u'\t', u' ').replace(kBlanks, QStringLiteral(" "));
  const auto blank = s.indexOf(u' ');
  QString address = (blank < 0 ? s : s.left(blank)).trimmed();
  QString host = blank < 0 ? QString() : s.mid(blank + 1).trimmed();
  if (const auto hash = host.indexOf(u'#'); hash >= 0)
    host = host.left(hash).trimmed();
  d.Address = address;
  d.HostName = host;
  if (LoopbackName(host)) {
    d.IsFilter = true;
    d.FilterAddress = address;
    d.IsHarmless = LoopbackName(address);
  } else {
    d.IsRedirect = true;
  }
  return d;
}

QString THostsFileChecker::GetFullPath_HostsFile() const { return Hosts_FullPath(); }

bool THostsFileChecker::RELOAD_HOSTFILE() {
  Entries.clear();
  Refusal.clear();
  count_filter = count_comment = count_redirect = 0;
  const QString path = GetFullPath_HostsFile();
  QString text;
  // On failure everything stays cleared.
  if (path.isEmpty() || !win::FileExists(path))
    return false;
  if (!Hosts_ReadText(path, &text, nullptr, &Refusal))
    return false;
  const QStringList lines = Hosts_SplitLines(text);
  Entries.reserve(static_cast<size_t>(lines.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    THostsFileNodeData d = ClassifyHostsLine(lines[i]);
    d.LineIndex = static_cast<std::int32_t>(i);
    count_comment += d.IsComment;
    count_filter += d.IsFilter;
    count_redirect += d.IsRedirect;
    Entries.push_back(std::move(d));
  }
  return true;
}

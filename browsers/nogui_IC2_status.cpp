#include "browsers/nogui_IC2_status.h"

#include "browsers/nogui_IC2.h"
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "platform/win/debugout.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>

namespace {

using NodeData = TInternetCleaner2NodeData;

const NodeData* RecOf(const VTreeStore& s, VNode n) { return s.GetNodeData<NodeData>(n); }

// Every placeholder, wherever it stands and in any letter case.
QString Fill(QString text, const QList<QPair<QString, QString>>& values) {
  for (const auto& [key, value] : values)
    text.replace(key, value, Qt::CaseInsensitive);
  return text;
}

}  // namespace

TCleanerStatus IC_Status(const VCounts& found, const VCounts& deleted) {
  TCleanerStatus s;
  s.Found_Objects = found.Total;
  s.Found_Bytes = found.TotalBytes;
  s.Checked_Objects = found.Checked;
  s.Checked_Bytes = found.CheckedBytes;
  s.Deleted_Objects = deleted.Total;
  s.Deleted_Bytes = deleted.TotalBytes;
  return s;
}

VCounts IC_VisibleItems(const VTreeStore& s) {
  VCounts visible;
  s.ForEach([&](VNode n) {
    const NodeData* d = RecOf(s, n);
    if (!d || d->IsHeader || !s.IsVisible(n))
      return;
    ++visible.Total;
    visible.TotalBytes += d->Size;
    if (VTreeStore::IsChecked(s.CheckState(n))) {
      ++visible.Checked;
      visible.CheckedBytes += d->Size;
    }
  });
  return visible;
}

int IC_OpenCategories(const VTreeStore& s) {
  int open = 0;
  for (VNode b = s.GetFirst(); b; b = s.GetNextSibling(b))
    if (s.Expanded(b) && s.IsVisible(b))
      for (VNode c = s.GetFirstChild(b); c; c = s.GetNextSibling(c)) {
        const NodeData* d = RecOf(s, c);
        if (d && d->IsHeader && s.Expanded(c) && s.IsVisible(c))
          ++open;
      }
  return open;
}

QString IC_WarningText(const TICStatusInput& in) {
  QStringList lines;
  if (in.LastSearch == TICRunOutcome::Stopped)
    lines << MESSAGEHTML_IC_SEARCH_STOPPED;
  else if (in.LastSearch == TICRunOutcome::Incomplete || in.LastSearch == TICRunOutcome::Failed)
    lines << MESSAGEHTML_IC_SEARCH_INCOMPLETE;
  if (in.LastDelete == TICRunOutcome::Stopped || in.LastDelete == TICRunOutcome::Incomplete ||
      in.LastDelete == TICRunOutcome::Failed)
    lines << FormatMessageHtml(MESSAGEHTML_IC_DELETE_INCOMPLETE, {QString::number(in.NotDeleted)});
  if (in.PasswordsChecked)
    lines << MESSAGEHTML_IC_PASSWORDS_CHECKED;
  if (!in.ReportNote.isEmpty())
    lines << in.ReportNote;
  return lines.join(QStringLiteral("<br>"));
}

TICStatusView IC_StatusView(const TICStatusInput& in) {
  TICStatusView v;
  v.DeleteEnabled = !in.Running && in.ShownNodes > 0 && in.Status.Checked_Objects > 0;
  if (in.Running)
    return v;
  v.Texts = true;
  const auto size = [&](std::int64_t bytes) { return in.SizeText ? in.SizeText(bytes) : QString::number(bytes); };
  const bool filtered = !in.Filter.isEmpty();
  if (!in.DeletedView) {
    v.Marked = Fill(MESSAGEHTML_DC_ZV20_BIGSTATUS, {{QStringLiteral("%1"), QString::number(in.Status.Checked_Objects)},
                                                    {QStringLiteral("%2"), size(in.Status.Checked_Bytes)}});
    if (filtered)
      v.Marked += QStringLiteral("<br>") + Fill(MESSAGEHTML_DC_ZV20_BIGSTATUS_FILTERED,
                                                {{QStringLiteral("%3"), QString::number(in.Visible.Checked)},
                                                 {QStringLiteral("%4"), QString::number(in.Visible.Total)},
                                                 {QStringLiteral("%5"), size(in.Visible.CheckedBytes)},
                                                 {QStringLiteral("%6"), size(in.Visible.TotalBytes)}});
  } else {
    v.Marked = Fill(MESSAGE_CLEANER_ZV27_STATUS_DELETED + QStringLiteral(" (%2)"),
                    {{QStringLiteral("%1"), QString::number(in.Status.Deleted_Objects)},
                     {QStringLiteral("%2"), size(in.Status.Deleted_Bytes)}});
    if (filtered)
      v.Marked += QStringLiteral("<br>") +
                  Fill(MESSAGE_CLEANER_ZV27_STATUS_DELETED_FILTER, {{QStringLiteral("%2"), QString::number(in.Visible.Total)}}) +
                  QStringLiteral(" (") + size(in.Visible.TotalBytes) + QStringLiteral(")");
  }
  v.Warning = IC_WarningText(in);
  if (in.DeletedView && in.ShownNodes == 0) {
    v.Middle = TICMiddle::NothingDeleted;
  } else if (!in.DeletedView && in.ShownNodes == 0 && in.SearchComplete) {
    // Only a whole search that found nothing is a success.
    v.Middle = in.LastSearch == TICRunOutcome::Complete ? TICMiddle::NothingFound : TICMiddle::SearchIncomplete;
  } else if (in.SearchComplete || in.DeletedView) {
    v.Middle = TICMiddle::Tree;
  }
  if (v.Middle != TICMiddle::Tree && v.Middle != TICMiddle::Unchanged) {
    v.Marked.clear();
    v.SwitchView = in.OtherNodes > 0;
  }
  return v;
}

namespace {

VNode AddCategoryNode(VTreeStore& s, bool deletedTree, VNode parent, TBrowserType browser, TObjectType kind, int icon,
                      const QString& text1, const QString& text2) {
  if (deletedTree) {
    const VNode existing = TInternetCleaner2::Find_RootNode_ForBrowser(s, browser, kind);
    if (existing && (kind != bo_Any || !s.GetParent(existing)))
      return existing;
  }
  const VNode n = s.AddChild(parent);
  NodeData* d = s.GetNodeData<NodeData>(n);
  d->IsHeader = true;
  d->Browser = browser;
  d->ObjectType = kind;
  d->SetHeaderTexts(text1, text2, icon);
  s.SetNodeHeight(n, 48);
  if (!deletedTree) {
    s.SetCheckType(n, TCheckType::ctTriStateCheckBox);
    s.WriteCheckState(n, TCheckState::csCheckedNormal);
  }
  return n;
}

}  // namespace

void IC_SetupStore(VTreeStore& s, bool checkBoxes) {
  s.SetRecordType<NodeData>();
  s.SetColumns({{QStringLiteral("Name"), 200, true, 10},
                {QStringLiteral("Address or path"), 296, true, 10},
                {QStringLiteral("Bytes"), 88, true, 10}});
  s.DefaultNodeHeight = 22;
  s.AutoTristate = checkBoxes;
  s.OnCompareNodes = &TInternetCleaner2::DefaultEvent_CompareNodes;
}

void IC_BuildCategoryNodes(VTreeStore& store, bool deletedTree) {
  QElapsedTimer clock;
  clock.start();
  VTreeUpdate update(store);
  struct Def {
    int kind;   // a TBrowserType for a browser, a TObjectType for a category
    int icon;
    const QString* text;
  };
  const Def browsers[] = {{bt_FireFox, 112, &MESSAGE_IC_FILTER_BROWSER2},
                          {bt_Chrome, 115, &MESSAGE_IC_FILTER_BROWSER4},
                          {bt_EdgeChrome, 250, &MESSAGE_IC_FILTER_BROWSER7}};
  const Def categories[] = {{bo_Cache, 123, &MESSAGE_IC_FILTER_TYP1_ZV8},    {bo_Cookie, 124, &MESSAGE_IC_FILTER_TYP2_ZV20},
                            {bo_History, 125, &MESSAGE_IC_FILTER_TYP3_ZV8},  {bo_Session, 57, &MESSAGE_IC_FILTER_TYP5},
                            {bo_FormData, 122, &MESSAGE_IC_FILTER_TYP6_ZV20}, {bo_Other, 66, &MESSAGE_IC_FILTER_TYP4}};
  for (const Def& b : browsers) {
    const auto browser = TBrowserType(b.kind);
    const VNode top = AddCategoryNode(store, deletedTree, {}, browser, bo_Any, b.icon, *b.text, MESSAGE_IC_HEADERS_ZV20);
    for (const Def& c : categories)
      AddCategoryNode(store, deletedTree, top, browser, TObjectType(c.kind), c.icon, *c.text, QString());
  }
  win::DebugLine(QStringLiteral("Grouping Time = %1").arg(clock.elapsed()));
}

bool IC_PasswordsChecked(const VTreeStore& s, const QList<TBrowserType>& browsers) {
  for (TBrowserType b : browsers) {
    const VNode h = TInternetCleaner2::Find_RootNode_ForBrowser(s, b, bo_FormData);
    if (h && s.CheckState(h) != TCheckState::csUncheckedNormal && s.CheckState(h) != TCheckState::csUncheckedPressed)
      return true;
  }
  return false;
}

void IC_ApplyTextFilter(VTreeStore& s, const QString& filter) {
  VTreeUpdate update(s);
  const QString f = filter.toUpper();
  s.ForEach([&](VNode n) { s.SetVisible(n, true); });
  if (f.isEmpty())
    return;
  s.ForEach([&](VNode n) {
    const NodeData* d = RecOf(s, n);
    if (!d || d->IsHeader)
      return;
    const bool keep = d->FullFileName().toUpper().contains(f) || d->PathText.toUpper().contains(f);
    s.SetVisible(n, keep);
    if (keep)
      for (VNode p = s.GetParent(n); p; p = s.GetParent(p)) {
        s.SetVisible(p, true);
        s.SetExpanded(p, true);
      }
  });
}

QStringList IC_ReportLines(const VTreeStore& s, bool deleted, std::uint32_t items, const QDateTime& created) {
  const QLocale l = ProgramLocale();
  QString time = l.toString(created.date(), QLocale::ShortFormat);
  if (created.time() != QTime(0, 0))
    time += QLatin1Char(' ') + l.toString(created.time(), QLocale::LongFormat);
  QStringList lines;
  lines << QStringLiteral("Report created: ") + time;
  lines << (deleted ? QStringLiteral("Items deleted: %1").arg(items) : QStringLiteral("Items found: %1").arg(items));
  lines << QString();
  int number = 0;
  s.ForEach([&](VNode n) {
    ++number;
    const NodeData* d = RecOf(s, n);
    if (!d || d->IsHeader)
      return;
    lines << QStringLiteral("#%1 %2 %3").arg(number, 4, 10, QLatin1Char('0')).arg(d->Name, d->PathText);
  });
  return lines;
}

QList<TBrowserType> IC_PasswordBrowsers(const TICSearchOptions& o) {
  QList<TBrowserType> browsers;
  if (o.FireFox.Browser && o.FireFox.Passwords)
    browsers << bt_FireFox;
  if (o.Chrome.Browser && o.Chrome.Passwords)
    browsers << bt_Chrome;
  if (o.EdgeChrome.Browser && o.EdgeChrome.Passwords)
    browsers << bt_EdgeChrome;
  return browsers;
}

TICRunOutcome IC_RunOutcome(bool failed, bool stoppedByUser, bool incomplete) {
  return failed          ? TICRunOutcome::Failed
         : stoppedByUser ? TICRunOutcome::Stopped
         : incomplete    ? TICRunOutcome::Incomplete
                         : TICRunOutcome::Complete;
}

QList<QPair<QString, std::int64_t>> IC_RunStats(const TInternetCleaner2& ic, bool deleteRun) {
  if (!deleteRun)
    return {{QStringLiteral("Files_scanned"), ic.Stat_ScannedFiles},
            {QStringLiteral("Folders_scanned"), ic.Stat_ScannedFolders},
            {QStringLiteral("Registry_ValuesScanned"), ic.Stat_ScannedRegValues},
            {QStringLiteral("DBEntries_scanned"), ic.Stat_ScannedDBEntries}};
  return {{QStringLiteral("Files_deleted"), ic.Stat_DeletedFiles},
          {QStringLiteral("Deleted_Bytes"), ic.Stat_DeletedBytes},
          {QStringLiteral("Registry_ValuesDeleted"), ic.Stat_DeletedRegValues},
          {QStringLiteral("DBEntries_deleted"), ic.Stat_DeletedDBEntries},
          {QStringLiteral("IC_TotalObjectsDeleted"),
           std::int64_t(ic.Stat_DeletedFiles) + ic.Stat_DeletedRegValues + ic.Stat_DeletedDBEntries}};
}

bool IC_TrustSelectedCookies(TInternetCleaner2& ic, VTreeStore& s, QStringList& list) {
  bool added = false;
  for (VNode n = s.GetFirstSelected(); n; n = s.GetNextSelected(n)) {
    const NodeData* d = RecOf(s, n);
    if (!d || d->IsHeader || d->ObjectType != bo_Cookie)
      continue;
    const QString key = Trust_Key_Of_Site(d->Site());
    if (key.isEmpty())
      continue;
    win::DebugLine(QStringLiteral("Trust site: ") + d->Site());
    win::DebugLine(QStringLiteral("Trust key: ") + key);
    // The list holds hosts the way the matcher compares them, so this entry keeps them.
    if (!ic.is_TrustedCookie(key)) {
      ic.Add_to_TrustedCookies({key});
      list << key.toLower();
      added = true;
    }
    s.WriteCheckState(n, TCheckState::csUncheckedNormal);
  }
  if (added) {
    list.removeDuplicates();
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  }
  return added;
}

std::uint8_t BrowserSetBit(TBrowserType browser) {
  switch (browser) {
    case bt_FireFox:
      return 0x04;
    case bt_Chrome:
      return 0x08;
    case bt_EdgeChrome:
      return 0x20;
    default:
      return 0;
  }
}

TBrowserSet IC_BrowsersToWarn(const TICSearchOptions& options, const VTreeStore* found,
                              const std::function<int(const QString&)>& hideValue,
                              const std::function<bool(TBrowserType)>& isRunning) {
  struct B {
    TBrowserType type;
    const TICBrowserSwitches& on;
    const char* hide;
    bool relevant;
  };
  const TICBrowserSwitches& f = options.FireFox;
  const TICBrowserSwitches& c = options.Chrome;
  const TICBrowserSwitches& e = options.EdgeChrome;
  const B browsers[] = {
      {bt_FireFox, f, "IC_Hide_Message_FireFox",
       f.Cache || f.Cookies || f.History || f.DownloadHistory || f.FormData || f.Passwords},
      {bt_Chrome, c, "IC_Hide_Message_Chrome", c.Cache || c.Cookies || c.History || c.Other || c.Passwords},
      {bt_EdgeChrome, e, "IC_Hide_Message_EdgeChrome", e.Cache || e.Cookies || e.History || e.Other || e.Passwords},
  };
  TBrowserSet s;
  for (const B& b : browsers) {
    if (!b.on.Browser || !b.relevant)
      continue;
    if (found) {
      // Nothing of it about to be deleted: no header, or an unchecked one.
      const VNode h = TInternetCleaner2::Find_RootNode_ForBrowser(*found, b.type, bo_Any);
      if (!h || found->CheckState(h) == TCheckState::csUncheckedNormal ||
          found->CheckState(h) == TCheckState::csUncheckedPressed)
        continue;
    }
    if (hideValue && hideValue(QLatin1String(b.hide)) == 1)
      continue;
    if (!isRunning(b.type))
      continue;
    s.Bits = std::uint8_t(s.Bits | BrowserSetBit(b.type));
  }
  return s;
}

QString Trust_Key_Of_Site(const QString& site) {
  QString s = site.trimmed();
  const int at = s.indexOf(QLatin1Char('@'));
  if (at >= 0)
    s = s.mid(at + 1);
  if (s.endsWith(QLatin1Char('\\')))
    s.chop(1);
  if (s.endsWith(QLatin1Char('/')))
    s.chop(1);
  s = s.trimmed();
  if (s.isEmpty())
    return {};
  // The form the trust matcher compares hosts in, so the entry keeps these very cookies.
  return TInternetCleaner2::Normalize_CookieHost(s);
}

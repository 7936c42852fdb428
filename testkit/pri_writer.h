#pragma once
// Writes package resource index files (resources.pri, version "mrm_pri2") as the packaging
// tools do: a PRI descriptor, a compact hierarchical schema of scopes and items, the decision
// info with language qualifiers, a version-2 resource map and one data-item section holding
// the strings.
#include <QByteArray>
#include <QList>
#include <QString>

namespace testkit {

struct PriCandidate {
  QString language;   // "de-DE"; empty: a candidate without qualifier
  QString value;
};

struct PriResource {
  QString path;       // "Resources\AppName"; the scopes are made from its folders
  QList<PriCandidate> candidates;
};

// `packageName` names the resource map ("Demo.Res").
QByteArray BuildPri(const QString& packageName, const QList<PriResource>& resources);

}  // namespace testkit

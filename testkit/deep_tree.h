#pragma once
// Folder trees no path can reach whole: a chain of folders thousands deep, made and removed
// through descriptors, and a bind mount of one folder onto another (a second mount of the same
// file system).
#include <QString>

namespace testkit {

// Makes `levels` folders `name` inside one another below `folder` and, in the deepest,
// the file `leaf` holding "deep" (with the user attribute `stream`, when given, of the same
// text); false when that failed (the part made is then removed).
bool MakeDeepChain(const QString& folder, const QString& name, int levels, const QString& leaf,
                   const QString& stream = {});
// Removes such a chain (at any depth, with a few descriptors); false when something is left.
bool RemoveDeepChain(const QString& folder, const QString& name);

// `source` mounted again at `target` (MS_BIND) for the object's life.
class BindMount final {
 public:
  BindMount(const QString& source, const QString& target);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool ok() const { return ok_; }
  // Why it could not be made.
  const QString& why() const { return why_; }

 private:
  QString target_;
  bool ok_ = false;
  QString why_;
};

}  // namespace testkit

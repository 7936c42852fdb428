#pragma once
// A small NTFS volume (mkntfs) mounted through ntfs-3g in a temporary folder, where the machine
// allows FUSE mounts; unmounted again when destroyed. Tests skip when ok() is false.
#include <QString>
#include <QTemporaryDir>

namespace testkit {

class NtfsMount final {
 public:
  explicit NtfsMount(int megabytes = 8);
  ~NtfsMount();
  NtfsMount(const NtfsMount&) = delete;
  NtfsMount& operator=(const NtfsMount&) = delete;

  bool ok() const { return mounted_; }
  // Unmounts now (the image stays until destruction), so the image can be read as written.
  bool Unmount();
  QString root() const { return dir_.path() + QStringLiteral("/mnt"); }
  QString image() const { return dir_.path() + QStringLiteral("/volume.img"); }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

}  // namespace testkit

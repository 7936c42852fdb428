#pragma once
// Stand-in for the PNG image list of the control framework: RGBA pictures of one size,
// addressed by index, filled inside begin/end update.
#include <QImage>
#include <QList>

class TPngImageList final {
 public:
  explicit TPngImageList(int width = 16, int height = 16);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }

  // Appends a copy of `png` (scaled to the list's size when it differs); returns its index.
  int Add(const QImage& png);
  // The picture at `index`; a null image when there is none.
  QImage Image(int index) const;
  void Clear();

  void BeginUpdate() { ++updating_; }
  void EndUpdate() { updating_ = updating_ > 0 ? updating_ - 1 : 0; }
  bool Updating() const { return updating_ > 0; }
  // One update for the scope's life, as VTreeUpdate is for a tree.
  class TUpdate final {
   public:
    explicit TUpdate(TPngImageList& list) : list_(list) { list_.BeginUpdate(); }
    ~TUpdate() { list_.EndUpdate(); }
    TUpdate(const TUpdate&) = delete;
    TUpdate& operator=(const TUpdate&) = delete;

   private:
    TPngImageList& list_;
  };

 private:
  int width_;
  int height_;
  int updating_ = 0;
  QList<QImage> images_;
};

#pragma once
// The icon strip: one PNG of square icons side by side, cell n always at x = 64 * n.
// Icons are cut out, scaled with a Lanczos-3 resampler, greyed or faded, combined with an
// overlay icon, and handed out as RGBA pictures or image-list entries.
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

class TPngImageList;

class TStripeSkinner final {
 public:
  TStripeSkinner();
  ~TStripeSkinner();
  TStripeSkinner(const TStripeSkinner&) = delete;
  TStripeSkinner& operator=(const TStripeSkinner&) = delete;

  // Loads the strip; false (and no icons) when the file is not a readable picture.
  bool LoadFromStripeFile(const QString& Filename);

  // A new targetsize x targetsize RGBA picture (QImage::Format_ARGB32) of icon `index`;
  // an index beyond the strip gives the ErrorIndex icon, a null image for targetsize < 1.
  QImage GetOnePngImage(int targetsize, int index, bool grayscale, float blendfactor) const;
  // Appends the icon at the list's width; the new entry's index, or -1 when none was made.
  int AddOneToImageList(TPngImageList& PngImageList, int index, bool grayscale, float blendfactor) const;
  bool CopyToPicture(int targetsize, QImage& Picture, int index, bool grayscale, float blendfactor) const;
  // The icon with `addon_index` laid over its bottom-right quarter, moved left/up by offx/offy.
  int CombineToImageList(TPngImageList& PngImageList, int index, int addon_index, float blendfactor,
                         int offx, int offy) const;
  bool CombineToPicture(int targetsize, QImage& Picture, int index, int addon_index, float blendfactor,
                        int offx, int offy) const;

  int Count() const { return Fimages; }
  int ImageSize() const { return FImageSize; }

  int ErrorIndex = 0;

 private:
  int CheckedIndex(int index, bool logged) const;
  QImage DrawCell(int size, int index) const;
  QImage CombineIcons(int size, int index, int addon_index, float blendfactor, int offx, int offy) const;

  int Fimages = 0;
  int FImageSize = 0;
  QImage FBitmap;
  // Resampled cells by size and index: the pages ask for the same few icons again and again,
  // and each resampling costs a fraction of a millisecond.
  mutable QMutex cellsMutex_;
  mutable QHash<quint64, QImage> cells_;
};

// The program's icon strip; created by the main window, lives for the whole run.
extern TStripeSkinner* StripeSkinner_Instance;

// Creates StripeSkinner_Instance (once) from SkinFolder + "\stripe.png" when that file exists,
// else from AppDir + "\skins\stripe.png", with ErrorIndex 1.
TStripeSkinner* StripeSkinner_CreateInstance();

// The strip's picture `index` at `size` pixels, blended by `blend` (1: as drawn); a null
// picture before the strip is loaded.
QImage StripPicture(int size, int index, float blend = 1.0f);

// Lanczos-3 resampling of `source`'s area `from` (pixels outside the picture are transparent)
// into a w x h picture; colour is weighted by alpha so transparent pixels do not darken edges.
QImage LanczosResample(const QImage& source, const QRect& from, int w, int h);

/*
 * Cuts icons from a PNG strip of 64-pixel-wide cells and scales them with a separable Lanczos-3
 * filter. LoadFromStripeFile sets the image count and bitmap. DrawCell resamples one cell and
 * caches it by size and index under a mutex. GetOnePngImage adds greying and alpha fading on the
 * way out, and CombineIcons lays a half-size second cell over the bottom-right corner of the
 * first. StripeSkinner_CreateInstance makes one shared instance, which StripPicture uses.
 */
#include "frame/lib/stripeskins.h"

#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/model/pngimagelist.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"


#include <algorithm>
#include <cmath>
#include <vector>

// Null until StripeSkinner_CreateInstance runs. While it is null, StripPicture returns a null
// image.
TStripeSkinner* StripeSkinner_Instance = nullptr;

// Never greyed. The result is a null image when there is no instance or when CopyToPicture fails.
QImage StripPicture(int size, int index, float blend) {
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(size, icon, index, false, blend);
  return icon;
}

namespace {

constexpr int kCell = 64;   // strip cells are always this far apart
constexpr int kTaken = 63;  // of each cell the left/top 63 pixels are drawn (edges excluded)

// Computes sinc(x) * sinc(x/3) in the closed form 3 sin(pi x) sin(pi x / 3) / (pi x)^2. It is 1 at
// 0 and cut to 0 from 3 onward.
double Lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights for consecutive source positions starting at `first`. These positions may lie before 0
// or past the end; they are clamped where they are used.
struct Tap {
  int first;
  std::vector<double> weights;
};

// Weights of every destination position along one axis; source positions are clamped to the
// area, and the kernel widens when shrinking so that every source pixel contributes.
std::vector<Tap> Taps(int sourceLength, int targetLength) {
  std::vector<Tap> taps(targetLength);
  // Shrinking 63 to 31 gives scale 0.492, stretch 2.03 and support 6.10. Destination 0 then
  // centres at 0.516 and takes 12 taps, from -5 to 6. Enlarging keeps stretch at 1 and support at
  // 3.
  const double scale = static_cast<double>(targetLength) / sourceLength;
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = 3.0 * stretch;
  for (int i = 0; i < targetLength; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    const int first = static_cast<int>(std::ceil(centre - support));
    const int last = static_cast<int>(std::floor(centre + support));
    Tap& tap = taps[i];
    tap.first = first;
    double sum = 0;
    for (int j = first; j <= last; ++j) {
      const double w = Lanczos3((j - centre) / stretch);
      tap.weights.push_back(w);
      sum += w;
    }
    // Normalising to a sum of 1 keeps flat areas at their value. A zero sum leaves the raw
    // weights.
    if (sum != 0)
      for (double& w : tap.weights) w /= sum;
  }
  return taps;
}

struct Pixel {
  // Premultiplying keeps the colour of transparent pixels from bleeding into their neighbours.
  double a = 0, r = 0, g = 0, b = 0;  // colour premultiplied by alpha (0..1)
};

// Rounds and clamps to 0..255, because the negative lobes of the kernel can overshoot either way.
std::uint8_t Channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Source-over of `top` (alpha first scaled by master/255) onto `base` at (left, top), clipped.
void MergeBlend(QImage& base, const QImage& top, int left, int topY, int master) {
  for (int y = 0; y < top.height(); ++y) {
    const int by = topY + y;
    if (by < 0 || by >= base.height()) continue;
    const auto* src = reinterpret_cast<const QRgb*>(top.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(base.scanLine(by));
    for (int x = 0; x < top.width(); ++x) {
      const int bx = left + x;
      if (bx < 0 || bx >= base.width()) continue;
      // For example, source alpha 255 with master 128 gives sa of about 0.502.
      const double sa = qAlpha(src[x]) / 255.0 * master / 255.0;
      if (sa <= 0) continue;
      const double da = qAlpha(dst[bx]) / 255.0;
      // Source-over alpha. ra is above 0 here because sa is, so mix can divide by it to give
      // straight colour.
      const double ra = sa + da * (1 - sa);
      auto mix = [&](int s, int d) { return (s * sa + d * da * (1 - sa)) / ra; };
      dst[bx] = qRgba(Channel(mix(qRed(src[x]), qRed(dst[bx]))), Channel(mix(qGreen(src[x]), qGreen(dst[bx]))),
                      Channel(mix(qBlue(src[x]), qBlue(dst[bx]))), Channel(ra * 255));
    }
  }
}

}  // namespace

QImage LanczosResample(const QImage& source, const QRect& from, int w, int h) {
  // The output is always w by h (negative sizes become 0) and starts transparent. Empty sizes
  // return it as is.
  QImage out(std::max(w, 0), std::max(h, 0), QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  if (w <= 0 || h <= 0 || from.width() <= 0 || from.height() <= 0) return out;
  const QImage src = source.convertToFormat(QImage::Format_ARGB32);
  const int sw = from.width(), sh = from.height();
  std::vector<Pixel> area(static_cast<size_t>(sw) * sh);
  for (int y = 0; y < sh; ++y) {
    const int py = from.top() + y;
    // Pixels of `from` that lie outside the source stay zero, that is, transparent.
    if (py < 0 || py >= src.height()) continue;
    const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(py));
    for (int x = 0; x < sw; ++x) {
      const int px = from.left() + x;
      if (px < 0 || px >= src.width()) continue;
      const double a = qAlpha(line[px]) / 255.0;
      area[static_cast<size_t>(y) * sw + x] = {a, qRed(line[px]) * a, qGreen(line[px]) * a, qBlue(line[px]) * a};
    }
  }
  // The horizontal pass fills w by sh intermediate rows. The vertical pass then reads those rows
  // into the output.
  const auto across = Taps(sw, w), down = Taps(sh, h);
  std::vector<Pixel> rows(static_cast<size_t>(w) * sh);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < w; ++x) {
      Pixel sum;
      const Tap& tap = across[x];
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        // Clamping to the area, not to the source image, repeats the area's own edge pixels.
        const int sx = std::clamp(tap.first + static_cast<int>(k), 0, sw - 1);
        const Pixel& p = area[static_cast<size_t>(y) * sw + sx];
        const double wt = tap.weights[k];
        sum.a += p.a * wt, sum.r += p.r * wt, sum.g += p.g * wt, sum.b += p.b * wt;
      }
      rows[static_cast<size_t>(y) * w + x] = sum;
    }
  }
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const Tap& tap = down[y];
    for (int x = 0; x < w; ++x) {
      Pixel sum;
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const int sy = std::clamp(tap.first + static_cast<int>(k), 0, sh - 1);
        const Pixel& p = rows[static_cast<size_t>(sy) * w + x];
        const double wt = tap.weights[k];
        sum.a += p.a * wt, sum.r += p.r * wt, sum.g += p.g * wt, sum.b += p.b * wt;
      }
      const double a = std::clamp(sum.a, 0.0, 1.0);
      // Alpha below half a step becomes fully transparent, which also avoids dividing colour by a
      // near-zero alpha.
      if (a * 255 < 0.5) {
        line[x] = 0;
        continue;
      }
      line[x] = qRgba(Channel(sum.r / a), Channel(sum.g / a), Channel(sum.b / a), Channel(a * 255));
    }
  }
  return out;
}

TStripeSkinner::TStripeSkinner() = default;

TStripeSkinner::~TStripeSkinner() = default;

bool TStripeSkinner::LoadFromStripeFile(const QString& Filename) {
  {
    const QMutexLocker lock(&cellsMutex_);
    cells_.clear();
  }
  Fimages = 0;
  FImageSize = 0;
  FBitmap = QImage();
  QImage png(win::HostPathOf(Filename));
  // On failure the count stays 0, so CheckedIndex yields -1 and every cell is drawn transparent.
  if (png.isNull() || png.height() <= 0) {
    win::DebugLine("*** LoadFromStripeFile -> cannot load " + Filename);
    return false;
  }
  int h = png.height();
  // The height is snapped down to a standard size: 40 becomes 32. Heights below 16 and from 80 to
  // 127 stay as they are. For example, a 6400 by 64 strip counts 100 images.
  if (h >= 16 && h <= 23) h = 16;
  else if (h >= 24 && h <= 31) h = 24;
  else if (h >= 32 && h <= 47) h = 32;
  else if (h >= 48 && h <= 63) h = 48;
  else if (h >= 64 && h <= 79) h = 64;
  else if (h >= 128) h = 128;
  FImageSize = h;
  Fimages = png.width() / FImageSize;
  FBitmap = png.convertToFormat(QImage::Format_ARGB32);
  return true;
}

int TStripeSkinner::CheckedIndex(int index, bool logged) const {
  // An index in range is returned unchanged. Otherwise ErrorIndex is used if it is in range, else
  // -1.
  if (index >= 0 && index < Fimages) return index;
  if (logged) win::DebugLine("*** GetOnePngImage -> error 1 ; FImages=" + QString::number(Fimages));
  // The error icon itself may lie beyond a short or empty strip: then nothing is drawn.
  return ErrorIndex >= 0 && ErrorIndex < Fimages ? ErrorIndex : -1;
}

// The cell's 63 x 63 pixels into the top-left (size - 1) x (size - 1) of a cleared picture.
QImage TStripeSkinner::DrawCell(int size, int index) const {
  // The size fills the high 32 bits and the index the low 32, so -1 is keyed as 0xFFFFFFFF.
  const quint64 key = (static_cast<quint64>(static_cast<quint32>(size)) << 32) | static_cast<quint32>(index);
  {
    const QMutexLocker lock(&cellsMutex_);
    if (const auto it = cells_.constFind(key); it != cells_.constEnd())
      return *it;   // shared; a caller that changes its picture gets a copy of its own
  }
  QImage cell(size, size, QImage::Format_ARGB32);
  cell.fill(Qt::transparent);
  // Index -1 and sizes below 2 give a transparent cell, which is not cached.
  if (index < 0 || size < 2) return cell;
  // The 63 by 63 pixels at x = 64 * index are scaled to size - 1. The last row and column stay
  // transparent: size 16 holds 15 by 15 pixels of content.
  const QImage scaled = LanczosResample(FBitmap, QRect(kCell * index, 0, kTaken, kTaken), size - 1, size - 1);
  for (int y = 0; y < size - 1; ++y)
    std::copy_n(reinterpret_cast<const QRgb*>(scaled.constScanLine(y)), size - 1,
                reinterpret_cast<QRgb*>(cell.scanLine(y)));
  // Bounded: a strip has a few hundred cells, asked for at a handful of sizes.
  constexpr int kMostCells = 4096;
  const QMutexLocker lock(&cellsMutex_);
  // When the cache is full it is emptied as a whole, not trimmed.
  if (cells_.size() >= kMostCells)
    cells_.clear();
  cells_.insert(key, cell);
  return cell;
}

QImage TStripeSkinner::GetOnePngImage(int targetsize, int index, bool grayscale, float blendfactor) const {
  if (targetsize < 1) return QImage();
  QImage image = DrawCell(targetsize, CheckedIndex(index, true));
  // The plain case returns the cached picture untouched, without a per-pixel pass.
  if (!grayscale && blendfactor == 1.0f) return image;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = line[x];
      int a = qAlpha(c);
      if (grayscale) {
        // The weights 61 + 174 + 21 add to 256, so the shift gives a weighted mean: white stays
        // 255.
        const int i = (qRed(c) * 61 + qGreen(c) * 174 + qBlue(c) * 21) >> 8;
        c = qRgba(i, i, i, a);
      }
      // Ties to even; a factor above 1 saturates instead of wrapping.
      if (blendfactor != 1.0f)
        a = static_cast<int>(std::clamp(std::nearbyint(static_cast<double>(blendfactor) * a), 0.0, 255.0));
      line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), a);
    }
  }
  return image;
}

int TStripeSkinner::AddOneToImageList(TPngImageList& PngImageList, int index, bool grayscale,
                                      float blendfactor) const {
  // The list's width sets the size. A width below 1 gives a null image, and nothing is added.
  const QImage png = GetOnePngImage(PngImageList.Width(), index, grayscale, blendfactor);
  if (png.isNull()) return -1;
  // The update guard is held for the duration of Add.
  const TPngImageList::TUpdate update(PngImageList);
  return PngImageList.Add(png);
}

bool TStripeSkinner::CopyToPicture(int targetsize, QImage& Picture, int index, bool grayscale,
                                   float blendfactor) const {
  QImage png = GetOnePngImage(targetsize, index, grayscale, blendfactor);
  if (png.isNull()) return false;
  Picture = std::move(png);
  return true;
}

QImage TStripeSkinner::CombineIcons(int size, int index, int addon_index, float blendfactor, int offx,
                                    int offy) const {
  // Here a bad index falls back to the error icon without logging.
  QImage base = DrawCell(size, CheckedIndex(index, false));
  // Half the size, rounded to even: 16 gives 8, 17 gives 8 (8.5 rounds down), and 1 gives 0, which
  // returns the base alone.
  const int f = static_cast<int>(std::nearbyint(size * 50.0 / 100.0));
  if (f < 1) return base;
  const QImage addon = DrawCell(f, CheckedIndex(addon_index, false));
  // The overlay's (f - 1) x (f - 1) content is drawn over f x f pixels of the base.
  const QImage top = LanczosResample(addon, QRect(0, 0, f - 1, f - 1), f, f);
  // The blend factor becomes a master alpha from 0 to 255, clamped.
  const int master = static_cast<int>(std::clamp(std::nearbyint(blendfactor * 255.0), 0.0, 255.0));
  // The overlay goes in the bottom-right corner, moved left by offx and up by offy: at size 16
  // with f 8 it starts at (8, 8). Parts falling outside are clipped.
  MergeBlend(base, top, size - f - offx, size - f - offy, master);
  return base;
}

int TStripeSkinner::CombineToImageList(TPngImageList& PngImageList, int index, int addon_index,
                                       float blendfactor, int offx, int offy) const {
  // The width is checked here because CombineIcons does not check its size.
  if (PngImageList.Width() < 1) return -1;
  const QImage png = CombineIcons(PngImageList.Width(), index, addon_index, blendfactor, offx, offy);
  const TPngImageList::TUpdate update(PngImageList);
  return PngImageList.Add(png);
}

bool TStripeSkinner::CombineToPicture(int targetsize, QImage& Picture, int index, int addon_index,
                                      float blendfactor, int offx, int offy) const {
  if (targetsize < 1) return false;
  Picture = CombineIcons(targetsize, index, addon_index, blendfactor, offx, offy);
  return true;
}

TStripeSkinner* StripeSkinner_CreateInstance() {
  // Only the first call creates and loads the instance. Later calls return it as it is.
  if (StripeSkinner_Instance) return StripeSkinner_Instance;
  StripeSkinner_Instance = new TStripeSkinner();
  const QString own = SkinFolder + QStringLiteral("\\stripe.png");
  // The skin folder's stripe.png is preferred, with the application's skins folder as fallback. A
  // load failure is not reported; the empty instance is still returned.
  StripeSkinner_Instance->LoadFromStripeFile(win::FileExists(own)
                                                 ? own
                                                 : AppDir + QStringLiteral("\\skins\\stripe.png"));
  // The error icon is cell 1 of the strip.
  StripeSkinner_Instance->ErrorIndex = 1;
  return StripeSkinner_Instance;
}

// Renders the icon strip from icons.tsv, the pictures of the two skins, the shared pictures
// of skins/ and the language flags. Usage: skingen REPO_ROOT
#include "skingen.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QConicalGradient>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// Glyph sets by short name, "md" or "fa". LoadGlyphSets fills this and GlyphCode and DrawGlyph
// read it, so it must be loaded before anything draws a glyph.
QHash<QString, GlyphSet> g_sets;

// Collects name-to-code pairs from a CSS file. The pattern's first capture is the glyph name and
// the second its hex code point. A repeated name keeps the last code, and a file with no match
// ends the program.
QHash<QString, char32_t> ReadCodes(const QString& cssPath, const QString& pattern) {
  QFile file(cssPath);
  if (!file.open(QIODevice::ReadOnly)) Fail("cannot read " + cssPath);
  const QString css = QString::fromUtf8(file.readAll());
  QHash<QString, char32_t> codes;
  QRegularExpression re(pattern);
  for (auto it = re.globalMatch(css); it.hasNext();) {
    const auto m = it.next();
    codes.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
  }
  if (codes.isEmpty()) Fail("no glyph codes in " + cssPath);
  return codes;
}

// Registers a font file and returns its first family name. A load failure ends the program.
QString AddFont(const QString& path) {
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) Fail("cannot load font " + path);
  return QFontDatabase::applicationFontFamilies(id).value(0);
}

// One row of icons.tsv: the strip cell index, glyph set, glyph name, colour key, style and a text
// column that is read but never drawn.
struct StripEntry {
  int index;
  QString set, glyph, colour, style, meaning;
};

// Skips lines that start with '#' and blank lines. Every other line must split into exactly six
// tab-separated fields, or the program ends. A non-numeric index reads as 0.
QList<StripEntry> ReadTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) Fail("cannot read " + path);
  QList<StripEntry> rows;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
    const QStringList f = line.split('\t');
    if (f.size() != 6) Fail("bad table line: " + line);
    rows.append({f[0].toInt(), f[1], f[2], f[3], f[4], f[5]});
  }
  return rows;
}

// Picks the fill for a colour key. Browser marks get a diagonal two-colour gradient and "chrome" a
// conical one in three bands starting at 90 degrees. "white" is a flat colour, and every other
// plain key gets a vertical gradient from 12% lighter to 12% darker. An unknown key ends the
// program.
QBrush InkBrush(const QString& colour, const QRectF& box) {
  static const QHash<QString, QColor> plain{
      {"blue", QColor("#2F80ED")},  {"teal", QColor("#12A19B")},   {"green", QColor("#27AE60")},
      {"amber", QColor("#F2A516")}, {"red", QColor("#E5484D")},    {"purple", QColor("#8E5BD8")},
      {"grey", QColor("#687684")},  {"white", QColor("#FFFFFF")},  {"windows", QColor("#00A4EF")},
      {"edge", QColor("#0067B8")}};
  // Browser marks get two-colour gradients of their own.
  static const QHash<QString, QPair<QColor, QColor>> marks{
      {"firefox", {QColor("#FFB200"), QColor("#E3166E")}},
      {"opera", {QColor("#FF3143"), QColor("#A3000F")}},
      {"ie", {QColor("#3DD1FF"), QColor("#0F68B8")}},
      {"edgechromium", {QColor("#35C1F1"), QColor("#17A65A")}}};
  QLinearGradient lin(box.topLeft(), box.bottomRight());
  if (marks.contains(colour)) {
    lin.setColorAt(0, marks.value(colour).first);
    lin.setColorAt(1, marks.value(colour).second);
    return lin;
  }
  if (colour == "chrome") {
    QConicalGradient con(box.center(), 90);
    con.setColorAt(0.0, QColor("#DB4437"));
    con.setColorAt(0.33, QColor("#DB4437"));
    con.setColorAt(0.34, QColor("#0F9D58"));
    con.setColorAt(0.66, QColor("#0F9D58"));
    con.setColorAt(0.67, QColor("#F4B400"));
    con.setColorAt(1.0, QColor("#F4B400"));
    return con;
  }
  if (!plain.contains(colour)) Fail("unknown colour " + colour);
  const QColor c = plain.value(colour);
  if (colour == "white") return c;
  lin.setStart(box.center().x(), box.top());
  lin.setFinalStop(box.center().x(), box.bottom());
  lin.setColorAt(0, c.lighter(112));
  lin.setColorAt(1, c.darker(112));
  return lin;
}

// One 64-px cell; the program reads 63 x 63 of it, so everything stays inside 0..62.
void DrawCell(QPainter& p, const StripEntry& e, int x) {
  const QRectF box(x, 0, 63, 63);
  if (e.style == "glyph") {
    // The gradient spans a box inset by 4 px, so its end colours fall on the glyph rather than the
    // cell edge.
    DrawGlyph(p, e.set, e.glyph, box, 54, InkBrush(e.colour, box.adjusted(4, 4, -4, -4)));
  } else if (e.style == "badge") {
    static const QHash<QString, QColor> tone{{"red", QColor("#E5484D")}, {"green", QColor("#27AE60")},
                                             {"blue", QColor("#2F80ED")}};
    if (!tone.contains(e.colour)) Fail("no badge colour " + e.colour);
    const QColor base = tone.value(e.colour);
    QLinearGradient disc(box.topLeft(), box.bottomLeft());
    disc.setColorAt(0, base.lighter(115));
    disc.setColorAt(1, base.darker(115));
    // Badge style: a shaded disc with an almost opaque white rim, and the glyph in white on top.
    p.setPen(QPen(QColor(255, 255, 255, 230), 3));
    p.setBrush(disc);
    p.drawEllipse(box.adjusted(3, 3, -3, -3));
    DrawGlyph(p, e.set, e.glyph, box, 44, Qt::white);
  } else if (e.style == "selected") {
    QLinearGradient tile(box.topLeft(), box.bottomLeft());
    tile.setColorAt(0, QColor("#3D8BF2"));
    tile.setColorAt(1, QColor("#1A5FC4"));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 12, 12);
    // A translucent black copy offset by 1 px under the white glyph makes its shadow.
    DrawGlyph(p, e.set, e.glyph, box.translated(1, 1), 42, QColor(0, 0, 0, 70));
    DrawGlyph(p, e.set, e.glyph, box, 42, Qt::white);
  } else {
    Fail("unknown style " + e.style);
  }
}

// The strip holds 64 px per cell up to the highest index; for example, indices up to 40 give 2624
// px. Indices missing from the table stay blank, and a repeated index paints over the earlier
// cell.
QImage RenderStrip(const QList<StripEntry>& rows) {
  int last = 0;
  for (const auto& r : rows) last = std::max(last, r.index);
  QImage strip = Blank(64 * (last + 1), 64);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& r : rows) DrawCell(p, r, 64 * r.index);
  return strip;
}

// Colours of the default dark skin. LightTheme starts from a copy of these.
Theme DarkTheme() {
  Theme t;
  t.folder = "default";
  t.displayName = "Default";
  t.display1 = "Dark title bar and navigation";
  t.display2 = "The standard skin";
  t.dark = true;
  t.header = QColor("#1B2430");
  t.headerInk = QColor("#DCE3EA");
  t.headerHover = QColor("#2E3B4B");
  t.naviTop = QColor("#242F3D");
  t.naviBottom = QColor("#1B2430");
  t.naviInk = QColor("#C9D3DE");
  t.naviInkDown = QColor("#FFFFFF");
  t.naviLine = QColor("#121922");
  t.accent = QColor("#2F80ED");
  t.accentDark = QColor("#1A5FC4");
  t.page = QColor("#1E2835");
  t.pageInk = QColor("#E6ECF2");
  t.boxStart = QColor("#2A3646");
  t.boxEnd = QColor("#232E3C");
  t.boxGlow = QColor("#2F80ED");
  t.text = QColor("#E6ECF2");
  t.textInfo = QColor("#9FB6CC");
  t.button = QColor("#324154");
  t.buttonHover = QColor("#3D4F66");
  t.buttonInk = QColor("#FFFFFF");
  t.dialog = QColor("#F6F8FA");
  t.dialogBand = QColor("#1B2430");
  t.dialogInk = QColor("#1B2430");
  t.tip1 = QColor("#2B3A4D");
  t.tip2 = QColor("#1B2430");
  t.infobar = QColor("#E8F1FD");
  return t;
}

Theme LightTheme() {
  // Only changed fields are set, so accent, accentDark, dialog and dialogInk keep their dark
  // values.
  Theme t = DarkTheme();
  t.folder = "light";
  t.displayName = "Light";
  t.display1 = "Light title bar and navigation";
  t.display2 = "Bright pages for daylight work";
  t.dark = false;
  t.header = QColor("#F3F5F8");
  t.headerInk = QColor("#2B3440");
  t.headerHover = QColor("#DDE3EA");
  t.naviTop = QColor("#F7F9FB");
  t.naviBottom = QColor("#E9EEF3");
  t.naviInk = QColor("#2B3440");
  t.naviInkDown = QColor("#FFFFFF");
  t.naviLine = QColor("#D3DAE2");
  t.page = QColor("#EEF2F6");
  t.pageInk = QColor("#1B2430");
  t.boxStart = QColor("#FFFFFF");
  t.boxEnd = QColor("#F3F6F9");
  t.boxGlow = QColor("#9CC2F5");
  t.text = QColor("#2B3440");
  t.textInfo = QColor("#EAF2FC");   // the start page header on the blue band
  t.button = QColor("#E3E9F0");
  t.buttonHover = QColor("#D3DCE6");
  t.buttonInk = QColor("#1B2430");
  t.dialogBand = QColor("#E3E9F0");
  t.tip1 = QColor("#3A4B60");
  t.tip2 = QColor("#2B3A4D");
  t.infobar = QColor("#EEF4FC");
  return t;
}

}  // namespace

// Prints the message and ends the process with status 1, so no caller continues after it.
void Fail(const QString& message) {
  std::fprintf(stderr, "skingen: %s\n", qPrintable(message));
  std::exit(1);
}

QImage Blank(int w, int h, QColor fill) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(fill);
  return image;
}

// Creates the target folder first. BMP files are written as 24-bit RGB, dropping alpha, while
// others keep ARGB32. A failed write ends the program, so the result is always true.
bool Save(const QImage& image, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const bool bmp = path.endsWith(".bmp", Qt::CaseInsensitive);
  const QImage out = bmp ? image.convertToFormat(QImage::Format_RGB888)
                         : image.convertToFormat(QImage::Format_ARGB32);
  if (!out.save(path)) Fail("cannot write " + path);
  return true;
}

// Loads both icon fonts and their code tables from fixed system paths. Material glyphs get an
// emScale of 1.2, so they are drawn at 1.2 times the requested size.
bool LoadGlyphSets() {
  const QString md = AddFont("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
  const QString fa = AddFont("/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf");
  g_sets["md"] = {md,
                  ReadCodes("/usr/share/fonts-material-design-icons-iconfont/css/material-design-icons.css",
                            R"re(\.material-icons\.([a-z0-9_]+):before \{\s*content: "\\([0-9a-f]+)";)re"),
                  1.2};
  g_sets["fa"] = {fa,
                  ReadCodes("/usr/share/fonts-font-awesome/css/font-awesome.css",
                            R"re(\.fa-([a-z0-9-]+):before \{\s*content: "\\([0-9a-f]+)";)re"),
                  1.0};
  return true;
}

// An unknown set or name ends the program, so callers always get a real code.
char32_t GlyphCode(const QString& set, const QString& name) {
  if (!g_sets.contains(set) || !g_sets[set].codes.contains(name)) Fail("unknown glyph " + set + ":" + name);
  return g_sets[set].codes.value(name);
}

// Turns the glyph into a path and centres its bounds on box. Font Awesome glyphs are scaled so
// their larger side equals size, while Material glyphs keep the font's scale. Both are capped to
// leave 1 px inside the box. For example, a 40 px Font Awesome glyph at size 54 in a 63 px box
// gets min(1.35, 61/40 = 1.525) = 1.35.
void DrawGlyph(QPainter& p, const QString& set, const QString& name, const QRectF& box, double size,
               const QBrush& brush) {
  const char32_t code = GlyphCode(set, name);
  QFont font(g_sets[set].family);
  font.setPixelSize(static_cast<int>(size * g_sets[set].emScale));
  font.setHintingPreference(QFont::PreferNoHinting);
  QPainterPath path;
  path.addText(0, 0, font, QString::fromUcs4(&code, 1));
  QRectF bounds = path.boundingRect();
  // Material glyphs keep their em box (so small glyphs stay small); Font Awesome ones are fitted.
  const double extent = std::max(bounds.width(), bounds.height());
  double scale = set == "fa" ? size / extent : 1.0;
  scale = std::min(scale, (std::min(box.width(), box.height()) - 2) / extent);
  // The steps apply to the path in reverse order: move the bounds centre to the origin, scale,
  // then move it to the box centre.
  QTransform t;
  t.translate(box.center().x(), box.center().y());
  t.scale(scale, scale);
  t.translate(-bounds.center().x(), -bounds.center().y());
  // save and restore keep the caller's pen, brush and render hints unchanged.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawPath(t.map(path));
  p.restore();
}

int main(int argc, char** argv) {
  // The application object must exist before fonts are registered or anything is painted.
  QGuiApplication app(argc, argv);
  if (argc != 2) Fail("usage: skingen REPO_ROOT");
  const QString root = QString::fromLocal8Bit(argv[1]);
  // Glyph sets come first because the strip, both skins and the shared pictures all draw glyphs.
  LoadGlyphSets();
  const auto rows = ReadTable(root + "/scripts/skingen/icons.tsv");
  // The strip is rendered once, saved at the top level, and copied into each skin folder by
  // WriteSkin.
  const QImage strip = RenderStrip(rows);
  Save(strip, root + "/skins/stripe.png");
  // The dark theme also colours the shared tooltip background.
  const Theme dark = DarkTheme();
  WriteSkin(root, dark, strip);
  WriteSkin(root, LightTheme(), strip);
  WriteSharedPictures(root, dark);
  WriteFlags(root);
  {
    // A look at every cell for whoever edits the table; not shipped.
    const int cols = 12, cell = 80;
    // Each row holds 12 cells of 80 px, drawn twice across: the left half on white and the right
    // half on dark, so every icon is seen on both. For example, 30 rows need 3 rows of cells, 240
    // px high.
    QImage sheet = Blank(cols * cell * 2, ((rows.size() + cols - 1) / cols) * cell, QColor("#FFFFFF"));
    QPainter p(&sheet);
    p.fillRect(cols * cell, 0, cols * cell, sheet.height(), QColor("#1E2835"));
    for (int i = 0; i < rows.size(); ++i) {
      for (int half = 0; half < 2; ++half) {
        const int x = half * cols * cell + (i % cols) * cell, y = (i / cols) * cell;
        // Each 64 px cell is cut from the strip by its index, so the sheet follows table order,
        // not strip order.
        p.drawImage(QPoint(x + 8, y + 2), strip.copy(64 * rows[i].index, 0, 64, 64));
        p.setPen(half ? Qt::white : Qt::black);
        p.drawText(QRect(x, y + 64, cell, 16), Qt::AlignCenter, QString::number(rows[i].index));
      }
    }
    p.end();
    Save(sheet, root + "/build/skingen/sheet.png");
  }
  {
    // Every other picture on one page, on a checkerboard so transparency shows.
    QStringList files;
    // Strip files are left out because they are far wider than the page.
    for (const QString& dir : {QString("skins"), QString("skins/default"), QString("skins/default/startseite"),
                               QString("skins/light"), QString("skins/light/startseite"), QString("Flags")})
      for (const QString& f : QDir(root + "/" + dir).entryList({"*.png", "*.bmp", "*.gif"}, QDir::Files))
        if (!f.startsWith("stripe")) files << dir + "/" + f;
    QImage page = Blank(1800, 2600, QColor("#C8CDD3"));
    QPainter p(&page);
    // Pictures flow left to right and wrap when the next one would pass the right edge. Each new
    // row starts 18 px below the tallest picture of the last, leaving room for labels.
    int x = 4, y = 4, rowHeight = 0;
    for (const QString& f : files) {
      QImage image(root + "/" + f);
      // Anything wider than 420 px is shrunk to 420.
      if (image.width() > 420) image = image.scaledToWidth(420, Qt::SmoothTransformation);
      if (x + image.width() + 4 > page.width()) {
        x = 4;
        y += rowHeight + 18;
        rowHeight = 0;
      }
      // An 8 px checkerboard goes behind each picture, with the square colour chosen by the parity
      // of (cx + cy) / 8.
      for (int cy = 0; cy < image.height(); cy += 8)
        for (int cx = 0; cx < image.width(); cx += 8)
          p.fillRect(x + cx, y + cy, 8, 8, ((cx + cy) / 8) % 2 ? QColor("#E8EAED") : QColor("#FFFFFF"));
      p.drawImage(x, y, image);
      p.setPen(Qt::black);
      // The label is the last two path parts, for example "startseite/status1.png".
      p.drawText(x, y + image.height() + 12, f.section('/', -2));
      // Each slot is at least 110 px wide, so labels under narrow pictures have room.
      x += std::max(image.width(), 110) + 8;
      rowHeight = std::max(rowHeight, image.height());
    }
    p.end();
    // The page is cropped to the height actually used, at most the full 2600 px.
    Save(page.copy(0, 0, page.width(), std::min(page.height(), y + rowHeight + 20)), root + "/build/skingen/overview.png");
  }
  std::printf("skingen: %d strip icons, 2 skins, shared pictures and flags written\n",
              static_cast<int>(rows.size()));
  return 0;
}

// Draws the application's images into a folder (resources/images/ in the source tree):
//   build-dir/bin/vantrel-draw-images resources/images
// Each image is drawn at twice its size in points and saved as NAME@2x.png.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Used for the selected tab icons, the logo's shield and one badge; the unselected tabs take
// kGrey.
const QColor kTheme = QColor::fromRgbF(0.082, 0.443, 0.976);
const QColor kGrey = QColor::fromRgbF(0.592, 0.592, 0.592);

// `draw` works in points: the image has twice the size in pixels and the painter scales by the
// same 2, so a 30 by 30 icon fills 60 by 60 pixels and a pen of width 2 covers 4. Both factors
// must agree with the @2x in the file name. False means the file could not be written.
bool save(const QDir& dir, const QString& name, QSize points,
          const std::function<void(QPainter&)>& draw) {
  QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds arbitrary pixels, so whatever `draw` leaves alone would be noise without
  // this.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(2, 2);
  draw(painter);
  // The painter is still in scope when the image is saved, so it is ended by hand to finish its
  // work on the image first.
  painter.end();
  return image.save(dir.filePath(name + "@2x.png"));
}

QPen roundPen(const QColor& color, double width) {
  return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Laid out on a 30 by 30 grid. The outline runs from the top middle (15, 3) down the right side to
// the tip (15, 28) and back up the left. When filled, the tick turns white to stand out against
// the body.
void shield(QPainter& p, const QColor& color, bool filled) {
  QPainterPath path;
  path.moveTo(15, 3);
  path.cubicTo(19, 5, 23, 6, 26, 6);
  path.cubicTo(26, 17, 22, 24, 15, 28);
  path.cubicTo(8, 24, 4, 17, 4, 6);
  path.cubicTo(7, 6, 11, 5, 15, 3);
  p.setPen(roundPen(color, 2));
  p.setBrush(filled ? color : Qt::transparent);
  p.drawPath(path);
  p.setPen(roundPen(filled ? Qt::white : color, 2));
  p.drawPolyline(QPolygonF({QPointF(10, 15), QPointF(14, 19), QPointF(20, 11)}));
}

// The needle is two triangles that share the edge through the centre from (13.5, 13.5) to (16.5,
// 16.5); their tips (20, 10) and (10, 20) mirror each other about (15, 15).
void compass(QPainter& p, const QColor& color, bool filled) {
  p.setPen(roundPen(color, 2));
  p.setBrush(filled ? color : Qt::transparent);
  p.drawEllipse(QPointF(15, 15), 11, 11);
  p.setPen(Qt::NoPen);
  p.setBrush(filled ? Qt::white : color);
  p.drawPolygon(QPolygonF({QPointF(20, 10), QPointF(16.5, 16.5), QPointF(13.5, 13.5)}));
  // The lower left half of the needle is translucent, which tells it from the solid half in both
  // forms.
  p.setBrush(filled ? QColor(255, 255, 255, 150)
                    : QColor(color.red(), color.green(), color.blue(), 110));
  p.drawPolygon(QPolygonF({QPointF(10, 20), QPointF(13.5, 13.5), QPointF(16.5, 16.5)}));
}

// The head ends at y 15 and the shoulders begin at 17; with a pen of width 2 each outline reaches
// 1 further, so the two just touch at 16.
void person(QPainter& p, const QColor& color, bool filled) {
  p.setPen(roundPen(color, 2));
  p.setBrush(filled ? color : Qt::transparent);
  p.drawEllipse(QPointF(15, 10), 5, 5);
  QPainterPath body;
  body.moveTo(5, 27);
  body.cubicTo(5, 20, 10, 17, 15, 17);
  body.cubicTo(20, 17, 25, 20, 25, 27);
  body.closeSubpath();
  p.drawPath(body);
}

// A coloured rounded square with a white letter: list and category icons.
void badge(QPainter& p, const QColor& color, const QString& letter, int size) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
  QFont font;
  font.setBold(true);
  // Truncated to whole pixels: a badge of 29 gets a letter of 15 (from 15.95), in points before
  // the painter's scale.
  font.setPixelSize(int(size * 0.55));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, letter);
}

// Ten corners 36 degrees apart, alternating between radius 15 (even) and 6.5 (odd). The angle
// starts at -90 degrees, which is up because y grows downwards, so the first corner is (16, 2).
// The centre is at y 17, not 16, because the lower tips reach only about 12 below it while the top
// one reaches 15 above.
void star(QPainter& p, const QColor& fill, const QColor& line) {
  QPolygonF points;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 ? 6.5 : 15;
    const double a = -M_PI / 2 + i * M_PI / 5;
    points << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
  }
  p.setPen(roundPen(line, 1.5));
  p.setBrush(fill);
  p.drawPolygon(points);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vantrel-draw-images FOLDER\n");
    return 2;
  }
  // Drawing text needs the application object, so it is made before any badge; the argument check
  // comes first and can print the usage without it.
  QApplication app(argc, argv);
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(".")) return 1;
  bool ok = true;
  // `&=` does not short-circuit: after a failure the remaining images are still drawn, and the
  // exit code is 1 at the end.
  ok &= save(dir, "BackButton", {10, 19}, [](QPainter& p) {
    p.setPen(roundPen(Qt::white, 2.2));
    p.drawPolyline(QPolygonF({QPointF(8.5, 1.5), QPointF(1.5, 9.5), QPointF(8.5, 17.5)}));
  });
  const struct {
    const char* name;
    void (*draw)(QPainter&, const QColor&, bool);
  } tabs[] = {{"TabIcon01", shield}, {"TabIcon02", compass}, {"TabIcon03", person}};
  for (const auto& tab : tabs) {
    ok &= save(dir, tab.name, {30, 30}, [&](QPainter& p) { tab.draw(p, kGrey, false); });
    ok &= save(dir, QString(tab.name) + "Sel", {30, 30},
               [&](QPainter& p) { tab.draw(p, kTheme, true); });
  }
  const struct {
    const char* name;
    QColor color;
    const char* letter;
  } badges[] = {
      {"SafariIcon01", QColor(255, 59, 48), "A"},
      {"SafariIcon02", QColor(88, 86, 214), "P"},
      {"SafariIcon03", QColor(52, 199, 89), "I"},
      {"SafariIcon04", QColor(255, 149, 0), "F"},
      {"SafariIcon05", QColor(255, 45, 85), "W"},
      {"SafariIcon06", QColor(162, 132, 94), "C"},
      {"SafariIcon07", QColor(142, 142, 147), "X"},
      {"MeListIcon01", QColor(255, 204, 0), "\u2605"},
      {"MeListIcon02", QColor(52, 199, 89), "\u21d7"},
      {"MeListIcon03", QColor(0, 122, 255), "@"},
      {"MeListIcon05", kTheme, "\u25b6"},
      {"MeListIcon06", QColor(90, 200, 250), "\u25b6"},
      {"MeListIcon07", QColor(142, 142, 147), "i"},
  };
  for (const auto& b : badges)
    ok &= save(dir, b.name, {29, 29},
               [&](QPainter& p) { badge(p, b.color, QString::fromUtf8(b.letter), 29); });
  ok &= save(dir, "RateStar", {32, 32},
             [](QPainter& p) { star(p, Qt::transparent, QColor(199, 199, 204)); });
  ok &= save(dir, "RateStarSel", {32, 32},
             [](QPainter& p) { star(p, QColor(255, 204, 0), QColor(255, 179, 0)); });
  ok &= save(dir, "AdCloseBtn", {4, 4},
             [](QPainter& p) { p.fillRect(QRectF(0, 0, 4, 4), QColor(255, 94, 58)); });
  ok &= save(dir, "AdCloseBtnSel", {4, 4},
             [](QPainter& p) { p.fillRect(QRectF(0, 0, 4, 4), QColor(214, 60, 30)); });
  // Gradient and arc both start at the top and run anticlockwise; drawArc counts in sixteenths of
  // a degree. The arc stops after 300 of 360 degrees, where the alpha has fallen from 230 to about
  // 38, leaving a gap of 60 degrees.
  ok &= save(dir, "CycleImage", {200, 200}, [](QPainter& p) {
    QConicalGradient gradient(QPointF(100, 100), 90);
    gradient.setColorAt(0, QColor(255, 255, 255, 230));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(QPen(QBrush(gradient), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(8, 8, 184, 184), 90 * 16, 300 * 16);
  });
  ok &= save(dir, "Logo", {80, 80}, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, 80, 80));
    // Moving before scaling keeps the offset at 10 points. The shield's 30 point grid then covers
    // 60 points in the middle of the 80 point disc, its tip (15, 28) landing at (40, 66).
    p.translate(10, 10);
    p.scale(2, 2);
    shield(p, kTheme, true);
  });
  ok &= save(dir, "AdQuestBtn", {44, 44}, [](QPainter& p) {
    p.setPen(roundPen(Qt::white, 2));
    p.drawEllipse(QRectF(8, 8, 28, 28));
    QFont font;
    font.setBold(true);
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(QRectF(8, 8, 28, 28), Qt::AlignCenter, "?");
  });
  ok &= save(dir, "ClickHint", {44, 44}, [](QPainter& p) {
    p.setPen(roundPen(QColor(255, 204, 0), 3));
    p.drawEllipse(QRectF(6, 6, 32, 32));
    p.drawEllipse(QRectF(16, 16, 12, 12));
  });
  return ok ? 0 : 1;
}

// Draws the frames of one tutorial video from a storyboard of screenshots:
//   vantrel-tutorial-frames STORYBOARD OUTDIR
// Each line of the storyboard is one scene, fields separated by tabs:
//   SECONDS <tab> SCREENSHOT.png <tab> TAP_X,TAP_Y or - <tab> CAPTION
// A scene shows its screenshot with the caption in a band at the foot and, when a tap point is
// given, a finger's ring that presses there; scenes cross-fade into each other. The frames are
// written as OUTDIR/frame0000.png ... at kFramesPerSecond, sized to even numbers of pixels (as
// the H.264 encoder needs).
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 10;
constexpr double kFadeSeconds = 0.4;
const QColor kTheme = QColor::fromRgbF(0.082, 0.443, 0.976);

struct Scene {
  double seconds = 0;
  QImage shot;
  std::optional<QPointF> tap;
  QString caption;
};

bool readStoryboard(const QString& path, std::vector<Scene>& scenes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  in.setEncoding(QStringConverter::Utf8);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split('\t');
    if (fields.size() != 4) {
      std::fprintf(stderr, "bad storyboard line: %s\n", qPrintable(line));
      return false;
    }
    Scene scene;
    scene.seconds = fields[0].toDouble();
    if (!scene.shot.load(fields[1])) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(fields[1]));
      return false;
    }
    if (fields[2] != "-") {
      const QStringList xy = fields[2].split(',');
      if (xy.size() == 2) scene.tap = QPointF(xy[0].toDouble(), xy[1].toDouble());
    }
    scene.caption = fields[3];
    scenes.push_back(std::move(scene));
  }
  return !scenes.empty();
}

void drawScene(QPainter& painter, const Scene& scene, double t, const QSize& size) {
  painter.drawImage(QPointF(0, 0), scene.shot);
  if (scene.tap && t > 0.35) {
    // The finger comes down over 0.3 s, presses, and lifts at the end of the scene.
    const double press = std::clamp((t - 0.35) / 0.3, 0.0, 1.0);
    const double radius = 26 - 8 * press;
    QColor ring = kTheme;
    ring.setAlphaF(0.35 + 0.35 * press);
    painter.setPen(QPen(ring, 3));
    QColor fill(255, 255, 255, int(90 * press));
    painter.setBrush(fill);
    painter.drawEllipse(*scene.tap, radius, radius);
  }
  if (!scene.caption.isEmpty()) {
    const QRectF band(0, size.height() - 96, size.width(), 96);
    painter.fillRect(band, QColor(20, 20, 24, 215));
    QFont font = painter.font();
    font.setPixelSize(17);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(18, 8, -18, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     scene.caption);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantrel-tutorial-frames STORYBOARD OUTDIR\n");
    return 2;
  }
  std::vector<Scene> scenes;
  if (!readStoryboard(QString::fromLocal8Bit(argv[1]), scenes)) return 1;
  const QSize shot = scenes.front().shot.size();
  const QSize size((shot.width() + 1) / 2 * 2, (shot.height() + 1) / 2 * 2);

  int frame = 0;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const int count = int(std::lround(scenes[i].seconds * kFramesPerSecond));
    for (int f = 0; f < count; ++f, ++frame) {
      const double t = double(f) / count;
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::black);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      drawScene(painter, scenes[i], t, size);
      const double left = scenes[i].seconds * (1 - t);
      if (i + 1 < scenes.size() && left < kFadeSeconds) {
        painter.setOpacity(1 - left / kFadeSeconds);
        drawScene(painter, scenes[i + 1], 0, size);
      }
      painter.end();
      const QString name = QString("%1/frame%2.png").arg(argv[2]).arg(frame, 4, 10, QChar('0'));
      if (!image.save(name)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return 1;
      }
    }
  }
  return 0;
}

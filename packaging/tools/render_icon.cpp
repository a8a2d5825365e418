// Build-time tool: renders an SVG picture to a square PNG of the given size,
// for the hicolor icon theme. Usage: pingard_render_icon input.svg size out.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s input.svg size output.png\n", argv[0]);
    return 2;
  }
  // No display at build time: the offscreen platform renders into memory.
  static char platformOption[] = "-platform";
  static char platformName[] = "offscreen";
  int qtArgc = 3;
  char* qtArgv[] = {argv[0], platformOption, platformName, nullptr};
  QGuiApplication app(qtArgc, qtArgv);

  const int size = std::stoi(argv[2]);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid() || size <= 0) {
    std::fprintf(stderr, "%s: cannot render %s\n", argv[0], argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  // Written without a time stamp or other varying text, so builds are reproducible.
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}

#include "ui/pictures.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

// The resources live in a static library: make sure they are linked in and
// registered before the first picture is loaded.
static void InitPictureResources() {
  Q_INIT_RESOURCE(pictures);
}

namespace pingard {

namespace {

QPixmap Render(const QString& path, QSize size) {
  InitPictureResources();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(path);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return QPixmap::fromImage(image);
}

QIcon TrayIcon(const char* name) {
  const QString small = QStringLiteral(":/pictures/%1_16.svg").arg(QLatin1String(name));
  const QString large = QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(name));
  QIcon icon;
  icon.addPixmap(Render(small, QSize(16, 16)));
  for (int size : {20, 22, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(Render(large, QSize(size, size)));
  return icon;
}

}  // namespace

std::array<QIcon, kTrayImageCount> TrayImages() {
  return {TrayIcon("tray_normal"), TrayIcon("tray_reset"), TrayIcon("tray_failed")};
}

QIcon ProgramIcon() {
  return TrayIcon("tray_normal");
}

QPixmap LogoPicture() {
  return Render(QStringLiteral(":/pictures/logo.svg"), QSize(170, 73));
}

QPixmap BannerPicture() {
  return Render(QStringLiteral(":/pictures/banner.svg"), QSize(268, 69));
}

QIcon OkGlyph() {
  return QIcon(Render(QStringLiteral(":/pictures/ok.svg"), QSize(16, 16)));
}

QIcon CancelGlyph() {
  return QIcon(Render(QStringLiteral(":/pictures/cancel.svg"), QSize(16, 16)));
}

}  // namespace pingard

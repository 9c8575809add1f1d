/*
 * Checks that the Qt host finds named images in its resources and that an image view paints what
 * it holds. Drawing is judged by grabbing the view's widget into an image and reading its centre
 * pixel, compared with a grab taken before any image was set.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "platform/host/qt/view_base.h"
#include "ui_qt/qt_test_platform.h"

namespace vantrel::testing {
namespace {

TEST(QtUiImages, NamedImagesOfTheResourcesLoad) {
  QtTestPlatform platform;
  ScopedPlatform scoped(platform);
  EXPECT_FALSE(platform.qtUi.pixmap(Image::named("BackButton")).isNull());
  EXPECT_TRUE(platform.qtUi.pixmap(Image::named("NoSuchImage")).isNull());
}

// The colour a grab of the view shows at its centre.
QRgb centreOfGrab(ui::View& view) {
  QWidget* widget = dynamic_cast<qt::ViewBase&>(view).widget();
  const QImage shot = widget->grab().toImage();
  return shot.pixel(shot.width() / 2, shot.height() / 2);
}

// The pixel count must match the size: 4 by 4 makes the 16 values assigned.
Image filled(std::uint32_t argb) {
  Image image;
  image.pixelWidth = 4;
  image.pixelHeight = 4;
  image.pixels.assign(16, argb);
  return image;
}

TEST(QtUiImages, AnImageViewDrawsTheImageItHoldsWhenDrawn) {
  QtTestPlatform platform;
  ScopedPlatform scoped(platform);
  std::unique_ptr<ui::ImageView> view = platform.qtUi.makeImageView();
  view->setFrame({0, 0, 40, 40});
  // Taken before any image is set, this is the background that the later empty and named cases are
  // measured against.
  const QRgb empty = centreOfGrab(*view);
  view->setImage(filled(0xffff0000));
  EXPECT_EQ(centreOfGrab(*view), 0xffff0000u);
  view->setImage(filled(0xff0000ff));
  EXPECT_EQ(centreOfGrab(*view), 0xff0000ffu) << "the image set since the last drawing";
  view->setImage(Image());
  EXPECT_EQ(centreOfGrab(*view), empty) << "no image, nothing drawn";
  view->setImage(Image::named("Logo"));
  EXPECT_NE(centreOfGrab(*view), empty) << "a named image of the resources";
}

}  // namespace
}  // namespace vantrel::testing

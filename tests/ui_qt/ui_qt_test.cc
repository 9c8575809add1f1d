#include <gtest/gtest.h>

#include "ui_qt/qt_test_platform.h"

namespace vantrel::testing {
namespace {

TEST(QtUiImages, NamedImagesOfTheResourcesLoad) {
  QtTestPlatform platform;
  ScopedPlatform scoped(platform);
  EXPECT_FALSE(platform.qtUi.pixmap(Image::named("BackButton")).isNull());
  EXPECT_TRUE(platform.qtUi.pixmap(Image::named("NoSuchImage")).isNull());
}

}  // namespace
}  // namespace vantrel::testing

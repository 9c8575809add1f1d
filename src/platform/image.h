#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// An image: either a named image resource of the bundle, or pixels drawn by the application.
struct Image {
  // The resource name ("SafariIcon01"); empty for a drawn image.
  std::string name;
  // Drawn images: size in pixels, scale (pixels per point) and the pixels row by row, each
  // 0xAARRGGBB, not premultiplied.
  int pixelWidth = 0;
  int pixelHeight = 0;
  double scale = 1;
  std::vector<std::uint32_t> pixels;

  static Image named(std::string resourceName) {
    Image image;
    image.name = std::move(resourceName);
    return image;
  }
  bool isNull() const { return name.empty() && pixels.empty(); }
  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace vantrel

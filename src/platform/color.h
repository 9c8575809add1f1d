#pragma once

namespace vantrel {

// A colour with alpha; each component from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// The theme blue of navigation bars, selected tab titles and the tunnel page's background.
inline constexpr Color kThemeBlue{0.082, 0.443, 0.976, 1};

}  // namespace vantrel

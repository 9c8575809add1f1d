#pragma once

namespace vantrel::ui {

// Geometry in points (the host draws one point as one pixel).
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A row of a table: its section and its row within the section.
struct IndexPath {
  long section = 0;
  long row = 0;
  friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

}  // namespace vantrel::ui

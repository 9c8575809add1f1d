#pragma once

#include <QObject>
#include <QWidget>
#include <filesystem>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/player.h"

namespace vantrel::qt {

// A video player drawn by a QVideoWidget inside a view; a child object of the view's widget,
// so that the view owns it.
class QtPlayer : public QObject, public ui::Player {
 public:
  explicit QtPlayer(QWidget* view) : QObject(view) {}
  // The video file's name without its folder.
  virtual const std::string& fileName() const = 0;
};

// A player of `file` drawn at `frame` in `view`, from the player module: QtMultimedia and the
// libraries it brings (sound, codecs, networking: a quarter of the window's libraries) load with
// the first video instead of with every window. Null when the module cannot be loaded (the reason
// goes to standard error, once).
QtPlayer* makePlayer(QWidget* view, const std::filesystem::path& file, const ui::Rect& frame);

// The module's entry, which makePlayer looks up.
using MakePlayerFunction = QtPlayer* (*)(QWidget* view, const std::filesystem::path& file,
                                         const ui::Rect& frame);
inline constexpr const char* kMakePlayerSymbol = "vantrelMakePlayer";

}  // namespace vantrel::qt

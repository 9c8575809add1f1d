#pragma once

#include <memory>

namespace vantrel::ui {

// A video player drawn into a view (see UiFactory::attachPlayer). The view owns it: hold a
// Weak<Player>. Main queue only.
class Player {
 public:
  virtual ~Player() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool isPlaying() const = 0;
  virtual void setMuted(bool muted) = 0;
  virtual bool isMuted() const = 0;
  virtual std::weak_ptr<const void> lifetime() const = 0;
};

}  // namespace vantrel::ui

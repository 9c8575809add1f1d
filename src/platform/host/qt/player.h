#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/player.h"

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;
class QWidget;

namespace vantrel::qt {

// A video player drawn by a QVideoWidget inside a view; a child object of the view's widget,
// so that the view owns it.
class QtPlayer : public QObject, public ui::Player {
 public:
  QtPlayer(QWidget* view, const std::filesystem::path& file, const ui::Rect& frame);
  ~QtPlayer() override;
  void play() override;
  void pause() override;
  bool isPlaying() const override { return playing_; }
  void setMuted(bool muted) override;
  bool isMuted() const override;
  std::weak_ptr<const void> lifetime() const override { return alive_; }
  // The video file's name without its folder.
  const std::string& fileName() const { return fileName_; }

 private:
  std::string fileName_;
  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QPointer<QVideoWidget> video_;
  bool playing_ = false;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace vantrel::qt

#include "platform/host/qt/player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>
#include <cmath>

namespace vantrel::qt {

QtPlayer::QtPlayer(QWidget* view, const std::filesystem::path& file, const ui::Rect& frame)
    : QObject(view),
      fileName_(file.filename().string()),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(view)) {
  video_->setObjectName("videoLayer");
  video_->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                      int(std::lround(frame.width)), int(std::lround(frame.height)));
  video_->setAttribute(Qt::WA_TransparentForMouseEvents);
  video_->show();
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  // Playback ends on the last frame: nothing rewinds it.
  QObject::connect(player_, &QMediaPlayer::playbackStateChanged, this,
                   [this](QMediaPlayer::PlaybackState state) {
                     playing_ = state == QMediaPlayer::PlayingState;
                   });
}

QtPlayer::~QtPlayer() {
  alive_.reset();
}

void QtPlayer::play() {
  playing_ = true;
  player_->play();
}

void QtPlayer::pause() {
  playing_ = false;
  player_->pause();
}

void QtPlayer::setMuted(bool muted) {
  audio_->setMuted(muted);
}

bool QtPlayer::isMuted() const {
  return audio_->isMuted();
}

}  // namespace vantrel::qt

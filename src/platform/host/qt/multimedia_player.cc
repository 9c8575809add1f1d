// The player module (vantrel-player.so), loaded by makePlayer with the first video: the players
// on QtMultimedia.
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>
#include <cmath>
#include <memory>

#include "platform/host/qt/player.h"

namespace vantrel::qt {

namespace {

// The media player and audio output are children of this object, but the video widget is a child
// of `view` and may be deleted with it first; hence the QPointer.
class MultimediaPlayer final : public QtPlayer {
 public:
  MultimediaPlayer(QWidget* view, const std::filesystem::path& file, const ui::Rect& frame)
      : QtPlayer(view),
        fileName_(file.filename().string()),
        player_(new QMediaPlayer(this)),
        audio_(new QAudioOutput(this)),
        video_(new QVideoWidget(view)) {
    video_->setObjectName("videoLayer");
    // Rounded to whole pixels, since widget geometry takes integers: 10.5 becomes 11.
    video_->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                        int(std::lround(frame.width)), int(std::lround(frame.height)));
    // Clicks on the picture go to the view beneath it.
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    video_->show();
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    // Playback ends on the last frame: nothing rewinds it.
    QObject::connect(player_, &QMediaPlayer::playbackStateChanged, this,
                     [this](QMediaPlayer::PlaybackState state) {
                       // Catches the changes nobody asked for, above all the stop at the end of
                       // the video.
                       playing_ = state == QMediaPlayer::PlayingState;
                     });
  }
  // Expires the references given out by lifetime() before the rest of the object is taken apart.
  ~MultimediaPlayer() override { alive_.reset(); }

  void play() override {
    // Set at once, so isPlaying() is right straight after the call without waiting for the state
    // signal.
    playing_ = true;
    player_->play();
  }
  void pause() override {
    playing_ = false;
    player_->pause();
  }
  bool isPlaying() const override { return playing_; }
  void setMuted(bool muted) override { audio_->setMuted(muted); }
  bool isMuted() const override { return audio_->isMuted(); }
  std::weak_ptr<const void> lifetime() const override { return alive_; }
  const std::string& fileName() const override { return fileName_; }

 private:
  std::string fileName_;
  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QPointer<QVideoWidget> video_;
  bool playing_ = false;
  // Its value is unused; only whether it still exists matters to holders of the weak pointer.
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace

}  // namespace vantrel::qt

// C linkage and default visibility keep the plain name in the module's exported symbols, where it
// can be looked up after loading.
extern "C" __attribute__((visibility("default"))) vantrel::qt::QtPlayer* vantrelMakePlayer(
    QWidget* view, const std::filesystem::path& file, const vantrel::ui::Rect& frame) {
  return new vantrel::qt::MultimediaPlayer(view, file, frame);
}

/*
 * Makes the host's views out of Qt widgets and connects them with their page controllers. The
 * factory methods wrap a widget with makeAdapter() and hand out its ui interface;
 * loadDescription() does so for a whole tree read from a .ui file, while
 * instantiateInitialViewController() reads such a file as pages and tabs. Progress indicators and
 * toasts become children of a view's content widget and are faded by the animator. They leave
 * through removeView() and destroyLater(), which expires the adapters at once but leaves deletion
 * to the main queue. Delayed steps hold QPointers, since a widget may go before they run.
 */
#include "platform/host/qt/qt_ui.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <cmath>

#include "platform/host/qt/adapters.h"
#include "platform/host/qt/containers.h"
#include "platform/host/qt/description_reader.h"
#include "platform/host/qt/mail_sheet.h"
#include "platform/host/qt/overlays.h"
#include "platform/host/qt/player.h"
#include "platform/host/qt/table.h"
#include "platform/host/qt/web_view.h"
#include "platform/host/qt/window.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_container.h"

namespace vantrel::qt {

namespace {

constexpr double kFadeSeconds = 0.3;

// Makes the host's widgets for the classes of the descriptions and remembers every widget it
// made, parents before children.
class WidgetRecorder {
 public:
  // Accepts both Qt's class names and the host's own for the same widget. An unknown class gives
  // null and is not recorded.
  QWidget* make(const QString& className, QWidget* parent, const QString& name) {
    QWidget* widget = nullptr;
    if (className == "QWidget" || className == "QFrame")
      widget = new PlainWidget(parent);
    else if (className == "QLabel")
      widget = new LabelWidget(parent);
    else if (className == "ImageView")
      widget = new ImageWidget(parent);
    else if (className == "QPushButton" || className == "Button")
      widget = new ButtonWidget(parent);
    else if (className == "QCheckBox" || className == "Switch")
      widget = new SwitchWidget(parent);
    else if (className == "TableView")
      widget = new TableWidget(parent);
    else if (className == "WebView" || className == "QTextBrowser")
      widget = new WebWidget(parent);
    if (widget) {
      widget->setObjectName(name);
      created.push_back(widget);
    }
    return widget;
  }
  // QPointers, so that a widget deleted while the description is being read shows up as null
  // instead of dangling.
  std::vector<QPointer<QWidget>> created;
};

// Ownership moves from the adapter pointer to the view pointer of the same object; null stays
// null.
std::unique_ptr<ui::View> toView(std::unique_ptr<ViewBase> base) {
  if (!base) return nullptr;
  return std::unique_ptr<ui::View>(&base.release()->asView());
}

// Null for a view that is not one of this host's adapters, which callers must check.
ViewBase* baseOfView(ui::View& view) {
  return dynamic_cast<ViewBase*>(&view);
}

enum class Easing { Linear, EaseIn, EaseOut };

// Maps progress from 0 to 1 onto the same range: halfway, EaseIn gives 0.25, EaseOut 0.75 and
// Linear 0.5.
double eased(Easing easing, double p) {
  switch (easing) {
    case Easing::EaseIn:
      return p * p;
    case Easing::EaseOut:
      return 1 - (1 - p) * (1 - p);
    case Easing::Linear:
      break;
  }
  return p;
}

void fade(QtUi& ui, QWidget* widget, double from, double to, std::function<void()> done,
          double seconds = kFadeSeconds, Easing easing = Easing::Linear) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  // Set before the animator's first step, so that a widget fading in is not seen at full opacity
  // first.
  effect->setOpacity(from);
  // The widget takes ownership and deletes its previous effect. A fade still running on that
  // effect then finds its pointer null and changes nothing, so the newest fade wins, though the
  // older one's completion is not cancelled here.
  widget->setGraphicsEffect(effect);
  QPointer<QGraphicsOpacityEffect> target(effect);
  ui.animator().add(
      widget, seconds,
      [target, from, to, easing](double p) {
        if (target) target->setOpacity(from + (to - from) * eased(easing, p));
      },
      std::move(done), 3);
}

// Whether the desktop names a program for mailto addresses.
bool desktopHasMailHandler() {
  QProcess query;
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/mailto"});
  // Blocks the caller for up to five seconds. A program that cannot start, times out, crashes or
  // fails counts as no handler, as does blank output.
  if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit ||
      query.exitCode() != 0)
    return false;
  return !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

QtUi::QtUi(Queue& mainQueue, Clock& clock, QtUiOptions options)
    : mainQueue_(mainQueue),
      clock_(clock),
      options_(std::move(options)),
      animator_(mainQueue, clock) {}

QtUi::~QtUi() = default;

double QtUi::screenHeight() const {
  // The devices by width and height, in points: the screen is as high as the narrowest of them
  // that is at least as wide.
  struct Device {
    double width;
    double height;
  };
  // Must stay sorted by width, since the first match wins: a width of 400 gives 736. Anything
  // wider than 1024 gets the last height, 1366.
  static constexpr Device kDevices[] = {
      {320, 568}, {375, 667}, {414, 736}, {768, 1024}, {1024, 1366}};
  for (const Device& device : kDevices)
    if (options_.screenWidth <= device.width) return device.height;
  return kDevices[std::size(kDevices) - 1].height;
}

std::unique_ptr<ui::View> QtUi::makeView() {
  return toView(makeAdapter(*this, new PlainWidget));
}

std::unique_ptr<ui::Label> QtUi::makeLabel() {
  std::unique_ptr<ViewBase> base = makeAdapter(*this, new LabelWidget);
  // The unchecked cast relies on makeAdapter() choosing a QtLabel for a LabelWidget; the factory
  // methods below depend on the same pairing of widget and adapter.
  return std::unique_ptr<ui::Label>(static_cast<QtLabel*>(base.release()));
}

std::unique_ptr<ui::Button> QtUi::makeButton(ui::ButtonType type) {
  auto* widget = new ButtonWidget;
  widget->type = type;
  std::unique_ptr<ViewBase> base = makeAdapter(*this, widget);
  return std::unique_ptr<ui::Button>(static_cast<QtButton*>(base.release()));
}

std::unique_ptr<ui::Switch> QtUi::makeSwitch() {
  auto* widget = new SwitchWidget;
  widget->resize(51, 31);
  std::unique_ptr<ViewBase> base = makeAdapter(*this, widget);
  return std::unique_ptr<ui::Switch>(static_cast<QtSwitch*>(base.release()));
}

std::unique_ptr<ui::ImageView> QtUi::makeImageView() {
  std::unique_ptr<ViewBase> base = makeAdapter(*this, new ImageWidget);
  return std::unique_ptr<ui::ImageView>(static_cast<QtImageView*>(base.release()));
}

std::unique_ptr<ui::WebView> QtUi::makeWebView() {
  std::unique_ptr<ViewBase> base = makeAdapter(*this, new WebWidget);
  return std::unique_ptr<ui::WebView>(static_cast<QtWebView*>(base.release()));
}

// Returns null for a refused name, a file that cannot be opened or a description without a root.
// The owner may be null; the views then have no page behind them.
std::unique_ptr<ui::View> QtUi::loadDescription(const std::string& name, ui::LayoutOwner* owner) {
  // Names are plain file names: a slash is refused, which keeps the lookup directly in the
  // resources folder.
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  QFile file(QString::fromStdString((options_.resources / (name + ".ui")).string()));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  WidgetRecorder recorder;
  QWidget* root = readDescription(
      file, [&recorder](const QString& className, QWidget* parent, const QString& widgetName) {
        return recorder.make(className, parent, widgetName);
      });
  if (!root) return nullptr;
  std::unique_ptr<ViewBase> rootAdapter;
  // The recorded order puts parents first, so a parent has its adapter before its children get
  // theirs. Only the root's adapter is handed to the caller; the others belong to the view tree
  // and are found again with baseOf().
  for (const QPointer<QWidget>& widget : recorder.created) {
    if (!widget) continue;
    if (widget == root) {
      rootAdapter = makeAdapter(*this, widget);
    } else {
      makeAdapter(*this, widget);
    }
    ViewBase* base = baseOf(widget);
    if (!base) continue;
    base->descriptionOwner = ui::Weak<ui::LayoutOwner>(owner);
    // A table of a page is that page's table: its data source and delegate when it is one.
    if (auto* table = dynamic_cast<QtTableView*>(base)) {
      // A cast from a null owner gives null too, so such a table simply stays unconnected.
      if (auto* source = dynamic_cast<ui::TableViewDataSource*>(owner))
        table->setDataSource(source);
      if (auto* delegate = dynamic_cast<ui::TableViewDelegate*>(owner))
        table->setDelegate(delegate);
    }
  }
  return toView(std::move(rootAdapter));
}

std::unique_ptr<ui::View> QtUi::loadLayout(const std::string& name, ui::LayoutOwner& owner) {
  std::unique_ptr<ui::View> root = loadDescription(name, &owner);
  // Called only when loading worked, and after the whole tree has its adapters and tables
  // connected, so the owner can look up any named view in it.
  if (root) owner.awakeFromNib(*root);
  return root;
}

std::unique_ptr<ui::NavigationContainerView> QtUi::makeNavigationContainerView() {
  auto* widget = new ContainerWidget;
  widget->setObjectName("navigationController");
  auto view = std::make_unique<QtNavigationContainerView>(*this, widget);
  // Laid out for the screen from the start, so that the bar has its size when pages load.
  widget->resize(int(std::lround(options_.screenWidth)), int(std::lround(screenHeight())));
  // Called directly because Qt holds back the resize event of a widget that has not been shown
  // yet.
  view->layout();
  return view;
}

std::unique_ptr<ui::TabContainerView> QtUi::makeTabContainerView() {
  auto* widget = new ContainerWidget;
  widget->setObjectName("tabBarController");
  auto view = std::make_unique<QtTabContainerView>(*this, widget);
  widget->resize(int(std::lround(options_.screenWidth)), int(std::lround(screenHeight())));
  view->layout();
  return view;
}

std::unique_ptr<ui::View> QtUi::makeAlertView(ui::AlertController& alert) {
  return makeAlertSheet(*this, alert);
}

std::unique_ptr<ui::View> QtUi::makeMailComposeView(ui::MailComposeViewController& composer) {
  return makeMailSheet(*this, composer);
}

std::unique_ptr<ui::View> QtUi::makeActivityView(ui::ActivityViewController& sheet) {
  return makeActivitySheet(*this, sheet);
}

std::unique_ptr<ui::Window> QtUi::makeWindow() {
  auto window = std::make_unique<QtWindow>(*this);
  // A plain pointer: the caller owns the window, and windowGone() must clear this before the
  // window disappears. A second window takes the first one's place.
  window_ = window.get();
  return window;
}

void QtUi::windowGone(QtWindow* window) {
  // An older window going away must not clear the pointer to its successor.
  if (window_ == window) window_ = nullptr;
}

// Reads the description without making widgets. A QTabWidget root gives a tab container with one
// page for each child; any other root is itself the single page. Null means that the name was
// refused or the file could not be opened or read.
std::shared_ptr<ui::ViewController> QtUi::instantiateInitialViewController(
    const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  QFile file(QString::fromStdString((options_.resources / (name + ".ui")).string()));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const std::optional<DescribedWidget> root = describeWidgets(file);
  if (!root) return nullptr;

  // A page: its class (a registered one; else a plain page with the description of that name),
  // in a navigation stack unless `navigation` is false.
  auto makePage =
      [this](const DescribedWidget& description) -> std::shared_ptr<ui::ViewController> {
    const std::string className = description.property("controller").toString().toStdString();
    std::shared_ptr<ui::ViewController> page = registry_.create(className);
    if (!page) {
      page = std::make_shared<ui::ViewController>();
      page->setLayoutName(className);
    }
    const QString layout = description.property("layout").toString();
    // An explicit layout overrides both the registered class's own layout and the class name used
    // for a plain page.
    if (!layout.isEmpty()) page->setLayoutName(layout.toStdString());
    const QVariant navigation = description.property("navigation");
    // A missing property counts as true, so pages get a navigation stack unless they opt out.
    if (navigation.isValid() && !navigation.toBool()) return page;
    auto stack = std::make_shared<ui::NavigationController>(page);
    return stack;
  };

  if (root->className != "QTabWidget") return makePage(*root);
  std::shared_ptr<ui::ViewController> container =
      registry_.create(root->property("controller").toString().toStdString());
  auto* tabController = dynamic_cast<ui::TabContainer*>(container.get());
  if (!tabController) {
    // Also replaces a registered controller that is not a TabContainer, because the tabs need one
    // to hold them.
    container = std::make_shared<ui::TabContainer>();
    tabController = static_cast<ui::TabContainer*>(container.get());
  }
  std::vector<std::shared_ptr<ui::ViewController>> children;
  for (const DescribedWidget& description : root->children) {
    std::shared_ptr<ui::ViewController> child = makePage(description);
    // The item is set on what makePage() returned, the navigation stack if there is one, since
    // that is the controller the container holds.
    ui::TabBarItem& item = child->tabBarItem();
    item.setTitle(description.attribute("title").toString().toStdString());
    const QString image = description.property("image").toString();
    if (!image.isEmpty()) item.setImage(Image::named(image.toStdString()));
    const QString selected = description.property("selectedImage").toString();
    if (!selected.isEmpty()) item.setSelectedImage(Image::named(selected.toStdString()));
    children.push_back(std::move(child));
  }
  tabController->setViewControllers(std::move(children));
  return container;
}

bool QtUi::canSendMail() {
  // A set option decides alone and spares the blocking desktop query.
  if (options_.canSendMail) return *options_.canSendMail;
  return desktopHasMailHandler();
}

void QtUi::showPresented(ui::ViewController& page, bool /*animated*/) {
  if (window_) window_->showPresented(page);
}

void QtUi::hidePresented(ui::ViewController& page, bool /*animated*/) {
  if (window_) window_->hidePresented(page);
}

void QtUi::animate(double duration, std::function<void()> animations,
                   std::function<void(bool finished)> completion) {
  // The changes made by animations() must fall between these two calls to be part of the block, so
  // the function runs at once and not later.
  animator_.beginBlock(duration);
  if (animations) animations();
  animator_.endBlock();
  if (!completion) return;
  // Completion goes through the queue even for a duration of 0 or less, so callers get the same
  // order in both cases. It is timed by the duration rather than by the animator, and is told true
  // in either branch.
  if (duration <= 0)
    mainQueue_.post([completion] { completion(true); });
  else
    mainQueue_.postAfter(duration, [completion] { completion(true); });
}

void QtUi::showProgressIndicator(ui::View& view, const std::string& label, bool animated) {
  ViewBase* base = baseOfView(view);
  QWidget* parent = base ? base->contentWidget() : nullptr;
  if (!parent) return;
  auto* indicator = new ProgressWidget(parent, QString::fromStdString(label));
  makeAdapter(*this, indicator);
  indicator->show();
  indicator->raise();
  QPointer<ProgressWidget> target(indicator);
  // The spinner turns once a second for as long as the indicator is there.
  animator_.add(indicator, 1e12, [target](double p) {
    if (!target) return;
    // Progress runs from 0 to 1 over 1e12 seconds, so multiplying gives the seconds elapsed, and
    // the fraction is the part of a turn: after 2.25 seconds the phase is 0.25.
    target->phase = std::fmod(p * 1e12, 1.0);
    target->update();
  });
  if (animated) fade(*this, indicator, 0, 1, {});
}

bool QtUi::hideProgressIndicator(ui::View& view, bool animated) {
  ViewBase* base = baseOfView(view);
  QWidget* parent = base ? base->contentWidget() : nullptr;
  if (!parent) return false;
  ProgressWidget* indicator = nullptr;
  // The last match wins, which is the newest indicator on top. One already fading out is passed
  // over, so a repeated call takes the next indicator or returns false.
  for (QObject* child : parent->children())
    if (auto* candidate = dynamic_cast<ProgressWidget*>(child); candidate && !candidate->hiding)
      indicator = candidate;
  if (!indicator) return false;
  // Marked before the fade starts, as the widget remains a child of the view until the fade ends.
  indicator->hiding = true;
  ViewBase* indicatorView = baseOf(indicator);
  if (!animated) {
    if (indicatorView) removeView(*indicatorView);
    return true;
  }
  QPointer<ProgressWidget> target(indicator);
  fade(*this, indicator, 1, 0, [this, target] {
    // The adapter is looked up again at the end, because the indicator may have gone with its view
    // during the fade.
    if (target)
      if (ViewBase* gone = baseOf(target)) removeView(*gone);
  });
  return true;
}

void QtUi::showToast(ui::View& view, const std::string& message, double seconds) {
  ViewBase* base = baseOfView(view);
  QWidget* parent = base ? base->contentWidget() : nullptr;
  if (!parent) return;
  auto* toast = new ToastWidget(parent, QString::fromStdString(message));
  makeAdapter(*this, toast);
  toast->show();
  toast->raise();
  QPointer<ToastWidget> target(toast);
  // The fade begins when the time is up, so a toast of 2 seconds is gone after about 2.3. Negative
  // times count as 0.
  mainQueue_.postAfter(std::max(0.0, seconds), [this, target] {
    if (!target) return;
    fade(*this, target, 1, 0, [this, target] {
      if (target)
        if (ViewBase* gone = baseOf(target)) removeView(*gone);
    });
  });
}

// Runs as a chain in which each step starts the next: fade in, wait, fade out, remove. Times of
// 0.2, 1 and 0.5 seconds take about 1.7 in all.
void QtUi::showToast(ui::View& view, const std::string& message, const ui::ToastStyle& style) {
  ViewBase* base = baseOfView(view);
  QWidget* parent = base ? base->contentWidget() : nullptr;
  if (!parent) return;
  auto* toast = new ToastWidget(parent, QString::fromStdString(message));
  makeAdapter(*this, toast);
  // Replaces the place chosen by the ToastWidget constructor: in a view 667 high, an inset of 60
  // and a toast 37 high give y = 570.
  toast->move((parent->width() - toast->width()) / 2,
              parent->height() - int(std::lround(style.bottomInset)) - toast->height());
  toast->show();
  toast->raise();
  QPointer<ToastWidget> target(toast);
  // Holds its own copy of the style, as it runs long after the caller's reference may have ended.
  auto fadeOut = [this, target, style] {
    if (!target) return;
    fade(
        *this, target, 1, 0,
        [this, target] {
          if (target)
            if (ViewBase* gone = baseOf(target)) removeView(*gone);
        },
        std::max(0.0, style.fadeOut), Easing::EaseIn);
  };
  fade(
      *this, toast, 0, 1,
      [this, fadeOut, style] { mainQueue_.postAfter(std::max(0.0, style.visible), fadeOut); },
      std::max(0.0, style.fadeIn), Easing::EaseOut);
}

ui::Player* QtUi::attachPlayer(ui::View& view, const std::filesystem::path& file,
                               const ui::Rect& frame) {
  ViewBase* base = baseOfView(view);
  std::error_code error;
  // The overload with an error code reports an unreadable path as false instead of throwing.
  if (!base || !base->widget() || !std::filesystem::is_regular_file(file, error)) return nullptr;
  return makePlayer(base->contentWidget(), file, frame);
}

QPixmap QtUi::pixmap(const Image& image) {
  if (!image.name.empty()) {
    // Failures are cached as well: a missing image leaves a null pixmap under its name, so the
    // disk is searched once and a file added later is not noticed.
    auto it = namedPixmaps_.find(image.name);
    if (it != namedPixmaps_.end()) return it->second;
    QPixmap pixmap;
    if (image.name.find('/') == std::string::npos) {
      const auto directory = options_.resources / "images";
      // The double-size file is preferred. With a ratio of 2, a picture 88 pixels wide is drawn 44
      // points wide.
      if (pixmap.load(QString::fromStdString((directory / (image.name + "@2x.png")).string())))
        pixmap.setDevicePixelRatio(2);
      else
        pixmap.load(QString::fromStdString((directory / (image.name + ".png")).string()));
    }
    namedPixmaps_[image.name] = pixmap;
    return pixmap;
  }
  // The pixel count must match the size exactly, or the loop below would read past the end. The
  // factors are widened before multiplying, so that a large image does not overflow an int.
  if (image.pixels.empty() || image.pixelWidth <= 0 || image.pixelHeight <= 0 ||
      image.pixels.size() != std::size_t(image.pixelWidth) * std::size_t(image.pixelHeight))
    return QPixmap();
  QImage drawn(image.pixelWidth, image.pixelHeight, QImage::Format_ARGB32);
  // Pixels are stored row by row: in an image 4 wide, x 1 and y 2 is index 9.
  for (int y = 0; y < image.pixelHeight; ++y)
    for (int x = 0; x < image.pixelWidth; ++x)
      drawn.setPixel(x, y, image.pixels[std::size_t(y) * image.pixelWidth + x]);
  QPixmap pixmap = QPixmap::fromImage(drawn);
  pixmap.setDevicePixelRatio(image.scale > 0 ? image.scale : 1);
  return pixmap;
}

// Does nothing for a widget without a parent. That includes one already passed to destroyLater(),
// which detaches it, so removing a view twice does no harm.
void QtUi::removeView(ViewBase& view) {
  QWidget* widget = view.widget();
  if (!widget || !widget->parentWidget()) return;
  destroyLater(widget);
}

// Works in two stages, because the caller may be inside an event handler of this very widget: the
// tree is expired, hidden and detached now, and deleted in a later turn of the main queue.
void QtUi::destroyLater(QWidget* widget) {
  if (!widget) return;
  std::vector<QWidget*> all{widget};
  const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
  all.insert(all.end(), descendants.begin(), descendants.end());
  // Expires the adapters of the widget and all its descendants while the whole tree still exists.
  for (QWidget* w : all)
    if (ViewBase* base = baseOf(w)) base->expire();
  widget->hide();
  // Detached, so that the old parent neither lists the widget as a child nor deletes it itself.
  widget->setParent(nullptr);
  struct Deleter {
    QPointer<QWidget> widget;
    // Deletion hangs on the last copy of the task being destroyed, not on its running, so the
    // widget is freed even when the queue drops the task. The QPointer makes this a no-op if the
    // widget was deleted earlier.
    ~Deleter() { delete widget.data(); }
  };
  auto deleter = std::make_shared<Deleter>();
  deleter->widget = widget;
  mainQueue_.post([deleter] {});
}

bool QtUi::isInWindow(const QWidget* widget) const {
  if (!widget || !window_ || !window_->widget()) return false;
  // A widget in a detached tree is its own top-level window, so the second test fails for it even
  // if it is visible.
  return widget->isVisible() && widget->window() == window_->widget();
}

void QtUi::deliverLifecycle(ui::LifecycleEvent event) {
  if (lifecycleHandler_) {
    lifecycleHandler_(event);
    return;
  }
  // Without a handler the event still goes through the common delivery function, with a plain
  // delegate in place of the application's.
  ui::ApplicationDelegate none;
  ui::deliverLifecycleEvent(none, event);
}

}  // namespace vantrel::qt

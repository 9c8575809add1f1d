/*
 * Implements the navigation and tab containers: a container widget holds the content view and a
 * bar, and its adapter positions both. Resizing the container, hiding or showing the bar, or
 * changing the content leads to layout(), which sets the geometry and then restores the stacking
 * order. Views on show are borrowed through weak references and given back with takeBack() when
 * replaced. Items are plain pointers whose observers refresh the bar, so they have to be detached
 * before they are exchanged.
 */
#include "platform/host/qt/containers.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/window.h"

namespace vantrel::qt {

namespace {

const QColor kDefaultBar(247, 247, 247);
const QColor kDefaultTabNormal(146, 146, 146);
const QColor kDefaultTabSelected(0, 122, 255);

bool isDark(const QColor& color) {
  // Weighs the channels by perceived brightness. The blue (0, 122, 255) gives about 0.587 * 0.478
  // + 0.114 = 0.39, under 0.6, so it counts as dark and gets white text.
  return 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF() < 0.6;
}

QColor barColor(const std::optional<Color>& tint) {
  return tint ? toQColor(*tint) : kDefaultBar;
}

ViewBase* baseOfView(ui::View* view) {
  // Gives null for a null view as well as for one that is not a ViewBase, so callers test only the
  // result.
  return dynamic_cast<ViewBase*>(view);
}

// A container's own order, back to front: the shown content, its bar, then whatever was added to
// the container (a guide or a prompt over the tab container stays over its tabs).
void restack(ui::View* content, QWidget* bar) {
  // The bar goes to the bottom first and the content then goes beneath it; the other order would
  // leave the content over the bar.
  if (bar) bar->lower();
  if (auto* base = baseOfView(content))
    if (QWidget* w = base->widget()) w->lower();
}

}  // namespace

void ContainerWidget::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before the base class paints, since a widget can have only
    // one active painter.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (statusStrip) painter.fillRect(QRect(0, 0, width(), kStatusBarHeight), *statusStrip);
  }
  PlainWidget::paintEvent(event);
}

void NavTitleLabel::setFullText(const QString& text) {
  fullText_ = text;
  // Only marks the text as stale; the label's own text is replaced at the next paint.
  elided_ = false;
  update();
}

void NavTitleLabel::paintEvent(QPaintEvent* event) {
  if (!elided_) {
    // Set before setText(), which asks for another paint; that paint finds the flag set and does
    // not elide again.
    elided_ = true;
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, width()));
  }
  QLabel::paintEvent(event);
}

void NavTitleLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // The cut depends on the width, so the next paint computes it again from the full text.
  elided_ = false;
}

NavBarWidget::NavBarWidget(QWidget* parent)
    : PlainWidget(parent), title(new NavTitleLabel(this)), backButton(new ButtonWidget(this)) {
  title->setObjectName("navigationTitle");
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  font.setPixelSize(17);
  font.setBold(true);
  title->setFont(font);
  backButton->setObjectName("backButton");
  backButton->type = ui::ButtonType::System;
  backButton->look(ui::ControlState::Normal).title = "\u2039 Back";
  QFont backFont = backButton->font();
  backFont.setPixelSize(17);
  backButton->setFont(backFont);
  backButton->hide();
}

void NavBarWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), kNavigationBarHeight), barColor(tint));
  // The hairline along the bar's lower edge, from 43.5 to 44, is drawn only for the untinted bar.
  if (!tint)
    painter.fillRect(QRectF(0, kNavigationBarHeight - 0.5, width(), 0.5), QColor(178, 178, 178));
}

void NavBarWidget::resizeEvent(QResizeEvent* event) {
  PlainWidget::resizeEvent(event);
  // Equal margins of 60 keep the title centred whatever the left side holds: a width of 320 leaves
  // it 200. Below 120 the width stops at 0 instead of going negative.
  title->setGeometry(60, 0, std::max(0, width() - 120), kNavigationBarHeight);
  updateMask();
}

void NavBarWidget::childEvent(QChildEvent* event) {
  PlainWidget::childEvent(event);
  // The mask depends on the geometry and visibility of the children, so each child widget is
  // watched for changes to them. Qt sends this event while a child is being constructed, so the
  // first ones arrive before title and backButton are set; updateMask() therefore has to go
  // through children() and not those members.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  updateMask();
}

bool NavBarWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      updateMask();
      break;
    default:
      break;
  }
  // The filter only observes; the event still reaches the child.
  return PlainWidget::eventFilter(watched, event);
}

void NavBarWidget::updateMask() {
  // Starts from the bar's 44 rows and adds the rectangle of each child that is not hidden. A line
  // at y 44, 1 high, thus adds just its own row of the overflow. isHidden() is used because
  // isVisible() would be false for every child until the window is shown.
  QRegion region(0, 0, width(), kNavigationBarHeight);
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isHidden()) region += w->geometry();
  }
  setMask(region);
}

void QtNavigationBar::setBarTintColor(const Color& color) {
  if (!bar_) return;
  bar_->tint = color;
  // The strip has a value only while the bar is shown, so a hidden bar's new tint must not bring
  // it back; layout() picks the tint up when the bar shows again.
  if (auto* container = dynamic_cast<ContainerWidget*>(bar_->parentWidget()))
    if (container->statusStrip) {
      container->statusStrip = toQColor(color);
      container->update();
    }
  const QColor text = isDark(toQColor(color)) ? Qt::white : Qt::black;
  QPalette palette = bar_->title->palette();
  palette.setColor(QPalette::WindowText, text);
  bar_->title->setPalette(palette);
  bar_->backButton->look(ui::ControlState::Normal).titleColor = fromQColor(text);
  bar_->update();
}

QRect QtNavigationBar::logicalGeometry() const {
  if (!bar_) return {};
  const QRect g = bar_->geometry();
  // Reports the 44 rows of the bar proper, without the overflow that the widget's real geometry
  // includes.
  return {g.x(), g.y(), g.width(), kNavigationBarHeight};
}

std::string QtNavigationBar::describe() const {
  return "NavigationBar \"" + (bar_ ? bar_->fullTitle().toStdString() : std::string()) + "\"";
}

QtNavigationContainerView::QtNavigationContainerView(QtUi& ui, ContainerWidget* widget)
    : ViewImpl(ui, widget), container_(widget) {
  auto* barWidget = new NavBarWidget(widget);
  barWidget->setObjectName("navigationBar");
  barWidget_ = barWidget;
  bar_ = new QtNavigationBar(ui, barWidget);
  bar_->belongToTree();
  QObject::connect(barWidget->backButton, &QPushButton::clicked, barWidget,
                   [this, alive = std::weak_ptr<const void>(token())] {
                     // The connection ends with the bar widget, while the token covers the case of
                     // this adapter going first.
                     if (!alive.expired() && back_) back_();
                   });
  widget->onLayout = [this] { layout(); };
  bar_->onHiddenChanged = [this] { layout(); };
}

QtNavigationContainerView::~QtNavigationContainerView() {
  detachItem();
}

void QtNavigationContainerView::detachItem() {
  // item_ is a plain pointer, so the weak page_ stands in for it: the item is touched only while
  // its page still exists.
  if (item_ && page_) item_->setObserver({});
  item_ = nullptr;
  if (auto* left = baseOfView(leftView_.get())) left->takeBack();
  leftView_ = {};
}

void QtNavigationContainerView::showPage(ui::View* page, ui::NavigationItem* item, bool canGoBack) {
  if (page_.get() != page)
    if (auto* old = baseOfView(page_.get())) old->takeBack();
  // Has to run before page_ changes, because it checks the old page to decide whether the old item
  // can still be reached.
  detachItem();
  page_ = page;
  // Without a page no item is kept, as nothing would tell when it goes away.
  item_ = page ? item : nullptr;
  canGoBack_ = canGoBack;
  if (auto* base = baseOfView(page)) base->showIn(container_);
  if (item_)
    item_->setObserver([this, alive = std::weak_ptr<const void>(token())] {
      if (!alive.expired()) refreshBar();
    });
  refreshBar();
  layout();
}

void QtNavigationContainerView::refreshBar() {
  if (!barWidget_) return;
  // Also called from the item's observer, so the page is checked again here; once it is gone the
  // bar is drawn as if there were no item.
  ui::NavigationItem* item = page_ ? item_ : nullptr;
  barWidget_->setTitle(item ? QString::fromStdString(item->title()) : QString());
  ui::View* left =
      item && item->leftBarButtonItem() ? item->leftBarButtonItem()->customView() : nullptr;
  // The same view is not given back and shown again on each refresh, only when the item now names
  // another one.
  if (leftView_.get() != left)
    if (auto* old = baseOfView(leftView_.get())) old->takeBack();
  leftView_ = left;
  if (auto* base = baseOfView(left)) {
    base->showIn(barWidget_);
    QWidget* w = base->widget();
    // So that a headless driver can tap it.
    if (w->objectName().isEmpty()) w->setObjectName("leftBarButton");
    QSize size = w->size();
    // A view that was never sized falls back to its hint. It is then centred in the bar: a height
    // of 30 gives y = (44 - 30) / 2 = 7.
    if (size.isEmpty()) size = w->sizeHint();
    w->setGeometry(16, (kNavigationBarHeight - size.height()) / 2, size.width(), size.height());
  }
  // A custom left view takes the place of the back button, which also needs a page to go back to
  // and an item that does not hide it.
  const bool back = !left && canGoBack_ && item && !item->hidesBackButton();
  barWidget_->backButton->setVisible(back);
  if (back) barWidget_->backButton->setGeometry(4, 0, 80, kNavigationBarHeight);
  restack(page_.get(), barWidget_);
  barWidget_->updateMask();
}

void QtNavigationContainerView::setNavigationBarHidden(bool hidden) {
  // The bar's setHidden() calls onHiddenChanged, which runs layout(), so nothing more is needed
  // here.
  if (barWidget_) bar_->setHidden(hidden);
}

void QtNavigationContainerView::layout() {
  if (!container_ || !barWidget_) return;
  // In a 320 by 568 container with the bar shown, the bar widget is at y 20 with height 44 + 16 =
  // 60, and the page starts at 64 with height 504. With the bar hidden the page gets all 568 rows
  // and the strip is dropped. The bar widget overlaps the page's first 16 rows, which is why its
  // mask matters.
  const int width = container_->width();
  const bool barShown = !bar_->isHidden();
  barWidget_->setGeometry(0, kStatusBarHeight, width,
                          kNavigationBarHeight + NavBarWidget::kOverflow);
  const int top = barShown ? kStatusBarHeight + kNavigationBarHeight : 0;
  if (auto* page = baseOfView(page_.get()))
    if (QWidget* w = page->widget())
      w->setGeometry(0, top, width, std::max(0, container_->height() - top));
  // The status bar's strip takes the bar's colour.
  container_->statusStrip =
      barShown ? std::optional<QColor>(barColor(bar_->barTintColor())) : std::nullopt;
  restack(page_.get(), barWidget_);
  container_->update();
}

TabBarWidget::TabBarWidget(QWidget* parent) : PlainWidget(parent) {}

QRect TabBarWidget::itemRect(long index) const {
  if (items.empty() || index < 0 || index >= long(items.size())) return {};
  const int count = int(items.size());
  // Each edge is computed from the full width, so the rounding is spread and no gap is left: 320
  // over three items gives edges 0, 106, 213 and 320.
  const int x0 = width() * index / count;
  const int x1 = width() * (index + 1) / count;
  return {x0, 0, x1 - x0, height()};
}

void TabBarWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.fillRect(rect(), QColor(248, 248, 248));
  painter.fillRect(QRectF(0, 0, width(), 0.5), QColor(178, 178, 178));
  ViewBase* base = baseOf(this);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  for (long i = 0; i < long(items.size()); ++i) {
    const ui::TabBarItem* item = items[i];
    const bool isSelected = i == selected;
    const QRect area = itemRect(i);
    // A selected item without a selected image keeps its normal one. Without an adapter for this
    // widget, no icon can be turned into a pixmap and only the titles are drawn.
    const Image& icon =
        isSelected && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
    if (base && !icon.isNull()) {
      const QPixmap pixmap = base->ui().pixmap(icon);
      if (!pixmap.isNull()) {
        // Fits the icon into a 30 by 30 box that starts at y 4, keeping its proportions: 60 by 40
        // becomes 30 by 20 and is drawn at y 4 + 5 = 9.
        const QSizeF size =
            QSizeF(pixmap.deviceIndependentSize()).scaled(QSizeF(30, 30), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(area.center().x() - size.width() / 2,
                                  4 + (30 - size.height()) / 2, size.width(), size.height()),
                           pixmap, QRectF(pixmap.rect()));
      }
    }
    // An unselected title takes the item's Normal colour, or else grey. A selected one takes the
    // Selected colour, or else the default blue, even when the item has a Normal colour.
    QColor color = isSelected ? kDefaultTabSelected : kDefaultTabNormal;
    const auto normal = item->titleTextAttributes(ui::ControlState::Normal);
    const auto chosen = item->titleTextAttributes(ui::ControlState::Selected);
    if (normal && normal->foregroundColor) color = toQColor(*normal->foregroundColor);
    if (isSelected && chosen && chosen->foregroundColor) color = toQColor(*chosen->foregroundColor);
    if (isSelected && !(chosen && chosen->foregroundColor)) color = kDefaultTabSelected;
    painter.setPen(color);
    painter.drawText(QRect(area.x(), 34, area.width(), 13), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(item->title()));
  }
}

void TabBarWidget::mouseReleaseEvent(QMouseEvent* event) {
  for (long i = 0; i < long(items.size()); ++i)
    if (itemRect(i).contains(event->position().toPoint()) && onChoose) {
      // Only reports the choice; `selected` changes when setItems() is called. Returning at once
      // matters because the handler may replace the items being walked.
      onChoose(i);
      return;
    }
}

std::vector<ui::TabBarItem*> QtTabBar::items() const {
  return bar_ ? bar_->items : std::vector<ui::TabBarItem*>();
}

ui::TabBarItem* QtTabBar::selectedItem() const {
  // The index may be -1 or past the end, and then nothing is selected.
  if (!bar_ || bar_->selected < 0 || bar_->selected >= long(bar_->items.size())) return nullptr;
  return bar_->items[bar_->selected];
}

std::string QtTabBar::describe() const {
  return "TabBar items=" + std::to_string(bar_ ? bar_->items.size() : 0);
}

QtTabContainerView::QtTabContainerView(QtUi& ui, ContainerWidget* widget)
    : ViewImpl(ui, widget), container_(widget) {
  auto* barWidget = new TabBarWidget(widget);
  barWidget->setObjectName("tabBar");
  barWidget_ = barWidget;
  bar_ = new QtTabBar(ui, barWidget);
  bar_->belongToTree();
  widget->onLayout = [this] { layout(); };
  // Hiding or showing the bar gives its space to the content or takes it back.
  bar_->onHiddenChanged = [this] { layout(); };
}

void QtTabContainerView::setItems(std::vector<ui::TabBarItem*> items, long selectedIndex) {
  if (!barWidget_) return;
  // The old items must still exist here. They are cleared before the new ones are observed, so
  // that an item in both lists keeps its new observer.
  for (ui::TabBarItem* item : barWidget_->items) item->setObserver({});
  barWidget_->items = std::move(items);
  barWidget_->selected = selectedIndex;
  // The observers capture a guarded pointer to the widget, not this adapter, because the items may
  // outlive the bar.
  QPointer<TabBarWidget> bar(barWidget_);
  for (ui::TabBarItem* item : barWidget_->items)
    item->setObserver([bar] {
      if (bar) bar->update();
    });
  barWidget_->update();
}

void QtTabContainerView::showContent(ui::View* content) {
  // Showing the same content again must not take it back first; it only goes through showIn() and
  // the layout once more.
  if (content_.get() != content)
    if (auto* old = baseOfView(content_.get())) old->takeBack();
  content_ = content;
  if (auto* base = baseOfView(content)) base->showIn(container_);
  layout();
}

void QtTabContainerView::setSelectionHandler(std::function<void(long)> handler) {
  if (barWidget_) barWidget_->onChoose = std::move(handler);
}

void QtTabContainerView::layout() {
  if (!container_ || !barWidget_) return;
  const int width = container_->width();
  const int height = container_->height();
  const bool barShown = !bar_->isHidden();
  barWidget_->setGeometry(0, height - kTabBarHeight, width, kTabBarHeight);
  // At height 568 the bar sits at 519 and the content is 519 high; with the bar hidden the content
  // gets all 568. The bar keeps its place while hidden, so showing it changes only the content's
  // size.
  const int contentHeight = barShown ? height - kTabBarHeight : height;
  if (auto* content = baseOfView(content_.get()))
    if (QWidget* w = content->widget()) w->setGeometry(0, 0, width, std::max(0, contentHeight));
  restack(content_.get(), barWidget_);
}

}  // namespace vantrel::qt

#pragma once

#include <QLabel>
#include <vector>

#include "platform/host/qt/view_impl.h"
#include "platform/host/qt/widgets.h"
#include "platform/ui/bars.h"

namespace vantrel::qt {

inline constexpr int kStatusBarHeight = 20;
inline constexpr int kNavigationBarHeight = 44;
inline constexpr int kTabBarHeight = 49;

// The navigation bar's title: the page's title, shown with "…" at its end when the bar is too
// narrow for it. It is elided when it is drawn, its font's first use: a window that is never
// drawn (a driven window that takes no shot) loads no font for it.
class NavTitleLabel : public QLabel {
 public:
  using QLabel::QLabel;
  const QString& fullText() const { return fullText_; }
  void setFullText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString fullText_;
  bool elided_ = true;
};

// The navigation bar's widget. It is taller than the bar so that subviews just under the bar
// (the line under it) are drawn; its mask keeps the rest of that strip transparent to touches.
class NavBarWidget : public PlainWidget {
 public:
  explicit NavBarWidget(QWidget* parent);
  static constexpr int kOverflow = 16;
  std::optional<Color> tint;
  NavTitleLabel* title;
  ButtonWidget* backButton;
  void updateMask();
  const QString& fullTitle() const { return title->fullText(); }
  void setTitle(const QString& text) { title->setFullText(text); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// A container's bar: the container lays its content out again when the bar is hidden or shown.
template <class Bar>
class ContainerBar : public ViewImpl<Bar> {
 public:
  using ViewImpl<Bar>::ViewImpl;
  void setHidden(bool hidden) override {
    ViewImpl<Bar>::setHidden(hidden);
    if (onHiddenChanged) onHiddenChanged();
  }
  std::function<void()> onHiddenChanged;
};

class QtNavigationBar : public ContainerBar<ui::NavigationBar> {
 public:
  QtNavigationBar(QtUi& ui, NavBarWidget* widget) : ContainerBar(ui, widget), bar_(widget) {}
  std::optional<Color> barTintColor() const override { return bar_ ? bar_->tint : std::nullopt; }
  void setBarTintColor(const Color& color) override;
  QRect logicalGeometry() const override;
  std::string describe() const override;

 private:
  QPointer<NavBarWidget> bar_;
};

// Lays out the bar and the shown page whenever it is resized.
class ContainerWidget : public PlainWidget {
 public:
  explicit ContainerWidget(QWidget* parent = nullptr) : PlainWidget(parent) {}
  std::function<void()> onLayout;
  // The status bar's strip at the top, in the navigation bar's colour while the bar shows.
  std::optional<QColor> statusStrip;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override {
    PlainWidget::resizeEvent(event);
    if (onLayout) onLayout();
  }
};

class QtNavigationContainerView : public ViewImpl<ui::NavigationContainerView> {
 public:
  QtNavigationContainerView(QtUi& ui, ContainerWidget* widget);
  ~QtNavigationContainerView() override;
  ui::NavigationBar& navigationBar() override { return *bar_; }
  void showPage(ui::View* page, ui::NavigationItem* item, bool canGoBack) override;
  void setNavigationBarHidden(bool hidden) override;
  bool isNavigationBarHidden() const override { return bar_->isHidden(); }
  void setBackHandler(std::function<void()> handler) override { back_ = std::move(handler); }
  std::string describe() const override { return "NavigationContainer"; }
  void layout();

 private:
  void refreshBar();
  void detachItem();

  QPointer<ContainerWidget> container_;
  QtNavigationBar* bar_;
  QPointer<NavBarWidget> barWidget_;
  ui::Weak<ui::View> page_;
  ui::NavigationItem* item_ = nullptr;
  ui::Weak<ui::View> leftView_;
  bool canGoBack_ = false;
  std::function<void()> back_;
};

// The tab bar's widget: one item per child, icon above title.
class TabBarWidget : public PlainWidget {
 public:
  explicit TabBarWidget(QWidget* parent);
  std::vector<ui::TabBarItem*> items;
  long selected = -1;
  std::function<void(long)> onChoose;
  // Item rectangles, for touches and the headless driver.
  QRect itemRect(long index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class QtTabBar : public ContainerBar<ui::TabBar> {
 public:
  QtTabBar(QtUi& ui, TabBarWidget* widget) : ContainerBar(ui, widget), bar_(widget) {}
  std::vector<ui::TabBarItem*> items() const override;
  ui::TabBarItem* selectedItem() const override;
  std::string describe() const override;

 private:
  QPointer<TabBarWidget> bar_;
};

class QtTabContainerView : public ViewImpl<ui::TabContainerView> {
 public:
  // The items stay the children's: the bar refers to them only while they are its items, and
  // their observers check that the bar still exists.
  QtTabContainerView(QtUi& ui, ContainerWidget* widget);
  ui::TabBar& tabBar() override { return *bar_; }
  void setItems(std::vector<ui::TabBarItem*> items, long selectedIndex) override;
  void showContent(ui::View* content) override;
  void setSelectionHandler(std::function<void(long)> handler) override;
  std::string describe() const override { return "TabContainer"; }
  TabBarWidget* barWidget() const { return barWidget_; }
  void layout();

 private:
  QPointer<ContainerWidget> container_;
  QtTabBar* bar_;
  QPointer<TabBarWidget> barWidget_;
  ui::Weak<ui::View> content_;
};

}  // namespace vantrel::qt

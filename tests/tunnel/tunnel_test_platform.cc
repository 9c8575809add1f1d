/*
 * Builds a shell in which the tunnel blocker page is the first tab, and gives tests the means to
 * press, read and answer what is on screen. The constructor prepares texts, controllers and
 * settings, so it needs launch() afterwards before page() or the helpers built on it can find
 * anything. Actions go through onMain, as the user's would, while reading walks the live
 * controllers and widgets each time and keeps no copy. Tunnel configurations come from the double
 * until useHostTunnels() puts the host's manager in its place.
 */
#include "tunnel/tunnel_test_platform.h"

#include <gtest/gtest.h>
#include <QWidget>

#include "platform/host/qt/overlays.h"
#include "platform/host/qt/view_base.h"
#include "platform/ui/navigation_controller.h"
#include "store/settings_keys.h"
#include "tunnel/tunnel_pages.h"

namespace vantrel::testing {

TunnelPlatform::TunnelPlatform() {
  // Gives the ten texts ADBC_NO0 to ADBC_NO9 their own key in brackets, so a test sees which text
  // was chosen and not its wording.
  for (int n = 0; n <= 9; ++n) {
    const std::string key = "ADBC_NO" + std::to_string(n);
    fakeBundle.strings[key] = "[" + key + "]";
  }
  registerTunnelControllers(qtUi.controllers());
  standard.setObject(true, keys::kOpenAdsPage);
  standard.setObject(1, keys::kNotFirstLaunch);
}

TunnelProviderManagers& TunnelPlatform::tunnelProviderManagers() {
  // Once set, the host's manager takes precedence over the double. Call useHostTunnels() before
  // launch(), as the page loads its configurations then.
  if (host_) return *host_;
  return tunnels;
}

void TunnelPlatform::useHostTunnels(const std::filesystem::path& file, TunnelFault fault) {
  host_ = std::make_unique<HostTunnelManager>(HostTunnelManager::Options{
      file, loop.mainQueue(), loop, notifications, "Vantrel Pro", fault});
  // The presenter is looked up when the question is asked, not now, when there may be no window
  // yet. It is the front-most controller, so the alert appears over whatever is already presented.
  host_->setPermissionPrompt(alertPermissionPrompt([this]() -> ui::ViewController* {
    ui::ViewController* front = delegate.window ? delegate.window->rootViewController() : nullptr;
    while (front && front->presentedViewController()) front = front->presentedViewController();
    return front;
  }));
}

AdBlockController& TunnelPlatform::page() {
  auto* stack = dynamic_cast<ui::NavigationController*>(tabs().viewControllers().at(0).get());
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a reference.
  EXPECT_NE(stack, nullptr);
  auto* page = dynamic_cast<AdBlockController*>(stack->viewControllers().at(0));
  EXPECT_NE(page, nullptr);
  return *page;
}

std::string TunnelPlatform::text(const std::string& labelName) {
  ui::Label* label = page().view().find<ui::Label>(labelName);
  return label ? label->text() : "(none)";
}

ui::Button& TunnelPlatform::button() {
  ui::Button* found = page().view().find<ui::Button>("openBlockerBtn");
  EXPECT_NE(found, nullptr);
  return *found;
}

void TunnelPlatform::tapButton() {
  onMain([this] { button().sendActionsForControlEvent(ui::ControlEvent::TouchUpInside); });
}

ui::AlertController* TunnelPlatform::alert() {
  // The system's alerts come over the window's root, the page's own over the page.
  for (ui::ViewController* presenter :
       {delegate.window ? delegate.window->rootViewController() : nullptr,
        static_cast<ui::ViewController*>(&page())}) {
    // Follows the chain of presented controllers down from each starting point and returns the
    // first alert met. An alert over the root is therefore found before one over the page.
    for (ui::ViewController* shown = presenter; shown; shown = shown->presentedViewController())
      if (auto* alert = dynamic_cast<ui::AlertController*>(shown)) return alert;
  }
  return nullptr;
}

bool TunnelPlatform::chooseAlert(const std::string& title) {
  ui::AlertController* shown = alert();
  bool chosen = false;
  if (shown) onMain([&] { chosen = shown->chooseAction(title); });
  return chosen;
}

std::vector<std::string> TunnelPlatform::toasts() {
  std::vector<std::string> messages;
  auto* base = dynamic_cast<qt::ViewBase*>(&tabs().view());
  // Without a widget behind the tab container there can be no toasts, so the list is empty.
  if (!base || !base->widget()) return messages;
  // Toasts are no QObject classes of their own: found among all widgets.
  for (QWidget* widget : base->widget()->findChildren<QWidget*>())
    if (auto* toast = dynamic_cast<qt::ToastWidget*>(widget))
      messages.push_back(toast->message.toStdString());
  return messages;
}

std::optional<ui::Rect> TunnelPlatform::toastFrame() {
  auto* base = dynamic_cast<qt::ViewBase*>(&tabs().view());
  qt::ToastWidget* toast = nullptr;
  if (base && base->widget())
    for (QWidget* widget : base->widget()->findChildren<QWidget*>())
      if (!toast) toast = dynamic_cast<qt::ToastWidget*>(widget);
  if (!toast) return std::nullopt;
  const QRect g = toast->geometry();
  return ui::Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

}  // namespace vantrel::testing

/*
 * Turns the widget tree of the application's window into lines of text. dumpScreen() writes the
 * status bar's line, then a Dumper goes down the Qt children recursively and appends to one shared
 * vector, so the order of the lines is the order of the children. The depth counts views, not
 * widgets, because widgets without a view are passed through. Alerts and share sheets are
 * recognised by comparing a widget with the views of the window's presented controllers, and their
 * text comes from the controller.
 */
#include "platform/host/qt/screen_dump.h"

#include "platform/host/qt/containers.h"
#include "platform/host/qt/mail_sheet.h"
#include "platform/host/qt/overlays.h"
#include "platform/host/qt/player.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/window.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/alert_controller.h"

namespace vantrel::qt {

namespace {

// Escapes line breaks and double quotes so that a text of several lines still takes one line of
// the dump: a"b comes out as "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text)
    out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

// Whole values print without decimals, others with the six of std::to_string: 44.0 gives 44 and
// 6.5 gives 6.500000. The value must fit a long.
std::string number(double value) {
  const long whole = long(value);
  return double(whole) == value ? std::to_string(whole) : std::to_string(value);
}

// Default leaves the switch and shares the final return, which also covers a value that is none of
// the enumerators.
const char* styleName(ui::AlertActionStyle style) {
  switch (style) {
    case ui::AlertActionStyle::Cancel:
      return "cancel";
    case ui::AlertActionStyle::Destructive:
      return "destructive";
    case ui::AlertActionStyle::Default:
      break;
  }
  return "default";
}

// Serves a single dump: it keeps a reference to the window, which must outlive it, and collects
// the lines as it walks.
class Dumper {
 public:
  explicit Dumper(QtWindow& window) : window_(window) {}

  // Lists the views below the widget, not the widget itself. A hidden child is skipped with its
  // whole subtree.
  void walk(const QWidget* widget, int depth) {
    for (QObject* object : widget->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (!child || !child->isVisible()) continue;
      ViewBase* base = baseOf(child);
      // A widget without a view gets no line, and its children are listed at the same depth as if
      // they were its parent's own.
      if (!base) {
        walk(child, depth);
        continue;
      }
      const std::string indent(std::size_t(depth) * 2, ' ');
      // The controller supplies title, message and actions, so the walk does not go into the
      // alert's widget; otherwise its inner views would be listed a second time.
      if (const ui::AlertController* alert = alertShownBy(child)) {
        lines.push_back(indent + "Alert " + quoted(alert->title()) + " " +
                        quoted(alert->message()));
        for (const ui::AlertAction& action : alert->actions())
          lines.push_back(indent + "  AlertAction " + quoted(action.title) + " " +
                          styleName(action.style));
        continue;
      }
      // The special kinds are tried first and describe() is the fallback for the rest. For a mail
      // body the text it was given is always printed, and what the user made of it follows as
      // "edited=" only once the document counts as modified.
      std::string line = indent;
      if (auto* progress = dynamic_cast<const ProgressWidget*>(child))
        line += "ProgressIndicator " + quoted(progress->label.toStdString());
      else if (auto* toast = dynamic_cast<const ToastWidget*>(child))
        line += "Toast " + quoted(toast->message.toStdString());
      else if (const ui::ActivityViewController* share = activityShownBy(child))
        line += describeShareSheet(*share);
      else if (auto* field = dynamic_cast<const MailFieldWidget*>(child))
        line += "MailField " + quoted(field->label.toStdString()) + " " +
                quoted(field->text().toStdString());
      else if (auto* body = dynamic_cast<const MailBodyWidget*>(child))
        line +=
            std::string("MailBody ") + (body->isHTML ? "html=" : "text=") +
            quoted(body->html.toStdString()) +
            (body->document()->isModified() ? " edited=" + quoted(body->text().toStdString()) : "");
      else
        line += base->describe();
      // An empty name and a tag of 0 count as not set and are left out.
      ui::View& view = base->asView();
      if (!view.objectName().empty()) line += " name=" + view.objectName();
      if (view.tag() != 0) line += " tag=" + std::to_string(view.tag());
      const ui::Rect f = view.frame();
      line += " frame=" + number(f.x) + "," + number(f.y) + "," + number(f.width) + "," +
              number(f.height);
      lines.push_back(line);
      // The items come from the bar's own list. When the selected index matches none of them, no
      // line is marked.
      if (auto* bar = dynamic_cast<const TabBarWidget*>(child)) {
        for (std::size_t i = 0; i < bar->items.size(); ++i)
          lines.push_back(indent + "  TabBarItem " + std::to_string(i) + " " +
                          quoted(bar->items[i]->title()) +
                          (long(i) == bar->selected ? " selected" : ""));
      }
      // The search runs over QObject children, not just widgets, and looks only one level down, so
      // a player is listed under the view that directly holds it.
      for (QObject* part : child->children())
        if (auto* player = dynamic_cast<const QtPlayer*>(part))
          lines.push_back(indent + "  Video " + quoted(player->fileName()) +
                          (player->isPlaying() ? " playing" : " paused") +
                          (player->isMuted() ? " muted" : ""));
      walk(child, depth + 1);
    }
  }

  // Read by dumpScreen(), which puts the status bar's line in before the walk starts.
  std::vector<std::string> lines;

 private:
  // Finds the presented share sheet whose view is exactly this widget, or null. isViewLoaded() is
  // asked before view(), so that a dump only looks at views that already exist.
  const ui::ActivityViewController* activityShownBy(const QWidget* widget) {
    for (ui::ViewController* page : window_.presented())
      if (auto* sheet = dynamic_cast<ui::ActivityViewController*>(page))
        if (sheet->isViewLoaded())
          if (auto* base = dynamic_cast<ViewBase*>(&sheet->view());
              base && base->widget() == widget)
            return sheet;
    return nullptr;
  }

  // Items are quoted, excluded types are not: two items a and b give ShareSheet "a" "b". The
  // anchor appears only if the popover has a source view of this host; its description is quoted
  // because it can contain spaces and quotes itself.
  static std::string describeShareSheet(const ui::ActivityViewController& sheet) {
    std::string text = "ShareSheet";
    for (const std::string& item : sheet.activityItems()) text += " " + quoted(item);
    for (const std::string& excluded : sheet.excludedActivityTypes())
      text += " excluded=" + excluded;
    if (auto* source = dynamic_cast<const ViewBase*>(sheet.popoverSourceView())) {
      const ui::Rect r = sheet.popoverSourceRect();
      text += " anchor=" + quoted(source->describe()) + " rect=" + number(r.x) + "," + number(r.y) +
              "," + number(r.width) + "," + number(r.height);
    }
    return text;
  }

  // Matches by widget identity like activityShownBy(), for alerts.
  const ui::AlertController* alertShownBy(const QWidget* widget) {
    for (ui::ViewController* page : window_.presented())
      if (auto* alert = dynamic_cast<ui::AlertController*>(page))
        if (alert->isViewLoaded())
          if (auto* base = dynamic_cast<ViewBase*>(&alert->view());
              base && base->widget() == widget)
            return alert;
    return nullptr;
  }

  QtWindow& window_;
};

}  // namespace

// Without a window, or while it is hidden, the result is empty, without even the status bar's
// line. The window's own widget gets no line; its views start at depth 0.
std::vector<std::string> dumpScreen(QtUi& ui) {
  QtWindow* window = ui.window();
  if (!window || !window->widget() || !window->widget()->isVisible()) return {};
  Dumper dumper(*window);
  dumper.lines.push_back("StatusBar time=" + window->statusBarTime() +
                         (window->isNetworkActivityVisible() ? " network-activity" : ""));
  dumper.walk(window->widget(), 0);
  return dumper.lines;
}

}  // namespace vantrel::qt

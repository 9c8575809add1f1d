/*
 * Drives the application window from text commands on virtual time. run() reads lines and passes
 * each to execute(), which finds its target among the visible widgets, acts on it and answers "ok"
 * or "error:". settle() alternates Qt's events with the ManualLoop until no due work is left, so
 * commands that call it last answer after their effects. `wait` instead watches the real clock,
 * for replies that come from other threads. CountingHttpsClient supplies a count of the requests
 * still unanswered.
 */
#include "drive.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTextEdit>
#include <cctype>
#include <chrono>
#include <istream>
#include <ostream>
#include <sstream>

#include "platform/host/qt/containers.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/screen_dump.h"
#include "platform/host/qt/table.h"
#include "platform/host/qt/window.h"
#include "platform/ui/alert_controller.h"

namespace vantrel::app {

namespace {

// The longest `wait` lasts, in real time.
constexpr double kWaitLimitSeconds = 30;

// Visible widgets of the window, front to back.
std::vector<QWidget*> visibleWidgetsFrontToBack(QWidget* root) {
  // Qt keeps siblings in stacking order, the topmost last, and the walk puts a parent before its
  // children. For A holding A1, then B, it collects A, A1, B; reversed, that is B, A1, A, front
  // first.
  std::vector<QWidget*> backToFront;
  std::function<void(QWidget*)> walk = [&](QWidget* widget) {
    for (QObject* object : widget->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      // Skipping a hidden widget skips all below it, so nothing on a hidden page can be a target.
      if (!child || !child->isVisible()) continue;
      backToFront.push_back(child);
      walk(child);
    }
  };
  walk(root);
  return {backToFront.rbegin(), backToFront.rend()};
}

// The first match from the front, so with stacked pages the upper one's bar or table is used; null
// when there is none.
template <class T>
T* frontmost(QWidget* root, const std::function<bool(T*)>& match = {}) {
  for (QWidget* widget : visibleWidgetsFrontToBack(root))
    if (auto* found = dynamic_cast<T*>(widget); found && (!match || match(found))) return found;
  return nullptr;
}

bool parseNumber(const std::string& text, double& value) {
  std::istringstream in(text);
  in >> value;
  // The whole text must be used up: "5" passes, while "5s" leaves an "s" unread and is refused.
  return !in.fail() && in.eof();
}

bool isPngName(const std::string& name) {
  const QString file = QString::fromStdString(name);
  // More than four characters, so that ".png" alone, without a name, is refused.
  return file.size() > 4 && file.endsWith(".png", Qt::CaseInsensitive);
}

bool parseIndex(const std::string& text, long& value) {
  double number = 0;
  // "2" gives 2; "2.5" is refused because cutting it to 2 changes it, and "-1" for its sign.
  if (!parseNumber(text, number) || number < 0 || number != double(long(number))) return false;
  value = long(number);
  return true;
}

}  // namespace

void CountingHttpsClient::send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                               Queue* delegateQueue, std::function<void(HttpResponse)> completion) {
  // Counted before the request is handed on, since its completion may run on another thread before
  // send() returns.
  ++inFlight_;
  client_->send(std::move(request), std::move(delegate), delegateQueue,
                [this, completion = std::move(completion)](HttpResponse response) {
                  // The completion runs before the count drops, so a follow-up request it sends is
                  // already counted and the count does not touch zero between the two.
                  if (completion) completion(std::move(response));
                  --inFlight_;
                });
}

Driver::Driver(qt::QtUi& ui, ManualLoop& loop, std::function<bool()> busy,
               const std::vector<std::string>& opened)
    : ui_(ui), loop_(loop), busy_(std::move(busy)), opened_(opened) {
  // On the offscreen screen nobody sees the window but a shot; on a real display (QT_QPA_PLATFORM
  // naming one) whoever watches the drive sees it painted as usual.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
  if (qt::QtWindow* window = ui_.window()) window->leaveUnpainted();
}

void Driver::processEvents(int milliseconds) {
  if (milliseconds > 0)
    QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
  else
    QCoreApplication::processEvents();
  if (qt::QtWindow* window = ui_.window()) window->followScreen();
}

void Driver::settle() {
  // Each side can make work for the other: an event may post to the loop, and a task may cause
  // events. The limit of 1000 rounds ends the exchange even if they keep feeding each other.
  for (int round = 0; round < 1000; ++round) {
    processEvents();
    if (loop_.runUntilIdle() == 0) break;
  }
}

int Driver::run(std::istream& input, std::ostream& output) {
  settle();
  std::string line;
  while (std::getline(input, line)) {
    if (!execute(line, output)) break;
    // Flushed after each answer, so that a program at the other end of a pipe can read it before
    // it sends the next command.
    output.flush();
  }
  output.flush();
  return failures_ > 0 ? 1 : 0;
}

bool Driver::execute(const std::string& line, std::ostream& output) {
  std::istringstream words(line);
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  // Names and titles may hold spaces: everything after the command word.
  std::string rest;
  if (!args.empty()) {
    // Only blanks can precede the command word, so find() hits the word itself. "  tap Send now "
    // leaves "Send now": the ends are trimmed and inner spaces kept.
    rest = line.substr(line.find(args[0]) + args[0].size());
    const auto first = rest.find_first_not_of(" \t");
    rest = first == std::string::npos ? "" : rest.substr(first);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
  }
  // Returns true because an error does not end the run; false from execute() is kept for `quit`.
  // The count makes run() return 1 at the end.
  auto fail = [this, &output](const std::string& message) {
    ++failures_;
    output << "error: " << message << "\n";
    return true;
  };
  if (args.empty()) return fail("empty command");
  const std::string& command = args[0];
  qt::QtWindow* window = ui_.window();
  QWidget* screen = window ? window->widget() : nullptr;
  const bool bare = args.size() == 1;

  if (command == "quit") {
    if (!bare) return fail("usage: quit");
    output << "ok\n";
    return false;
  }
  if (command == "dump") {
    if (!bare) return fail("usage: dump");
    settle();
    for (const std::string& address : opened_) output << "Opened " << address << "\n";
    for (const std::string& shown : qt::dumpScreen(ui_)) output << shown << "\n";
    output << "ok\n";
    return true;
  }
  if (command == "advance") {
    double seconds = 0;
    if (args.size() != 2 || !parseNumber(args[1], seconds) || seconds < 0)
      return fail("usage: advance SECONDS");
    loop_.advance(seconds);
    settle();
    output << "ok\n";
    return true;
  }
  if (command == "wait") {
    if (!bare) return fail("usage: wait");
    // Measured on the steady clock, since replies from other threads do not follow the loop's
    // virtual time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kWaitLimitSeconds);
    // Three quiet rounds in a row are needed, and any work or open request starts the count again:
    // quiet, quiet, busy goes 1, 2, 0 and then takes three more.
    int quiet = 0;
    while (quiet < 3) {
      if (std::chrono::steady_clock::now() > deadline)
        return fail("still busy after the time limit");
      processEvents(10);
      const int ran = loop_.runUntilIdle();
      if (ran == 0 && !busy_()) {
        ++quiet;
      } else {
        quiet = 0;
        // Waits for a reply posted from another thread, briefly.
        loop_.runUntil([] { return false; }, 0.005);
      }
    }
    output << "ok\n";
    return true;
  }
  // The commands below use `window` and `screen` without checking them; one that must work without
  // a window belongs above.
  if (!screen) return fail("no window");

  if (command == "tab") {
    long index = 0;
    auto* bar = frontmost<qt::TabBarWidget>(screen);
    if (args.size() != 2 || !parseIndex(args[1], index)) return fail("usage: tab N");
    // Tabs count from 0: with four items, 0 to 3 are accepted. The word count is checked before
    // args[1] is used in the message.
    if (!bar || index >= long(bar->items.size())) return fail("no tab " + args[1]);
    if (bar->onChoose) bar->onChoose(index);
  } else if (command == "tap") {
    if (rest.empty()) return fail("usage: tap NAME");
    QWidget* target = nullptr;
    // The name must match exactly; where several visible widgets share it, the frontmost is taken.
    for (QWidget* widget : visibleWidgetsFrontToBack(screen))
      if (widget->objectName().toStdString() == rest) {
        target = widget;
        break;
      }
    if (!target) return fail("nothing named " + rest + " on screen");
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
      // click() does nothing on a disabled button, so without this check the command would answer
      // "ok" for a tap that had no effect.
      if (!button->isEnabled()) return fail(rest + " is disabled");
      button->click();
    } else if (auto* cell = dynamic_cast<qt::CellWidget*>(target)) {
      if (cell->onTap) cell->onTap();
    } else {
      return fail(rest + " is not a control");
    }
  } else if (command == "type") {
    const auto space = rest.find(' ');
    if (rest.empty()) return fail("usage: type NAME TEXT");
    // The name ends at the first space: "type note hello world" puts "hello world" into `note`.
    // Without a space the name is all of `rest` and the text is empty, which clears the field.
    const std::string name = rest.substr(0, space);
    const std::string text = space == std::string::npos ? "" : rest.substr(space + 1);
    QWidget* target = nullptr;
    for (QWidget* widget : visibleWidgetsFrontToBack(screen))
      if (widget->objectName().toStdString() == name) {
        target = widget;
        break;
      }
    if (!target) return fail("nothing named " + name + " on screen");
    if (auto* field = qobject_cast<QLineEdit*>(target)) {
      field->setText(QString::fromStdString(text));
    } else if (auto* area = qobject_cast<QTextEdit*>(target)) {
      area->setPlainText(QString::fromStdString(text));
      // setPlainText() marks the document unmodified, so the flag is set after it, as typing would
      // leave it.
      area->document()->setModified(true);
    } else {
      return fail(name + " is not a text field");
    }
  } else if (command == "row" || command == "switch") {
    long section = 0;
    long row = 0;
    const bool isSwitch = command == "switch";
    if (args.size() != (isSwitch ? 4u : 3u) || !parseIndex(args[1], section) ||
        !parseIndex(args[2], row) || (isSwitch && args[3] != "on" && args[3] != "off"))
      return fail(isSwitch ? "usage: switch SECTION ROW on|off" : "usage: row SECTION ROW");
    auto* table = frontmost<qt::TableWidget>(screen);
    auto* view = table ? dynamic_cast<qt::QtTableView*>(qt::baseOf(table)) : nullptr;
    if (!view) return fail("no table on screen");
    const ui::IndexPath indexPath{section, row};
    // The section is checked first, so the view is not asked for the rows of a section it does not
    // have.
    if (section >= view->numberOfSections() || row >= view->numberOfRowsInSection(section))
      return fail("no row " + args[1] + " " + args[2]);
    if (!isSwitch) {
      view->tapRow(indexPath);
    } else {
      // A missing cell, or one of another type, gives null and ends in the same "has no switch"
      // answer.
      auto* cell = dynamic_cast<qt::QtTableViewCell*>(view->cellForRow(indexPath));
      qt::SwitchWidget* toggle = nullptr;
      if (cell)
        for (QWidget* widget : cell->cellWidget()->findChildren<QWidget*>())
          if (!toggle) toggle = dynamic_cast<qt::SwitchWidget*>(widget);
      if (!toggle) return fail("row " + args[1] + " " + args[2] + " has no switch");
      // A click toggles, so it is sent only when the state differs: "on" for a switch already on
      // changes nothing and still answers "ok".
      if (toggle->isChecked() != (args[3] == "on")) toggle->click();
    }
  } else if (command == "alert") {
    if (rest.empty()) return fail("usage: alert TITLE");
    // The loop runs to the end, so of several alerts the last in presented() is answered. TITLE
    // names the action to choose, not the alert.
    ui::AlertController* alert = nullptr;
    for (ui::ViewController* page : window->presented())
      if (auto* shown = dynamic_cast<ui::AlertController*>(page)) alert = shown;
    if (!alert) return fail("no alert on screen");
    if (!alert->chooseAction(rest)) return fail("the alert has no action " + rest);
  } else if (command == "lifecycle") {
    if (args.size() != 2) return fail("usage: lifecycle resign|background|foreground");
    qt::LifecycleTracker& lifecycle = window->lifecycle();
    if (args[1] == "resign")
      lifecycle.resign();
    else if (args[1] == "background")
      lifecycle.enterBackground();
    else if (args[1] == "foreground")
      lifecycle.becomeActive();
    else
      return fail("usage: lifecycle resign|background|foreground");
  } else if (command == "shot") {
    if (!isPngName(rest)) return fail("usage: shot FILE.png");
    settle();
    // grab() renders the widget into a pixmap of its own, so a shot does not depend on the window
    // being painted on its screen.
    if (!screen->grab().save(QString::fromStdString(rest), "PNG"))
      return fail("cannot write " + rest);
  } else {
    return fail("unknown command " + command);
  }
  // Commands that acted on the window arrive here; those that failed have already returned.
  settle();
  output << "ok\n";
  return true;
}

}  // namespace vantrel::app

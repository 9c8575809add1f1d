#pragma once

#include <string>
#include <vector>

namespace vantrel::qt {

class QtUi;

// The visible screen of the application's window as text, back to front, one line per visible
// view, indented by its depth: its kind and state (text, title, switch state, image, ...), then
// " name=OBJECTNAME" and " tag=N" when it has them and " frame=X,Y,WIDTH,HEIGHT" (in its
// superview, in points). The tab bar is followed by one "TabBarItem"
// line per item, a presented alert is one "Alert" line and one "AlertAction" line per action. The
// first line, "StatusBar time=HH:MM", carries the status bar's time and, when the network
// activity indicator shows, ends in " network-activity".
std::vector<std::string> dumpScreen(QtUi& ui);

}  // namespace vantrel::qt

// The window has no menu bar (it would move the controls): on Windows, "About..." goes into the
// window's system menu, below Close. Elsewhere these do nothing.
#pragma once

class QWidget;

namespace system_menu {

// Adds "About…\tF1", chosen as `command`, below Close in `window`'s system menu.
void AddAbout(QWidget& window, unsigned command);
// Whether the native `message` (a window's nativeEvent) is the choice of `command` there.
bool IsCommand(const void* message, unsigned command);

}  // namespace system_menu

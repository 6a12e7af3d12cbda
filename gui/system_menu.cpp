/*
 * Adds one entry to the window's system menu on Windows and recognises its choice among native
 * messages.
 */
#include "gui/system_menu.h"

#include <QGuiApplication>
#include <QWidget>

#include "document/windows_api.h"

namespace system_menu {

void AddAbout([[maybe_unused]] QWidget& window, [[maybe_unused]] unsigned command) {
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != QLatin1String("windows")) return;
    const HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(window.winId()), FALSE);
    if (!menu) return;
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, command, L"About\u2026\tF1");
#endif
}

bool IsCommand([[maybe_unused]] const void* message, [[maybe_unused]] unsigned command) {
#ifdef Q_OS_WIN
    const MSG& native = *static_cast<const MSG*>(message);
    // Windows uses the low four bits of wParam itself, so they are masked off: 0x0013 still
    // matches 0x0010. A command therefore needs those bits zero.
    return native.message == WM_SYSCOMMAND && (native.wParam & 0xFFF0) == command;
#else
    return false;
#endif
}

}  // namespace system_menu

/*
 * Gives a GUI program's standard output and error the parent process's console, leaving alone a
 * stream that already has a usable handle.
 */
#include "CallersConsole.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cstdio>
#include <windows.h>
#endif

namespace t7k5 {

#if defined(Q_OS_WIN)
namespace {

bool Usable(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

void UseCallersConsole() {
    // Both are checked before AttachConsole(), which may set standard handles itself and so hide
    // which stream lacked one.
    const bool out = Usable(STD_OUTPUT_HANDLE);
    const bool err = Usable(STD_ERROR_HANDLE);
    if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}
#else
void UseCallersConsole() {}
#endif

} // namespace t7k5

// <windows.h> for the document's and the window's files on Windows, without its min and max macros
// and its rarely used parts; elsewhere nothing.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX  // Qt's headers may have defined it
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

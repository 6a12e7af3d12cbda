// Huge pages for large buffers about to be filled for the first time.
#pragma once

#include <cstddef>

namespace gcode2xml {

// Asks the system to back the block with huge pages (Linux; elsewhere nothing). Each first touch
// of a small page is a page fault, and on the virtual machines measured here a fault costs
// several microseconds: for a file of hundreds of megabytes, a second or more. Blocks of a few
// huge pages or less are left alone (the allocator's heap serves them).
void PreferHugePages(void* data, std::size_t bytes);

// Starts the program again, with the same arguments and with the C library set to ask for huge
// pages for all the memory it takes from the system (glibc on Linux reads that setting,
// glibc.malloc.hugetlb, only when a program starts). The window uses it for the blocks that
// libraries allocate for millions of lines (the editor's text and line index, the grid's rows),
// which PreferHugePages cannot reach. Returns when nothing was restarted: elsewhere, when the
// setting is made already (also by the user), or when starting again failed.
void RestartWithHugePages(char** argv);

}  // namespace gcode2xml

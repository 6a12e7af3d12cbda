// Huge pages for large buffers about to be filled for the first time.
#pragma once

#include <cstddef>

namespace gcode2xml {

// Asks the system to back the block with huge pages (Linux; elsewhere nothing). Each first touch
// of a small page is a page fault, and on the virtual machines measured here a fault costs
// several microseconds: for a file of hundreds of megabytes, a second or more. Blocks of a few
// huge pages or less are left alone (the allocator's heap serves them).
void PreferHugePages(void* data, std::size_t bytes);

}  // namespace gcode2xml

// A process out of file descriptors, for testing "Too many open files".
#pragma once

#include <vector>

namespace gcode2xml::testing {

// While it lives, the process can open no more files: every descriptor number below the limit
// is taken (by files of its own where there were gaps) and the limit is lowered to match.
class NoFreeDescriptors {
public:
    NoFreeDescriptors();
    ~NoFreeDescriptors();
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    std::vector<int> fillers_;
    long oldLimit_ = 0;
};

}  // namespace gcode2xml::testing

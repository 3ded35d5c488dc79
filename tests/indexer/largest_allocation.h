// The largest block the program asked operator new for while an object of
// CLargestAllocation lived. The test program replaces the global operator new
// to see it.
#pragma once

#include <cstddef>

namespace mevo::test {

class CLargestAllocation {
public:
    CLargestAllocation();
    ~CLargestAllocation();
    CLargestAllocation(const CLargestAllocation&) = delete;
    CLargestAllocation& operator=(const CLargestAllocation&) = delete;

    std::size_t Bytes() const;
};

}  // namespace mevo::test

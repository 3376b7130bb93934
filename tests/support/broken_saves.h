#pragma once

#include "core/io/atomic_file.h"

#include <string_view>

namespace kestrova::test {

// While armed, every file replacement fails at its last step (the rename), as on a disk
// that has turned read-only: the old file keeps its bytes. Disarmed when the guard goes.
class BrokenSaves {
public:
    BrokenSaves() = default;
    ~BrokenSaves() { disarm(); }
    BrokenSaves(const BrokenSaves&) = delete;
    BrokenSaves& operator=(const BrokenSaves&) = delete;

    void arm() {
        set_file_fault_hook([](const char* step) { return std::string_view(step) == "rename"; });
    }
    void disarm() { set_file_fault_hook(nullptr); }
};

}  // namespace kestrova::test

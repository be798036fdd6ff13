// The device objects outlive a main window that was never closed, so state
// left by one test (VER, CID1, records, masks) would reach the next. Deleting
// the WEF unit and the SIJ-1 collector object before a window is made gives
// each test the objects start-up makes.
#pragma once

#include "devices/VOT13.h"
#include "devices/WEF1.h"

namespace zebtest {

inline void FreshUnitDevices() {
    delete WEF1Device; // holds the collector object as a fixed board: first
    WEF1Device = nullptr;
    delete VOT13Device;
    VOT13Device = nullptr;
}

} // namespace zebtest

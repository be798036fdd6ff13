// Shortens the stand-in's waits for a test: installs ui::hooks().sleep,
// ui::hooks().delayWithMessages and ui::hooks().waitForInput that wait
// ms / divisor (so 100 ms becomes 1 ms with the default divisor 100; 0 waits
// nothing; an input wait still ends with the first bytes), counts the calls
// and the milliseconds asked for, and restores the previous hooks at the end.
// Waits still go through win::Sleep, DelayWithMessages and CommWaitForInput,
// so the number of steps a routine takes stays what it is.
#pragma once

#include "platform/ui_hooks.h"

#include <atomic>
#include <cstdint>

namespace zebtest {

class FastSleep {
public:
    explicit FastSleep(unsigned divisor = 100);
    ~FastSleep();
    FastSleep(const FastSleep&) = delete;
    FastSleep& operator=(const FastSleep&) = delete;

    // Plain sleeps (win::Sleep) and message waits (DelayWithMessages and the
    // receive loops' CommWaitForInput).
    std::uint64_t sleepCalls() const { return sleepCalls_; }
    std::uint64_t sleepMs() const { return sleepMs_; }
    std::uint64_t delayCalls() const { return delayCalls_; }
    std::uint64_t delayMs() const { return delayMs_; }
    // Both together.
    std::uint64_t calls() const { return sleepCalls_ + delayCalls_; }
    std::uint64_t totalMs() const { return sleepMs_ + delayMs_; }
    void reset();

private:
    unsigned divisor_;
    std::atomic<std::uint64_t> sleepCalls_{0}, sleepMs_{0}, delayCalls_{0}, delayMs_{0};
    ui::Hooks previous_;
};

} // namespace zebtest

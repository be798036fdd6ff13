// Shortens the stand-in's waits for a test: installs ui::hooks().sleep,
// ui::hooks().delayWithMessages and ui::hooks().waitForInput that wait
// ms / divisor (so 100 ms becomes 1 ms with the default divisor 100; 0 waits
// nothing; an input wait still ends with the first bytes), counts the calls
// and the milliseconds asked for, and restores the previous hooks at the end.
// Waits still go through win::Sleep, DelayWithMessages and CommWaitForInput,
// so the number of steps a routine takes stays what it is.
//
// An input wait that a simulator's answer is to end is not shortened: from a
// request the device wrote (seen on the port monitor feed) until a simulator
// (tests/sim) has taken it and done with it, the wait keeps its real length,
// for up to two seconds. A silent simulator costs little more than the
// shortened steps; an answering one is never given up on because the machine
// was too loaded to run it in time.
#pragma once

#include "platform/ui_hooks.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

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
    struct Requests;
    struct WriteTap;
    void tapWrites();
    bool answerMayCome() const;

    unsigned divisor_;
    std::thread::id owner_;
    std::shared_ptr<Requests> requests_;
    std::atomic<std::uint64_t> sleepCalls_{0}, sleepMs_{0}, delayCalls_{0}, delayMs_{0};
    ui::Hooks previous_;
};

} // namespace zebtest

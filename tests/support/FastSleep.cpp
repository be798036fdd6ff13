#include "support/FastSleep.h"

#include "sim/RequestLog.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace zebtest {
namespace {

using Clock = std::chrono::steady_clock;

// How long after a request a wait stays whole while a simulator may still
// answer it, and the slices it is waited in meanwhile (so that it shrinks as
// soon as the simulator has done).
constexpr auto AnswerFloor = std::chrono::milliseconds(2000);
constexpr unsigned FloorSliceMs = 5;

} // namespace

// The port monitor feed, passed on unchanged: every request the device layer
// writes goes through it as 'W', which tells when an answer may be owed.
struct FastSleep::WriteTap {
    FastSleep* owner;
    std::function<void(std::uint32_t, const std::uint8_t*, char)> inner;
    void operator()(std::uint32_t length, const std::uint8_t* bytes, char direction) const {
        if (direction == 'W') owner->noteWrite();
        if (inner) inner(length, bytes, direction);
    }
};

FastSleep::FastSleep(unsigned divisor)
    : divisor_(divisor ? divisor : 1), owner_(std::this_thread::get_id()), previous_(ui::hooks()) {
    noteStep();
    auto wait = [this](unsigned ms) {
        if (unsigned scaled = ms / divisor_) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
    };
    ui::hooks().sleep = [this, wait](unsigned ms) {
        ++sleepCalls_;
        sleepMs_ += ms;
        wait(ms);
        noteStep();
    };
    auto processMessages = previous_.processMessages;
    ui::hooks().delayWithMessages = [this, wait, processMessages](unsigned ms) {
        ++delayCalls_;
        delayMs_ += ms;
        if (processMessages) processMessages();
        wait(ms);
        noteStep();
    };
    // The input wait of the receive loops is a message wait as well: counted
    // with them and shortened alike, and still ended by the first bytes. While
    // a simulator may still answer a request, the wait keeps its real length
    // (a loaded machine may not have run the simulator yet); it shrinks once
    // the simulator has done with what it received.
    auto waitForInput = previous_.waitForInput;
    ui::hooks().waitForInput = [this, waitForInput](int fd, unsigned ms) {
        ++delayCalls_;
        delayMs_ += ms;
        auto inner = [&](unsigned part) {
            return waitForInput ? waitForInput(fd, part) : ui::WaitForInputOn(fd, part);
        };
        tapWrites();
        const bool input = [&] {
            unsigned whole = 0;
            while (whole < ms && answerMayCome()) {
                const unsigned slice = std::min(ms - whole, FloorSliceMs);
                if (inner(slice)) return true;
                whole += slice;
            }
            if (whole >= ms) return false;
            const unsigned scaled = ms / divisor_;
            return inner(scaled > whole ? scaled - whole : 0);
        }();
        noteStep();
        return input;
    };
    ui::hooks().commViewLog = WriteTap{this, previous_.commViewLog};
}

FastSleep::~FastSleep() {
    ui::hooks().sleep = previous_.sleep;
    ui::hooks().delayWithMessages = previous_.delayWithMessages;
    ui::hooks().waitForInput = previous_.waitForInput;
    // A feed the test installed since is its own to restore.
    if (const auto* tap = ui::hooks().commViewLog.target<WriteTap>(); tap && tap->owner == this)
        ui::hooks().commViewLog = tap->inner;
}

void FastSleep::reset() {
    sleepCalls_ = sleepMs_ = delayCalls_ = delayMs_ = 0;
}

void FastSleep::noteStep() {
    lastStep_ = Clock::now().time_since_epoch().count();
}

void FastSleep::noteWrite() {
    // The feed hears of a request once it is written, and a simulator may
    // have taken it already: the write itself came after the device's last
    // wait.
    writtenAfter_ = lastStep_.load();
    lastWrite_ = Clock::now().time_since_epoch().count();
    noteStep();
}

void FastSleep::tapWrites() {
    // A test that installed its own feed after this one hid the requests:
    // tap it too, and take a request as just written.
    if (std::this_thread::get_id() != owner_ || ui::hooks().commViewLog.target<WriteTap>()) return;
    ui::hooks().commViewLog = WriteTap{this, std::move(ui::hooks().commViewLog)};
    noteWrite();
}

bool FastSleep::answerMayCome() const {
    if (!sim::LineActivity::AnyLine()) return false;
    const Clock::time_point written{Clock::duration(lastWrite_.load())};
    if (Clock::now() - written >= AnswerFloor) return false;
    // Not yet taken by a simulator, or taken and still being handled.
    const Clock::time_point writtenAfter{Clock::duration(writtenAfter_.load())};
    return sim::LineActivity::LastTake() < writtenAfter || sim::LineActivity::AnyAtWork();
}

} // namespace zebtest

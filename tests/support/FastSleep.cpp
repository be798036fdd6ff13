#include "support/FastSleep.h"

#include "sim/RequestLog.h"

#include <algorithm>
#include <chrono>
#include <memory>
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

// What the port monitor feed tells of the requests, kept apart from the
// FastSleep so that a feed installed over it and put back after it has gone
// still has somewhere to report. Steady clock ticks.
struct FastSleep::Requests {
    std::atomic<Clock::rep> lastStep{0};     // the end of the last wait
    std::atomic<Clock::rep> lastWrite{0};    // the last request heard of
    std::atomic<Clock::rep> writtenAfter{0}; // the wait that request came after

    void step() { lastStep = Clock::now().time_since_epoch().count(); }
    void write() {
        // The feed hears of a request once it is written, and a simulator
        // may have taken it already: the write itself came after the
        // device's last wait.
        writtenAfter = lastStep.load();
        lastWrite = Clock::now().time_since_epoch().count();
        step();
    }
};

// The port monitor feed, passed on unchanged: every request the device layer
// writes goes through it as 'W', which tells when an answer may be owed.
struct FastSleep::WriteTap {
    std::shared_ptr<Requests> requests;
    std::function<void(std::uint32_t, const std::uint8_t*, char)> inner;
    void operator()(std::uint32_t length, const std::uint8_t* bytes, char direction) const {
        if (direction == 'W') requests->write();
        if (inner) inner(length, bytes, direction);
    }
};

FastSleep::FastSleep(unsigned divisor)
    : divisor_(divisor ? divisor : 1), owner_(std::this_thread::get_id()),
      requests_(std::make_shared<Requests>()), previous_(ui::hooks()) {
    requests_->step();
    auto wait = [this](unsigned ms) {
        if (unsigned scaled = ms / divisor_) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
    };
    ui::hooks().sleep = [this, wait](unsigned ms) {
        ++sleepCalls_;
        sleepMs_ += ms;
        wait(ms);
        requests_->step();
    };
    auto processMessages = previous_.processMessages;
    ui::hooks().delayWithMessages = [this, wait, processMessages](unsigned ms) {
        ++delayCalls_;
        delayMs_ += ms;
        if (processMessages) processMessages();
        wait(ms);
        requests_->step();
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
        requests_->step();
        return input;
    };
    ui::hooks().commViewLog = WriteTap{requests_, previous_.commViewLog};
}

FastSleep::~FastSleep() {
    ui::hooks().sleep = previous_.sleep;
    ui::hooks().delayWithMessages = previous_.delayWithMessages;
    ui::hooks().waitForInput = previous_.waitForInput;
    // A feed the test installed since is its own to restore.
    if (const auto* tap = ui::hooks().commViewLog.target<WriteTap>(); tap && tap->requests == requests_)
        ui::hooks().commViewLog = tap->inner;
}

void FastSleep::reset() {
    sleepCalls_ = sleepMs_ = delayCalls_ = delayMs_ = 0;
}

void FastSleep::tapWrites() {
    // A test that installed its own feed after this one hid the requests:
    // tap it too, and take a request as just written.
    if (std::this_thread::get_id() != owner_ || ui::hooks().commViewLog.target<WriteTap>()) return;
    ui::hooks().commViewLog = WriteTap{requests_, std::move(ui::hooks().commViewLog)};
    requests_->write();
}

bool FastSleep::answerMayCome() const {
    if (!sim::LineActivity::AnyLine()) return false;
    const Clock::time_point written{Clock::duration(requests_->lastWrite.load())};
    if (Clock::now() - written >= AnswerFloor) return false;
    // Not yet taken by a simulator, or taken and still being handled.
    const Clock::time_point writtenAfter{Clock::duration(requests_->writtenAfter.load())};
    return sim::LineActivity::LastTake() < writtenAfter || sim::LineActivity::AnyAtWork();
}

} // namespace zebtest

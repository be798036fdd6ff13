#include "support/FastSleep.h"

#include <chrono>
#include <thread>

namespace zebtest {

FastSleep::FastSleep(unsigned divisor) : divisor_(divisor ? divisor : 1), previous_(ui::hooks()) {
    auto wait = [this](unsigned ms) {
        if (unsigned scaled = ms / divisor_) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
    };
    ui::hooks().sleep = [this, wait](unsigned ms) {
        ++sleepCalls_;
        sleepMs_ += ms;
        wait(ms);
    };
    auto processMessages = previous_.processMessages;
    ui::hooks().delayWithMessages = [this, wait, processMessages](unsigned ms) {
        ++delayCalls_;
        delayMs_ += ms;
        if (processMessages) processMessages();
        wait(ms);
    };
    // The input wait of the receive loops is a message wait as well: counted
    // with them and shortened alike, and still ended by the first bytes.
    auto waitForInput = previous_.waitForInput;
    ui::hooks().waitForInput = [this, waitForInput](int fd, unsigned ms) {
        ++delayCalls_;
        delayMs_ += ms;
        const unsigned scaled = ms / divisor_;
        return waitForInput ? waitForInput(fd, scaled) : ui::WaitForInputOn(fd, scaled);
    };
}

FastSleep::~FastSleep() {
    ui::hooks().sleep = previous_.sleep;
    ui::hooks().delayWithMessages = previous_.delayWithMessages;
    ui::hooks().waitForInput = previous_.waitForInput;
}

void FastSleep::reset() {
    sleepCalls_ = sleepMs_ = delayCalls_ = delayMs_ = 0;
}

} // namespace zebtest

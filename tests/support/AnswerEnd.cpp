#include "support/AnswerEnd.h"

namespace zebtest {

namespace {
// Bytes the simulator has written reach the port end of a pseudo-terminal
// well within this; it is waited once per read, after the answer was sent.
constexpr unsigned InFlightMs = 100;
} // namespace

AnswerEnd::AnswerEnd(std::function<bool()> answerSent)
    : answerSent_(std::move(answerSent)), previous_(ui::hooks().waitForInput) {
    ui::hooks().waitForInput = [this](int fd, unsigned ms) {
        if (ui::BytesWaitingOn(fd) > 0) return true;
        // Still answering: the tool's own wait, which ends with the first byte.
        if (!answerSent_()) return previous_ ? previous_(fd, ms) : ui::WaitForInputOn(fd, ms);
        if (drained_) return false;
        if (ui::WaitForInputOn(fd, InFlightMs)) return true;
        drained_ = true;
        return false;
    };
}

AnswerEnd::~AnswerEnd() {
    ui::hooks().waitForInput = previous_;
}

} // namespace zebtest

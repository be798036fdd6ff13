// Ends a raw read's waits once the simulator has written its whole answer:
// the read takes its steps as the tool does (the same step count), but the
// steps after the last byte cost nothing, so a short or missing answer is not
// waited out in real time. Installs over the current waitForInput hook and
// puts it back at the end of the scope; make one per read.
#pragma once

#include "platform/ui_hooks.h"

#include <functional>

namespace zebtest {

class AnswerEnd {
public:
    // answerSent tells whether the simulator has written all it will answer.
    explicit AnswerEnd(std::function<bool()> answerSent);
    ~AnswerEnd();
    AnswerEnd(const AnswerEnd&) = delete;
    AnswerEnd& operator=(const AnswerEnd&) = delete;

private:
    std::function<bool()> answerSent_;
    std::function<bool(int, unsigned)> previous_;
    bool drained_ = false;
};

} // namespace zebtest

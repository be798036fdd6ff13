// Answers a simulator holds back, as a slow device or modem line sends them:
// each leaves at its due time, or, when it waits for the tool to give its
// request up, `after` once the tool's count of give-ups has grown past what
// it was when the request came. That second way puts an answer just past the
// tool's time-out however long a loaded machine made the time-out. Not
// locked: the simulator guards it with its own mutex, and the count it is
// given must be one (the tool's atomic counter) that never waits for it.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace sim {

class HeldAnswers {
public:
    using GiveUps = std::function<long()>;

    // Holds text: due `late` from now, or, with giveUps, `after` the next
    // give-up.
    void hold(std::string text, std::chrono::milliseconds late, const GiveUps& giveUps,
              std::chrono::milliseconds after);
    // The first answer, taken out, when it is due; else false and how long to
    // wait before asking again.
    bool takeDue(std::string& text, std::chrono::milliseconds& wait);
    bool empty() const { return held_.empty(); }
    std::size_t size() const { return held_.size(); }

private:
    struct Held {
        std::string text;
        std::chrono::steady_clock::time_point due; // once released
        GiveUps giveUps;                           // empty: released
        long giveUpsBefore = 0;
        std::chrono::milliseconds after{0};
    };
    std::deque<Held> held_;
};

} // namespace sim

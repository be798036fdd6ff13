/*
 * Keeps held answers first in, first out: hold stamps each with a due time and, when given a
 * give-up counter, the counter's value then, so takeDue releases it only once that count has
 * risen.
 */
#include "sim/HeldAnswers.h"

#include <algorithm>

namespace sim {

void HeldAnswers::hold(std::string text, std::chrono::milliseconds late, const GiveUps& giveUps,
                       std::chrono::milliseconds after) {
    Held h{std::move(text), std::chrono::steady_clock::now() + late, giveUps, 0, after};
    if (h.giveUps) h.giveUpsBefore = h.giveUps();
    held_.push_back(std::move(h));
}

bool HeldAnswers::takeDue(std::string& text, std::chrono::milliseconds& wait) {
    using namespace std::chrono;
    if (held_.empty()) {
        wait = milliseconds(20);
        return false;
    }
    Held& front = held_.front();
    const auto now = steady_clock::now();
    if (front.giveUps) {
        if (front.giveUps() <= front.giveUpsBefore) {
            wait = milliseconds(5);
            return false;
        }
        // Dropping the counter turns the entry into a plain timed one, so later calls only compare
        // due; only the front is looked at, so no answer overtakes an earlier one.
        front.giveUps = nullptr;
        front.due = now + front.after;
    }
    if (front.due > now) {
        wait = std::min(milliseconds(20), duration_cast<milliseconds>(front.due - now) + milliseconds(1));
        return false;
    }
    text = std::move(front.text);
    held_.pop_front();
    return true;
}

} // namespace sim

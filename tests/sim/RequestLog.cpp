/*
 * Keeps a process-wide list of live LineActivity objects, guarded by linesMutex, so AnyAtWork and
 * AnyLine can ask every simulator. One atomic holds the steady_clock tick count of the latest
 * took() on any line; it is zero until the first.
 */
#include "sim/RequestLog.h"

#include <algorithm>
#include <sys/ioctl.h>

namespace sim {
namespace {

std::mutex linesMutex;
std::vector<const LineActivity*> lines;
std::atomic<LineActivity::Clock::rep> lastTake{0};

} // namespace

LineActivity::LineActivity(int fd) : fd_(fd) {
    std::lock_guard lock(linesMutex);
    lines.push_back(this);
}

LineActivity::~LineActivity() {
    std::lock_guard lock(linesMutex);
    lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
}

void LineActivity::took() {
    atWork_ = true;
    lastTake = Clock::now().time_since_epoch().count();
}

void LineActivity::handled() {
    atWork_ = false;
}

bool LineActivity::busy() const {
    if (atWork_) return true;
    int unread = 0;
    // FIONREAD gives the bytes waiting unread on the descriptor; a failing ioctl counts as idle.
    return ::ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0;
}

bool LineActivity::AnyAtWork() {
    std::lock_guard lock(linesMutex);
    return std::any_of(lines.begin(), lines.end(), [](const LineActivity* line) { return line->busy(); });
}

bool LineActivity::AnyLine() {
    std::lock_guard lock(linesMutex);
    return !lines.empty();
}

LineActivity::Clock::time_point LineActivity::LastTake() {
    return Clock::time_point(Clock::duration(lastTake.load()));
}

} // namespace sim

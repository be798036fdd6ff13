// Chooses the reset item ("保留功能") from inside a running operation: the
// first time events are dispatched while an operation holds the channel and
// the item is enabled, as a user would while an exchange hangs. The menu's
// own action is triggered; the scripted dialogs answer its question Yes.
#pragma once

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"

#include <QAction>
#include <QTimer>

#include <functional>

namespace zebtest {

class ResetDuringExchange {
public:
    // when: chosen only once it holds too (for example: once the simulator
    // has had its eighth request).
    explicit ResetDuringExchange(TMainForm& form, std::function<bool()> when = {}) : when_(std::move(when)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, &form] {
            if (chosen_ || !CommBusy || !form.ItemReset->isEnabled()) return;
            if (when_ && !when_()) return;
            chosen_ = true;
            timer_.stop();
            form.ItemReset->trigger(); // the scripted box answers Yes
        });
        timer_.start();
    }
    // True once the item was chosen during an operation.
    bool Chosen() const { return chosen_; }

private:
    std::function<bool()> when_;
    QTimer timer_;
    bool chosen_ = false;
};

} // namespace zebtest

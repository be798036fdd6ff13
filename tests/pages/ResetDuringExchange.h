// Chooses the reset item ("保留功能") from inside a running operation: the
// first time events are dispatched while an operation holds the channel and
// the item is enabled, as a user would while an exchange hangs. The menu's
// own action is triggered; the scripted dialogs answer its question Yes.
#pragma once

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"

#include "support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QTimer>

#include <functional>
#include <string>

#include <gtest/gtest.h>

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

// Clicks button with the reset item chosen once `when` holds during the
// operation, and checks that the stop was quiet: the item's own question and
// no box after it, the status line `status`, the channel free.
inline void ClickAndStopQuietly(TMainForm& form, ScriptedDialogs& dialogs, QAbstractButton* button,
                                std::function<bool()> when, const std::string& status = "操作已中止") {
    dialogs.clear();
    {
        ResetDuringExchange reset(form, std::move(when));
        button->click();
        EXPECT_TRUE(reset.Chosen());
    }
    const auto boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back().text);
    EXPECT_NE(boxes[0].text.find("确实要复位"), std::string::npos);
    EXPECT_EQ(form.StatusText().toStdString(), status);
    EXPECT_EQ(CommBusy, 0);
    EXPECT_EQ(form.CurrentBracket(), 0u);
}

} // namespace zebtest

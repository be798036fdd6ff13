// While an operation waits for a silent device, window events keep being
// dispatched: a Qt timer goes on firing through the whole wait.
#include "TildeFixture.h"

#include "comm/QtHooks.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_devices";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *instance;
}

} // namespace

using LiveWindow = TildeFixture;

TEST_F(LiveWindow, ATimerKeepsFiringWhileASilentDeviceIsAwaited) {
    app();
    int waitSteps = 0;
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        if (ms == DVEquipment::WaitStepMs) ++waitSteps;
        // The tool's own wait, shortened tenfold.
        return QtWaitForInput(fd, ms / 10);
    };
    ui::hooks().processMessages = [] { QCoreApplication::processEvents(); };

    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    sim->on(0x61, [](auto&) { return sim::TildeSim::Reply::Silence(); });
    ASSERT_TRUE(dev().SendCommand(0x61));
    const int length = dev().ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks);
    timer.stop();

    EXPECT_EQ(length, 0);
    EXPECT_EQ(waitSteps, 50);
    // 50 waits of 10 ms against a 5 ms timer: it must have fired throughout,
    // not once after the operation.
    EXPECT_GE(ticks, 25);
    EXPECT_FALSE(dev().CheckAnswer(length, true));
    EXPECT_EQ(dev().GetError(), err::NoAnswer);
}

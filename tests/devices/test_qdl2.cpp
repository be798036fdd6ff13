// The QDL-2 bus class against the simulated ">" bus over a real
// pseudo-terminal opened through OpenCommPort (and behind a loopback socket):
// requests byte for byte, every kind of answer, the conversion of raw values,
// the address query's bounded read, and the module file grammar on real files
// in a temporary folder.
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "devices/QDL2.h"
#include "platform/ui_hooks.h"
#include "sim/QDL2Sim.h"
#include "support/FastSleep.h"
#include "support/LoopbackPeer.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

using sim::QDL2Sim;
using Fault = QDL2Sim::Fault;
using namespace std::chrono_literals;

namespace {

constexpr float Untouched = 7.5f;

// The tables as one line each, so a table of files can state what each yields.
std::string Dump(const DVQDL2& dev) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (const QDL2Module& m : dev.Modules())
        out << "M" << m.address << char(m.kind) << " ";
    for (const QDL2AnalogSegment& s : dev.Segments()) {
        char text[160];
        std::snprintf(text, sizeof text, "A%u/%u%c[%d,%d]k%.4f,b%.3f,t%g,i%u,g%d ", s.address, s.channel,
                      s.kind, s.xmin, s.xmax, s.slope, s.offset, s.threshold, s.invert, s.groups);
        out << text;
    }
    for (const QDL2SwitchRecord& r : dev.SwitchRecords())
        out << "S" << r.address << "/" << r.channel << char(r.kind) << ",i" << unsigned(r.invert) << " ";
    std::string text = out.str();
    if (!text.empty()) text.pop_back();
    return text;
}

QDL2Sim::RawValues Raws(int fill) {
    QDL2Sim::RawValues raw;
    raw.fill(fill);
    return raw;
}

class Qdl2Bus : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<QDL2Sim>(pty.deviceFd());
        sim->start();
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            std::lock_guard lock(logMutex);
            log.emplace_back(d, std::string(reinterpret_cast<const char*>(b), n));
        };
        CommForgetOwed();
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        // Lent to the device, as an operation's bracket does.
        ASSERT_TRUE(dev.SetPort(handle, 1));
    }
    void TearDown() override {
        CommForgetOwed();
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        ui::resetHooks();
    }

    std::vector<std::string> logged(char direction) {
        std::lock_guard lock(logMutex);
        std::vector<std::string> out;
        for (const auto& [d, bytes] : log)
            if (d == direction) out.push_back(bytes);
        return out;
    }
    void clearLog() {
        std::lock_guard lock(logMutex);
        log.clear();
        sim->clearLog();
    }
    bool load(const std::string& text) { return dev.ReadConfigFile(dir.write("QDL2.CFG", text)); }
    // Polls until at least n bytes wait in the port's input queue.
    bool waitInput(win::DWORD n) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        win::COMSTAT stat{};
        do {
            win::DWORD errors = 0;
            if (CommClearCommError(handle, &errors, &stat) && stat.cbInQue >= n) return true;
            std::this_thread::sleep_for(2ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // The next request is answered with `answer` by hand, after it went out.
    int answeredByHand(const std::string& answer, const std::function<int()>& read) {
        sim->misbehave(Fault::Silence);
        const std::size_t seen = sim->requestCount();
        std::thread line([&] {
            if (sim->waitForRequests(seen + 1, 5s)) sim->sendRaw(answer);
        });
        const int result = read();
        line.join();
        return result;
    }
    win::DWORD waiting() {
        win::DWORD errors = 0;
        win::COMSTAT stat{};
        CommClearCommError(handle, &errors, &stat);
        return stat.cbInQue;
    }

    zebtest::PtyPair pty;
    zebtest::TempDir dir;
    std::unique_ptr<QDL2Sim> sim;
    DVQDL2 dev;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::mutex logMutex;
    std::vector<std::pair<char, std::string>> log;
};

} // namespace

// ---- frames ------------------------------------------------------------------

TEST(Qdl2Frame, RequestsByteForByte) {
    DVQDL2 dev;
    struct Case {
        std::uint32_t address;
        char command;
        std::string wire;
    } cases[] = {
        {1, 'L', ">01LAD\r"}, {0x0A, 'M', ">0AMBE\r"}, {12, 'L', ">0CLBF\r"},
        {1, 'A', ">01AA2\r"}, {0, 'A', ">00AA1\r"},    {256, 'A', ">100AD2\r"},
    };
    for (const Case& c : cases) {
        const int length = dev.BuildRequest(c.address, c.command);
        EXPECT_EQ(std::string(dev.FrameBuffer(), static_cast<std::size_t>(length)), c.wire) << c.address;
        EXPECT_EQ(dev.FrameBuffer()[length], '\0');
        EXPECT_EQ(QDL2Sim::RequestFrame(c.address, c.command), c.wire) << "the simulator agrees";
    }
    // The page builds its address query in the frame buffer and seals it.
    std::snprintf(dev.FrameBuffer(), DVQDL2::FrameBufferChars, ">%02XA", 1u);
    EXPECT_EQ(dev.AppendChecksum(4), 0xA2);
    EXPECT_STREQ(dev.FrameBuffer(), ">01AA2\r");
    // No room for the sum: nothing written.
    EXPECT_EQ(dev.AppendChecksum(0), 0);
    EXPECT_EQ(dev.AppendChecksum(static_cast<int>(DVQDL2::FrameBufferChars) - 3), 0);
    EXPECT_STREQ(dev.FrameBuffer(), ">01AA2\r");
}

TEST_F(Qdl2Bus, RequestsGoOutAfterAReceivePurgeAndBothWaysAreLogged) {
    sim->addAnalog(1, Raws(0));
    sim->addSwitch(0x0A, 0x0001);
    float values[16] = {};
    std::uint32_t bits[16] = {};
    struct Case {
        std::string wire;
        std::function<int()> read;
    } cases[] = {
        {">01LAD\r", [&] { return dev.ReadAnalog(handle, 1, values); }},
        {">0AMBE\r", [&] { return dev.ReadSwitch(handle, 0x0A, bits); }},
    };
    for (const Case& c : cases) {
        clearLog();
        // A refusal left on the line from before must not be taken as this answer.
        ASSERT_TRUE(pty.write("N5\r"));
        ASSERT_TRUE(waitInput(3));
        EXPECT_EQ(c.read(), 1) << c.wire;
        ASSERT_EQ(sim->requestCount(), 1u);
        EXPECT_EQ(sim->requests()[0].raw, c.wire);
        EXPECT_EQ(logged('W'), std::vector<std::string>{c.wire});
        ASSERT_EQ(logged('R').size(), 1u);
        EXPECT_EQ(logged('R')[0].front(), 'A');
        EXPECT_EQ(logged('R')[0].back(), '\r');
    }
    EXPECT_EQ(bits[0], 1u);
}

// ---- the worked example --------------------------------------------------------

TEST_F(Qdl2Bus, WorkedExampleThresholdedAndInvertedChannel) {
    ASSERT_TRUE(load("1:A\t3 S 0 4095 0 100 50 1\n"));
    EXPECT_EQ(dev.GetState(), DVQDL2::StateLoaded);
    ASSERT_EQ(dev.Segments().size(), 1u);
    const QDL2AnalogSegment& s = dev.Segments()[0];
    EXPECT_EQ(s.address, 1u);
    EXPECT_EQ(s.kind, 'S');
    EXPECT_EQ(s.channel, 3u);
    EXPECT_EQ(s.xmin, 0);
    EXPECT_EQ(s.xmax, 4095);
    EXPECT_NEAR(s.slope, 100.0 / 4095.0, 1e-7);
    EXPECT_EQ(s.offset, 0.0f);
    EXPECT_EQ(s.threshold, 50.0f);
    EXPECT_EQ(s.invert, 1);

    QDL2Sim::RawValues raw = Raws(0);
    raw[3] = 3000;
    sim->addAnalog(1, raw);
    float values[16];
    std::fill(std::begin(values), std::end(values), Untouched);
    ASSERT_EQ(dev.ReadAnalog(handle, 1, values), 1);
    const std::string answer = logged('R').at(0);
    ASSERT_EQ(answer.size(), 68u);
    EXPECT_EQ(answer.substr(1 + 4 * 12, 4), "1BB8") << "channel 3 is the thirteenth group";
    EXPECT_EQ(values[3], 0.0f) << "73.26 >= 50 gives 1, inverted 0";
    for (int c = 0; c < 16; ++c)
        if (c != 3) {
            EXPECT_EQ(values[c], Untouched) << "channel " << c << " has no segment";
        }

    // Without the invert the same raw value reads 1.
    DVQDL2 plain;
    std::istringstream file("1:A\t3 S 0 4095 0 100 50\n");
    ASSERT_TRUE(plain.ReadConfigStream(file));
    ASSERT_EQ(plain.ReadAnalog(handle, 1, values), 1);
    EXPECT_EQ(values[3], 1.0f);
}

// ---- answers ---------------------------------------------------------------------

TEST_F(Qdl2Bus, AnalogAnswers) {
    zebtest::FastSleep fast; // the line's settle after each failed answer
    ASSERT_TRUE(load("1:A\t0 A 0 4095 0 4095\n"));
    QDL2Sim::RawValues raw = Raws(0);
    raw[0] = 3000;
    sim->addAnalog(1, raw);
    const std::string good = "A1000100010001000100010001000100010001000100010001000100010001BB83C\r";
    ASSERT_EQ(QDL2Sim::Answer(QDL2Sim::AnalogData(raw)), good);
    ASSERT_EQ(good.size(), 68u);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        int result;
        std::size_t answerChars; // logged "R"
    } cases[] = {
        {"right answer", [] {}, 1, 68},
        {"wrong sum", [&] { sim->misbehave(Fault::BadSum); }, 0, 68},
        {"refusal N5", [&] { sim->misbehave(Fault::Refuse); }, -5, 3},
        {"refusal N0", [&] { sim->setRefusal(0), sim->misbehave(Fault::Refuse); }, 0, 3},
        {"refusal N-3", [&] { sim->setRefusal(-3), sim->misbehave(Fault::Refuse); }, 0, 4},
        {"A and CR alone", [&] { sim->misbehave(Fault::AcceptOnly); }, 0, 2},
        {"60 data digits, right sum", [&] { sim->misbehave(Fault::ShortData); }, 0, 64},
        {"junk before the answer", [&] { sim->misbehave(Fault::Junk); }, 0, 70},
        {"1100 bytes without CR", [&] { sim->misbehave(Fault::LongRun); }, 0, DVQDL2::MaxAnswerChars},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        sim->setRefusal(5);
        c.arrange();
        float values[16];
        std::fill(std::begin(values), std::end(values), Untouched);
        EXPECT_EQ(dev.ReadAnalog(handle, 1, values), c.result);
        ASSERT_EQ(logged('R').size(), 1u);
        EXPECT_EQ(logged('R')[0].size(), c.answerChars);
        EXPECT_EQ(values[0], c.result == 1 ? 3000.0f : Untouched);
        EXPECT_EQ(values[1], Untouched);
    }
    // What the long run left on the line is purged before the next request.
    sim->clearFaults();
    float values[16] = {};
    EXPECT_EQ(dev.ReadAnalog(handle, 1, values), 1);
    EXPECT_EQ(values[0], 3000.0f);
}

TEST_F(Qdl2Bus, SilenceEndsAfterThePortsReadTimeOut) {
    sim->addAnalog(1, Raws(0));
    sim->misbehave(Fault::Silence);
    // The port opening's 3000 ms, shortened on the handle for the test.
    const win::COMMTIMEOUTS shortWait{0, 1, 200, 1, 3000};
    ASSERT_TRUE(CommSetCommTimeouts(handle, &shortWait));
    float values[16];
    std::fill(std::begin(values), std::end(values), Untouched);
    // The input waits, counted as asked: the handle's read time-out (200 ms
    // and 1 ms a byte), not the opening's 3000 ms or a fixed wait of the
    // device's own.
    std::atomic<unsigned> asked{0};
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        asked += ms;
        return ui::WaitForInputOn(fd, ms);
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.ReadAnalog(handle, 1, values), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    ui::hooks().waitForInput = nullptr;
    EXPECT_GE(waited, 190ms) << "the handle's own time-out is waited out";
    EXPECT_EQ(asked.load(), 201u) << "and not a fixed wait of its own";
    EXPECT_EQ(values[0], Untouched);
    EXPECT_EQ(logged('R'), std::vector<std::string>{""});
    EXPECT_EQ(dev.AnswerLength(), 0);
}

TEST_F(Qdl2Bus, TheWindowStaysLiveWhileASilentModuleIsAwaited) {
    static int argc = 1;
    static char name[] = "test_devices";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ui::hooks().processMessages = [] { QCoreApplication::processEvents(); };
    std::vector<unsigned> steps;
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        steps.push_back(ms);
        return QtWaitForInput(fd, ms);
    };
    sim->addAnalog(1, Raws(0));
    const win::COMMTIMEOUTS shortWait{0, 1, 349, 1, 3000}; // 350 ms for one byte
    ASSERT_TRUE(CommSetCommTimeouts(handle, &shortWait));
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    // Silence: the whole read time-out is waited in input-wait steps while
    // the timer keeps firing.
    sim->misbehave(Fault::Silence);
    float values[16] = {};
    EXPECT_EQ(dev.ReadAnalog(handle, 1, values), 0);
    EXPECT_EQ(steps, (std::vector<unsigned>{100, 100, 100, 50}));
    EXPECT_GE(ticks, 30) << "events were dispatched throughout the wait";

    // The line first settles after the silence, in the same live steps (a
    // tenth as long here); then an answer ends each byte's wait at once: same
    // result as a blocking read.
    steps.clear();
    std::size_t requestAt = 0; // the waits before the request went out
    bool sent = false;
    ui::hooks().commViewLog = [&](std::uint32_t, const std::uint8_t*, char d) {
        if (d == 'W' && !sent) requestAt = steps.size(), sent = true;
    };
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        steps.push_back(ms);
        return QtWaitForInput(fd, sent ? ms : ms / 10);
    };
    const int ticksBefore = ticks;
    EXPECT_EQ(dev.ReadAnalog(handle, 1, values), 1);
    ASSERT_TRUE(sent);
    // The settle counts from the failure, so the real time before it began
    // shortens its last step.
    for (std::size_t i = 0; i + 1 < requestAt; ++i)
        EXPECT_EQ(steps[i], DVQDL2::WaitStepMs) << "a settle step " << i;
    if (requestAt > 0) {
        EXPECT_LE(steps[requestAt - 1], DVQDL2::WaitStepMs);
        EXPECT_GT(steps[requestAt - 1], 0u);
        EXPECT_GT(ticks, ticksBefore) << "events were dispatched while the line settled";
    }
    EXPECT_GT(steps.size(), requestAt);
    EXPECT_LT(steps.size() - requestAt, 80u) << "one short wait per byte at most, not the whole time-out";
    timer.stop();
}

TEST_F(Qdl2Bus, SwitchAnswers) {
    zebtest::FastSleep fast; // the line's settle after each failed answer
    sim->addSwitch(0x0A, 0x8001);
    ASSERT_EQ(QDL2Sim::Answer(QDL2Sim::SwitchData(0x8001)), "A8001C9\r");
    std::uint32_t bits[16];
    std::fill(std::begin(bits), std::end(bits), 7u);
    ASSERT_EQ(dev.ReadSwitch(handle, 0x0A, bits), 1);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(bits[n], (n == 0 || n == 15) ? 1u : 0u) << n;

    // A record with invert 1 on channel 0 turns it; channel 15 has one without.
    ASSERT_TRUE(load("10:M\t0 S 1\n15 S\n\n11:M\t15 S 1\n"));
    ASSERT_EQ(dev.ReadSwitch(handle, 0x0A, bits), 1);
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[15], 1u) << "the record of module 11 does not apply";
    EXPECT_EQ(bits[1], 0u);

    // Short data, a wrong sum, a refusal: values untouched.
    std::fill(std::begin(bits), std::end(bits), 7u);
    sim->misbehave(Fault::ShortData);
    EXPECT_EQ(dev.ReadSwitch(handle, 0x0A, bits), 0);
    sim->misbehave(Fault::BadSum);
    EXPECT_EQ(dev.ReadSwitch(handle, 0x0A, bits), 0);
    sim->misbehave(Fault::Refuse);
    EXPECT_EQ(dev.ReadSwitch(handle, 0x0A, bits), -5);
    // An analog answer (64 digits) to "M" is not 4 digits.
    EXPECT_EQ(answeredByHand(QDL2Sim::Answer(QDL2Sim::AnalogData(Raws(0))),
                             [&] { return dev.ReadSwitch(handle, 0x0A, bits); }),
              0);
    for (auto b : bits)
        EXPECT_EQ(b, 7u);
}

TEST_F(Qdl2Bus, NonHexDataWithARightSumIsNoAnswer) {
    std::string data = QDL2Sim::AnalogData(Raws(0));
    data[10] = 'G';
    sim->addAnalog(1, Raws(0));
    float values[16];
    std::fill(std::begin(values), std::end(values), Untouched);
    ASSERT_TRUE(load("1:A\t0 A 0 4095 0 4095\n"));
    EXPECT_EQ(answeredByHand(QDL2Sim::Answer(data), [&] { return dev.ReadAnalog(handle, 1, values); }), 0);
    EXPECT_EQ(dev.AnswerLength(), 68);
    EXPECT_EQ(values[0], Untouched);
}

TEST_F(Qdl2Bus, SegmentsOfOneChannel) {
    // The last segment in file order whose range holds the raw value decides;
    // none holding it reads 0.
    ASSERT_TRUE(load("1:A\t0 A 0 100 0 10 101 200 10 20\n1 A 0 200 0 10 0 100 0 100\n"));
    struct Case {
        int raw0, raw1;
        float value0, value1;
    } cases[] = {
        {50, 50, 5.0f, 50.0f},
        {150, 150, 14.949f, 7.5f},
        {250, 250, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        QDL2Sim::RawValues raw = Raws(0);
        raw[0] = c.raw0;
        raw[1] = c.raw1;
        sim->addAnalog(1, raw);
        float values[16];
        std::fill(std::begin(values), std::end(values), Untouched);
        ASSERT_EQ(dev.ReadAnalog(handle, 1, values), 1);
        EXPECT_NEAR(values[0], c.value0, 0.0005) << c.raw0;
        EXPECT_NEAR(values[1], c.value1, 0.0005) << c.raw1;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.3f", values[0]);
        if (c.raw0 == 150) {
            EXPECT_STREQ(shown, "14.949");
        }
    }
    // Segments of another module do not apply to this one.
    sim->addAnalog(2, Raws(50));
    float values[16];
    std::fill(std::begin(values), std::end(values), Untouched);
    ASSERT_EQ(dev.ReadAnalog(handle, 2, values), 1);
    for (float v : values)
        EXPECT_EQ(v, Untouched);
}

// ---- late answers ----------------------------------------------------------------

// The answers carry no address: a module that answers just after its read
// gave up must not have its values taken for the next module's. The read
// that gave up leaves its answer owed; the next request waits for it, the
// late answer pays the debt (shown as received), and the request then goes
// out and gets its own answer.
TEST_F(Qdl2Bus, ALateAnswerPaysItsDebtAndTheNextModuleGetsItsOwn) {
    ASSERT_TRUE(load("1:A\t0 A 0 4095 0 4095\n\n2:A\t0 A 0 4095 0 4095\n"));
    sim->addAnalog(1, Raws(100));
    sim->addAnalog(2, Raws(200));
    const win::COMMTIMEOUTS shortWait{0, 1, 200, 1, 3000};
    ASSERT_TRUE(CommSetCommTimeouts(handle, &shortWait));
    // Module 1 answers 40 ms after the read gave up, however long that took.
    std::atomic<long> gaveUp{0};
    sim->answerOnceGivenUp([&] { return gaveUp.load(); }, 40ms);
    float values[16];
    std::fill(std::begin(values), std::end(values), Untouched);
    EXPECT_EQ(dev.ReadAnalog(handle, 1, values), 0);
    // The give-up is counted once module 1 holds its answer: a simulator the
    // loaded machine had not run yet would take it for an earlier one and
    // hold its answer for good.
    for (auto until = std::chrono::steady_clock::now() + 5s;
         sim->heldAnswers() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sim->heldAnswers(), 1u);
    ++gaveUp;
    sim->answerOnceGivenUp({});
    EXPECT_EQ(CommOwedAnswers(), 1u) << "module 1 may still answer";
    EXPECT_EQ(values[0], Untouched);

    clearLog();
    ASSERT_EQ(dev.ReadAnalog(handle, 2, values), 1);
    EXPECT_EQ(values[0], 200.0f) << "module 2's own value, not module 1's late one";
    EXPECT_EQ(CommOwedAnswers(), 0u);
    EXPECT_EQ(CommLedgerCounts().paid, 1u);
    EXPECT_EQ(sim->heldAnswers(), 0u);
    {
        std::lock_guard lock(logMutex);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0], std::make_pair('R', QDL2Sim::Answer(QDL2Sim::AnalogData(Raws(100)))))
            << "the late answer is shown as received, before the request";
        EXPECT_EQ(log[1], std::make_pair('W', QDL2Sim::RequestFrame(2, 'L')));
        EXPECT_EQ(log[2], std::make_pair('R', QDL2Sim::Answer(QDL2Sim::AnalogData(Raws(200)))));
    }

    // A module that answered in time leaves nothing to wait for: the next
    // request goes out before any wait.
    clearLog();
    std::vector<std::size_t> waitsAt; // the log's length at each input wait
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        {
            std::lock_guard lock(logMutex);
            waitsAt.push_back(log.size());
        }
        return ui::WaitForInputOn(fd, ms);
    };
    ASSERT_EQ(dev.ReadAnalog(handle, 1, values), 1);
    ui::hooks().waitForInput = nullptr;
    EXPECT_EQ(values[0], 100.0f);
    ASSERT_FALSE(waitsAt.empty());
    EXPECT_EQ(waitsAt.front(), 1u) << "the first wait is for the answer";
}

// An answer that never came whole leaves it owed; a whole answer, refused
// or not, was the request's own and owes nothing.
TEST_F(Qdl2Bus, OnlyAnAnswerThatNeverCameWholeIsOwed) {
    zebtest::FastSleep fast;
    sim->addAnalog(1, Raws(0));
    sim->addSwitch(2, 0x0001);
    const win::COMMTIMEOUTS shortWait{0, 1, 200, 1, 3000};
    ASSERT_TRUE(CommSetCommTimeouts(handle, &shortWait));
    float values[16] = {};
    std::uint32_t bits[16] = {};
    const auto analog = [&] { return dev.ReadAnalog(handle, 1, values); };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<int()> read;
        int result;
        bool owes;
    } cases[] = {
        {"an answer in time", [] {}, analog, 1, false},
        {"refusal N5", [&] { sim->misbehave(Fault::Refuse); }, analog, -5, false},
        {"silence", [&] { sim->misbehave(Fault::Silence); }, analog, 0, true},
        {"wrong sum", [&] { sim->misbehave(Fault::BadSum); }, [&] { return dev.ReadSwitch(handle, 2, bits); },
         0, false},
        {"short data", [&] { sim->misbehave(Fault::ShortData); }, analog, 0, false},
        {"refusal N0", [&] { sim->setRefusal(0), sim->misbehave(Fault::Refuse); }, analog, 0, false},
        {"A and CR alone", [&] { sim->misbehave(Fault::AcceptOnly); }, analog, 0, false},
        {"a run without CR", [&] { sim->misbehave(Fault::LongRun); }, analog, 0, true},
        {"the analog answer to M", [] {},
         [&] {
             // Sent at the read's first wait, which then takes its whole
             // length: the answer comes whole within the time-out.
             sim->misbehave(Fault::Silence);
             const auto wait = ui::hooks().waitForInput;
             bool sent = false;
             ui::hooks().waitForInput = [&](int fd, unsigned ms) {
                 if (!sent) {
                     sent = true;
                     sim->sendRaw(QDL2Sim::Answer(QDL2Sim::AnalogData(Raws(0))));
                 }
                 return ui::WaitForInputOn(fd, ms);
             };
             const int result = dev.ReadSwitch(handle, 2, bits);
             ui::hooks().waitForInput = wait;
             return result;
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommForgetOwed();
        sim->setRefusal(5);
        c.arrange();
        EXPECT_EQ(c.read(), c.result);
        EXPECT_EQ(CommOwedAnswers(), c.owes ? 1u : 0u);
    }
}

// The reset item closes the channel while a read waits: the request is out
// and the module may still answer, so the answer is owed even inside a
// search that expects silence.
TEST_F(Qdl2Bus, AReadStoppedByTheResetItemOwesItsAnswerEvenInASearch) {
    zebtest::FastSleep fast;
    sim->addAnalog(1, Raws(0));
    sim->misbehave(Fault::Silence);
    ui::hooks().waitForInput = [&](int, unsigned) {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        handle = win::INVALID_HANDLE_VALUE;
        return false;
    };
    float values[16] = {};
    const win::HANDLE line = handle;
    {
        const CommExpectSilence probe;
        EXPECT_EQ(dev.ReadAnalog(line, 1, values), 0);
    }
    EXPECT_EQ(CommOwedAnswers(), 1u);
}

// ---- the address query --------------------------------------------------------

// A search meets silent addresses all the time: a silent probe leaves the
// line settled, so the next probe goes out without a wait.
TEST_F(Qdl2Bus, SilentAddressQueriesLeaveTheLineSettled) {
    int waits = 0;
    ui::hooks().waitForInput = [&](int fd, unsigned ms) {
        ++waits;
        return ui::WaitForInputOn(fd, ms);
    };
    for (std::uint32_t a = 0x10; a < 0x14; ++a) {
        ASSERT_TRUE(dev.SendRequest(handle, dev.BuildRequest(a, QDL2Frame::AddressQuery)));
        ASSERT_TRUE(sim->waitForRequests(a - 0x10 + 1, 5s));
        EXPECT_EQ(dev.ReadQueryAnswer(handle), -1);
        EXPECT_EQ(CommOwedAnswers(), 0u);
    }
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(logged('W').size(), 4u);
}

TEST_F(Qdl2Bus, AddressQueryReadsWhatWaitsWithinTheFrameBuffer) {
    sim->addAnalog(1, Raws(0), 'X');
    // A module answers its query with one character and CR.
    ASSERT_TRUE(dev.SendRequest(handle, dev.BuildRequest(1, QDL2Frame::AddressQuery)));
    EXPECT_EQ(logged('W'), std::vector<std::string>{">01AA2\r"});
    ASSERT_TRUE(waitInput(2));
    EXPECT_EQ(dev.ReadQueryAnswer(handle), 'X');
    EXPECT_EQ(logged('R'), std::vector<std::string>{"X\r"});

    // Nothing waiting: no answer, nothing logged.
    clearLog();
    EXPECT_EQ(dev.ReadQueryAnswer(handle), -1);
    EXPECT_TRUE(logged('R').empty());

    struct Case {
        std::string line;
        int result;
        std::size_t read;
    } cases[] = {
        {"XY\r", -1, 3},
        {"X\n", -1, 2},
        {"\xB0\r", 0xB0, 2},
        {std::string(1100, 'X'), -1, DVQDL2::MaxAnswerChars},
    };
    for (const Case& c : cases) {
        clearLog();
        ASSERT_TRUE(pty.write(c.line));
        ASSERT_TRUE(waitInput(static_cast<win::DWORD>(c.line.size())));
        EXPECT_EQ(dev.ReadQueryAnswer(handle), c.result) << c.line.size();
        ASSERT_EQ(logged('R').size(), 1u);
        EXPECT_EQ(logged('R')[0].size(), c.read);
        EXPECT_EQ(waiting(), 0u) << "the rest is purged";
    }
}

// ---- the module file ------------------------------------------------------------

TEST_F(Qdl2Bus, ModuleFileGrammar) {
    // 119 characters and its LF: the longest token that is still read.
    std::string line120 = "1 A 0 100 0 20";
    line120 += std::string(119 - line120.size(), ' ') + "\n";
    const std::string seg0 = "A1/0A[0,100]k0.1000,b0.000,t0,i0,g1";
    struct Case {
        const char* what;
        std::string file;
        std::string tables;
    } cases[] = {
        {"blanks", "1:A\t0 A 0 100 0 10\n", "M1A " + seg0},
        {"commas", "1:A\t0,A,0,100,0,10\n", "M1A " + seg0},
        {"colons", "1:A\t0:A:0:100:0:10\n", "M1A " + seg0},
        {"runs and TABs", "1:A\t 0 ,,A\t 0::100  0,10\n", "M1A " + seg0},
        {"6 numbers: threshold and invert", "1:A\t2 S 0 100 0 10 5 1\n",
         "M1A A1/2S[0,100]k0.1000,b0.000,t5,i1,g1"},
        {"7 numbers: threshold, invert from the second leftover", "1:A\t2 S 0 100 0 10 5 0 9\n",
         "M1A A1/2S[0,100]k0.1000,b0.000,t5,i0,g1"},
        {"9 numbers: two segments, the ninth the threshold", "1:A\t2 S 0 100 0 10 101 200 10 20 7\n",
         "M1A A1/2S[0,100]k0.1000,b0.000,t7,i0,g2 A1/2S[101,200]k0.1010,b-0.202,t7,i0,g2"},
        {"switch line without invert", "3:M\t4 K\n5 K 2\n6 K 0\n", "M3M S3/4K,i0 S3/5K,i1 S3/6K,i0"},
        {"header ending at its TAB", "5:A\t\n6:A\t0 A 0 100 0 10\n",
         "M5A M6A A6/0A[0,100]k0.1000,b0.000,t0,i0,g1"},
        {"CR LF line ends", "1:A\t0 A 0 100 0 10\r\n\r\n2:M\t3 S 1\r\n\r\n", "M1A M2M " + seg0 + " S2/3S,i1"},
        {"CR line ends", "1:A\t0 A 0 100 0 10\r\r2:M\t3 S 1\r\r", "M1A M2M " + seg0 + " S2/3S,i1"},
        {"blank lines before an address", "\n\n  1:A\t0 A 0 100 0 10\n", "M1A " + seg0},
        {"last line without LF", "1:A\t0 A 0 100 0 10\n1 A 0 100 0 20",
         "M1A " + seg0 + " A1/1A[0,100]k0.2000,b0.000,t0,i0,g1"},
        {"a file that is one header line without LF", "1:A\t0 A 0 100 0 10", "M1A " + seg0},
        {"a UTF-8 mark and an end-of-file byte",
         "\xEF\xBB\xBF"
         "1:A\t0 A 0 100 0 10\r\n\x1A",
         "M1A " + seg0},
        {"a token of 120 characters is read", "1:A\t0 A 0 100 0 10\n" + line120,
         "M1A " + seg0 + " A1/1A[0,100]k0.2000,b0.000,t0,i0,g1"},
        {"x1 = x2: no segment for that group", "1:A\t1 A 5 5 0 1 0 10 0 1\n",
         "M1A A1/1A[0,10]k0.1000,b0.000,t0,i0,g2"},
        {"fractions ignored", "1:A\t0 A 0.9 100.5 0 10.7\n", "M1A " + seg0},
        {"kind other than A: switch module", "7:a\t1 x\n", "M7a S7/1x,i0"},
        {"GB18030 kind bytes kept", "8:\xB0\xA1\t1 \xB0\xA1 1\n", "M8\xB0 S8/1\xB0,i1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DVQDL2 fresh;
        EXPECT_TRUE(fresh.ReadConfigFile(dir.write("case.cfg", c.file)));
        EXPECT_EQ(fresh.GetState(), DVQDL2::StateLoaded);
        EXPECT_EQ(Dump(fresh), c.tables);
    }
}

TEST_F(Qdl2Bus, FilesRefusedWholeLeaveTablesAndState) {
    std::string elevenModules, manySegments = "1:A\t", manySwitches = "2:M\t";
    for (int m = 0; m < 11; ++m)
        elevenModules += std::to_string(m) + ":A\t0 A 0 10 0 1\n\n";
    for (int i = 0; i < 51; ++i) // two segments a line: 102
        manySegments += std::to_string(i % 16) + " A 0 10 0 1 11 20 1 2\n";
    for (int i = 0; i < 101; ++i)
        manySwitches += std::to_string(i % 16) + " S 1\n";
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"no module", "no colon anywhere\n"},
        {"empty", ""},
        {"a header cut before its TAB", "1:A"},
        {"11 modules", elevenModules},
        {"101 segments", manySegments},
        {"101 switch records", manySwitches},
        // A line that does not fit is no line to skip: the channel it means
        // cannot be told, so the file is refused.
        {"channel 16", "1:A\t16 A 0 100 0 10\n"},
        {"channel -1", "1:A\t-1 A 0 100 0 10\n"},
        {"switch channel 16", "2:M\t16 S 1\n"},
        {"a channel that is no integer", "1:A\t1.5 A 0 100 0 10\n"},
        {"one field", "1:A\t7    \n"},
        {"three numbers", "1:A\t0 A 0 100 0\n"},
        {"more than 20 numbers", "1:A\t0 A 0 100 0 10 0 100 0 10 0 100 0 10 0 100 0 10 0 100 0 10 99 1\n"},
        {"a number that is a word", "1:A\t0 A 0 100 x 10\n"},
        {"a switch line with a field too many", "2:M\t3 S 1 4\n"},
        {"a stray word before an address", "note\n1:A\t0 A 0 100 0 10\n"},
        {"an address above 255", "256:A\t0 A 0 100 0 10\n"},
        // A line too long for its field would have ended the file there,
        // dropping every later module unseen.
        {"a line over 120 characters",
         "1:A\t0 A 0 100 0 10\n1 A 0 100 0 20" + std::string(150, ' ') + "\n2 A 0 100 0 30\n"},
        {"a channel given twice", "1:A\t0 A 0 100 0 10\n0 A 0 100 0 10\n"},
        {"a switch channel given twice", "2:M\t3 S 1\n3 S 1\n"},
        {"a channel given twice at one address", "1:A\t0 A 0 100 0 10\n\n1:A\t0 A 0 100 0 10\n"},
        {"a number beyond the single range", "1:A\t0 A 0 1e999 0 10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DVQDL2 fresh;
        EXPECT_FALSE(fresh.ReadConfigFile(dir.write("bad.cfg", c.file)));
        EXPECT_EQ(fresh.GetState(), DVQDL2::StateNew);
        EXPECT_EQ(Dump(fresh), "");
    }

    // A missing file: state 2; a refused one after it keeps state 2; another
    // file can still be chosen.
    EXPECT_FALSE(dev.ReadConfigFile(dir.file("missing.cfg")));
    EXPECT_EQ(dev.GetState(), DVQDL2::StateNoFile);
    EXPECT_FALSE(dev.ReadConfigFile(dir.str()));
    EXPECT_EQ(dev.GetState(), DVQDL2::StateNoFile) << "a folder is no file";
    EXPECT_FALSE(load(elevenModules));
    EXPECT_EQ(dev.GetState(), DVQDL2::StateNoFile);
    ASSERT_TRUE(load("1:A\t0 A 0 100 0 10\n"));
    EXPECT_EQ(dev.GetState(), DVQDL2::StateLoaded);
    const std::string loaded = Dump(dev);

    // A second file appends; one that would overflow what is there changes nothing.
    std::string nineModules;
    for (int m = 2; m < 11; ++m)
        nineModules += std::to_string(m) + ":M\t0 S\n\n";
    EXPECT_FALSE(load(nineModules + "11:M\t0 S\n"));
    EXPECT_EQ(Dump(dev), loaded);
    EXPECT_EQ(dev.GetState(), DVQDL2::StateLoaded);
    EXPECT_TRUE(load(nineModules));
    EXPECT_EQ(dev.Modules().size(), 10u);
    EXPECT_EQ(dev.Segments().size(), 1u);
    EXPECT_EQ(dev.SwitchRecords().size(), 9u);
}

TEST(Qdl2File, LeadingIntegers) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"12", 12},
        {"  \n\t12:", 12},
        {"-7x", -7},
        {"+8", 8},
        {"3.9", 3},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"1\r", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DVQDL2::LeadingInt(c.text), c.value) << c.text;
}

// ---- behind a loopback socket --------------------------------------------------

TEST(Qdl2NetworkLink, TheBusAnswersThroughTheConverter) {
    zebtest::FastSleep fast{10}; // the link's waits, 50 ms a pass
    zebtest::LoopbackPeer peer;
    NetFramed = 0;
    const win::SOCKET socket = NetPortConnect(peer.address());
    ASSERT_NE(socket, win::INVALID_SOCKET);
    ASSERT_TRUE(peer.accept(5s));
    channelHost().setCommHandle(socket);
    NetConnected = 1;
    QDL2Sim sim(peer.connectionFd());
    sim.start();
    QDL2Sim::RawValues raw = Raws(0);
    raw[0] = 3000;
    sim.addAnalog(12, raw);
    sim.addSwitch(13, 0x8001);

    const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
    EXPECT_EQ(h, socket);
    DVQDL2 dev;
    ASSERT_TRUE(dev.SetPort(h, 12));
    CommForgetOwed();
    std::istringstream file("12:A\t0 A 0 4095 0 100\n");
    ASSERT_TRUE(dev.ReadConfigStream(file));
    float values[16] = {};
    EXPECT_EQ(dev.ReadAnalog(h, 12, values), 1);
    EXPECT_NEAR(values[0], 73.260f, 0.0005);
    std::uint32_t bits[16] = {};
    EXPECT_EQ(dev.ReadSwitch(h, 13, bits), 1);
    EXPECT_EQ(bits[15], 1u);
    EXPECT_EQ(sim.requests().at(0).raw, ">0CLBF\r");

    // Silence: the link's wait ends the read.
    sim.misbehave(Fault::Silence);
    fast.reset();
    EXPECT_EQ(dev.ReadAnalog(h, 12, values), 0);
    EXPECT_GE(fast.delayMs(), 4000u) << "the link's wait, through the input wait";
    EXPECT_EQ(fast.sleepCalls(), 0u) << "no blocking read of the link's own";
    sim.misbehave(Fault::Refuse);
    EXPECT_EQ(dev.ReadAnalog(h, 12, values), -5);

    sim.stop();
    CommCloseHandle(h);
    NetConnected = 0;
    channelHost().setCommHandle(0);
    NetPortClose(socket);
    NetFramed = 1;
    CommForgetOwed();
    ui::resetHooks();
}

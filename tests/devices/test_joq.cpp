// The JOQ concentrator class against the simulated concentrator over a real
// pseudo-terminal opened through OpenCommPort, at address 1: frames byte for
// byte, the equipment table, the block, kept-signal and attribute reads, the
// table and attribute downloads, the foreign-address rules, the result bytes
// and the error texts. Waits are shortened tenfold and recorded.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/ErrorTexts.h"
#include "devices/JOQ.h"
#include "platform/ui_hooks.h"
#include "sim/JoqSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using sim::JoqSim;
using sim::TildeSim;
using JoqFault = JoqSim::JoqFault;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One entry of the port log: `kinds()` strings these together in arrival order, so a write, a 200
// ms message wait and a read show as "WDR".
struct Event {
    char kind; // 'W', 'R' (frames) or 'D' (a message wait, bytes = its ms)
    std::string bytes;
};

// Each test gets a fresh pseudo-terminal, a started simulator on its device end and a port opened
// at 9600,N,8,1 with address 1. Both port-monitor and message-wait hooks feed one event log, which
// is empty when the test body begins.
class Joq : public ::testing::Test {
protected:
    // The simulator is started before the port is opened, so the first request of a test always
    // finds it listening.
    void SetUp() override {
        sim = std::make_unique<JoqSim>(pty.deviceFd());
        sim->start();
        // Every frame the port layer reports lands in `events`, with its direction letter as the
        // kind. The same mutex guards each read of the log below.
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            std::lock_guard lock(logMutex);
            // The bytes are copied into a string, so the entry does not depend on the caller's
            // buffer afterwards.
            events.push_back({d, std::string(reinterpret_cast<const char*>(b), n)});
        };
        // Keeps the delay hook already in place when `SetUp` runs and chains to it. The log then
        // holds the milliseconds the driver asked for, while the actual sleep still goes through
        // the earlier hook.
        auto fastDelay = ui::hooks().delayWithMessages;
        ui::hooks().delayWithMessages = [this, fastDelay](unsigned ms) {
            {
                std::lock_guard lock(logMutex);
                events.push_back({'D', std::to_string(ms)});
            }
            // The event is recorded before the delay, so a test sees the 'D' between the write and
            // the read it separates.
            fastDelay(ms);
        };
        open("9600,N,8,1");
    }
    // The port is closed before the simulator stops, and the hooks are reset last, so no hook
    // capturing `this` outlives the fixture.
    void TearDown() override {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        ui::resetHooks();
    }

    // Reopening with other settings replaces the port and rebinds the driver to it at address 1.
    // The log is cleared, so only frames after the reopen are seen; a failed ASSERT here leaves
    // only this helper.
    void open(const std::string& settings) {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        handle = OpenCommPort(pty.comName(), settings, 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(joq.SetPort(handle, 1));
        std::lock_guard lock(logMutex);
        events.clear();
    }

    // Filters the log by kind; for example `frames('W').empty()` proves that a refused call never
    // wrote to the port.
    std::vector<std::string> frames(char kind) {
        std::lock_guard lock(logMutex);
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e.bytes);
        return out;
    }
    std::string kinds() {
        std::lock_guard lock(logMutex);
        std::string out;
        for (const auto& e : events)
            out += e.kind;
        return out;
    }
    // Clears the local port log and the simulator's request log together, so the request counts
    // and CID2 lists that follow belong to one operation only.
    void clearLog() {
        std::lock_guard lock(logMutex);
        events.clear();
        sim->clearLog();
    }
    // The CID2s the concentrator received, in order.
    std::vector<int> cids() {
        std::vector<int> out;
        for (const auto& r : sim->requests())
            out.push_back(r.cid2);
        return out;
    }
    // Gives the table entries of (address, flags per signal), and the
    // simulator the same table and nibbles.
    void table(const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& devices) {
        // Signal flags are numbered across all devices here, so the simulator's nibble table is
        // indexed by global ordinal. With devices of 3 and 2 signals, the second device's first
        // signal is ordinal 3.
        std::vector<std::pair<std::uint8_t, std::uint16_t>> simDevices;
        int ordinal = 0;
        for (const auto& [a, flags] : devices) {
            // The signal count goes in as the flag list's length; `AddEquip` appends, so the new
            // entry is the last one.
            ASSERT_TRUE(joq.AddEquip(a, static_cast<long long>(flags.size())));
            EquipInfo* e = joq.GetEquip(joq.GetEquipCount() - 1);
            for (std::size_t k = 0; k < flags.size(); ++k) {
                e->Signal(static_cast<int>(k))->flags = flags[k];
                sim->setNibble(ordinal++, flags[k]);
            }
            simDevices.emplace_back(a, static_cast<std::uint16_t>(flags.size()));
        }
        // The simulator learns the same addresses and counts, so its answers cover exactly the
        // ordinals the driver table holds.
        sim->setEquipment(simDevices);
    }
    // Equal-size devices of n signals each, all flags 0.
    void plainTable(std::initializer_list<int> counts) {
        // Addresses are handed out as 1, 2, 3 in the order of the counts given. Only the driver
        // table is filled: tests that need the simulator to agree call `setEquipment` themselves.
        std::uint8_t a = 1;
        for (int n : counts)
            ASSERT_TRUE(joq.AddEquip(a++, n));
    }

    // The shortened sleep is the first member, so it exists before any other member and is
    // destroyed after all of them.
    zebtest::FastSleep fast{10};
    zebtest::PtyPair pty;
    std::unique_ptr<JoqSim> sim;
    DVJOQ joq;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::mutex logMutex;
    std::vector<Event> events;
};

// Spells a byte vector in the simulator's hex form, so expected INFO texts can be built from the
// same bytes the driver is given.
std::string Hex(const Bytes& b) {
    return TildeSim::Hex(b);
}

} // namespace

// ---- identity and texts ---------------------------------------------------------------

TEST(JoqObject, ConstructedAsTheConcentrator) {
    // Before `SetPort` the address reads as -1, and the table and sample period start empty.
    DVJOQ joq;
    EXPECT_EQ(joq.GetKind(), 130);
    EXPECT_EQ(joq.GetVer(), 0x20);
    EXPECT_EQ(joq.GetCid1(), 0xD0);
    EXPECT_EQ(joq.GetAddress(), -1);
    EXPECT_EQ(joq.GetChannelCount(), 0);
    EXPECT_EQ(joq.GetEquipCount(), 0);
    EXPECT_EQ(joq.GetSamplePeriod(), 0);
    EXPECT_EQ(joq.GetProtocolVersion(), 1);
    EXPECT_EQ(joq.GetTypeName(), "JOQ");
    // The IEEE-hex float, least significant byte first.
    EXPECT_FLOAT_EQ(joq.DecodeFloat("0000C03F"), 1.5f);
    // A round trip through the simulator's encoder checks the sign and a fraction that needs more
    // than one significant byte. For example, "0000C03F" read least significant byte first is
    // 0x3FC00000, which is 1.5.
    EXPECT_FLOAT_EQ(joq.DecodeFloat(JoqSim::FloatHex(-1234.5f)), -1234.5f);
    // The channel-record operations stay unsupported.
    EXPECT_FALSE(joq.ReadQuantized());
    EXPECT_EQ(joq.GetError(), err::NotSupported);
}

// Codes absent from the listed texts fall through to the "R:" form of the catch-all text, as 0xC0,
// 35 and -1 show. Codes 7 and 239 get the plain form.
TEST(JoqObject, ErrorTexts) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "正常"},           {3, "LCHKSUM错"},           {4, "CID2无效"},
        {7, "其它错误"},       {8, "R:数据长度错误"},      {11, "设备未应答"},
        {20, "设备地址错"},    {27, "数据格式错误"},       {30, "命令执行失败"},
        {31, "EPROM写入失败"}, {32, "JOQ信号量大于600个"}, {33, "GUX采集失败"},
        {239, "其它错误"},     {0xC0, "R:其它错误"},       {34, "应答长度与命令不符"},
        {35, "R:其它错误"},    {-1, "R:其它错误"},
    };
    DVJOQ joq;
    for (const auto& c : cases) {
        joq.SetError(c.code);
        EXPECT_EQ(joq.GetErrorText(), c.text) << c.code;
    }
    // With `CustomErrorText` set, code 160 reports that text as it stands.
    CustomErrorText = "板卡说明";
    joq.SetError(160);
    EXPECT_EQ(joq.GetErrorText(), "板卡说明");
    // The custom text is a global, so it is cleared before later tests can read it.
    CustomErrorText.clear();
}

// ---- the equipment table ---------------------------------------------------------------

TEST(JoqTable, SignalCountKeepsTheSurvivingRecords) {
    // A shrink keeps the leading records intact, and a regrow zero-fills only the new tail.
    EquipInfo e;
    ASSERT_TRUE(e.Set(7, 5));
    for (int k = 0; k < 5; ++k) {
        e.Signal(k)->flags = static_cast<std::uint8_t>(k + 1);
        e.Signal(k)->value = 10.0f * k;
        e.Signal(k)->valueKind = 1;
    }
    ASSERT_TRUE(e.SetSignalCount(3));
    ASSERT_EQ(e.GetSignalCount(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(e.Signal(k)->flags, k + 1);
        EXPECT_EQ(e.Signal(k)->value, 10.0f * k);
        EXPECT_EQ(e.Signal(k)->valueKind, 1u);
    }
    // Past the count, `Signal` gives `nullptr` rather than a record.
    EXPECT_EQ(e.Signal(3), nullptr);

    ASSERT_TRUE(e.SetSignalCount(5));
    EXPECT_EQ(e.Signal(2)->flags, 3);
    EXPECT_EQ(e.Signal(3)->flags, 0);
    EXPECT_EQ(e.Signal(4)->flags, 0);
    EXPECT_EQ(e.Signal(4)->value, 0.0f);
    EXPECT_EQ(e.Signal(4)->valueKind, 0u);

    // The record address is compared, so an unchanged count must not reallocate the signal
    // storage.
    const EquipSignal* before = e.Signal(0);
    ASSERT_TRUE(e.SetSignalCount(5)); // the same count changes nothing
    EXPECT_EQ(e.Signal(0), before);
    EXPECT_EQ(e.Signal(2)->flags, 3);
}

// Each refused count leaves the address, the count and the existing flags exactly as they were.
// Both `Set` and `SetSignalCount` refuse such counts, and 65535 and 0 are accepted at the edges.
TEST(JoqTable, CountsOutsideSixteenBitsAreRefused) {
    EquipInfo e;
    ASSERT_TRUE(e.Set(3, 4));
    e.Signal(1)->flags = 5;
    for (long long bad : {-1LL, 65536LL, 70000LL, 1LL << 40}) {
        EXPECT_FALSE(e.SetSignalCount(bad)) << bad;
        EXPECT_FALSE(e.Set(9, bad)) << bad;
        EXPECT_EQ(e.GetSignalCount(), 4);
        EXPECT_EQ(e.address, 3);
        EXPECT_EQ(e.Signal(1)->flags, 5);
    }
    EXPECT_TRUE(e.SetSignalCount(65535));
    EXPECT_EQ(e.GetSignalCount(), 65535);
    EXPECT_TRUE(e.SetSignalCount(0));
    EXPECT_EQ(e.GetSignalCount(), 0);

    // `AddEquip` refuses 65536 signals and adds no entry at all.
    DVJOQ joq;
    EXPECT_FALSE(joq.AddEquip(1, 65536));
    EXPECT_EQ(joq.GetEquipCount(), 0);
}

// Ordinals run on through the entries in table order. With counts 3, 2 and 4, entry 2 starts at
// 3+2 = 5, ordinal 8 is its fourth signal and 9 is past the total.
TEST(JoqTable, AddDeleteAndOrdinals) {
    DVJOQ joq;
    ASSERT_TRUE(joq.AddEquip(1, 3));
    ASSERT_TRUE(joq.AddEquip(2, 2));
    ASSERT_TRUE(joq.AddEquip(3, 4));
    joq.GetEquip(2)->Signal(3)->value = 42.0f;
    EXPECT_EQ(joq.GetSignalTotal(), 9);
    EXPECT_EQ(joq.FirstOrdinal(2), 5);
    EXPECT_EQ(joq.SignalAt(8), joq.GetEquip(2)->Signal(3));
    EXPECT_EQ(joq.SignalAt(9), nullptr);
    EXPECT_EQ(joq.SignalAt(-1), nullptr);

    // Deleting the middle one of three: the former third is second, its
    // signals intact.
    ASSERT_TRUE(joq.DeleteEquip(1));
    // The entry at index 1 now holds address 3, with the value written earlier at its signal 3, so
    // records move with their entry.
    ASSERT_EQ(joq.GetEquipCount(), 2);
    EXPECT_EQ(joq.GetEquip(1)->address, 3);
    ASSERT_EQ(joq.GetEquip(1)->GetSignalCount(), 4);
    EXPECT_EQ(joq.GetEquip(1)->Signal(3)->value, 42.0f);
    EXPECT_EQ(joq.GetEquip(2), nullptr);
    EXPECT_FALSE(joq.DeleteEquip(2));
    EXPECT_FALSE(joq.DeleteEquip(-1));
    EXPECT_EQ(joq.GetEquipCount(), 2);

    // At most 30 devices.
    while (joq.GetEquipCount() < DVJOQ::MaxEquip)
        ASSERT_TRUE(joq.AddEquip(9, 1));
    // Once the table holds `MaxEquip` entries (30), a further add fails and the table is
    // unchanged.
    EXPECT_FALSE(joq.AddEquip(10, 1));
    EXPECT_EQ(joq.GetEquipCount(), 30);
    EXPECT_EQ(joq.GetEquip(29)->address, 9);
}

// ---- frames byte for byte ----------------------------------------------------------------

TEST_F(Joq, BlockRequestByteForByteAndGroupOutsideRangeSendsNothing) {
    // Group 1 goes out and comes back with 100 floats, even though the fixture's table is empty.
    std::array<float, 100> values{};
    ASSERT_TRUE(joq.ReadAnalogBlock(values, 1)) << joq.GetErrorText();
    ASSERT_EQ(sim->requestCount(), 1u);
    EXPECT_EQ(sim->requests()[0].raw, "~2001D022E00201FD2D\r");

    clearLog();
    // Groups 6, -1 and 17 are all refused with the data-format error before any frame is built. No
    // 'W' is logged and the simulator receives nothing.
    for (int group : {6, -1, 17}) {
        EXPECT_FALSE(joq.ReadAnalogBlock(values, group)) << group;
        EXPECT_EQ(joq.GetError(), err::DataFormat);
        EXPECT_EQ(joq.GetErrorText(), "数据格式错误");
    }
    EXPECT_TRUE(frames('W').empty());
    EXPECT_EQ(sim->received(), "");
}

// Each call must produce exactly one well-formed request with the fixed VER, ADR 1 and CID1, and
// the expected CID2 and INFO. The request log is cleared between cases.
TEST_F(Joq, EveryOperationSendsItsCommandAndInfo) {
    JOQDriverBlock block;
    block.blockNo = 258;
    for (std::size_t i = 0; i < JOQDriverBlock::DataBytes; ++i)
        block.data[i] = static_cast<std::uint8_t>(i);
    // Block number 258 is 0x0102, so the INFO starts with 01 02 (high byte first) and is followed
    // by the data bytes unchanged.
    Bytes blockInfo = {0x01, 0x02};
    for (std::size_t i = 0; i < JOQDriverBlock::DataBytes; ++i)
        blockInfo.push_back(static_cast<std::uint8_t>(i));
    // The product number field is 30 bytes and the control string field 100, both zero-filled
    // after the text.
    Bytes product(30, 0);
    for (int i = 0; i < 5; ++i)
        product[i] = static_cast<std::uint8_t>("AB-12"[i]);
    Bytes control(100, 0);
    control[0] = 'X';
    // Sized for the larger read here; the control-result read is given 32.
    std::uint8_t result[50];
    std::string text;
    JOQConfig config;

    struct Case {
        const char* what;
        std::function<bool()> op;
        int cid2;
        std::string info;
    };
    const Case cases[] = {
        {"all analogue", [&] { return joq.ReadAllAnalog(); }, 0x23, ""},
        {"all switch", [&] { return joq.ReadAllSwitch(); }, 0x24, ""},
        {"attributes", [&] { return joq.ReadSignalAttributes(); }, 0x27, ""},
        {"control result", [&] { return joq.ReadControlResult(result, 32); }, 0x28, ""},
        {"driver info", [&] { return joq.ReadDriverInfo(text); }, 0x29, ""},
        {"product number", [&] { return joq.ReadProductNo(text); }, 0x2A, ""},
        {"control string", [&] { return joq.SendControlString("X"); }, 0x30, Hex(control)},
        {"driver block", [&] { return joq.DownloadDriverBlock(block); }, 0x41, Hex(blockInfo)},
        {"clear driver", [&] { return joq.ClearDriver(); }, 0x42, ""},
        {"reset", [&] { return joq.Reset(DVJOQ::ResetCommand); }, 0x51, "12"},
        {"multitask", [&] { return joq.Reset(DVJOQ::StartMultitask); }, 0x51, "10"},
        {"baud rate", [&] { return joq.SetBaudRate(19200); }, 0x52, "1100004B00"},
        {"line control 7E2", [&] { return joq.SetEquipComm(4800, 2, 1, 1, 1); }, 0x52, "13000012C01E"},
        {"configuration", [&] { return joq.ReadConfig(config); }, 0x53, ""},
        {"equipment state", [&] { return joq.ReadEquipState(result, 50); }, 0x54, ""},
        {"write product number", [&] { return joq.WriteProductNo("AB-12"); }, 0x55, Hex(product)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        EXPECT_TRUE(c.op()) << joq.GetErrorText();
        const auto requests = sim->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].checksumOk);
        EXPECT_EQ(requests[0].ver, 0x20);
        EXPECT_EQ(requests[0].adr, 1);
        EXPECT_EQ(requests[0].cid1, 0xD0);
        EXPECT_EQ(requests[0].cid2, c.cid2);
        EXPECT_EQ(requests[0].infoText, c.info);
    }
}

TEST_F(Joq, LineControlOfTheDeviceBus) {
    // 9600 baud, 8 data bits, no parity (kind -1), one stop bit.
    ASSERT_TRUE(joq.SetEquipComm(9600, 8 - 5, 0, -1, 0)) << joq.GetErrorText();
    EXPECT_EQ(sim->requests().at(0).raw, "~2001D052400C130000258033FB32\r");
    EXPECT_EQ(sim->equipBaud(), 9600u);
    EXPECT_EQ(sim->equipLineControl(), 0x33);

    // As the cases trace, the data count sits in bits 0-1, stop in bit 2, parity enable in bit 3
    // and parity kind in bits 4-5. For example 2|4|8|0x10 = 0x1E, and kind -1 still puts 0x30 in.
    struct Case {
        int data, parityEnable, parityKind, stop;
        std::uint8_t lineControl;
    };
    const Case cases[] = {
        {2, 1, 1, 1, 0x1E},                      // 7 bits, even, two stop bits
        {3, 0, -1, 0, 0x33}, {0, 1, 0, 0, 0x08}, // 5 bits, odd
        {3, 1, 3, 1, 0x3F},                      // 8 bits, space, two stop bits
        {7, 3, 7, 3, 0x3F},                      // only the low bits of each count
    };
    for (const auto& c : cases)
        EXPECT_EQ(DVJOQ::LineControl(c.data, c.parityEnable, c.parityKind, c.stop), c.lineControl);
}

TEST_F(Joq, ClockIsSentWithoutReadingAnAnswer) {
    // The seven clock bytes go out as their hex pairs in the INFO.
    const std::uint8_t clock[7] = {0x20, 0x24, 0x05, 0x06, 0x07, 0x08, 0x09};
    ASSERT_TRUE(joq.SetClock(clock, sizeof clock));
    // `SetClock` returns without reading, so the test waits for the simulator to have the request
    // before inspecting it.
    EXPECT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(sim->requests().at(0).cid2, 0x31);
    EXPECT_EQ(sim->requests().at(0).infoText, "20240506070809");
    EXPECT_TRUE(frames('R').empty());
    EXPECT_EQ(kinds(), "W"); // no wait for an answer

    clearLog();
    // Six bytes are refused before anything is written.
    EXPECT_FALSE(joq.SetClock(clock, 6));
    EXPECT_EQ(joq.GetError(), err::LengthOutOfRange);
    EXPECT_TRUE(frames('W').empty());
}

TEST_F(Joq, ALateClockAnswerIsNotTakenForTheNextRequests) {
    // A concentrator that does answer the clock set (with an empty INFO),
    // and answers every request 300 ms after it. The product number is read
    // at once after the clock: its own answer comes after the clock's,
    // which would read as an empty product number.
    sim->on(0x31, [](const TildeSim::Request&) { return TildeSim::Reply::Ok(); });
    sim->setProductNo("ZEB-42");
    sim->setLateBy(std::chrono::milliseconds(300));
    const std::uint8_t clock[7] = {0x20, 0x24, 0x05, 0x06, 0x07, 0x08, 0x09};
    // `ReadProductNo` is only issued after the simulator holds the clock request, for the reason
    // given below.
    ASSERT_TRUE(joq.SetClock(clock, sizeof clock));
    // Once the clock has reached it: the next request's purge would
    // otherwise take back the clock itself.
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    std::string text;
    ASSERT_TRUE(joq.ReadProductNo(text)) << joq.GetErrorText();
    EXPECT_EQ(text, "ZEB-42");
    // The port monitor: the clock, its answer dropped before the next
    // request went out, the request, its answer.
    std::string before, after;
    int writes = 0;
    // The lock is held to the end of the test body, so the log cannot change while it is split.
    std::lock_guard lock(logMutex);
    // Every 'R' entry logged before the second write belongs to the clock's answer, and everything
    // after it belongs to the product-number answer.
    for (const auto& e : events) {
        if (e.kind == 'W')
            ++writes;
        else if (e.kind == 'R')
            (writes < 2 ? before : after) += e.bytes;
    }
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(before.substr(0, 9), "~2001D000") << "the clock's answer: " << before;
    // Exactly one carriage return, at the end, means the late clock answer was read in whole and
    // dropped before the next request went out.
    EXPECT_EQ(before.find('\r'), before.size() - 1) << "one whole answer: " << before;
    // The product number "ZEB-42" as hex inside the second answer shows the read took its own
    // answer, not the clock's.
    EXPECT_NE(after.find("5A45422D3432"), std::string::npos) << after;
}

TEST_F(Joq, FixedFieldsAreCutOrZeroFilled) {
    const std::string forty = "0123456789012345678901234567890123456789";
    // Forty characters become the first thirty, and 150 control characters become the first
    // hundred.
    ASSERT_TRUE(joq.WriteProductNo(forty)) << joq.GetErrorText();
    EXPECT_EQ(sim->writtenProductNo(), Bytes(forty.begin(), forty.begin() + 30));
    ASSERT_TRUE(joq.SendControlString(std::string(150, 'c')));
    ASSERT_EQ(sim->controlStrings().size(), 1u);
    EXPECT_EQ(sim->controlStrings()[0], Bytes(100, 'c'));
}

// ---- blocks ------------------------------------------------------------------------------------

TEST_F(Joq, BlockFillsOrdinalsAcrossEntries) {
    // Counts 60, 70 and 80 put ordinal 100 at entry 1's signal 40, and ordinal 199 at entry 2's
    // signal 29.
    plainTable({60, 70, 80}); // 210 signals: ordinals 100..199 span entries 1 and 2
    sim->setEquipment({{1, 60}, {2, 70}, {3, 80}});
    for (int s = 0; s < 210; ++s)
        sim->setAnalog(s, 1000.0f + s);
    // The -1 values and valueKind 7 mark every record, so untouched ones show afterwards; a block
    // read also sets valueKind back to 0.
    for (int s = 0; s < 210; ++s) {
        joq.SignalAt(s)->value = -1.0f;
        joq.SignalAt(s)->valueKind = 7;
    }
    std::array<float, 1800> values{};
    ASSERT_TRUE(joq.ReadAnalogBlock(values, 1)) << joq.GetErrorText();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(values[i], 1100.0f + i);
        EXPECT_EQ(joq.SignalAt(100 + i)->value, 1100.0f + i) << i;
        EXPECT_EQ(joq.SignalAt(100 + i)->valueKind, 0u) << i;
    }
    EXPECT_EQ(joq.GetEquip(1)->Signal(40)->value, 1100.0f); // first of block 1
    EXPECT_EQ(joq.SignalAt(99)->value, -1.0f);
    EXPECT_EQ(joq.SignalAt(99)->valueKind, 7u);
    EXPECT_EQ(joq.SignalAt(200)->value, -1.0f);
}

TEST_F(Joq, BlockValuesLandOnlyOnSignalsThatExist) {
    plainTable({150});
    // The simulator holds 200 signals while the driver table holds 150, so block 1 brings floats
    // for ordinals 100..199 and only 100..149 have records to take them.
    sim->setEquipment({{1, 200}}); // the concentrator still answers 100 floats
    for (int s = 0; s < 200; ++s)
        sim->setAnalog(s, static_cast<float>(s));
    std::array<float, 100> values{};
    ASSERT_TRUE(joq.ReadAnalogBlock(values, 1)) << joq.GetErrorText();
    EXPECT_EQ(joq.GetSignalTotal(), 150);
    EXPECT_EQ(joq.SignalAt(100)->value, 100.0f);
    EXPECT_EQ(joq.SignalAt(149)->value, 149.0f);
    EXPECT_EQ(values[99], 199.0f); // the caller's buffer holds the whole block
    // Block 0 was never read, so ordinal 0 keeps its zero.
    EXPECT_EQ(joq.SignalAt(0)->value, 0.0f);
}

TEST_F(Joq, BlockAnswersThatDoNotFit) {
    // In every case below, both the caller's buffer (filled with -3) and the table record at
    // ordinal 100 must stay as they were.
    plainTable({200});
    sim->setEquipment({{1, 200}});
    for (int s = 0; s < 200; ++s)
        sim->setAnalog(s, 5.0f);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int error;
    };
    const Case cases[] = {
        {"101 floats", [&] { sim->misbehaveJoq(JoqFault::ExtraFloat); }, err::DeviceInvalidCid},
        {"group 2 echoed", [&] { sim->misbehaveJoq(JoqFault::OtherGroup); }, err::DeviceInvalidCid},
        {"return code 3", [&] { sim->setReturnCode(0x22, 3, 1); }, 3},
        {"LENID beyond what arrived", [&] { sim->misbehave(TildeSim::Fault::LongLenid); }, err::BadChecksum},
        {"no echo", [&] { sim->on(0x22, [](const TildeSim::Request&) { return TildeSim::Reply::Ok(); }); },
         err::DeviceInvalidCid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        std::array<float, 100> values{};
        values.fill(-3.0f);
        EXPECT_FALSE(joq.ReadAnalogBlock(values, 1));
        EXPECT_EQ(joq.GetError(), c.error);
        EXPECT_EQ(values[0], -3.0f);
        EXPECT_EQ(joq.SignalAt(100)->value, 0.0f);
    }
}

// ---- kept-signal reads ------------------------------------------------------------------------

TEST_F(Joq, AllDataWithDataFlagOne) {
    // A: analogue kept, switch kept, analogue filtered out; B: analogue
    // kept, switch kept.
    table({{1, {4, 5, 0}}, {2, {4, 5}}});
    // Simulator indexes are global ordinals: device A holds 0..2 and device B holds 3..4.
    sim->setAnalog(0, 1.5f);
    sim->setAnalog(3, -2.25f);
    sim->setSwitch(1, 7);
    sim->setSwitch(4, 200);
    // With data flag 1, `ReadAllData` follows the flag request with the all-data read and then an
    // acknowledge. The exact acknowledge frame is compared.
    sim->setDataFlag(1);
    joq.GetEquip(0)->Signal(2)->value = 99.0f;
    ASSERT_TRUE(joq.ReadAllData()) << joq.GetErrorText();

    EXPECT_EQ(cids(), (std::vector<int>{0x2C, 0x2B, 0x33}));
    EXPECT_EQ(sim->requests().at(2).raw, "~2001D033E00201FD2B\r");
    EXPECT_EQ(sim->acknowledgeCount(), 1);
    const EquipInfo& a = *joq.GetEquip(0);
    const EquipInfo& b = *joq.GetEquip(1);
    EXPECT_EQ(a.Signal(0)->value, 1.5f);
    EXPECT_EQ(b.Signal(0)->value, -2.25f);
    EXPECT_EQ(a.Signal(1)->value, 7.0f);
    EXPECT_EQ(b.Signal(1)->value, 200.0f);
    // Ordinal 2 has flags 0, so no value reaches it and it keeps 99.
    EXPECT_EQ(a.Signal(2)->value, 99.0f);
    for (const EquipInfo* e : {&a, &b})
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(e->Signal(k)->valueKind, 0u);
}

TEST_F(Joq, DataFlagOneMarksTheSecondAndThirdSignalsAsWords) {
    // Six analogue signals in two devices: ordinals 0..3 and 4..5.
    table({{1, {4, 4, 4, 4}}, {2, {4, 4}}});
    for (int s = 0; s < 6; ++s)
        sim->setAnalog(s, 10.0f + s);
    for (std::uint8_t flag : {1, 0}) {
        SCOPED_TRACE(int(flag));
        sim->setDataFlag(flag);
        clearLog();
        ASSERT_TRUE(joq.ReadAllData()) << joq.GetErrorText();
        // Under flag 1, ordinals 1 and 2 (device A's second and third) and 5 (B's second) are
        // marked 1. The values themselves are the same under either flag.
        const std::vector<std::uint32_t> expected =
            flag == 1 ? std::vector<std::uint32_t>{0, 1, 1, 0, 0, 1} : std::vector<std::uint32_t>(6, 0);
        for (int s = 0; s < 6; ++s) {
            EXPECT_EQ(joq.SignalAt(s)->valueKind, expected[s]) << s;
            EXPECT_EQ(joq.SignalAt(s)->value, 10.0f + s);
        }
    }
}

TEST_F(Joq, AllDataWithDataFlagZeroSendsNoAcknowledge) {
    table({{1, {4, 5}}});
    sim->setAnalog(0, 3.0f);
    sim->setSwitch(1, 1);
    sim->setDataFlag(0);
    ASSERT_TRUE(joq.ReadAllData()) << joq.GetErrorText();
    // Under flag 0 the data come by a different CID2, and no acknowledge follows.
    EXPECT_EQ(cids(), (std::vector<int>{0x2C, 0x25}));
    EXPECT_EQ(sim->acknowledgeCount(), 0);
    EXPECT_EQ(joq.SignalAt(0)->value, 3.0f);
    EXPECT_EQ(joq.SignalAt(1)->value, 1.0f);
}

TEST_F(Joq, AllDataFailuresKeepTheTable) {
    table({{1, {4, 5}}});
    sim->setAnalog(0, 3.0f);
    sim->setSwitch(1, 1);
    sim->setDataFlag(1);
    joq.SignalAt(0)->value = -8.0f;
    // `cids` shows where the sequence stopped: a refused flag request ends it at once, and a
    // silent data read ends it after two requests. Either way ordinal 0 keeps -8.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int error;
        std::vector<int> cids;
    };
    const Case cases[] = {
        {"flag refused", [&] { sim->setReturnCode(0x2C, 6, 1); }, 6, {0x2C}},
        {"data silent",
         [&] { sim->on(0x2B, [](auto&) { return TildeSim::Reply::Silence(); }); },
         err::NoAnswer,
         {0x2C, 0x2B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        c.arrange();
        EXPECT_FALSE(joq.ReadAllData());
        EXPECT_EQ(joq.GetError(), c.error);
        EXPECT_EQ(cids(), c.cids);
        EXPECT_EQ(joq.SignalAt(0)->value, -8.0f);
    }
}

TEST_F(Joq, AllAnalogWithFewerFloatsFillsTheFirstOnes) {
    // The kept analogue signals are ordinals 0, 2, 3 and 4; ordinal 1, with flag 1, is passed
    // over.
    table({{1, {4, 1, 4}}, {2, {4, 4}}});
    for (int s = 0; s < 5; ++s)
        joq.SignalAt(s)->value = -1.0f;
    // Two floats for four kept analogue signals.
    sim->on(0x23, [](const TildeSim::Request&) {
        // Two whole floats and four hex digits more: the floats go to the first two kept signals,
        // and the piece that is too short for a float is dropped.
        return TildeSim::Reply::Text(JoqSim::FloatHex(11.0f) + JoqSim::FloatHex(12.0f) + "0000");
    });
    ASSERT_TRUE(joq.ReadAllAnalog()) << joq.GetErrorText();
    EXPECT_EQ(joq.SignalAt(0)->value, 11.0f);
    EXPECT_EQ(joq.SignalAt(1)->value, -1.0f); // filtered out
    EXPECT_EQ(joq.SignalAt(2)->value, 12.0f);
    EXPECT_EQ(joq.SignalAt(3)->value, -1.0f); // the cut float is not taken
    EXPECT_EQ(joq.SignalAt(4)->value, -1.0f);
}

TEST_F(Joq, AllSwitchTakesOneBytePerKeptSwitch) {
    // As traced here, flags 5 and 0xD read as kept switches, 4 as an analogue and 1 as neither. So
    // only ordinals 0, 3 and 4 take a byte.
    table({{1, {5, 1, 4, 5}}, {2, {0xD}}});
    sim->setSwitch(0, 0);
    sim->setSwitch(3, 255);
    sim->setSwitch(4, 9);
    for (int s = 0; s < 5; ++s)
        joq.SignalAt(s)->value = -1.0f;
    ASSERT_TRUE(joq.ReadAllSwitch()) << joq.GetErrorText();
    EXPECT_EQ(joq.SignalAt(0)->value, 0.0f);
    EXPECT_EQ(joq.SignalAt(1)->value, -1.0f);
    EXPECT_EQ(joq.SignalAt(2)->value, -1.0f);
    EXPECT_EQ(joq.SignalAt(3)->value, 255.0f);
    EXPECT_EQ(joq.SignalAt(4)->value, 9.0f); // bits 1 and 3 do not matter
}

// ---- attributes ----------------------------------------------------------------------------------

TEST_F(Joq, AttributeReadSetsNibblesAndPeriod) {
    plainTable({3, 2});
    joq.SetSamplePeriod(7);
    // A two-byte answer gives four nibbles, high nibble first: 0x51 and 0x40 give 5, 1, 4 and 0.
    sim->on(0x27, [](const TildeSim::Request&) { return TildeSim::Reply::Ok({0x51, 0x40}); });
    joq.SignalAt(4)->flags = 0xF9;
    ASSERT_TRUE(joq.ReadSignalAttributes()) << joq.GetErrorText();
    const std::uint8_t expected[] = {5, 1, 4, 0};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(joq.SignalAt(s)->flags, expected[s]) << s;
    EXPECT_EQ(joq.SignalAt(4)->flags, 0xF9); // beyond the answer
    EXPECT_EQ(joq.GetSamplePeriod(), 7);     // the answer does not reach the period

    // The simulator's whole tables: version 1 period at 300/301, version 2
    // at 998/999.
    sim.reset();
    sim = std::make_unique<JoqSim>(pty.deviceFd());
    sim->start();
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        sim->setProtocolVersion(version);
        joq.SetProtocolVersion(version);
        // 30000 ms is 0x7530, stored low byte first; the driver reads it back as 30 seconds.
        sim->setPeriodMs(30000); // bytes 30 75
        sim->setNibble(0, 0xA);
        sim->setNibble(4, 0x7);
        joq.SetSamplePeriod(0);
        ASSERT_TRUE(joq.ReadSignalAttributes()) << joq.GetErrorText();
        EXPECT_EQ(joq.GetSamplePeriod(), 30);
        EXPECT_EQ(joq.SignalAt(0)->flags, 0xA);
        EXPECT_EQ(joq.SignalAt(4)->flags, 0x7);
    }
}

TEST_F(Joq, AttributeDownloadVersionOne) {
    // 599 signals in version 1: two flags per byte, even ordinal in the high nibble, and only the
    // low nibble of each flag sent. For example ordinals 0 and 1 give 0x01.
    plainTable({300, 299});
    for (int s = 0; s < 599; ++s)
        joq.SignalAt(s)->flags = static_cast<std::uint8_t>(0xF0 | (s % 16));
    joq.SetSamplePeriod(30);
    ASSERT_TRUE(joq.DownloadSignalAttributes()) << joq.GetErrorText();
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].cid2, 0x32);
    EXPECT_EQ(requests[0].raw.substr(9, 4), "73E8");
    const Bytes table = sim->lastAttributeTable();
    ASSERT_EQ(table.size(), 500u);
    EXPECT_EQ(table[0], 0x01);
    EXPECT_EQ(table[1], 0x23);
    // Byte 299 pairs ordinals 598 and 599; with no record at 599, its low nibble is 0.
    EXPECT_EQ(table[299], (598 % 16) << 4); // ordinal 599 is missing: 0
    EXPECT_EQ(table[300], 0x30);
    EXPECT_EQ(table[301], 0x75);
    for (std::size_t i = 302; i < 500; ++i)
        ASSERT_EQ(table[i], 0) << i;
    // Sample period 30 s goes out as 30000 ms in bytes 300-301, and everything after is zero.
    EXPECT_EQ(sim->periodMs(), 30000);
}

TEST_F(Joq, AttributeDownloadVersionTwo) {
    joq.SetProtocolVersion(2);
    // 1800 signals fill 900 nibble bytes, and ordinal 1799, being odd, sits in the low nibble of
    // byte 899.
    plainTable({1000, 800});
    joq.SignalAt(1799)->flags = 0x5;
    joq.SetSamplePeriod(65);
    ASSERT_TRUE(joq.DownloadSignalAttributes()) << joq.GetErrorText();
    EXPECT_EQ(sim->requests().at(0).raw.substr(9, 4), "C7D0");
    const Bytes table = sim->lastAttributeTable();
    ASSERT_EQ(table.size(), 1000u);
    EXPECT_EQ(table[899], 0x05);
    // 65 s is 65000 ms, which still fits the two period bytes at 998 and 999.
    EXPECT_EQ(table[998], 65000 & 0xFF);
    EXPECT_EQ(table[999], 65000 >> 8);
}

TEST_F(Joq, AttributeDownloadsThatWouldNotArriveAsMeant) {
    struct Case {
        const char* what;
        int version;
        std::vector<int> counts;
        std::uint16_t period;
        int error;
        const char* text;
    };
    // In version 1, 600 signals are already refused while 599 pass; in version 2 the limit is
    // 1800. 66 s would be 66000 ms, beyond 65535, so it is refused as a format error.
    const Case cases[] = {
        {"600 signals in version 1", 1, {300, 300}, 30, err::JoqTooManySignals, "JOQ信号量大于600个"},
        {"1801 signals in version 2", 2, {1000, 801}, 30, err::LengthOutOfRange, "数据长度越界"},
        {"66 s", 1, {3}, 66, err::DataFormat, "数据格式错误"},
        {"66 s in version 2", 2, {3}, 66, err::DataFormat, "数据格式错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh driver per case, on the shared port, so the fixture's `joq` table is not
        // involved.
        DVJOQ fresh;
        ASSERT_TRUE(fresh.SetPort(handle, 1));
        fresh.SetProtocolVersion(c.version);
        std::uint8_t a = 1;
        for (int n : c.counts)
            ASSERT_TRUE(fresh.AddEquip(a++, n));
        fresh.SetSamplePeriod(c.period);
        clearLog();
        EXPECT_FALSE(fresh.DownloadSignalAttributes());
        EXPECT_EQ(fresh.GetError(), c.error);
        EXPECT_EQ(fresh.GetErrorText(), c.text);
        EXPECT_TRUE(frames('W').empty());
    }
    // No case put a byte on the line.
    EXPECT_EQ(sim->received(), "");
}

// ---- equipment table, result bytes and the driver ------------------------------------------------

TEST_F(Joq, EquipmentTableDownload) {
    // Entry 1 is readdressed to 9 after being added, so the table goes out with addresses 1 and 9.
    plainTable({3, 300});
    joq.GetEquip(1)->address = 9;
    ASSERT_TRUE(joq.DownloadEquipTable()) << joq.GetErrorText();
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw.substr(7, 6), "526442");
    // Signal counts sit high byte first at offset 33 + 2 × address: 3 at 35-36 for address 1, and
    // 300 = 0x012C at 51-52 for address 9.
    const Bytes& info = requests[0].info;
    ASSERT_EQ(info.size(), 545u);
    EXPECT_EQ(info[0], 0x12);
    EXPECT_EQ(info[1], 0x40);
    EXPECT_EQ(info[2], 0x40);
    EXPECT_EQ(info[35], 0x00);
    EXPECT_EQ(info[36], 0x03);
    EXPECT_EQ(info[51], 0x01);
    EXPECT_EQ(info[52], 0x2C);
    int set = 0;
    for (auto b : info)
        set += b != 0;
    // Six nonzero bytes: the leading one, the two 0x40 bytes and the four count bytes. Every other
    // byte of the 545 is zero.
    EXPECT_EQ(set, 6);
    EXPECT_EQ(sim->signalTotal(), 303);

    // A result byte of 1 in the answer turns into the command-failed error.
    sim->setResult(JoqSim::ResultEquipTable, 1, 1);
    EXPECT_FALSE(joq.DownloadEquipTable());
    EXPECT_EQ(joq.GetError(), err::CommandFailed);
    EXPECT_EQ(joq.GetErrorText(), "命令执行失败");
}

TEST_F(Joq, ResultBytes) {
    JOQDriverBlock block;
    struct Case {
        const char* what;
        int command;
        std::function<bool()> op;
        int error;
    };
    const Case cases[] = {
        {"driver block", JoqSim::ResultDriverBlock, [&] { return joq.DownloadDriverBlock(block); },
         err::EpromWriteFailed},
        {"clear driver", JoqSim::ResultClearDriver, [&] { return joq.ClearDriver(); }, err::CommandFailed},
        {"product number", JoqSim::ResultWriteProductNo, [&] { return joq.WriteProductNo("1"); },
         err::CommandFailed},
        {"baud rate", JoqSim::ResultSetBaudRate, [&] { return joq.SetBaudRate(9600); }, err::CommandFailed},
        {"equipment table", JoqSim::ResultEquipTable, [&] { return joq.DownloadEquipTable(); },
         err::CommandFailed},
        {"line control", JoqSim::ResultEquipComm, [&] { return joq.SetEquipComm(9600, 3, 0, 0, 0); },
         err::CommandFailed},
        {"address", JoqSim::ResultSetAddress, [&] { return joq.SetAddress(1); }, err::CommandFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The result fault is used by the first call; the missing-result-byte fault by the second.
        // The third call succeeding shows that each fault lasts for one answer only.
        sim->setResult(c.command, 0x01, 1);
        EXPECT_FALSE(c.op());
        EXPECT_EQ(joq.GetError(), c.error);
        // Answered without the result byte: a length fault, not a success.
        sim->misbehaveJoq(JoqFault::NoResultByte, 1);
        // The error is cleared first, so the length error seen next comes from this call.
        joq.SetError(0);
        EXPECT_FALSE(c.op());
        EXPECT_EQ(joq.GetError(), err::DeviceDataLength);
        EXPECT_EQ(joq.GetErrorText(), "R:数据长度错误");
        EXPECT_TRUE(c.op()) << joq.GetErrorText();
    }
}

TEST_F(Joq, DriverBlockWaitsBeforeReadingTheAnswer) {
    JOQDriverBlock block;
    block.blockNo = 3;
    // Refused twice with result 2, the download fails as an EPROM write failure, and the third
    // attempt is accepted.
    sim->setResult(JoqSim::ResultDriverBlock, 0x02, 2); // refuse twice, then accept
    for (int attempt = 0; attempt < 2; ++attempt) {
        clearLog();
        EXPECT_FALSE(joq.DownloadDriverBlock(block));
        EXPECT_EQ(joq.GetError(), err::EpromWriteFailed);
        EXPECT_EQ(joq.GetErrorText(), "EPROM写入失败");
        // Each attempt writes, waits 200 ms, and only then reads the answer.
        const std::string k = kinds();
        ASSERT_GE(k.size(), 3u);
        EXPECT_EQ(k.substr(0, 2), "WD");
        EXPECT_EQ(k.back(), 'R');
        EXPECT_EQ(frames('D').at(0), "200");
    }
    EXPECT_TRUE(joq.DownloadDriverBlock(block)) << joq.GetErrorText();
    ASSERT_EQ(sim->driverBlocks().size(), 1u);
    // Only the accepted attempt is kept: 130 bytes, the two block-number bytes and the data, with
    // 3 in the low byte at index 1.
    EXPECT_EQ(sim->driverBlocks()[0].size(), 130u);
    EXPECT_EQ(sim->driverBlocks()[0][1], 3);

    clearLog();
    ASSERT_TRUE(joq.ClearDriver());
    // Clearing the driver also waits 200 ms before its answer is read.
    EXPECT_EQ(frames('D').at(0), "200");
    EXPECT_EQ(sim->clearDriverCount(), 1);
}

// ---- foreign addresses --------------------------------------------------------------------------

TEST_F(Joq, ConfigurationFromAnotherAddress) {
    // The concentrator sits at address 5 and answers the request sent to 255.
    sim->setAddress(5);
    sim->answerBroadcast(true);
    sim->setBauds(19200, 4800, 0x1E);
    sim->setEquipment({{1, 3}, {9, 300}});
    ASSERT_TRUE(joq.SetPort(handle, 255));
    JOQConfig config;
    // The second argument lets `ReadConfig` take an answer from another address.
    ASSERT_TRUE(joq.ReadConfig(config, true)) << joq.GetErrorText();
    EXPECT_EQ(config.address, 5);
    EXPECT_EQ(config.upstreamBaud, 19200u);
    EXPECT_EQ(config.deviceBaud, 4800u);
    EXPECT_EQ(config.lineControl, 0x1E);
    EXPECT_TRUE(config.HasAddress(1));
    EXPECT_TRUE(config.HasAddress(9));
    EXPECT_FALSE(config.HasAddress(0));
    EXPECT_EQ(config.addressBitmap[0], 0x40);
    EXPECT_EQ(config.signalCounts[1], 3);
    EXPECT_EQ(config.signalCounts[9], 300);

    // A refusal from another address is still a refusal.
    JOQConfig untouched;
    untouched.address = 77;
    // The refusal is returned once; the config passed in keeps its address of 77.
    sim->setReturnCode(0x53, 4, 1);
    EXPECT_FALSE(joq.ReadConfig(untouched, true));
    EXPECT_EQ(joq.GetErrorText(), "CID2无效");
    EXPECT_EQ(untouched.address, 77);

    // Without the allowance another address is error 20.
    EXPECT_FALSE(joq.ReadConfig(untouched));
    EXPECT_EQ(joq.GetError(), err::BadAddress);
    EXPECT_EQ(untouched.address, 77);
}

TEST_F(Joq, ShortConfigurationChangesNothing) {
    JOQConfig config;
    config.deviceBaud = 1;
    // The short answer fails the read with the config unchanged, and the next read gets the full
    // one.
    sim->misbehaveJoq(JoqFault::ShortConfig);
    EXPECT_FALSE(joq.ReadConfig(config));
    // The configuration is answered in its full length: a shorter one is
    // no answer to the read.
    EXPECT_EQ(joq.GetError(), err::AnswerMismatch);
    EXPECT_EQ(config.deviceBaud, 1u);
    ASSERT_TRUE(joq.ReadConfig(config)) << joq.GetErrorText();
    EXPECT_EQ(config.deviceBaud, 9600u);
    EXPECT_EQ(config.address, 1);
}

TEST_F(Joq, NewAddressAnsweredFromTheNewOrTheOldAddressOnly) {
    // The concentrator takes the new address and answers from it.
    ASSERT_TRUE(joq.SetAddress(7)) << joq.GetErrorText();
    EXPECT_EQ(sim->ownAddress(), 7);
    // The INFO is "10" followed by the new address as two hex digits.
    EXPECT_EQ(sim->requests().at(0).infoText, "1007");

    struct Case {
        const char* what;
        std::uint8_t from;
        bool ok;
    };
    const Case cases[] = {
        {"the new address", 7, true}, {"the old address", 1, true}, {"a third address", 9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer's address is forced to each case's value; only 7 (new) and 1 (old) are
        // accepted.
        sim->on(0x52, [from = c.from](const TildeSim::Request&) {
            return TildeSim::Reply::Raw(TildeSim::Frame(0x20, from, 0xD0, 0, "00"));
        });
        EXPECT_EQ(joq.SetAddress(7), c.ok);
        if (!c.ok) {
            EXPECT_EQ(joq.GetError(), err::BadAddress);
        }
    }
    // A refusal from the new address is a refusal.
    sim->on(0x52, [](const TildeSim::Request&) {
        // Return code 4 from the new address comes back as error 4.
        return TildeSim::Reply::Raw(TildeSim::Frame(0x20, 7, 0xD0, 4, ""));
    });
    EXPECT_FALSE(joq.SetAddress(7));
    EXPECT_EQ(joq.GetError(), 4);
}

// ---- copying reads --------------------------------------------------------------------------------

TEST_F(Joq, CopyingReadsAreBoundedByTheAnswer) {
    // 1200 characters come in, only the first 1000 are taken, and the 'x' at index 3 proves they
    // are the first.
    std::string driver(1200, 'd');
    driver[3] = 'x';
    sim->setDriverText(driver);
    std::string text = "old";
    ASSERT_TRUE(joq.ReadDriverInfo(text)) << joq.GetErrorText();
    EXPECT_EQ(text.size(), 1000u);
    EXPECT_EQ(text[3], 'x');

    // The text ends at the embedded NUL; "tail" is not taken.
    sim->setDriverText(std::string("JOQ驱动\0tail", 12));
    ASSERT_TRUE(joq.ReadDriverInfo(text));
    EXPECT_EQ(text, "JOQ驱动");

    sim->setProductNo("SN-0042");
    ASSERT_TRUE(joq.ReadProductNo(text));
    EXPECT_EQ(text, "SN-0042");
    sim->setProductNo("");
    ASSERT_TRUE(joq.ReadProductNo(text));
    EXPECT_EQ(text, "");

    // The control results are the 32-byte address bitmap, the communication
    // state the driver flag and that bitmap: any other length is another
    // read's answer (34), and nothing of it is taken.
    std::uint8_t result[40];
    // The 0xEE fill shows any byte written past what the read may fill.
    std::memset(result, 0xEE, sizeof result);
    sim->setControlResult(Bytes(32, 0x81));
    ASSERT_TRUE(joq.ReadControlResult(result, 32));
    EXPECT_EQ(result[31], 0x81);
    EXPECT_EQ(result[32], 0xEE); // never beyond 32
    Bytes first(32, 0);
    first[0] = 0x40;
    sim->setControlResult(first);
    ASSERT_TRUE(joq.ReadControlResult(result, 32));
    EXPECT_EQ(result[0], 0x40);
    EXPECT_EQ(result[1], 0x00);
    for (std::size_t n : {0u, 1u, 31u, 33u, 40u}) {
        SCOPED_TRACE(n);
        sim->setControlResult(Bytes(n, 0x81));
        EXPECT_FALSE(joq.ReadControlResult(result, 32));
        EXPECT_EQ(joq.GetError(), err::AnswerMismatch);
        EXPECT_EQ(result[0], 0x00) << "nothing of it is taken";
    }

    std::uint8_t state[50];
    std::memset(state, 0xEE, sizeof state);
    // A 33-byte bitmap, copied up to the size given. With size 50 the bytes past 33 read 0.
    Bytes bitmap(33, 0);
    bitmap[0] = 1;
    bitmap[1] = 0x80;
    sim->setEquipState(bitmap);
    ASSERT_TRUE(joq.ReadEquipState(state, 50));
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(state[1], 0x80);
    EXPECT_EQ(state[49], 0);
    sim->setEquipState(Bytes(33, 7));
    state[10] = 0xEE;
    ASSERT_TRUE(joq.ReadEquipState(state, 10));
    EXPECT_EQ(state[9], 7);
    EXPECT_EQ(state[10], 0xEE); // never beyond the size given
    for (std::size_t n : {0u, 2u, 32u, 34u, 50u}) {
        SCOPED_TRACE(n);
        sim->setEquipState(Bytes(n, 7));
        EXPECT_FALSE(joq.ReadEquipState(state, 50));
        EXPECT_EQ(joq.GetError(), err::AnswerMismatch);
        EXPECT_EQ(state[0], 0) << "nothing of it is taken";
    }
}

// ---- the answer check, the line speed ---------------------------------------------------------------

TEST_F(Joq, GarbledAnswersFailWithTheEngineCodes) {
    // Both signals are kept analogues, so `ReadAllAnalog` has a value to leave untouched on each
    // failure.
    table({{1, {4, 4}}});
    sim->setAnalog(0, 1.0f);
    sim->setAnalog(1, 2.0f);
    struct Case {
        TildeSim::Fault fault;
        int error;
    };
    const Case cases[] = {
        {TildeSim::Fault::Silence, err::NoAnswer},        {TildeSim::Fault::NoCr, err::NoEnd},
        {TildeSim::Fault::BadChecksum, err::BadChecksum}, {TildeSim::Fault::TwoStrayBytes, err::BadHeader},
        {TildeSim::Fault::OtherAddress, err::BadAddress}, {TildeSim::Fault::Echo, err::ModemEcho},
        {TildeSim::Fault::TooShort, err::BadChecksum},    {TildeSim::Fault::LongLenid, err::BadChecksum},
    };
    for (const auto& c : cases) {
        // Each fault is cleared after its case, so the final read must succeed and bring 1.0.
        SCOPED_TRACE(static_cast<int>(c.fault));
        joq.SignalAt(0)->value = -5.0f;
        sim->misbehave(c.fault);
        EXPECT_FALSE(joq.ReadAllAnalog());
        EXPECT_EQ(joq.GetError(), c.error);
        EXPECT_EQ(joq.SignalAt(0)->value, -5.0f);
        sim->clearFaults();
    }
    ASSERT_TRUE(joq.ReadAllAnalog()) << joq.GetErrorText();
    EXPECT_EQ(joq.SignalAt(0)->value, 1.0f);
}

TEST_F(Joq, ConcentratorAnswersOnlyAtItsSpeed) {
    // The simulator answers only at 19200; at the fixture's 9600 the read gets no answer.
    sim->requireBaud(19200);
    JOQConfig config;
    EXPECT_FALSE(joq.ReadConfig(config));
    EXPECT_EQ(joq.GetError(), err::NoAnswer);
    // Reopening the port at 19200 rebinds the driver, and the same read then succeeds.
    open("19200,N,8,1");
    EXPECT_TRUE(joq.ReadConfig(config)) << joq.GetErrorText();
}

TEST_F(Joq, ResetCommandsReachTheConcentrator) {
    for (std::uint8_t c : {DVJOQ::ResetCommand, DVJOQ::StartMultitask, DVJOQ::StopMultitask})
        ASSERT_TRUE(joq.Reset(c)) << joq.GetErrorText();
    // The simulator saw the three reset codes in order: 18, 16 and 17.
    EXPECT_EQ(sim->resets(), (Bytes{18, 16, 17}));
    sim->setReturnCode(0x51, 5, 1);
    EXPECT_FALSE(joq.Reset(18));
    EXPECT_EQ(joq.GetErrorText(), "命令格式错");
}

TEST_F(Joq, TableEditedWhileTheAnswerIsAwaited) {
    // The page edits the table while the read waits (here: the first device
    // grows, which moves its signal records): the values go to the table as
    // it stands when the answer has arrived.
    table({{1, {4, 5}}, {2, {4, 5}}});
    // Flag 0: `ReadAllData` sends the flag request and then CID2 0x25, whose answer is held back
    // below.
    sim->setDataFlag(0);
    std::atomic<bool> edited{false};
    // The answer waits for the edit (a wait step of the read makes it), so
    // the read cannot have its answer before.
    sim->on(0x25, [&](const TildeSim::Request&) {
        // The answer is held until the edit, for at most 2000 × 5 ms = 10 s.
        for (int i = 0; i < 2000 && !edited; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Two floats for the two kept analogues (A then B) and two switch bytes, 3 and 4, for the
        // two kept switches.
        return TildeSim::Reply::Text(JoqSim::FloatHex(1.0f) + JoqSim::FloatHex(2.0f) + "0304");
    });
    const EquipSignal* before = joq.SignalAt(0);
    // The receive loop's wait for input is where the page's events run.
    auto wait = ui::hooks().waitForInput;
    // Once both requests have gone out, the first wait of the receive loop grows device A to 2000
    // signals. The previous hook is chained if there is one; otherwise the plain wait runs.
    ui::hooks().waitForInput = [&, wait](int fd, unsigned ms) {
        if (!edited && sim->requestCount() >= 2) edited = joq.GetEquip(0)->SetSignalCount(2000);
        return wait ? wait(fd, ms) : ui::WaitForInputOn(fd, ms);
    };
    ASSERT_TRUE(joq.ReadAllData()) << joq.GetErrorText();
    ASSERT_TRUE(edited);
    // The first record now lives elsewhere, yet the values must land in the records the table
    // holds after the edit.
    ASSERT_NE(joq.SignalAt(0), before);
    EXPECT_EQ(joq.GetEquip(0)->Signal(0)->value, 1.0f);
    EXPECT_EQ(joq.GetEquip(0)->Signal(1)->value, 3.0f);
    EXPECT_EQ(joq.GetEquip(1)->Signal(0)->value, 2.0f);
    EXPECT_EQ(joq.GetEquip(1)->Signal(1)->value, 4.0f);
}

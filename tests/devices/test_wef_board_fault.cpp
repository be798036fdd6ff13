// Every read of the boards against every fault of the simulated board:
// each ends in its code, leaves the records and the caller's buffers as they
// were, and never writes past a caller's buffer.
#include "WEFBoardFixture.h"

#include "devices/ErrorTexts.h"

#include <cstring>
#include <set>

using sim::TildeSim;
using Fault = TildeSim::Fault;

namespace {

template <typename T> std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

constexpr std::uint8_t Guard = 0xA5;

} // namespace

class WEFBoardFaults : public WEFBoardFixture {
protected:
    static constexpr std::size_t NoCut = SIZE_MAX;

    struct Operation {
        const char* name;
        std::uint8_t code, ver; // the board on the line
        std::uint8_t cid2;
        DVEquipment* board;
        std::function<bool()> run;
        std::function<std::string()> state; // records and buffers, guards included
        // An INFO of this many bytes must fail with 17; partial: records
        // decoded before the end of the INFO keep their new values.
        std::size_t cutTo;
        bool partial = false;
        // Return code 4 means "not supported" to this operation.
        bool unknownIsUnsupported = false;
    };

    void SetUp() override {
        WEFBoardFixture::SetUp();
        std::memset(modem, Guard, sizeof modem);
        std::memset(maker, Guard, sizeof maker);
        std::memset(status, Guard, sizeof status);
        for (auto& r : history)
            r.month = Guard;
        io.SetFirmwareVersion(202);
    }

    // Everything the model gives, so that a whole answer changes the state.
    static void Model(Board& b) {
        for (std::size_t c = 0; c < b.analog.size(); ++c) {
            b.analog[c].type = 2;
            b.analog[c].value = 200.0f + static_cast<float>(c);
            b.analog[c].params = {1, 2, 3, 4, 9, 8};
        }
        for (auto& sw : b.switches)
            sw.status = 3;
        b.modem = std::vector<std::uint8_t>(60, '7');
        b.makerInfo = std::vector<std::uint8_t>(32, 'M');
        b.alarmCodes = {1, 2, 3};
        b.relations[1] = {2, 1};
        b.controlMode = {0xAA, 0x55};
        b.shift.fill(9);
        b.history = {{{1, 2, 3, 4, 5, 0, 0, 0x80, 0x3F}}};
    }

    std::vector<Operation> operations() {
        auto records = [](auto& board) { return [&board] { return BytesOf(board.Records()); }; };
        return {
            {"AI samples", 0x34, 0x20, 0x41, &ai, [&] { return ai.ReadSamples(); }, records(ai), 20, true},
            {"AI parameters E5", 0x34, 0x20, 0xE5, &ai, [&] { return ai.ReadChannelParams(2); }, records(ai),
             26},
            {"AI parameters 6D", 0x34, 0x10, 0x6D, &ai, [&] { return ai.ReadChannelParams(2); }, records(ai),
             30},
            {"BAT samples", 0x46, 0x20, 0x41, &bat, [&] { return bat.ReadSamples(); }, records(bat), 90,
             true},
            {"IO samples F0", 0x35, 0x20, 0xF0, &io, [&] { return io.ReadSamples(); }, records(io), 53, true},
            {"IO parameters", 0x35, 0x20, 0xE5, &io, [&] { return io.ReadChannelParams(14); }, records(io),
             2},
            {"DI samples 63", 0x38, 0x10, 0x63, &di, [&] { return di.ReadSamples(); }, records(di), 13, true},
            {"DI samples 43", 0x38, 0x20, 0x43, &di, [&] { return di.ReadSamples(); }, records(di), 1},
            {"DI parameters 6D", 0x38, 0x10, 0x6D, &di, [&] { return di.ReadChannelParams(1); }, records(di),
             6},
            {"DO parameters 6D", 0x3C, 0x10, 0x6D, &dob, [&] { return dob.ReadChannelParams(1); },
             records(dob), 3},
            {"date and time", 0x30, 0x20, 0x4D, &cpua, [&] { return cpua.ReadDateTime(y, mo, d, h, mi, s); },
             [&] {
                 return BytesOf(std::array<int, 6>{y, mo, d, h, mi, s});
             },
             6},
            {"maker information", 0x30, 0x20, 0x51, &cpua, [&] { return cpua.ReadMakerInfo(maker, 32); },
             [&] { return BytesOf(maker); }, 31},
            {"switching block", 0x35, 0x20, 0xE9, &io, [&] { return io.ReadShiftConfig(shift); },
             [&] { return BytesOf(shift); }, 17},
            {"modem text", 0x30, 0x20, 0xE1, &cpua, [&] { return cpua.ReadModemInfo(modem, 61); },
             [&] { return BytesOf(modem); }, NoCut, false, true},
            {"alarm relation", 0x30, 0x20, 0xEB, &cpua, [&] { return cpua.ReadAlarmRelation(1); },
             [&] { return BytesOf(cpua.AlarmRelation()) + char(cpua.OrMask()); }, 1},
            {"control mode", 0x30, 0x20, 0xED, &cpua, [&] { return cpua.ReadControlMode() >= 0; },
             [] { return std::string(); }, 0},
            {"alarm status", 0x30, 0x20, 0x44, &cpua, [&] { return cpua.ReadAlarmStatus(status, 2); },
             [&] { return BytesOf(status); }, NoCut},
            {"history", 0x46, 0x20, 0x4A, &bat, [&] { return bat.ReadHistory(1, 0, 0, history, 1) >= 0; },
             [&] { return BytesOf(history); }, 11},
        };
    }

    void useFor(const Operation& op) {
        ai.Records().fill(ChannelRecord{});
        bat.Records().fill(ChannelRecord{});
        io.Records().fill(ChannelRecord{});
        di.Records().fill(SwitchRecord{});
        dob.Records().fill(SwitchRecord{});
        for (WEF_CPUABoard* b : all()) {
            b->SetVer(op.ver);
            b->SetError(0);
        }
        useBoard(cpua, op.code, op.ver, 0x90, Model);
    }

    char modem[64];
    std::uint8_t maker[40];
    std::uint8_t status[4];
    HisDataRecord history[2];
    ShiftConfig shift;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
};

TEST_F(WEFBoardFaults, EveryFaultEndsInItsCodeAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(const Operation&)> inject;
        int error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"echo", [&](auto&) { sim->misbehave(Fault::Echo); }, err::ModemEcho, "收到MODEM回显数据"},
        {"bad checksum", [&](auto&) { sim->misbehave(Fault::BadChecksum); }, err::BadChecksum,
         "数据校验错误"},
        {"two stray bytes", [&](auto&) { sim->misbehave(Fault::TwoStrayBytes); }, err::BadHeader,
         "数据包头不正确"},
        {"another address", [&](auto&) { sim->misbehave(Fault::OtherAddress); }, err::BadAddress,
         "设备地址错"},
        {"LENID beyond the INFO", [&](auto&) { sim->misbehave(Fault::LongLenid); }, err::BadChecksum,
         "数据校验错误"},
        {"return code 4", [&](auto& op) { boards->refuse(op.cid2, 4); }, 4, "CID2无效"},
        {"return code 0xEF", [&](auto& op) { boards->refuse(op.cid2, 0xEF); }, err::BoardOther, "其它错误"},
    };
    for (const auto& op : operations()) {
        // The whole answer is taken and changes the state.
        useFor(op);
        const std::string initial = op.state();
        ASSERT_TRUE(op.run()) << op.name << ": " << op.board->GetErrorText();
        if (op.cid2 != 0xED) {
            EXPECT_NE(op.state(), initial) << op.name;
        }

        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(op.name) + ", " + c.name);
            useFor(op);
            const std::string before = op.state();
            c.inject(op);
            EXPECT_FALSE(op.run());
            if (c.error == 4 && op.unknownIsUnsupported) {
                EXPECT_EQ(op.board->GetError(), err::NotSupported);
            } else {
                EXPECT_EQ(op.board->GetError(), c.error);
                EXPECT_EQ(op.board->GetErrorText(), c.text);
            }
            EXPECT_EQ(op.state(), before);
            sim->clearFaults();
        }
    }
}

TEST_F(WEFBoardFaults, AnswersThatNeverEndWaitOutTheirSteps) {
    // Every operation waits through the same exchange; one of each result
    // kind is enough for the faults that cost the whole wait.
    const std::set<std::string> some = {"AI samples", "DI samples 43", "modem text", "control mode",
                                        "history"};
    const std::pair<Fault, int> faults[] = {{Fault::Silence, err::NoAnswer}, {Fault::NoCr, err::NoEnd}};
    for (const auto& op : operations()) {
        if (!some.count(op.name)) continue;
        for (auto [fault, error] : faults) {
            SCOPED_TRACE(std::string(op.name) + (error == err::NoAnswer ? ", silence" : ", no CR"));
            useFor(op);
            const std::string before = op.state();
            sim->misbehave(fault);
            EXPECT_FALSE(op.run());
            EXPECT_EQ(op.board->GetError(), error);
            EXPECT_EQ(op.state(), before);
        }
    }
}

TEST_F(WEFBoardFaults, AnInfoShorterThanTheOperationDecodesIsRefused) {
    for (const auto& op : operations()) {
        if (op.cutTo == NoCut) continue;
        SCOPED_TRACE(op.name);
        useFor(op);
        const std::string before = op.state();
        boards->cutInfo(op.cid2, op.cutTo);
        EXPECT_FALSE(op.run());
        // The date and time and the switching block come in one length, the
        // DI statuses in as many bytes as their count byte says: a shorter
        // answer is no answer to them (it fails with its own code).
        const bool fixedLength = op.cid2 == 0x4D || op.cid2 == 0xE9 || op.cid2 == 0x43;
        EXPECT_EQ(op.board->GetError(), fixedLength ? err::AnswerMismatch : err::LengthOutOfRange);
        if (!op.partial) {
            EXPECT_EQ(op.state(), before);
        }
    }
}

TEST_F(WEFBoardFaults, ShortAnswersKeepWhatWasDecodedAndNothingAfter) {
    // Five AI values arrive whole: records 0..3, the fifth is cut.
    useBoard(ai, 0x34, 0x20, 0x90, Model);
    for (auto& r : ai.Records())
        r.SetValue(-1);
    boards->cutInfo(0x41, 2 + 4 * 4 + 3);
    EXPECT_FALSE(ai.ReadSamples());
    EXPECT_EQ(ai.Records()[3].FloatAt(0), 203.0f);
    EXPECT_EQ(ai.Records()[4].FloatAt(0), -1.0f);

    // An empty alarm status copies nothing and is no fault.
    useBoard(cpua, 0x30, 0x20, 0x90, Model);
    boards->cutInfo(0x44, 0);
    EXPECT_TRUE(cpua.ReadAlarmStatus(status, sizeof status));
    for (std::uint8_t b : status)
        EXPECT_EQ(b, Guard);
    // A modem text longer than the buffer is copied not at all.
    EXPECT_FALSE(cpua.ReadModemInfo(modem, 60));
    EXPECT_EQ(cpua.GetError(), err::LengthOutOfRange);
    for (char c : modem)
        EXPECT_EQ(static_cast<std::uint8_t>(c), Guard);
}

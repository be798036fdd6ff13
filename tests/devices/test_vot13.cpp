// The SIJ-1 collector class against a simulated collector over a
// pseudo-terminal (VER 0, address 1, CID1 0x90): requests byte for byte, what
// each answer fills, the relay map with its relation flags, the relay mode
// codes, and every fault of the line ending in its code with nothing changed.
#include "WEFBoardFixture.h"

#include "devices/ErrorTexts.h"
#include "devices/VOT13.h"
#include "devices/WEFGuardCodes.h"

#include <bit>
#include <cstring>

using sim::TildeSim;
using Fault = TildeSim::Fault;

namespace {

constexpr std::uint8_t SijCode = 0x31;

// Copies the object's sizeof bytes into a string, so a whole record array or block compares in one
// EXPECT_EQ, and the pieces of state() can be joined into one string.
template <typename T> std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

class VOT13 : public WEFBoardFixture {
protected:
    // Order matters: the base SetUp runs first, then useBoard is given Model, whose values fill
    // the simulated collector's answers, then SetPort binds the object to address 1, and clearLine
    // empties what was sent so each test sees only its own requests.
    void SetUp() override {
        WEFBoardFixture::SetUp();
        useBoard(vot, SijCode, 0x00, 0x90, Model);
        ASSERT_TRUE(vot.SetPort(handle, 1));
        clearLine();
    }

    // A collector whose every answer differs from a new object's records.
    static void Model(Board& b) {
        // Analog channels 0 to 8: channel 4 alone has type 0x20, each value is ten times the
        // channel plus one (channel 2 gives 30), and the fifth parameter is 90 plus the channel,
        // so a read of channel 3 gives 93.
        for (int c = 0; c < 9; ++c) {
            auto& a = b.analog[static_cast<std::size_t>(c)];
            a.type = static_cast<std::uint8_t>(c == 4 ? 0x20 : 2);
            a.value = 10.0f * static_cast<float>(c + 1);
            a.params = {1.5f, 2.5f, 3.5f, 4.5f, 90.0f + static_cast<float>(c), -5.0f};
        }
        // Levels run 0x40 to 0x49, so a read can be told apart from a new switch record's type 1;
        // the input statuses cycle 0, 1, 2.
        for (std::size_t i = 0; i < 10; ++i) {
            b.sij.levels[i] = static_cast<std::uint8_t>(0x40 + i);
            b.sij.inputs[i] = static_cast<std::uint8_t>(i % 3);
        }
        // Relays 1, 3 and 8 are closed; the quick and digital reads put the eight relays into
        // switch records 10 to 17.
        b.sij.relays = {true, false, true, false, false, false, false, true};
        // Channel i of the 19-pair relay map drives bit i % 8 with flag i % 2, so relay bit j is
        // driven by channels j and j + 8, and also j + 16 when j is at most 2.
        for (std::size_t i = 0; i < 19; ++i)
            b.sij.relayMap[i] = {static_cast<std::uint8_t>(1u << (i % 8)), static_cast<std::uint8_t>(i % 2)};
        // The air state lands in switch record 18 after a quick read. The control mode starts as
        // the remote code, so relay commands are obeyed until a test sets the automatic one.
        b.sij.airState = 2;
        b.controlMode = {wefguard::RemoteControlMode[0], wefguard::RemoteControlMode[1]};
        b.shift.fill(7);
    }

    void editSij(const std::function<void(Board::Sij&)>& change) {
        editBoard([&](Board& b) { change(b.sij); });
    }

    // The INFO bytes of the last request.
    std::vector<std::uint8_t> lastInfo() const {
        // Gives an empty vector when nothing was sent, so a comparison fails instead of reading
        // past the end.
        const auto r = sim->requests();
        return r.empty() ? std::vector<std::uint8_t>{} : r.back().info;
    }

    DVVOT13 vot;
};

TEST_F(VOT13, IsAnAIBoardOfKindOneWithItsOwnRecords) {
    EXPECT_EQ(vot.GetKind(), 1);
    EXPECT_EQ(vot.GetTypeName(), "AI板");
    EXPECT_EQ(vot.GetChannelCount(), 13);
    // All 19 switch records start as type 1, subtype 1, status 0. Indexes outside 0 to 18 give
    // null, as channel records do past 29.
    for (int i = 0; i < DVVOT13::SwitchRecordCount; ++i) {
        ASSERT_EQ(vot.GetSwitchRecord(i), &vot.SwitchRecords()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(vot.GetSwitchRecord(i)->type, 1);
        EXPECT_EQ(vot.GetSwitchRecord(i)->subtype, 1);
        EXPECT_EQ(vot.GetSwitchRecord(i)->status, 0);
    }
    EXPECT_EQ(vot.GetSwitchRecord(19), nullptr);
    EXPECT_EQ(vot.GetSwitchRecord(-1), nullptr);
    EXPECT_EQ(vot.GetChannelRecord(29), &vot.Records()[29]);
    EXPECT_EQ(vot.GetChannelRecord(30), nullptr);
    // A new object has no relay masks and no relation bits, so the relay map tests start from
    // zero.
    for (std::uint8_t m : vot.RelayMasks)
        EXPECT_EQ(m, 0);
    EXPECT_EQ(vot.RelayRelationBits, 0);
}

TEST_F(VOT13, RequestsGoOutByteForByte) {
    // These feed the mask frames below. Mask 0 (channel 19) goes out as 00 03 01: its flag is 1
    // because 0x01 & 0x03 is nonzero. Mask 18 (channel 37) goes out as 18, 0x80, 0, because 0x80 &
    // 0x01 is zero.
    vot.RelayRelationBits = 0x01;
    vot.RelayMasks[0] = 0x03;
    vot.RelayMasks[18] = 0x80;
    const struct {
        const char* name;
        std::function<void()> run;
        const char* frame;
    } cases[] = {
        {"relay 1 pulse", [&] { vot.ControlOutput(1, 2, 100); }, "~00019045A006131264FC65\r"},
        {"parameters of channel 0", [&] { vot.ReadChannelParams(0); }, "~00019046C0040000FCD5\r"},
        {"mask 0", [&] { vot.WriteChannelParams(19); }, "~000190EAA006000301FC55\r"},
        {"quick read", [&] { vot.FastCall(); }, "~000190EE0000FD8C\r"},
        {"relay mode", [&] { vot.SetRelayMode(0x1234); }, "~000190ECC0041234FCAD\r"},
    };
    // These are whole frames as the collector receives them. Relay 1 pulse carries 13 12 64: the
    // relay number plus 18, the action plus 0x10, and the time 100. This matches the relay 8 open
    // case below (26, 0x10, 100).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLine();
        c.run();
        EXPECT_EQ(lastRequest(), c.frame);
    }
    // The other commands and the shape of their INFO.
    const struct {
        const char* name;
        std::function<void()> run;
        std::uint8_t cid2;
        std::vector<std::uint8_t> info;
    } shapes[] = {
        {"mask 18", [&] { vot.WriteChannelParams(37); }, 0xEA, {18, 0x80, 0}},
        {"quantized", [&] { vot.ReadQuantized(); }, 0x41, {}},
        {"digital", [&] { vot.ReadDigital(); }, 0x43, {}},
        {"switch level", [&] { vot.ReadChannelParams(9); }, 0x46, {9, 0}},
        {"relay map by 19", [&] { vot.ReadChannelParams(19); }, 0xEB, {}},
        {"relay map by 27", [&] { vot.ReadChannelParams(27); }, 0xEB, {}},
        {"relay 8 open", [&] { vot.ControlOutput(8, 0, 100); }, 0x45, {26, 0x10, 100}},
        {"relay mode read",
         [&] {
             std::uint16_t code;
             vot.ReadRelayMode(code);
         },
         0xED,
         {}},
    };
    // Each call sends exactly one request. Channels 9 to 18 ask for one switch level by their own
    // number, and any of 19 to 27 reads the whole relay map with an empty INFO.
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.name);
        clearLine();
        c.run();
        ASSERT_EQ(sim->requests().size(), 1u);
        EXPECT_EQ(sim->requests().back().cid2, c.cid2);
        EXPECT_EQ(lastInfo(), c.info);
    }
}

TEST_F(VOT13, OutOfRangeChannelsAndRelaysSendNothingAndSay28) {
    const struct {
        const char* name;
        std::function<bool()> run;
    } cases[] = {
        {"read 28", [&] { return vot.ReadChannelParams(28); }},
        {"read -1", [&] { return vot.ReadChannelParams(-1); }},
        {"write 38", [&] { return vot.WriteChannelParams(38); }},
        {"write -1", [&] { return vot.WriteChannelParams(-1); }},
        {"relay 0", [&] { return vot.ControlOutput(0, 1, 100); }},
        {"relay 9", [&] { return vot.ControlOutput(9, 1, 100); }},
    };
    // Each refused number is the first past one end: reads take 0 to 27, writes 0 to 37, relays 1
    // to 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vot.SetError(err::BadChecksum); // an earlier failure's code
        EXPECT_FALSE(c.run());
        EXPECT_EQ(vot.GetError(), err::NotSupported);
        // The refusal must replace the stale code, not leave it standing.
        EXPECT_EQ(vot.GetErrorText(), "不支持此项操作");
    }
    // No refused call may put any byte on the line.
    EXPECT_TRUE(lineIsQuiet());
}

TEST_F(VOT13, RelayCommandsSwitchTheRelayUnlessTheCollectorWorksInItsOwnMode) {
    ASSERT_TRUE(vot.ControlOutput(2, 1, 100));
    EXPECT_TRUE(board().sij.relays[1]);
    ASSERT_TRUE(vot.ControlOutput(1, 0, 100));
    EXPECT_FALSE(board().sij.relays[0]);

    // SetFormOf turns the guard code into the value SetRelayMode sends. In the automatic mode the
    // relay command fails as not permitted, and relay 1 stays open.
    ASSERT_TRUE(vot.SetRelayMode(DVVOT13::SetFormOf(wefguard::AutomaticControlMode)));
    EXPECT_FALSE(vot.ControlOutput(1, 1, 100));
    EXPECT_EQ(vot.GetError(), err::DeviceNotPermitted);
    EXPECT_FALSE(board().sij.relays[0]);
}

TEST_F(VOT13, AnalogParametersTravelInFloatsOneToSix) {
    auto& r = vot.Records()[3];
    // Floats 0 and 7 are set first as markers that the read must not touch.
    r.SetFloat(0, -1.0f);
    r.SetFloat(7, -7.0f);
    ASSERT_TRUE(vot.ReadChannelParams(3)) << vot.GetErrorText();
    EXPECT_EQ(r.type, 2);
    const float expected[] = {1.5f, 2.5f, 3.5f, 4.5f, 93.0f, -5.0f};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(r.FloatAt(1 + k), expected[k]) << "float " << 1 + k;
    EXPECT_EQ(r.FloatAt(0), -1.0f) << "the measured value stays";
    EXPECT_EQ(r.FloatAt(7), -7.0f) << "not the WEF boards' floats 2 to 7";

    // Written back from the same floats, as a 28-byte INFO ending in 0.
    auto& w = vot.Records()[5];
    // Record 5 gets floats 100 to 107, so the stored 101 to 106 show that exactly floats 1 to 6
    // were sent.
    w.type = 1;
    for (int k = 0; k < 8; ++k)
        w.SetFloat(k, 100.0f + static_cast<float>(k));
    clearLine();
    ASSERT_TRUE(vot.WriteChannelParams(5));
    const auto info = lastInfo();
    ASSERT_EQ(info.size(), 28u);
    EXPECT_EQ(info[0], 5);
    EXPECT_EQ(info[1], 0);
    EXPECT_EQ(info[27], 0);
    const auto stored = board().analog[5];
    EXPECT_EQ(stored.type, 1);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(stored.params[static_cast<std::size_t>(k)], 101.0f + static_cast<float>(k));
}

TEST_F(VOT13, SwitchLevelsGoToTheSwitchRecordsTypes) {
    // Channel 9 fills switch record 0 and channel 18 fills record 9. Record 1 keeps its type 1, so
    // each read fills only its own record.
    ASSERT_TRUE(vot.ReadChannelParams(9));
    ASSERT_TRUE(vot.ReadChannelParams(18));
    EXPECT_EQ(vot.SwitchRecords()[0].type, 0x40);
    EXPECT_EQ(vot.SwitchRecords()[9].type, 0x49);
    EXPECT_EQ(vot.SwitchRecords()[1].type, 1);

    vot.SwitchRecords()[4].type = 0x77;
    clearLine();
    // Channel 13 is switch 4 (13 - 9); its INFO is the channel, 0, the level, 0.
    ASSERT_TRUE(vot.WriteChannelParams(13));
    EXPECT_EQ(lastInfo(), (std::vector<std::uint8_t>{13, 0, 0x77, 0}));
    EXPECT_EQ(board().sij.levels[4], 0x77);
}

TEST_F(VOT13, RelationFlagsFollowOneBitPerRelay) {
    // The flag sent with a mask: whether the relay bits share a bit with it.
    const struct {
        std::uint8_t bits, mask, flag;
    } sent[] = {{0x01, 0x03, 1}, {0x01, 0x02, 0}, {0x00, 0xFF, 0}, {0x80, 0x80, 1}};
    for (const auto& c : sent) {
        vot.RelayRelationBits = c.bits;
        vot.RelayMasks[6] = c.mask;
        clearLine();
        // Channel 25 writes mask 6 (25 - 19).
        ASSERT_TRUE(vot.WriteChannelParams(19 + 6));
        EXPECT_EQ(lastInfo(), (std::vector<std::uint8_t>{6, c.mask, c.flag}))
            << "bits " << int(c.bits) << ", mask " << int(c.mask);
    }

    // Channels 2 and 5 both drive relay 1: the flag of the higher one wins.
    const struct {
        std::uint8_t flag2, flag5, startBits, bit0;
    } read[] = {{1, 0, 0x00, 0}, {0, 1, 0x00, 1}, {1, 1, 0x00, 1}, {0, 0, 0x01, 0}};
    for (const auto& c : read) {
        editSij([&](Board::Sij& m) {
            m.relayMap = {};
            m.relayMap[2] = {0x01, c.flag2};
            m.relayMap[5] = {0x01, c.flag5};
            m.relayMap[7] = {0x40, 1};
        });
        // The last read case shows that a read also clears a bit already set: it starts at 0x01,
        // both flags are 0, and bit 0 ends at 0. Channel 7's flag sets 0x40 in every case, and
        // mask 0 ends at 0 because the map was cleared.
        vot.RelayRelationBits = c.startBits;
        ASSERT_TRUE(vot.ReadChannelParams(19));
        EXPECT_EQ(vot.RelayRelationBits & 0x01, c.bit0) << "flags " << int(c.flag2) << ", " << int(c.flag5);
        EXPECT_EQ(vot.RelayRelationBits & 0x40, 0x40);
        EXPECT_EQ(vot.RelayMasks[2], 0x01);
        EXPECT_EQ(vot.RelayMasks[7], 0x40);
        EXPECT_EQ(vot.RelayMasks[0], 0x00);
    }
}

TEST_F(VOT13, TheRelayMapReadByAnyOfItsChannelsWritesBackAsRead) {
    for (int c : {19, 27}) {
        vot.RelayMasks.fill(0);
        vot.RelayRelationBits = 0;
        clearLine();
        // Both the first and the last channel of the relay map range read the same 19 pairs.
        ASSERT_TRUE(vot.ReadChannelParams(c));
        EXPECT_EQ(sim->requests().size(), 1u) << "one request reads all 19 pairs";
        for (std::size_t i = 0; i < 19; ++i)
            EXPECT_EQ(vot.RelayMasks[i], 1u << (i % 8)) << "channel " << i;
    }
    // Relays 1..8 are each driven by channels with mixed flags; the highest
    // channel of each (11..18) has flag 1 for odd channels.
    EXPECT_EQ(vot.RelayRelationBits, 0xAA);
    // The flags written back come from the relation bits, not from the map just read. Channel i
    // gets bit i % 8 of 0xAA, which equals i % 2, so writing channels 19 to 37 into a cleared map
    // rebuilds the map as Model had it.
    editSij([](Board::Sij& m) { m.relayMap = {}; });
    for (int c = 19; c <= 37; ++c)
        ASSERT_TRUE(vot.WriteChannelParams(c)) << c;
    const auto map = board().sij.relayMap;
    for (std::size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(map[i][0], 1u << (i % 8));
        // For example, channel 11 sends bit 3 of 0xAA, which is 1, and channel 16 sends bit 0,
        // which is 0.
        EXPECT_EQ(map[i][1], (0xAA >> (i % 8)) & 1) << "channel " << i;
    }
}

TEST_F(VOT13, QuickReadFillsValuesStatusesRelaysAndTheSwitchingState) {
    editBoard([](Board& b) {
        b.analog[0].value = 25.0f; // 41 C8 00 00: the triple 00 C8 41
        b.analog[1].value = 1.1f;  // its lowest byte does not travel
        b.sij.relays = {true, false, true, false, false, false, false, false}; // 0x05
        b.sij.airState = 3;
    });
    // Status 0xCC in every switch record shows which records the quick read fills; all 19 change.
    for (auto& s : vot.SwitchRecords())
        s.status = 0xCC;
    clearLine();
    ASSERT_TRUE(vot.FastCall()) << vot.GetErrorText();
    // In this answer the INFO's first byte stands at character 13 of the logged text.
    const std::string answer = logged('R').back();
    EXPECT_EQ(answer.substr(13, 8), "5A00C841") << "byte 0, then the first triple";

    EXPECT_EQ(vot.Records()[0].FloatAt(0), 25.0f);
    // Only the three high bytes travel, so the value read is 1.1f with its lowest byte cleared.
    EXPECT_EQ(vot.Records()[1].FloatAt(0), std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.1f) & ~0xFFu));
    for (int c = 2; c < 9; ++c)
        EXPECT_EQ(vot.Records()[static_cast<std::size_t>(c)].FloatAt(0), 10.0f * static_cast<float>(c + 1));
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(vot.SwitchRecords()[i].status, i % 3);
    const std::uint8_t relays[] = {1, 0, 1, 0, 0, 0, 0, 0};
    for (std::size_t j = 0; j < 8; ++j)
        EXPECT_EQ(vot.SwitchRecords()[10 + j].status, relays[j]) << "record " << 10 + j;
    // The air state 3 lands in the last switch record.
    EXPECT_EQ(vot.SwitchRecords()[18].status, 3);
}

TEST_F(VOT13, QuantizedAndDigitalReads) {
    ASSERT_TRUE(vot.ReadQuantized()) << vot.GetErrorText();
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(vot.Records()[static_cast<std::size_t>(c)].FloatAt(0), 10.0f * static_cast<float>(c + 1));

    // n statuses; the first 18 are kept, records 0..17.
    const struct {
        int n;
        int filled;
    } cases[] = {{0, 0}, {5, 5}, {18, 18}, {25, 18}};
    // The count n comes from the simulated collector. With 25 only 18 are kept, with 0 every
    // record stays 0xCC, and record 18 is never filled by this read.
    for (const auto& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        for (auto& s : vot.SwitchRecords())
            s.status = 0xCC;
        editSij([&](Board::Sij& m) { m.sentDigitalCount = c.n; });
        ASSERT_TRUE(vot.ReadDigital()) << vot.GetErrorText();
        for (int i = 0; i < DVVOT13::SwitchRecordCount; ++i) {
            const std::uint8_t model =
                i < 10 ? static_cast<std::uint8_t>(i % 3) : (i == 10 || i == 12 || i == 17);
            EXPECT_EQ(vot.SwitchRecords()[static_cast<std::size_t>(i)].status, i < c.filled ? model : 0xCC)
                << "record " << i;
        }
    }
}

TEST_F(VOT13, RelayModeCodesKeepTheirWireOrderBothWays) {
    editBoard([](Board& b) { b.controlMode = {0x12, 0x34}; });
    std::uint16_t code = 0;
    // The collector's bytes 0x12, 0x34 read as 0x3412, first byte low, while SetRelayMode(0x1234)
    // sent 12 34, high byte first. SetFormOf and ReadFormOf bridge the two orders.
    ASSERT_TRUE(vot.ReadRelayMode(code));
    EXPECT_EQ(code, 0x3412);

    // Each guard code set in its send form reads back in its read form.
    for (const auto* mode : {&wefguard::RemoteControlMode, &wefguard::AutomaticControlMode}) {
        clearLine();
        ASSERT_TRUE(vot.SetRelayMode(DVVOT13::SetFormOf(*mode)));
        EXPECT_EQ(lastInfo(), (std::vector<std::uint8_t>{(*mode)[0], (*mode)[1]}));
        ASSERT_TRUE(vot.ReadRelayMode(code));
        EXPECT_EQ(code, DVVOT13::ReadFormOf(*mode));
        // The board reads the same code as its control mode.
        EXPECT_EQ(vot.ReadControlMode(), mode == &wefguard::RemoteControlMode ? 1 : 0);
    }
}

TEST_F(VOT13, TheSwitchingBlockTravelsWhole) {
    ShiftConfig out;
    out.mode = 1;
    out.shiftTime = 6;
    out.pulseTime = 0;
    out.temperatureChannel = 2;
    out.air1CurrentChannel = 3;
    out.air2CurrentChannel = 4;
    out.temperatureLimit = 28.5f;
    out.air1Current = 1.25f;
    out.air2Current = 2.5f;
    ASSERT_TRUE(vot.WriteShiftConfig(out));
    ShiftConfig in;
    ASSERT_TRUE(vot.ReadShiftConfig(in));
    // Every field, the floats included, must come back byte for byte; the read goes out as command
    // 0xE9.
    EXPECT_EQ(BytesOf(in), BytesOf(out));
    EXPECT_EQ(sim->requests().back().cid2, 0xE9);
}

// ---- faults -------------------------------------------------------------------------

class VOT13Faults : public VOT13 {
protected:
    // Marks an operation whose INFO this test does not cut short.
    static constexpr std::size_t NoCut = SIZE_MAX;

    struct Operation {
        const char* name;
        std::uint8_t cid2;
        std::function<bool()> run;
        std::size_t cutTo; // an INFO of this many bytes is refused
    };

    // The digital read appears twice: once cut to 19 bytes, and once cut to a single byte, its
    // count alone.
    std::vector<Operation> operations() {
        return {
            {"quantized", 0x41, [&] { return vot.ReadQuantized(); }, NoCut},
            {"digital", 0x43, [&] { return vot.ReadDigital(); }, 19},
            {"digital without count", 0x43, [&] { return vot.ReadDigital(); }, 1},
            {"quick read", 0xEE, [&] { return vot.FastCall(); }, 39},
            {"parameters", 0x46, [&] { return vot.ReadChannelParams(2); }, 25},
            {"switch level", 0x46, [&] { return vot.ReadChannelParams(12); }, 0},
            {"relay map", 0xEB, [&] { return vot.ReadChannelParams(20); }, 37},
            {"relay mode", 0xED, [&] { return vot.ReadRelayMode(relayMode); }, 1},
            {"switching block", 0xE9, [&] { return vot.ReadShiftConfig(shift); }, 17},
        };
    }

    // Every record, mask and block a read may change.
    std::string state() {
        // The relation bits go in as one char. shift and relayMode are the out-values that the
        // block and relay mode reads fill.
        return BytesOf(vot.Records()) + BytesOf(vot.SwitchRecords()) + BytesOf(vot.RelayMasks) +
               char(vot.RelayRelationBits) + BytesOf(shift) + BytesOf(relayMode);
    }

    // These are values no successful read leaves behind: masks 0x11, bits 0x5A, relay mode 0xBEEF,
    // and a cleared error code. So every operation's clean run can show a change.
    void fresh() {
        vot.Records().fill(ChannelRecord{});
        vot.SwitchRecords().fill(SwitchRecord{});
        vot.RelayMasks.fill(0x11);
        vot.RelayRelationBits = 0x5A;
        shift = ShiftConfig{};
        relayMode = 0xBEEF;
        vot.SetError(0);
    }

    ShiftConfig shift;
    std::uint16_t relayMode = 0;
};

TEST_F(VOT13Faults, EveryFaultEndsInItsCodeAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(const Operation&)> inject;
        int error;
    };
    // Return codes are set for the operation's own command. 6 comes back as the error itself, 0xEF
    // maps to BoardOther, and a LENID longer than the INFO reports a bad checksum.
    const std::vector<Case> cases = {
        {"echo", [&](auto&) { sim->misbehave(Fault::Echo); }, err::ModemEcho},
        {"bad checksum", [&](auto&) { sim->misbehave(Fault::BadChecksum); }, err::BadChecksum},
        {"two stray bytes", [&](auto&) { sim->misbehave(Fault::TwoStrayBytes); }, err::BadHeader},
        {"another address", [&](auto&) { sim->misbehave(Fault::OtherAddress); }, err::BadAddress},
        {"LENID beyond the INFO", [&](auto&) { sim->misbehave(Fault::LongLenid); }, err::BadChecksum},
        {"return code 6", [&](auto& op) { boards->refuse(op.cid2, 6); }, 6},
        {"return code 0xEF", [&](auto& op) { boards->refuse(op.cid2, 0xEF); }, err::BoardOther},
    };
    for (const auto& op : operations()) {
        // The whole answer changes the state.
        fresh();
        const std::string initial = state();
        // A clean run comes first to prove that state() sees this read at all; otherwise an
        // unchanged state after a fault would prove nothing.
        ASSERT_TRUE(op.run()) << op.name << ": " << vot.GetErrorText();
        EXPECT_NE(state(), initial) << op.name;

        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(op.name) + ", " + c.name);
            fresh();
            const std::string before = state();
            c.inject(op);
            EXPECT_FALSE(op.run());
            EXPECT_EQ(vot.GetError(), c.error);
            EXPECT_EQ(state(), before);
            // Faults stay until cleared, so each case starts alone.
            sim->clearFaults();
        }
        // Only operations with a cutTo are cut. The switch level's 0 expects LengthOutOfRange, and
        // every other cut expects AnswerMismatch.
        if (op.cutTo == NoCut) continue;
        SCOPED_TRACE(std::string(op.name) + ", INFO of " + std::to_string(op.cutTo) + " bytes");
        fresh();
        const std::string before = state();
        boards->cutInfo(op.cid2, op.cutTo);
        EXPECT_FALSE(op.run());
        // A read whose answer has one length, or a length its count byte
        // gives, refuses any other as no answer to it; the others fail where
        // their decoding runs out.
        const bool fixedLength = op.cutTo > 0;
        EXPECT_EQ(vot.GetError(), fixedLength ? err::AnswerMismatch : err::LengthOutOfRange);
        EXPECT_EQ(vot.GetErrorText(), fixedLength ? "应答长度与命令不符" : "数据长度越界");
        EXPECT_EQ(state(), before);
    }
}

TEST_F(VOT13Faults, SilenceAndAnAnswerWithoutEndWaitOutTheirSteps) {
    const std::pair<Fault, int> faults[] = {{Fault::Silence, err::NoAnswer}, {Fault::NoCr, err::NoEnd}};
    for (const auto& op : operations()) {
        // Only two operations run here. Silence must end in NoAnswer and an answer without its CR
        // in NoEnd, both with the state unchanged.
        if (std::string(op.name) != "quick read" && std::string(op.name) != "relay map") continue;
        for (auto [fault, error] : faults) {
            SCOPED_TRACE(std::string(op.name) + (error == err::NoAnswer ? ", silence" : ", no CR"));
            fresh();
            const std::string before = state();
            sim->misbehave(fault);
            EXPECT_FALSE(op.run());
            EXPECT_EQ(vot.GetError(), error);
            EXPECT_EQ(state(), before);
        }
    }
}

TEST_F(VOT13Faults, AShortRelayMapIsNeverWrittenBack) {
    // The masks of a failed read stay those the user had, so the next
    // write-all sends them and not garbage.
    fresh();
    // A 20-byte INFO falls short of the 19 pairs, so the read fails and the masks keep fresh()'s
    // 0x11. The write-all then stores 0x11 for every channel.
    boards->cutInfo(0xEB, 20);
    EXPECT_FALSE(vot.ReadChannelParams(19));
    for (int c = 19; c <= 37; ++c)
        ASSERT_TRUE(vot.WriteChannelParams(c));
    for (const auto& pair : board().sij.relayMap)
        EXPECT_EQ(pair[0], 0x11);
}

// The commands every WEF board shares, against simulated boards over a
// pseudo-terminal: requests byte for byte, what the answers set, the guard
// codes, and the error-text rule of the boards.
#include "WEFBoardFixture.h"

#include "devices/ErrorTexts.h"
#include "devices/WEFGuardCodes.h"

#include <cstring>

using sim::TildeSim;

namespace {

// Fills caller buffers before a read, so a test can see which bytes the read left untouched.
const std::uint8_t Sentinel = 0xCC;

} // namespace

using WEFBoard = WEFBoardFixture;

TEST_F(WEFBoard, ErrorTextsFollowTheBoardRuleOnEveryClass) {
    // Set first, so code 160 proves the board rule returns the custom text.
    CustomErrorText = "电池组个数=3!";
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "正常"},           {1, "VER错"},          {4, "CID2无效"},
        {7, "其它错误"},       {8, "R:数据长度错误"}, {17, "数据长度越界"},
        {31, "EPROM写入失败"}, {32, "R:其它错误"},    {160, "电池组个数=3!"},
        {239, "其它错误"},     {-1, "R:其它错误"},
    };
    // Every board class gives the same text for each code. Codes 8, 32 and -1 take texts prefixed
    // with R:, while 7 and 239 share one text. A plain DVEquipment maps code 1 to another text, so
    // these texts are the boards' own table.
    for (WEF_CPUABoard* b : all())
        for (const auto& c : cases) {
            SCOPED_TRACE(b->GetTypeName() + " code " + std::to_string(c.code));
            b->SetError(c.code);
            EXPECT_EQ(b->GetErrorText(), c.text);
        }
    // The same return code on a device of the engine keeps the base table.
    DVEquipment plain;
    plain.SetError(1);
    EXPECT_EQ(plain.GetErrorText(), "R:校验码错");
}

// Each class's name, kind and channel count, for example AI with kind 1 and 13 channels and BAT
// with 30. WEFBoardTypeName agrees with each class name and gives null for the VOT and NYB kinds.
// WEFKindOfBoardCode maps 0x46, 0x35 and 0x31, and gives -1 for 0x99 and 0x00.
TEST_F(WEFBoard, TypeNamesAndKindsOfTheBoardClasses) {
    const struct {
        WEF_CPUABoard* board;
        const char* name;
        int kind, channels;
    } cases[] = {
        {&cpua, "CPUA板", 0, 0}, {&ai, "AI板", 1, 13},   {&di, "DI板", 2, 14},
        {&dob, "DO板", 3, 12},   {&bat, "BAT板", 4, 30}, {&io, "IO板", 6, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.board->GetTypeName(), c.name);
        EXPECT_EQ(c.board->GetKind(), c.kind);
        EXPECT_EQ(c.board->GetChannelCount(), c.channels);
        EXPECT_EQ(WEFBoardTypeName(c.kind), std::string(c.name));
    }
    EXPECT_EQ(WEFBoardTypeName(wefkind::VOT), nullptr);
    EXPECT_EQ(WEFBoardTypeName(wefkind::NYB), nullptr);
    EXPECT_EQ(WEFKindOfBoardCode(0x46), wefkind::BAT);
    EXPECT_EQ(WEFKindOfBoardCode(0x35), wefkind::IO);
    EXPECT_EQ(WEFKindOfBoardCode(0x31), wefkind::VOT);
    EXPECT_EQ(WEFKindOfBoardCode(0x99), -1);
    EXPECT_EQ(WEFKindOfBoardCode(0x00), -1);
}

TEST_F(WEFBoard, Cid1RuleTakesTheUnitsVerAndTheKind) {
    const struct {
        std::uint8_t ver;
        int kind;
        std::uint8_t cid1;
    } cases[] = {{0, wefkind::BAT, 0x41},    {0, wefkind::AI, 0x41},    {0x20, wefkind::BAT, 0x46},
                 {0x21, wefkind::BAT, 0x46}, {0x20, wefkind::IO, 0x90}, {1, wefkind::CPUA, 0x90}};
    // VER 0 gives CID1 0x41 for any kind. BAT at VER 0x20 or 0x21 gives 0x46, and IO at 0x20 or
    // CPUA at 1 gives 0x90. ApplyCid1Rule stores the VER and that CID1 using the kind passed in,
    // not the board's own, since it runs on the BAT board for every case.
    for (const auto& c : cases) {
        EXPECT_EQ(WEFCid1For(c.ver, c.kind), c.cid1);
        bat.ApplyCid1Rule(c.ver, c.kind);
        EXPECT_EQ(bat.GetVer(), c.ver);
        EXPECT_EQ(bat.GetCid1(), c.cid1);
    }
}

TEST_F(WEFBoard, ModemTextWrittenAndReadWithinTheCallersBuffer) {
    ASSERT_TRUE(cpua.WriteModemInfo(1, ""));
    EXPECT_EQ(lastRequest(), "~200190E0E00201FD27\r");

    // After this write the read puts a 0 byte ahead of the text, and the text follows, ended by a
    // NUL.
    ASSERT_TRUE(cpua.WriteModemInfo(0, "02587654321"));
    char buffer[120];
    ASSERT_TRUE(cpua.ReadModemInfo(buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_STREQ(buffer + 1, "02587654321");

    // 98 characters is the board's limit; one more is refused unsent.
    const std::string longest(98, '9');
    ASSERT_TRUE(cpua.WriteModemInfo(1, longest));
    clearLine();
    EXPECT_FALSE(cpua.WriteModemInfo(1, longest + "9"));
    EXPECT_EQ(cpua.GetError(), err::LengthOutOfRange);
    EXPECT_TRUE(lineIsQuiet());

    // 99 INFO bytes fit 100 bytes with the NUL, not 99.
    char exact[100];
    ASSERT_TRUE(cpua.ReadModemInfo(exact, sizeof exact));
    EXPECT_EQ(std::strlen(exact + 1), 98u);
    char small[99];
    std::memset(small, Sentinel, sizeof small);
    EXPECT_FALSE(cpua.ReadModemInfo(small, sizeof small));
    EXPECT_EQ(cpua.GetError(), err::LengthOutOfRange);
    for (unsigned char c : small)
        ASSERT_EQ(c, Sentinel);
}

TEST_F(WEFBoard, ModemCommandsUnknownToTheBoardAreNotSupported) {
    char buffer[120];
    const struct {
        const char* name;
        std::uint8_t cid2;
        std::uint8_t rtn;
        int error;
        std::function<bool()> run;
    } cases[] = {
        {"write, 4", 0xE0, 4, err::NotSupported, [&] { return cpua.WriteModemInfo(1, "123"); }},
        {"read, 4", 0xE1, 4, err::NotSupported, [&] { return cpua.ReadModemInfo(buffer, sizeof buffer); }},
        {"write, 5", 0xE0, 5, 5, [&] { return cpua.WriteModemInfo(1, "123"); }},
        {"read, 0xEF", 0xE1, 0xEF, 239, [&] { return cpua.ReadModemInfo(buffer, sizeof buffer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boards->refuse(c.cid2, c.rtn);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(cpua.GetError(), c.error);
    }
}

TEST_F(WEFBoard, AlarmRelationsAndTheOrMask) {
    editBoard([](Board& b) {
        b.relations[0] = {2, 1};
        b.relations[1] = {1, 0};
        b.relations[2] = {3, 7}; // any flag byte but 0 counts as set
        b.relations[3] = {0, 1}; // no output: no bit
    });
    // Output n with a non-zero flag sets bit n-1 of the mask. Input 0's {2,1} sets bit 1, giving
    // 0b010. Input 2's {3,7} then adds bit 2, giving 0b110, while inputs 1 and 3 add nothing.
    ASSERT_TRUE(cpua.ReadAlarmRelation(0));
    EXPECT_EQ(lastRequest(), "~200190EBE00201FD15\r");
    EXPECT_EQ(cpua.AlarmRelation()[0], 2);
    EXPECT_EQ(cpua.OrMask(), 0b010);
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(cpua.ReadAlarmRelation(i));
    EXPECT_EQ(cpua.AlarmRelation()[1], 1);
    EXPECT_EQ(cpua.AlarmRelation()[2], 3);
    EXPECT_EQ(cpua.OrMask(), 0b110);

    // The board changed: reading from input 0 again starts a fresh mask.
    ASSERT_TRUE(cpua.SetAlarmRelation(0, 1, 0));
    EXPECT_EQ(board().relations[0], (std::array<std::uint8_t, 2>{1, 0}));
    // The board now holds {1,0} for input 0, and reading input 0 clears the mask first, so it ends
    // at 0.
    ASSERT_TRUE(cpua.ReadAlarmRelation(0));
    EXPECT_EQ(cpua.OrMask(), 0);

    // Inputs run from 0 to 12. Input 13 and input -1 are refused with NotSupported before anything
    // is sent.
    clearLine();
    EXPECT_FALSE(cpua.ReadAlarmRelation(13));
    EXPECT_EQ(cpua.GetError(), err::NotSupported);
    EXPECT_FALSE(cpua.SetAlarmRelation(-1, 1, 1));
    EXPECT_EQ(cpua.GetError(), err::NotSupported);
    EXPECT_TRUE(lineIsQuiet());
}

// The read of every input stores each answer as it arrives: a failure at any
// input, or an end asked for after an input, keeps the inputs already done
// and leaves the others as they were; the OR mask starts afresh once input 0
// has answered, never before.
TEST_F(WEFBoard, TheRelationReadKeepsTheInputsAlreadyDone) {
    editBoard([](Board& b) {
        b.relations[0] = {1, 1};
        b.relations[12] = {3, 1};
    });
    int failed = 99;
    // An empty callback reads all inputs, and failed becomes -1 on success. Input 0's {1,1} sets
    // bit 0 and input 12's {3,1} sets bit 2, giving 0b101.
    ASSERT_TRUE(cpua.ReadAlarmRelations({}, failed));
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(cpua.AlarmRelation()[0], 1);
    EXPECT_EQ(cpua.AlarmRelation()[12], 3);
    EXPECT_EQ(cpua.OrMask(), 0b101);

    // The board now: input 0 drives CH15 (AND), input 4 CH14 (OR), the rest none.
    editBoard([](Board& b) {
        b.relations = {};
        b.relations[0] = {2, 0};
        b.relations[4] = {1, 1};
    });
    struct Case {
        const char* name;
        int refusedInput;  // -1: none
        int endAfterInput; // -1: never
        std::size_t asked; // requests on the line
        int failedInput;
        std::uint8_t input0, input4, input12; // the map afterwards
        std::uint8_t mask;                    // the OR mask afterwards
    } cases[] = {
        {"input 0 refused", 0, -1, 1, 0, 1, 0, 3, 0b101},  // nothing answered: nothing changed
        {"input 3 refused", 3, -1, 4, 3, 2, 0, 3, 0b000},  // 0..2 as the board said
        {"input 9 refused", 9, -1, 10, 9, 2, 1, 3, 0b001}, // 0..8 as the board said
        {"last input refused", 12, -1, 13, 12, 2, 1, 3, 0b001},
        {"ended after input 5", -1, 5, 6, -1, 2, 1, 3, 0b001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last good read of every case: the first one's.
        cpua.SetRelationOutput(0, 1);
        cpua.SetRelationOutput(4, 0);
        cpua.SetRelationOutput(12, 3);
        cpua.SetOrMask(0b101);
        clearLine();
        if (c.refusedInput >= 0)
            boards->relationCase(0xEB, c.refusedInput, sim::WEFBoardSim::RelationCase{0x04, {}, {}});
        std::vector<int> answered;
        const bool ok = cpua.ReadAlarmRelations(
            [&](int i) {
                answered.push_back(i);
                return i != c.endAfterInput;
            },
            failed);
        EXPECT_FALSE(ok);
        EXPECT_EQ(failed, c.failedInput);
        EXPECT_EQ(sim->requests().size(), c.asked);
        // The number of inputs that answered: the refused input's index, or one past the input
        // after which the callback asked to stop. For example, stopping after input 5 means 6
        // answered.
        const int done = c.failedInput >= 0 ? c.failedInput : c.endAfterInput + 1;
        EXPECT_EQ(answered.size(), static_cast<std::size_t>(done)) << "each input reported as it answered";
        EXPECT_EQ(cpua.AlarmRelation()[0], c.input0);
        EXPECT_EQ(cpua.AlarmRelation()[4], c.input4);
        EXPECT_EQ(cpua.AlarmRelation()[12], c.input12);
        EXPECT_EQ(cpua.OrMask(), c.mask);
    }
}

TEST_F(WEFBoard, SwitchingBlockReadAndWrittenBackUnchanged) {
    ShiftConfig sent;
    sent.mode = 1;
    sent.shiftTime = 6;
    sent.pulseTime = 50;
    sent.temperatureChannel = 3;
    sent.air1CurrentChannel = 4;
    sent.air2CurrentChannel = 5;
    sent.temperatureLimit = 25.0f;
    sent.air1Current = 1.5f;
    sent.air2Current = -2.0f;
    ASSERT_TRUE(cpua.WriteShiftConfig(sent));
    // The 36 hex characters after the 13-character head are the INFO. It begins 01 06 32 03 04 05,
    // that is mode, shift time, pulse time 50 (0x32) and the three channels. Then come three IEEE
    // floats, low byte first: 25.0 is 0x41C80000, sent as 0000C841.
    const std::string written = lastRequest().substr(13, 36);
    EXPECT_EQ(written.substr(12, 8), "0000C841");
    EXPECT_EQ(written, "010632030405"
                       "0000C841"
                       "0000C03F"
                       "000000C0");

    ShiftConfig read;
    ASSERT_TRUE(cpua.ReadShiftConfig(read));
    EXPECT_EQ(read.pulseTime, 50);
    EXPECT_EQ(read.temperatureLimit, 25.0f);
    EXPECT_EQ(read.air2Current, -2.0f);
    // Writing back the block that was read must send exactly the same bytes, so reading and
    // writing lose nothing.
    ASSERT_TRUE(cpua.WriteShiftConfig(read));
    EXPECT_EQ(lastRequest().substr(13, 36), written);
}

TEST_F(WEFBoard, ClockSetAndReadBack) {
    const std::uint8_t clock[] = {0x07, 0xD3, 3, 26, 9, 30, 0};
    // The seven bytes are the year high byte first, then month, day, hour, minute and second.
    // 0x07D3 is 2003 and 0x1A is 26, which the read gives back as 2003-3-26 9:30:00.
    ASSERT_TRUE(cpua.SetClock(clock, sizeof clock));
    EXPECT_EQ(lastRequest(), "~2001904E200E07D3031A091E00FA92\r");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = -1;
    ASSERT_TRUE(cpua.ReadDateTime(y, mo, d, h, mi, s));
    EXPECT_EQ(lastRequest(), "~2001904D0000FD9C\r");
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2003, 3, 26, 9, 30, 0}));

    clearLine();
    // A clock of 6 bytes is refused with LengthOutOfRange before anything is sent.
    EXPECT_FALSE(cpua.SetClock(clock, 6));
    EXPECT_EQ(cpua.GetError(), err::LengthOutOfRange);
    EXPECT_TRUE(lineIsQuiet());
}

TEST_F(WEFBoard, ProtocolVersionLearnedFromTheAnswer) {
    editBoard([](Board& b) { b.ver = 0x21; });
    // The VER the answer carries, 0x21, is stored and used as the first field of the next request.
    ASSERT_TRUE(cpua.ReadProtocolVersion());
    EXPECT_EQ(lastRequest().substr(0, 9), "~2001904F");
    EXPECT_EQ(cpua.GetVer(), 0x21);
    int y, mo, d, h, mi, s;
    ASSERT_TRUE(cpua.ReadDateTime(y, mo, d, h, mi, s));
    EXPECT_EQ(lastRequest().substr(0, 3), "~21");
}

TEST_F(WEFBoard, ResetWithAndWithoutWaitingSendTheSameConfirmation) {
    // The expected confirmation is the two guard bytes written as four uppercase hex digits, the
    // same text that follows the 13-character head.
    char confirmation[5];
    std::snprintf(confirmation, sizeof confirmation, "%02X%02X", wefguard::ResetConfirmation[0],
                  wefguard::ResetConfirmation[1]);
    ASSERT_TRUE(cpua.Reset());
    const std::string reset = lastRequest();
    EXPECT_EQ(reset.substr(0, 13), "~200190EFC004");
    EXPECT_EQ(reset.substr(13, 4), confirmation);
    EXPECT_EQ(board().resets, 1);

    // The board answers every request 300 ms after it, the reset too; the
    // next exchange starts at once. Its own answer comes after the reset's,
    // which must not be taken for it.
    clearLine();
    fast->reset();
    sim->setLateBy(std::chrono::milliseconds(300));
    ASSERT_TRUE(cpua.ResetNoWait());
    EXPECT_TRUE(lineReceives(reset));
    EXPECT_EQ(waitSteps(), 0);
    EXPECT_TRUE(logged('R').empty());
    int y, mo, d, h, mi, s;
    EXPECT_TRUE(cpua.ReadDateTime(y, mo, d, h, mi, s)) << cpua.GetErrorText();
    EXPECT_EQ(board().resets, 2);
    // The port monitor: the reset, the reset's answer dropped before the
    // clock request went out, the clock request, its answer.
    std::string before, after;
    int writes = 0;
    // Answer bytes logged before the second write go to before and the rest to after. So before
    // must hold exactly the reset's one answer, ended by a single CR, and after must hold the
    // clock answer, which is the longer one.
    for (const auto& f : log) {
        if (f.direction == 'W')
            ++writes;
        else if (f.direction == 'R')
            (writes < 2 ? before : after) += f.bytes;
    }
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(before.substr(0, 9), "~20019000") << before;
    EXPECT_EQ(before.find('\r'), before.size() - 1) << "one whole answer";
    EXPECT_EQ(after.substr(0, 9), "~20019000") << after;
    EXPECT_GT(after.size(), before.size()) << "the clock's answer carries the clock";
}

TEST_F(WEFBoard, GuardCodesOtherThanTheBoardsAreRefused) {
    // The first guard byte is flipped and the second kept. Both CID2 0xEF and 0xEC are refused
    // with the simulator's RefusedRtn, and the board never resets.
    const std::uint8_t wrong[] = {static_cast<std::uint8_t>(wefguard::ResetConfirmation[0] ^ 0xFF),
                                  wefguard::ResetConfirmation[1]};
    for (int cid2 : {0xEF, 0xEC}) {
        ASSERT_TRUE(cpua.SendCommandData(cid2, wrong, 2));
        EXPECT_FALSE(cpua.CheckAnswer(cpua.ReceiveFrame(DVEquipment::RecvBufferSize, 50), true));
        EXPECT_EQ(cpua.GetError(), sim::WEFBoardSim::RefusedRtn);
    }
    EXPECT_EQ(board().resets, 0);
}

TEST_F(WEFBoard, ControlModeSetReadAndRefused) {
    // A set returns 1 on success, and a read returns the mode the board holds.
    EXPECT_EQ(cpua.SetControlMode(1), 1);
    EXPECT_EQ(lastRequest().substr(7, 6), "ECC004");
    EXPECT_EQ(cpua.ReadControlMode(), 1);
    EXPECT_EQ(cpua.SetControlMode(0), 1);
    EXPECT_EQ(cpua.ReadControlMode(), 0);

    // An unknown mode byte is a format fault, never the last code.
    editBoard([](Board& b) { b.controlMode = {0x00, 0x00}; });
    // The error is zeroed first, so DataFormat afterwards can only come from this read.
    cpua.SetError(0);
    EXPECT_EQ(cpua.ReadControlMode(), -1);
    EXPECT_EQ(cpua.GetError(), err::DataFormat);

    // A mode that is neither: refused at once, nothing sent, no wait.
    clearLine();
    fast->reset();
    for (int mode : {-1, 2}) {
        EXPECT_EQ(cpua.SetControlMode(mode), -1);
        EXPECT_EQ(cpua.GetError(), err::NotSupported);
    }
    EXPECT_EQ(waitSteps(), 0);
    EXPECT_TRUE(lineIsQuiet());
}

TEST_F(WEFBoard, SilentBoardAndInformationBytes) {
    sim->misbehave(TildeSim::Fault::Silence);
    EXPECT_EQ(cpua.ReadControlMode(), -1);
    EXPECT_EQ(cpua.GetError(), err::NoAnswer);

    // Info bytes are indexed 0 to 5, and index 6 or -1 gives -1.
    cpua.BoardInfo().bytes = {0, 1, 0, 2, 0, 3};
    EXPECT_EQ(cpua.GetInfoByte(5), 3);
    EXPECT_EQ(cpua.GetInfoByte(1), 1);
    EXPECT_EQ(cpua.GetInfoByte(6), -1);
    EXPECT_EQ(cpua.GetInfoByte(-1), -1);
}

TEST_F(WEFBoard, AlarmStatusAndMakerInformation) {
    editBoard([](Board& b) {
        b.alarmCodes = {0, 1, 2, 0xF0};
        for (std::size_t i = 0; i < b.makerInfo.size(); ++i)
            b.makerInfo[i] = static_cast<std::uint8_t>('A' + i % 26);
    });
    std::uint8_t status[8];
    std::memset(status, Sentinel, sizeof status);
    // Four alarm codes come back, so the buffer's fifth byte keeps the sentinel.
    ASSERT_TRUE(cpua.ReadAlarmStatus(status, sizeof status));
    EXPECT_EQ(lastRequest(), "~200190440000FDAC\r");
    EXPECT_EQ(std::vector<std::uint8_t>(status, status + 5),
              (std::vector<std::uint8_t>{0, 1, 2, 0xF0, Sentinel}));

    // Never more than the buffer holds.
    std::uint8_t two[3] = {Sentinel, Sentinel, Sentinel};
    // With a limit of 2, only two bytes are written, and the third keeps the sentinel.
    ASSERT_TRUE(cpua.ReadAlarmStatus(two, 2));
    EXPECT_EQ(two[1], 1);
    EXPECT_EQ(two[2], Sentinel);

    std::uint8_t maker[32];
    // The maker bytes cycle through A to Z. Byte 31 is 31 % 26 = 5 past A, which is 'F'.
    ASSERT_TRUE(cpua.ReadMakerInfo(maker, sizeof maker));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(maker), 4), "ABCD");
    EXPECT_EQ(maker[31], 'F');
}

TEST_F(WEFBoard, SeveralBoardsOnOneLineAnswerEachForItself) {
    // A second board at address 2 with VER 0x21, CID1 0x46 and a clock in 2004 (0x07D4), answering
    // on the same line.
    Board second;
    second.address = 2;
    second.code = 0x46;
    second.ver = 0x21;
    second.cid1 = 0x46;
    second.clock = {0x07, 0xD4, 5, 25, 8, 30, 0};
    boards->add(second);

    WEF_CPUABoard other;
    ASSERT_TRUE(other.SetPort(handle, 2));
    // The rule gives this board VER 0x21 and CID1 0x46 for BAT, the same values board 2 answers
    // with.
    other.ApplyCid1Rule(0x21, wefkind::BAT);
    int y, mo, d, h, mi, s;
    ASSERT_TRUE(other.ReadDateTime(y, mo, d, h, mi, s));
    EXPECT_EQ(y, 2004);
    EXPECT_EQ(logged('R').back().substr(0, 7), "~210246");
    ASSERT_TRUE(cpua.ReadDateTime(y, mo, d, h, mi, s));
    EXPECT_EQ(y, 2003);
    EXPECT_EQ(logged('R').back().substr(0, 7), "~200190");

    // Nobody answers at address 3; a board asked with another VER refuses.
    ASSERT_TRUE(other.SetPort(handle, 3));
    EXPECT_FALSE(other.ReadDateTime(y, mo, d, h, mi, s));
    EXPECT_EQ(other.GetError(), err::NoAnswer);
    ASSERT_TRUE(other.SetPort(handle, 2));
    // Board 2 refuses a request carrying VER 0x20 with code 1, whose board text is VER错.
    other.SetVer(0x20);
    EXPECT_FALSE(other.ReadDateTime(y, mo, d, h, mi, s));
    EXPECT_EQ(other.GetErrorText(), "VER错");
}

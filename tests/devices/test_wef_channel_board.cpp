// The channel boards against simulated boards over a pseudo-terminal:
// samples in every VER and firmware case, channel parameters in both answer
// forms and their writes, outputs, and the battery history.
#include "WEFBoardFixture.h"

#include "devices/ErrorTexts.h"

using sim::TildeSim;

namespace {

// Every analog channel of the model holds 100 + its device channel.
void NumberedValues(sim::WEFBoardSim::Board& b) {
    for (std::size_t c = 0; c < b.analog.size(); ++c)
        b.analog[c].value = 100.0f + static_cast<float>(c);
}

// Collects the measured value in slot 0 of each listed record in the given order, so one vector
// comparison covers several records; AI, IO and BAT records are all passed here, so each of those
// boards holds an array of 30 records whatever its channel count.
std::vector<float> Values(const std::array<ChannelRecord, 30>& records, std::initializer_list<int> which) {
    std::vector<float> out;
    for (int r : which)
        out.push_back(records[static_cast<std::size_t>(r)].FloatAt(0));
    return out;
}

// Builds one nine-byte history record: month, day, then 12, 30 and 45, and the value's four bytes
// from offset 5; HistoryGroups reads the 12 back as the hour and the 45 as the second.
std::array<std::uint8_t, 9> HisBytes(std::uint8_t month, std::uint8_t day, float value) {
    std::array<std::uint8_t, 9> b{month, day, 12, 30, 45};
    PutIeeeBytes(value, b.data() + 5);
    return b;
}

// No model value here is -7.5, since analog values are 100 plus a channel and outputs are 0 or 1,
// so a record still holding it was not written by the read.
constexpr float Untouched = -7.5f;

} // namespace

using WEFChannelBoards = WEFBoardFixture;

// Each case clears the line, sets up the board and its model, reads, compares the last request
// with the expected text over that text's length, and then checks the records.
TEST_F(WEFChannelBoards, SamplesInEveryVerAndFirmwareCase) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<bool()> read;
        const char* request; // the whole frame, or its first 9 characters
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"AI, VER 0x20: values from INFO byte 2",
         [&] {
             // Channel 0 is set to 1 so record 0 stands out from the numbered pattern; record 13
             // stays 0, one past the 13 records the AI read fills.
             useBoard(ai, 0x34, 0x20, 0x90, [](Board& b) { NumberedValues(b), b.analog[0].value = 1.0f; });
         },
         [&] { return ai.ReadSamples(); }, "~200190410000FDAF\r",
         [&] {
             EXPECT_EQ(Values(ai.Records(), {0, 1, 12, 13}), (std::vector<float>{1, 101, 112, 0}));
         }},
        {"AI, VER 0 and CID1 0x41: values from INFO byte 0",
         [&] { useBoard(ai, 0x01, 0, 0x41, NumberedValues); }, [&] { return ai.ReadSamples(); },
         "~000141610000FDB3\r",
         [&] {
             // Record 12 holds 112, so at VER 0 all 13 channels still arrive.
             EXPECT_EQ(Values(ai.Records(), {0, 12}), (std::vector<float>{100, 112}));
         }},
        {"IO, firmware 2.01: CID2 41, outputs untouched",
         [&] {
             // Firmware 201 asks with CID2 41, and record 13 is preset to Untouched to show that
             // this answer fills no output record.
             io.SetFirmwareVersion(201);
             io.Records()[13].SetValue(Untouched);
             useBoard(io, 0x35, 0x20, 0x90, NumberedValues);
         },
         [&] { return io.ReadSamples(); }, "~2001904100",
         [&] {
             EXPECT_EQ(Values(io.Records(), {0, 12, 13}), (std::vector<float>{100, 112, Untouched}));
         }},
        {"IO, firmware 2.02: CID2 F0, outputs from INFO byte 53",
         [&] {
             // Firmware 202 asks with CID2 F0, whose answer also carries three output flags:
             // records 13 to 15 take 1, 0 and 1 from true, false, true.
             io.SetFirmwareVersion(202);
             useBoard(io, 0x35, 0x20, 0x90, [](Board& b) {
                 NumberedValues(b);
                 b.ioOutputs = {true, false, true};
             });
         },
         [&] { return io.ReadSamples(); }, "~200190F00000FD9E\r",
         [&] {
             EXPECT_EQ(Values(io.Records(), {0, 12, 13, 14, 15}), (std::vector<float>{100, 112, 1, 0, 1}));
         }},
        {"BAT, flat layout at VER 0", [&] { useBoard(bat, 0x04, 0, 0x41, NumberedValues); },
         [&] { return bat.ReadSamples(); }, "~00014161",
         [&] {
             // In the flat layout record 24 takes device channel 24, while records 25 to 29 take
             // channels 28, 29, 27, 26 and 25, as the 100-plus values show; for example, record 26
             // reads 129, which is device channel 29.
             EXPECT_EQ(Values(bat.Records(), {0, 24, 25, 26, 27, 28, 29}),
                       (std::vector<float>{100, 124, 128, 129, 127, 126, 125}));
         }},
        {"BAT, flat layout at VER 0x10", [&] { useBoard(bat, 0x46, 0x10, 0x46, NumberedValues); },
         [&] { return bat.ReadSamples(); }, "~10014641E002FF",
         [&] {
             // VER 0x10 keeps the flat mapping: record 25 is channel 28 and record 29 is channel
             // 25.
             EXPECT_EQ(Values(bat.Records(), {25, 29}), (std::vector<float>{128, 125}));
         }},
        {"BAT, one group", [&] { useBoard(bat, 0x46, 0x20, 0x46, NumberedValues); },
         [&] { return bat.ReadSamples(); }, "~20014641E002FF",
         [&] {
             // With groups the records follow the device channels directly, so records 25 to 29
             // read 125 to 129; one group reports 25 cells and 3 temperatures.
             EXPECT_EQ(Values(bat.Records(), {0, 12, 24, 25, 27, 28, 29}),
                       (std::vector<float>{100, 112, 124, 125, 127, 128, 129}));
             EXPECT_EQ(bat.GroupCount(), 1);
             EXPECT_EQ(bat.CellCount(), 25);
             EXPECT_EQ(bat.TemperatureCount(), 3);
         }},
        {"BAT, two groups: record 12 never filled",
         [&] {
             // Record 12 is preset to Untouched: with two groups of 12 cells the read fills
             // records 11 and 13 and skips 12, as 111, Untouched, 113 show.
             bat.Records()[12].SetValue(Untouched);
             useBoard(bat, 0x46, 0x20, 0x46, [](Board& b) {
                 NumberedValues(b);
                 b.batteryGroups = 2;
             });
         },
         [&] { return bat.ReadSamples(); }, "~20014641",
         [&] {
             EXPECT_EQ(Values(bat.Records(), {0, 11, 12, 13, 24, 25, 26, 27, 28, 29}),
                       (std::vector<float>{100, 111, Untouched, 113, 124, 125, 126, 127, 128, 129}));
             EXPECT_EQ(bat.GroupCount(), 2);
             EXPECT_EQ(bat.CellCount(), 12);
             EXPECT_EQ(bat.TemperatureCount(), 1);
             // With two groups channel 12 holds no cell.
             EXPECT_STREQ(bat.GetTypeText(12, 1), "不测");
             EXPECT_STREQ(bat.GetTypeText(11, 1), "测量");
         }},
        {"DI, VER 0x10: CID2 63, status 4 kept as 0x20",
         [&] {
             // The model sets switch 5 to 0x20, which the simulator sends as 4, and the board
             // turns the 4 back into 0x20; switch 13 is the DI board's last channel.
             useBoard(di, 0x38, 0x10, 0x90, [](Board& b) {
                 b.switches[0].status = 1;
                 b.switches[5].status = 0x20; // sent as 4
                 b.switches[13].status = 2;
             });
         },
         [&] { return di.ReadSamples(); }, "~100190630",
         [&] {
             EXPECT_EQ(di.Records()[0].status, 1);
             EXPECT_EQ(di.Records()[5].status, 0x20);
             EXPECT_EQ(di.Records()[13].status, 2);
         }},
        {"DO, VER 0x20: CID2 43 with its count",
         [&] {
             // Record 12 is preset to 0x77 while the model's switch 12 holds 9: the answer's count
             // of 12 ends decoding after record 11, so record 12 keeps 0x77.
             dob.Records()[12].SetStatus(0x77);
             useBoard(dob, 0x3C, 0x20, 0x90, [](Board& b) {
                 b.switches[0].status = 1;
                 b.switches[11].status = 3;
                 b.switches[12].status = 9; // beyond the count of 12
             });
         },
         [&] { return dob.ReadSamples(); }, "~200190430",
         [&] {
             EXPECT_EQ(dob.Records()[0].status, 1);
             EXPECT_EQ(dob.Records()[11].status, 3);
             EXPECT_EQ(dob.Records()[12].status, 0x77);
         }},
    };
    // Clearing the line first makes lastRequest hold only this case's frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLine();
        c.setup();
        ASSERT_TRUE(c.read()) << dev().GetErrorText();
        EXPECT_EQ(lastRequest().substr(0, std::string(c.request).size()), c.request);
        c.check();
    }
}

// Each case has the simulator report one wrong count: 3 groups, too few cells, or too few
// temperatures. Each expects err::Custom with a text naming the count; with one group the text
// also gives the right value (25 cells, 3 temperatures), but with two it does not.
TEST_F(WEFChannelBoards, WrongBatteryCountsFailWithTheirText) {
    const struct {
        const char* name;
        int groups, sentGroups, sentCells, sentTemperatures;
        const char* text;
        float record24;
    } cases[] = {
        {"three groups", 1, 3, -1, -1, "电池组个数=3!", Untouched},
        {"one group, 24 cells", 1, -1, 24, -1, "单体电池个数=24!(正确值:25)", Untouched},
        {"one group, 2 temperatures", 1, -1, -1, 2, "表面温度个数=2!(正确值:3)", 124},
        {"two groups, 11 cells", 2, -1, 11, -1, "单体电池个数=11!", Untouched},
        {"two groups, 2 temperatures", 2, -1, -1, 2, "表面温度个数=2!", Untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All records start at Untouched so the checks afterwards can tell which ones the failed
        // read reached.
        for (auto& r : bat.Records())
            r.SetValue(Untouched);
        useBoard(bat, 0x46, 0x20, 0x46, [&](Board& b) {
            NumberedValues(b);
            b.batteryGroups = c.groups;
            b.sentGroupCount = c.sentGroups;
            b.sentCellCount = c.sentCells;
            b.sentTemperatureCount = c.sentTemperatures;
        });
        EXPECT_FALSE(bat.ReadSamples());
        EXPECT_EQ(bat.GetError(), err::Custom);
        EXPECT_EQ(bat.GetErrorText(), c.text);
        // Records filled before the failing count keep their new values.
        EXPECT_EQ(bat.Records()[24].FloatAt(0), c.record24);
        // Record 25 stays untouched in every case, even when the cells before it were filled and
        // only the temperature count failed.
        EXPECT_EQ(bat.Records()[25].FloatAt(0), Untouched);
    }
}

TEST_F(WEFChannelBoards, ChannelParametersInBothAnswerForms) {
    // Gives one model channel a type and the same six recognizable parameters used for every
    // channel this test touches.
    auto params = [](Board& b, std::size_t c, std::uint8_t type) {
        b.analog[c].type = type;
        b.analog[c].params = {1, 2, 3, 4, 50, 10};
    };
    // AI, VER 0x20: CID2 E5, the type at byte 2 and the six floats after it.
    useBoard(ai, 0x34, 0x20, 0x90, [&](Board& b) { params(b, 4, 2); });
    // At VER 0x20 the answer's type sits at byte 2 with its six floats after it, and these land in
    // record slots 2 to 7.
    ASSERT_TRUE(ai.ReadChannelParams(4));
    EXPECT_EQ(lastRequest().substr(0, 15), "~200190E5E00205");
    EXPECT_EQ(ai.Records()[4].type, 2);
    EXPECT_EQ(std::vector<float>(ai.Records()[4].values + 2, ai.Records()[4].values + 8),
              (std::vector<float>{1, 2, 3, 4, 50, 10}));

    // AI, VER 0x10: CID2 6D, limits and calibration points in their places;
    // a byte 6 of 4 marks the channel unused.
    useBoard(ai, 0x34, 0x10, 0x90, [&](Board& b) {
        params(b, 4, 3);
        params(b, 5, 0x20);
    });
    // Record 4 is cleared before the VER 0x10 read, so its type 3 and parameters must come from
    // this answer.
    ai.Records()[4] = ChannelRecord{};
    ASSERT_TRUE(ai.ReadChannelParams(4));
    EXPECT_EQ(lastRequest().substr(0, 9), "~1001906D");
    EXPECT_EQ(ai.Records()[4].type, 3);
    EXPECT_EQ(std::vector<float>(ai.Records()[4].values + 2, ai.Records()[4].values + 8),
              (std::vector<float>{1, 2, 3, 4, 50, 10}));
    // Channel 5's model type 0x20 comes back as type 0x20 through the unused marker.
    ASSERT_TRUE(ai.ReadChannelParams(5));
    EXPECT_EQ(ai.Records()[5].type, 0x20);

    // BAT, VER 0: record 25 is device channel 28, its type at byte 4.
    useBoard(bat, 0x04, 0, 0x41, [&](Board& b) {
        params(b, 28, 2);
        params(b, 25, 1);
        b.analog[28].params[0] = 28.0f;
    });
    ASSERT_TRUE(bat.ReadChannelParams(25));
    EXPECT_EQ(lastRequest(), "~0001416DE0021DFD14\r");
    EXPECT_EQ(bat.Records()[25].type, 2);
    EXPECT_EQ(bat.Records()[25].FloatAt(2), 28.0f);
    // Record 29 asks for device channel 25 and takes that channel's type 1.
    ASSERT_TRUE(bat.ReadChannelParams(29));
    EXPECT_EQ(lastRequest().substr(13, 2), "1A"); // device channel 25
    EXPECT_EQ(bat.Records()[29].type, 1);

    // DI, VER 0x10: input code 9 is subtype 12, a byte 6 of 1 type 16.
    useBoard(di, 0x38, 0x10, 0x90, [](Board& b) {
        b.switches[3].oldInputCode = 9;
        b.switches[3].type = 16;
        b.switches[12].type = 0x20;
    });
    ASSERT_TRUE(di.ReadChannelParams(3));
    EXPECT_EQ(di.Records()[3].subtype, 12);
    EXPECT_EQ(di.Records()[3].type, 16);
    ASSERT_TRUE(di.ReadChannelParams(12));
    EXPECT_EQ(di.Records()[12].type, 0x20);
    EXPECT_EQ(di.Records()[12].subtype, 0);

    // DO at VER 0x10 and 0x20, IO output at 0x20.
    useBoard(dob, 0x3C, 0x10, 0x90);
    ASSERT_TRUE(dob.ReadChannelParams(2));
    EXPECT_EQ(dob.Records()[2].type, 18);
    // At VER 0x20 the switch's first two fields reach the record as type 0x12 and subtype 2.
    useBoard(dob, 0x3C, 0x20, 0x90, [](Board& b) { b.switches[2] = {0x12, 2, 0, 1}; });
    ASSERT_TRUE(dob.ReadChannelParams(2));
    EXPECT_EQ(dob.Records()[2].type, 0x12);
    EXPECT_EQ(dob.Records()[2].subtype, 2);
    // IO channel 14 takes its type from the model's analog entry 14.
    useBoard(io, 0x35, 0x20, 0x90, [](Board& b) { b.analog[14].type = 17; });
    ASSERT_TRUE(io.ReadChannelParams(14));
    EXPECT_EQ(io.Records()[14].type, 17);
}

// Codes 0 and 2 map to themselves; from 3 on, runs share a subtype: 3 to 4 give 10, 5 to 7 give
// 11, 8 to 10 give 12, 11 to 13 give 13, 14 to 16 give 14, and 17 and 255 give 15.
TEST_F(WEFChannelBoards, DIInputSubtypesOfTheOldAnswer) {
    useBoard(di, 0x38, 0x10, 0x90);
    const std::pair<int, int> cases[] = {{0, 0},   {2, 2},   {3, 10},  {4, 10},  {5, 11},
                                         {7, 11},  {8, 12},  {10, 12}, {11, 13}, {13, 13},
                                         {14, 14}, {16, 14}, {17, 15}, {255, 15}};
    for (auto [code, subtype] : cases) {
        // editBoard changes only the model's input code between reads, so the board is set up just
        // once.
        editBoard([code = code](Board& b) { b.switches[0].oldInputCode = static_cast<std::uint8_t>(code); });
        ASSERT_TRUE(di.ReadChannelParams(0));
        EXPECT_EQ(di.Records()[0].subtype, subtype) << "code " << code;
    }
}

TEST_F(WEFChannelBoards, ChannelParameterWrites) {
    ChannelRecord& r = ai.Records()[0];
    r.type = 1;
    r.values[2] = 0;
    r.values[3] = 0;
    r.values[4] = 10;
    r.values[5] = 100;
    r.values[6] = 50;
    r.values[7] = 50;
    // With type 1 the record's equal values fail the limit check before any byte is sent, so the
    // line stays quiet.
    EXPECT_FALSE(ai.WriteChannelParams(0));
    EXPECT_EQ(ai.GetError(), err::UpperNotAboveLower);
    EXPECT_TRUE(lineIsQuiet());
    // The same values with type 0x20 pass the check and go out in full.
    r.type = 0x20;
    ASSERT_TRUE(ai.WriteChannelParams(0));
    EXPECT_EQ(lastRequest(), "~200190E470360134200000000000000000000020410000C8420000484200004842F315\r");

    // Read back from the board: what was written.
    r = ChannelRecord{};
    ASSERT_TRUE(ai.ReadChannelParams(0));
    EXPECT_EQ(r.type, 0x20);
    EXPECT_EQ(r.FloatAt(5), 100.0f);

    useBoard(io, 0x35);
    io.Records()[13].type = 0x12;
    // The IO write reaches the model, whose analog entry 13 takes type 0x12.
    ASSERT_TRUE(io.WriteChannelParams(13));
    EXPECT_EQ(lastRequest(), "~200190E4200E0E351200000042FABE\r");
    EXPECT_EQ(board().analog[13].type, 0x12);

    useBoard(dob, 0x3C);
    dob.Records()[0].type = 0x12;
    dob.Records()[0].subtype = 7; // the DO board always sends 0x20
    ASSERT_TRUE(dob.WriteChannelParams(0));
    EXPECT_EQ(lastRequest(), "~200190E4200E013C1220202020FAC2\r");

    useBoard(di, 0x38);
    di.Records()[1] = {17, 10, 0};
    ASSERT_TRUE(di.WriteChannelParams(1));
    // Type 17 and subtype 10 appear in the request as 11 and 0A.
    EXPECT_EQ(lastRequest().substr(13, 14), "0238110A202020");

    // The BAT board writes with CID1 0x46, and keeps it.
    useBoard(bat, 0x46, 0x20, 0x46);
    // CID1 is set to 0x90 first, yet the write goes out with 0x46 and leaves the board's CID1 at
    // 0x46 afterwards.
    bat.SetCid1(0x90);
    bat.Records()[3].type = 1;
    bat.Records()[3].values[6] = 2.5f;
    bat.Records()[3].values[7] = 1.8f;
    ASSERT_TRUE(bat.WriteChannelParams(3));
    EXPECT_EQ(lastRequest().substr(0, 17), "~200146E470360446");
    EXPECT_EQ(bat.GetCid1(), 0x46);
    // Record slots 2 to 7 map to model params 0 to 5, so the 2.5 in slot 6 arrives in params[4].
    EXPECT_EQ(board().analog[3].params[4], 2.5f);

    clearLine();
    // AI channel 13 is past its 13 channels (0 to 12), so the write is refused with NotSupported
    // and nothing is sent.
    EXPECT_FALSE(ai.WriteChannelParams(13));
    EXPECT_EQ(ai.GetError(), err::NotSupported);
    EXPECT_TRUE(lineIsQuiet());
}

// Output channels are DI 12 and 13, DO 0 to 11, and IO 13 to 15; any other channel, including -1,
// fails with NotSupported and sends nothing.
TEST_F(WEFChannelBoards, OutputsOnlyOnOutputChannels) {
    auto onDI = [&](int c) { return di.SetOutput(c, 0x11, 100); };
    auto onDO = [&](int c) { return dob.SetOutput(c, 0x11, 100); };
    auto onIO = [&](int c) { return io.SetOutput(c, 0x11, 100); };
    const struct {
        const char* name;
        std::uint8_t code;
        DVEquipment* board;
        std::function<bool(int)> set;
        int channel;
        bool sent;
    } cases[] = {
        {"DI 11", 0x38, &di, onDI, 11, false},  {"DI 12", 0x38, &di, onDI, 12, true},
        {"DI 13", 0x38, &di, onDI, 13, true},   {"DI 14", 0x38, &di, onDI, 14, false},
        {"DO 0", 0x3C, &dob, onDO, 0, true},    {"DO 11", 0x3C, &dob, onDO, 11, true},
        {"DO 12", 0x3C, &dob, onDO, 12, false}, {"DO -1", 0x3C, &dob, onDO, -1, false},
        {"IO 12", 0x35, &io, onIO, 12, false},  {"IO 13", 0x35, &io, onIO, 13, true},
        {"IO 15", 0x35, &io, onIO, 15, true},   {"IO 16", 0x35, &io, onIO, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useBoard(cpua, c.code);
        clearLine();
        // Clearing the error first makes a NotSupported seen afterwards come from this call.
        c.board->SetError(0);
        EXPECT_EQ(c.set(c.channel), c.sent);
        if (c.sent) {
            const auto set = board().outputsSet;
            ASSERT_EQ(set.size(), 1u);
            // The simulator records the channel numbered from 1, so channel c arrives as c + 1,
            // followed by the two arguments as given.
            EXPECT_EQ(set[0],
                      (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c.channel + 1), 0x11, 100}));
        } else {
            EXPECT_EQ(c.board->GetError(), err::NotSupported);
            EXPECT_TRUE(lineIsQuiet());
        }
    }

    useBoard(dob, 0x3C);
    ASSERT_TRUE(dob.SetOutput(0, 0x11, 100));
    // The whole DO frame for channel 0 is checked once here.
    EXPECT_EQ(lastRequest(), "~20019045A006011164FC67\r");
}

TEST_F(WEFChannelBoards, HistoryGroups) {
    struct Case {
        const char* name;
        std::function<void(Board&)> model;
        int group, capacity, result, error;
        std::size_t copied;
    };
    // Builds one model history group per size: record i has month 3, day i + 1 and value 10.5 + i.
    auto groups = [](std::vector<int> sizes) {
        return [sizes](Board& b) {
            for (int n : sizes) {
                b.history.emplace_back();
                for (int i = 0; i < n; ++i)
                    b.history.back().push_back(HisBytes(3, static_cast<std::uint8_t>(i + 1), 10.5f + i));
            }
        };
    };
    // The result is the number of records copied, plus 100 when the group is the last: no records
    // give 100, a last group of 3 gives 103, and the first of two groups gives 10. Failures return
    // -1 and copy nothing, including a group of 5 against a capacity of 4 and 11 records, which
    // already take 99 bytes.
    const std::vector<Case> cases = {
        {"no records: a one-byte INFO", groups({}), 0, 10, 100, 0, 0},
        {"the last group of 3", groups({3}), 0, 10, 103, 0, 3},
        {"a group of 10, more follow", groups({10, 2}), 0, 10, 10, 0, 10},
        {"flag 2", [&](Board& b) { groups({3})(b), b.sentHistoryFlag = 2; }, 0, 10, -1, err::DataFormat, 0},
        {"count 20 in a 60-byte INFO", [&](Board& b) { groups({7})(b), b.sentHistoryCount = 20; }, 0, 30, -1,
         err::LengthOutOfRange, 0},
        {"more records than the room left", groups({5}), 0, 4, -1, err::LengthOutOfRange, 0},
        {"an INFO over 93 bytes", groups({11}), 0, 20, -1, err::LengthOutOfRange, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useBoard(bat, 0x46, 0x20, 0x46, c.model);
        // The INFO is cut to 60 bytes while its count claims 20 records of nine bytes, which
        // cannot fit.
        if (std::string(c.name).find("60-byte") != std::string::npos) boards->cutInfo(0x4A, 60);
        // One record beyond the capacity is kept, so a copy past the caller's count would change
        // its 0xCC.
        std::vector<HisDataRecord> destination(static_cast<std::size_t>(c.capacity) + 1);
        for (auto& r : destination)
            r.month = 0xCC;
        bat.SetError(0);
        EXPECT_EQ(bat.ReadHistory(1, 0, c.group, destination.data(), c.capacity), c.result);
        EXPECT_EQ(bat.GetError(), c.error);
        for (std::size_t i = 0; i < destination.size(); ++i) {
            if (i < c.copied) {
                EXPECT_EQ(destination[i].month, 3);
                EXPECT_EQ(destination[i].day, i + 1);
                EXPECT_EQ(destination[i].hour, 12);
                EXPECT_EQ(destination[i].second, 45);
                EXPECT_EQ(destination[i].value, 10.5f + static_cast<float>(i));
            } else {
                EXPECT_EQ(destination[i].month, 0xCC) << "record " << i;
            }
        }
    }

    // Group -1 asks with mode 2, group 0 with 0 and any other with 1.
    useBoard(bat, 0x46, 0x20, 0x46, groups({1, 1, 1}));
    HisDataRecord one[10];
    EXPECT_EQ(bat.ReadHistory(1, 0, -1, one, 10), 101);
    EXPECT_EQ(lastRequest(), "~2001464AC0040201FCC4\r");
    // Groups 0 and 1 each return 1 because more groups follow; group 2 is the last and returns
    // 101.
    EXPECT_EQ(bat.ReadHistory(1, 4, 0, one, 10), 1);
    EXPECT_EQ(lastRequest().substr(13, 4), "0005");
    EXPECT_EQ(bat.ReadHistory(1, 4, 1, one, 10), 1);
    EXPECT_EQ(lastRequest().substr(13, 4), "0105");
    EXPECT_EQ(bat.ReadHistory(1, 4, 2, one, 10), 101);

    // Boards without history say so.
    EXPECT_EQ(ai.ReadHistory(1, 0, 0, one, 10), 0);
    EXPECT_EQ(ai.GetError(), err::NotSupported);
}

// The QDL-3 and VOT-1 collectors against the simulated collector over a
// pseudo-terminal: requests byte for byte, answers decoded into the records,
// the two-step outputs, the "~M" block frames and every line fault ending in
// its code with the records unchanged.
#include "TildeFixture.h"

#include "devices/ErrorTexts.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"

#include "support/TempDir.h"

#include <cstring>

using sim::TildeSim;
using Fault = TildeSim::Fault;
using BlockAnswer = TildeSim::BlockAnswer;

namespace {

// Every byte of the records a read may change.
std::string Snapshot(DVEquipment& d) {
    // Appends the raw bytes of all 40 channel records and 40 switch records in turn, so a single
    // changed byte anywhere makes two snapshots differ; 40 is the record count, since index 40
    // returns null in RefusedInputSendsNothing.
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes.append(reinterpret_cast<const char*>(d.GetChannelRecord(i)), sizeof(ChannelRecord));
        bytes.append(reinterpret_cast<const char*>(d.GetSwitchRecord(i)), sizeof(SwitchRecord));
    }
    return bytes;
}

// Adds the VOT-1 configuration arrays to the common records; they are arrays, so sizeof covers
// every element.
std::string Snapshot(DVVOT1& d) {
    return Snapshot(static_cast<DVEquipment&>(d)) +
           std::string(reinterpret_cast<const char*>(d.configFloats), sizeof d.configFloats) +
           std::string(reinterpret_cast<const char*>(d.configBytes), sizeof d.configBytes);
}

// Sets the type and fills float slots from 2 upward, leaving slot 0 (the quantized value) and slot
// 1 (the raw value) alone; six parameters fill slots 2 to 7.
void SetParams(ChannelRecord& r, std::uint8_t type, std::initializer_list<float> params) {
    r.type = type;
    int k = 2;
    for (float v : params)
        r.SetFloat(k++, v);
}

// The frame expected for WriteChannelParams(2) after channel 2 gets the parameters set in
// RequestsByteForByte; the "analogue parameters" answer decodes back to those same six values.
const char* const WriteChannel2 =
    "~0001006EF03E0200000000003104500000FE40000000000000000000000140000001400000F18E\r";

} // namespace

// Runs every QDL-3 test against the simulated collector; dev() hands the base fixture this test's
// device.
class Qdl3 : public TildeFixture {
protected:
    void SetUp() override {
        TildeFixture::SetUp();
        // The collector is installed only after the base SetUp, since it goes through the sim that
        // fixture provides.
        sim->installCollector();
    }
    DVEquipment& dev() override { return qdl; }

    // The frames the line carried, after `call` returned.
    std::vector<std::string> framesOf(const std::function<bool()>& call, bool expected = true) {
        // Both logs are cleared first so frames() and logged('W') hold only what this one call
        // sent; the call's result is checked against `expected`, with the device's error text
        // shown on a mismatch.
        sim->clearLog();
        log.clear();
        EXPECT_EQ(call(), expected) << qdl.GetErrorText();
        return sim->frames();
    }

    DVQDL3 qdl;
};

TEST_F(Qdl3, RequestsByteForByte) {
    // Channel 39 is the first switch channel and maps to switch record 0, so that record's type is
    // what the WriteChannelParams(39) frame carries.
    SetParams(*qdl.GetChannelRecord(2), '1', {10.0f, 0.125f, 0.0f, 0.0f, 1.0f, 1.0f});
    qdl.GetSwitchRecord(0)->type = '1';
    std::uint8_t clock[6];
    const struct {
        const char* name;
        std::function<bool()> call;
        const char* wire;
    } cases[] = {
        {"ReadQuantized", [&] { return qdl.ReadQuantized(); }, "~000190610000FDAF\r"},
        {"ReadClock", [&] { return qdl.ReadClock(clock, sizeof clock); }, "~0001906B0000FD9E\r"},
        {"WriteChannelParams(2)", [&] { return qdl.WriteChannelParams(2); }, WriteChannel2},
        {"WriteChannelParams(39)", [&] { return qdl.WriteChannelParams(39); },
         "~0001006E200E27000000000031FAE0\r"},
        {"SetClock", [&] { return qdl.SetClock("03031A091E00", 12); }, "~0001006C400C03031A091E00FB18\r"},
    };
    // Each request goes out as exactly one frame, equal to the expected text byte for byte, and
    // the same text is the first write entry in the fixture's log.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = framesOf(c.call);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], c.wire);
        ASSERT_FALSE(logged('W').empty());
        EXPECT_EQ(logged('W')[0], c.wire);
    }
    // What the writes carried reached the collector.
    const auto model = sim->collector();
    EXPECT_EQ(model.analog[2].type, '1');
    EXPECT_EQ(model.analog[2].values[0], 10.0f);
    EXPECT_EQ(model.analog[2].values[1], 0.125f);
    EXPECT_EQ(model.analog[2].values[5], 1.0f);
    const std::uint8_t expectedClock[6] = {0x03, 0x03, 0x1A, 0x09, 0x1E, 0x00};
    EXPECT_EQ(0, std::memcmp(model.clock, expectedClock, 6));
}

TEST_F(Qdl3, AnswersDecodedIntoTheRecords) {
    // Each value takes 8 characters, so this payload holds 41 values, one more than there are
    // records, and it must be refused.
    const std::string fortyOne = TildeSim::Frame(0, 1, 0x90, 0, std::string(41 * 8, '0') /* zeros */);
    struct Case {
        const char* name;
        std::uint8_t cid2;
        std::string answer;
        std::function<bool(DVQDL3&)> call;
        // A case with a nonzero error must also leave the snapshot unchanged; verify is optional
        // and runs whatever the outcome.
        int error; // 0: success
        std::function<void(DVQDL3&)> verify;
    };
    // The 0xEE fill shows whether a failed clock read wrote into the caller's buffer.
    std::uint8_t clock[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::vector<Case> cases = {
        {"two values", 0x61, "~00019000F0100140000007640000FA89\r",
         [](DVQDL3& d) { return d.ReadQuantized(); }, 0,
         [](DVQDL3& d) {
             EXPECT_EQ(d.GetChannelRecord(0)->FloatAt(0), 1.0f);
             EXPECT_EQ(d.GetChannelRecord(1)->FloatAt(0), 100.0f);
             // Only the two values the answer carries are stored; record 2 keeps the 7.0 set
             // before each case.
             EXPECT_EQ(d.GetChannelRecord(2)->FloatAt(0), 7.0f) << "beyond the answer: unchanged";
         }},
        {"raw values", 0x62, TildeSim::Frame(0, 1, 0x90, 0, "01400000"),
         [](DVQDL3& d) { return d.ReadRaw(); }, 0,
         [](DVQDL3& d) {
             // A raw read fills slot 1 and leaves the quantized slot 0 at its preset 7.0.
             EXPECT_EQ(d.GetChannelRecord(0)->FloatAt(1), 1.0f);
             EXPECT_EQ(d.GetChannelRecord(0)->FloatAt(0), 7.0f);
         }},
        {"switch characters", 0x63, TildeSim::Frame(0, 1, 0x90, 0, "01x0" + std::string(36, '1')),
         [](DVQDL3& d) { return d.ReadDigital(); }, 0,
         [](DVQDL3& d) {
             // '0' gives status 0, '1' gives 1, and any other character, here 'x', gives 2.
             const std::uint8_t expected[] = {0, 1, 2, 0, 1};
             for (int k = 0; k < 5; ++k)
                 EXPECT_EQ(d.GetSwitchRecord(k)->status, expected[k]) << k;
         }},
        // One state a switch channel, as many as the collector has: four
        // states go to switch records 0-3, the rest keep theirs.
        {"4 switch states", 0x63, "~00019000C00401x0FC96\r", [](DVQDL3& d) { return d.ReadDigital(); }, 0,
         [](DVQDL3& d) {
             // Record 4 keeps the preset 7 because the answer carries only four states.
             const std::uint8_t expected[] = {0, 1, 2, 0, 7};
             for (int k = 0; k < 5; ++k)
                 EXPECT_EQ(d.GetSwitchRecord(k)->status, expected[k]) << k;
         }},
        {"41 values", 0x61, fortyOne, [](DVQDL3& d) { return d.ReadQuantized(); }, err::LengthOutOfRange,
         nullptr},
        {"41 switch states", 0x63, TildeSim::Frame(0, 1, 0x90, 0, std::string(41, '1')),
         [](DVQDL3& d) { return d.ReadDigital(); }, err::LengthOutOfRange, nullptr},
        {"LENID 0", 0x61, TildeSim::Frame(0, 1, 0x90, 0, ""), [](DVQDL3& d) { return d.ReadQuantized(); }, 0,
         [](DVQDL3& d) { EXPECT_EQ(d.GetChannelRecord(0)->FloatAt(0), 7.0f); }},
        {"analogue parameters", 0x6D,
         "~00019000F03E0200000000003104500000FE40000000000000000000000140000001400000F1A0\r",
         [](DVQDL3& d) { return d.ReadChannelParams(2); }, 0,
         [](DVQDL3& d) {
             const ChannelRecord& r = *d.GetChannelRecord(2);
             // Type 0x31 is the character '1'; the six floats land in slots 2 to 7 and slot 0
             // keeps 7.0.
             EXPECT_EQ(r.type, 0x31);
             const float expected[] = {10.0f, 0.125f, 0.0f, 0.0f, 1.0f, 1.0f};
             for (int k = 0; k < 6; ++k)
                 EXPECT_EQ(r.FloatAt(2 + k), expected[k]) << "float " << 2 + k;
             EXPECT_EQ(r.FloatAt(0), 7.0f);
         }},
        {"switch parameters", 0x6D,
         TildeSim::Frame(0, 1, 0x90, 0,
                         "270000000000"
                         "35" +
                             std::string(48, '0')),
         [](DVQDL3& d) { return d.ReadChannelParams(39); }, 0,
         [](DVQDL3& d) {
             // Channel 39 writes switch record 0 and leaves channel record 39 at its preset type
             // 9.
             EXPECT_EQ(d.GetSwitchRecord(0)->type, 0x35);
             EXPECT_EQ(d.GetChannelRecord(39)->type, 9) << "switch channel 39 is not channel record 39";
         }},
        {"parameters one character short", 0x6D, TildeSim::Frame(0, 1, 0x90, 0, std::string(61, '0')),
         [](DVQDL3& d) { return d.ReadChannelParams(2); }, err::AnswerMismatch, nullptr},
        {"clock", 0x6B, "~00019000400C03031A091E00FB28\r", [&](DVQDL3& d) { return d.ReadClock(clock, 6); },
         0,
         [&](DVQDL3&) {
             const std::uint8_t expected[6] = {0x03, 0x03, 0x1A, 0x09, 0x1E, 0x00};
             EXPECT_EQ(0, std::memcmp(clock, expected, 6));
         }},
        {"clock of 10 characters", 0x6B, TildeSim::Frame(0, 1, 0x90, 0, "03031A091E"),
         [&](DVQDL3& d) { return d.ReadClock(clock, 6); }, err::AnswerMismatch,
         [&](DVQDL3&) { EXPECT_EQ(clock[0], 0xEE) << "the caller's buffer is unchanged"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh device on the shared line; every value is preset to 7 so any
        // store shows, and the snapshot is taken before the call.
        DVQDL3 d;
        ASSERT_TRUE(d.SetPort(handle, 1));
        for (int i = 0; i < 40; ++i) {
            d.GetChannelRecord(i)->SetValue(7.0f);
            d.GetChannelRecord(i)->SetFloat(1, 7.0f);
            d.GetChannelRecord(i)->type = 9;
            d.GetSwitchRecord(i)->status = 7;
        }
        std::memset(clock, 0xEE, sizeof clock);
        const std::string before = Snapshot(d);
        // The handler returns the case's answer text exactly as given; the lambda holds its own
        // copy of it.
        sim->on(c.cid2, [answer = c.answer](auto&) { return TildeSim::Reply::Raw(answer); });
        const bool ok = c.call(d);
        EXPECT_EQ(ok, c.error == 0) << d.GetErrorText();
        if (c.error != 0) {
            EXPECT_EQ(d.GetError(), c.error);
            EXPECT_EQ(Snapshot(d), before) << "records unchanged";
        }
        if (c.verify) c.verify(d);
    }
}

TEST_F(Qdl3, RoundTripThroughTheCollector) {
    sim->editCollector([](TildeSim::Collector& c) {
        for (int i = 0; i < 39; ++i) {
            // Channel i gets quantized 0.5·i and raw −2·i, so channel 38 reads back 19.0 and
            // −76.0.
            c.values[i] = 0.5f * static_cast<float>(i);
            c.raw[i] = -2.0f * static_cast<float>(i);
        }
        // Thirty-nine '1' states and a final '0': switch record 38 reads 1 and record 39 reads 0.
        c.switchStates = std::string(39, '1') + "0";
        c.switchTypes[5] = '3';
        c.analog[38].type = '2';
        c.analog[38].values[3] = -12.5f;
    });
    ASSERT_TRUE(qdl.ReadQuantized());
    ASSERT_TRUE(qdl.ReadRaw());
    ASSERT_TRUE(qdl.ReadDigital());
    EXPECT_EQ(qdl.GetChannelRecord(38)->FloatAt(0), 19.0f);
    EXPECT_EQ(qdl.GetChannelRecord(38)->FloatAt(1), -76.0f);
    EXPECT_EQ(qdl.GetSwitchRecord(38)->status, 1);
    EXPECT_EQ(qdl.GetSwitchRecord(39)->status, 0);
    ASSERT_TRUE(qdl.ReadChannelParams(38));
    // Channel 44 is switch channel 44 − 39 = 5, so it reads switch record 5's type; analog
    // values[3] comes back in float slot 5.
    ASSERT_TRUE(qdl.ReadChannelParams(44));
    EXPECT_EQ(qdl.GetChannelRecord(38)->type, '2');
    EXPECT_EQ(qdl.GetChannelRecord(38)->FloatAt(5), -12.5f);
    EXPECT_EQ(qdl.GetSwitchRecord(5)->type, '3');

    // The last switch channel, 78, is switch record 39.
    qdl.GetSwitchRecord(39)->type = '4';
    // Channel 78 maps to switch record 78 − 39 = 39, the last one.
    ASSERT_TRUE(qdl.WriteChannelParams(78));
    EXPECT_EQ(sim->collector().switchTypes[39], '4');
    EXPECT_TRUE(qdl.SetClock("2401020304ff", 12)) << "lower-case digits are hex digits";
    std::uint8_t clock[6];
    ASSERT_TRUE(qdl.ReadClock(clock, sizeof clock));
    // The lower-case "ff" set above reads back as 0xFF.
    EXPECT_EQ(clock[5], 0xFF);
}

TEST_F(Qdl3, RefusedInputSendsNothing) {
    std::uint8_t clock[6];
    const struct {
        const char* name;
        std::function<bool()> call;
        int error;
    } cases[] = {
        {"ReadChannelParams(79)", [&] { return qdl.ReadChannelParams(79); }, err::NotSupported},
        {"ReadChannelParams(-1)", [&] { return qdl.ReadChannelParams(-1); }, err::NotSupported},
        {"WriteChannelParams(79)", [&] { return qdl.WriteChannelParams(79); }, err::NotSupported},
        {"SetClock of 11 characters", [&] { return qdl.SetClock("03031A091E0", 11); }, err::DataFormat},
        {"SetClock of 13 characters", [&] { return qdl.SetClock("03031A091E000", 13); }, err::DataFormat},
        {"SetClock with a blank", [&] { return qdl.SetClock("03031A091E 0", 12); }, err::DataFormat},
        {"SetClock with a CR", [&] { return qdl.SetClock("03031A091E\r0", 12); }, err::DataFormat},
        {"ReadClock into 5 bytes", [&] { return qdl.ReadClock(clock, 5); }, err::LengthOutOfRange},
        {"ControlOutput(256, 1)", [&] { return qdl.ControlOutput(256, 1, 100); }, err::NotSupported},
        {"ControlOutput(1, -1)", [&] { return qdl.ControlOutput(1, -1, 100); }, err::NotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error is reset before each call so a code left by an earlier case cannot pass for
        // this one.
        qdl.SetError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(qdl.GetError(), c.error);
    }
    // No refused call wrote anything to the line.
    EXPECT_TRUE(logged('W').empty());
    // Record accessors return null outside 0 to 39.
    EXPECT_EQ(qdl.GetChannelRecord(40), nullptr);
    EXPECT_EQ(qdl.GetChannelRecord(-1), nullptr);
    EXPECT_EQ(qdl.GetSwitchRecord(40), nullptr);
    EXPECT_NE(qdl.GetSwitchRecord(39), nullptr);
    // The first bytes on the line are those of the next real request.
    ASSERT_TRUE(qdl.ReadQuantized());
    // The line holds only this request, so no refused call left bytes behind.
    EXPECT_EQ(sim->received(), "~000190610000FDAF\r");
}

TEST_F(Qdl3, EveryLineFaultEndsInItsCodeWithTheRecordsUnchanged) {
    sim->editCollector([](TildeSim::Collector& c) {
        // The collector answers 3.0 for every channel, and each case presets the records to −1, so
        // an accepted answer shows 3.0 and a partial store would show against the snapshot.
        for (int i = 0; i < 39; ++i)
            c.values[i] = 3.0f;
    });
    const struct {
        Fault fault;
        // One stray byte, a lower-case checksum and trailing bytes are tolerated; two stray bytes
        // fail the header, and a frame too short or with a long LENID fails the checksum.
        int error; // 0: the answer is still taken
    } cases[] = {
        {Fault::Silence, err::NoAnswer},
        {Fault::StrayByte, 0},
        {Fault::TwoStrayBytes, err::BadHeader},
        {Fault::BadChecksum, err::BadChecksum},
        {Fault::LowerCaseChecksum, 0},
        {Fault::OtherAddress, err::BadAddress},
        {Fault::Echo, err::ModemEcho},
        {Fault::NoCr, err::NoEnd},
        {Fault::TrailingBytes, 0},
        {Fault::TooShort, err::BadChecksum},
        {Fault::LongLenid, err::BadChecksum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        for (int i = 0; i < 40; ++i)
            qdl.GetChannelRecord(i)->SetValue(-1.0f);
        const std::string before = Snapshot(qdl);
        sim->misbehave(c.fault);
        EXPECT_EQ(qdl.ReadQuantized(), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(qdl.GetChannelRecord(0)->FloatAt(0), 3.0f);
        } else {
            EXPECT_EQ(qdl.GetError(), c.error);
            EXPECT_EQ(Snapshot(qdl), before);
        }
    }
    // A refusal: its return code, nothing stored.
    sim->editCollector([](TildeSim::Collector& c) { c.analog[3].type = '7'; });
    // A nonzero return code in the answer becomes the error code as it is, 9 here, and nothing is
    // stored even though the collector holds a different type.
    sim->on(0x6D, [](auto&) { return TildeSim::Reply::Code(9); });
    const std::string before = Snapshot(qdl);
    EXPECT_FALSE(qdl.ReadChannelParams(3));
    EXPECT_EQ(qdl.GetError(), 9);
    EXPECT_EQ(Snapshot(qdl), before);
}

TEST_F(Qdl3, OutputInTwoSteps) {
    // One output takes two frames, and the collector ends with channel 3 set to 1.
    auto frames = framesOf([&] { return qdl.ControlOutput(3, 1, 100); });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "~00019065C0040301FCD0\r");
    EXPECT_EQ(frames[1], "~00019065E0024FFD1A\r");
    EXPECT_EQ(sim->collector().outputChannel, 3);
    EXPECT_EQ(sim->collector().outputValue, 1);

    sim->editCollector([](TildeSim::Collector& c) { c.outputRefusal = 4; });
    // With refusal code 4 the first step is refused: the error is DeviceInvalidData with its fixed
    // text, and the second frame never goes out.
    frames = framesOf([&] { return qdl.ControlOutput(3, 1, 100); }, false);
    EXPECT_EQ(qdl.GetError(), err::DeviceInvalidData);
    EXPECT_EQ(qdl.GetErrorText(), "R:无效数据");
    EXPECT_EQ(sim->received(), "~00019065C0040301FCD0\r") << "nothing more on the line";
}

// ---- VOT-1 ------------------------------------------------------------------

class Vot1 : public Qdl3 {
protected:
    // Inherits Qdl3's SetUp, so the collector is installed here too; dev() now hands the fixture
    // the VOT-1 device.
    DVEquipment& dev() override { return vot; }

    // A block exchange after `call`, with the frames the line carried.
    std::vector<std::string> blockFrames(const std::function<bool()>& call, bool expected) {
        sim->clearLog();
        log.clear();
        EXPECT_EQ(call(), expected) << vot.GetErrorText();
        return sim->frames();
    }

    DVVOT1 vot;
};

TEST_F(Vot1, VersionPicksTheCid1OfEveryFrame) {
    // The type name stays "QDL-3" and CID1 starts at 0x90; characters 5 and 6 of a frame hold CID1
    // in hex.
    EXPECT_EQ(vot.GetTypeName(), "QDL-3");
    EXPECT_EQ(vot.GetCid1(), 0x90) << "as constructed";
    // Version 1 uses CID1 0x41, and its two output frames differ from the QDL-3 pair; the sim is
    // told to expect the same CID1.
    vot.SetVersion(1);
    sim->setCid1(0x41);
    auto frames = blockFrames([&] { return vot.ControlOutput(3, 1, 0); }, true);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "~00014165D003031FD04\r");
    EXPECT_EQ(frames[1], "~00014165F001OFD49\r");
    EXPECT_EQ(sim->collector().outputChannel, 3);
    EXPECT_EQ(sim->collector().outputValue, 1);

    // Version 2 also sends 41, and version 3 returns to 90.
    vot.SetVersion(2);
    frames = blockFrames([&] { return vot.ReadQuantized(); }, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].substr(5, 2), "41");
    vot.SetVersion(3);
    sim->setCid1(0x90);
    frames = blockFrames([&] { return vot.ReadDigital(); }, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].substr(5, 2), "90");
    // The writes keep their fixed CID1 "00" whatever the version.
    frames = blockFrames([&] { return vot.WriteChannelParams(0); }, true);
    EXPECT_EQ(frames.at(0).substr(5, 2), "00");
}

TEST_F(Vot1, OutputActionIsOneDigit) {
    vot.SetVersion(1);
    // In version 1 the action must be a single digit 0 to 9; 10, −1 and 100 are refused before
    // anything is sent.
    for (int action : {10, -1, 100}) {
        SCOPED_TRACE(action);
        vot.SetError(0);
        EXPECT_FALSE(vot.ControlOutput(3, action, 0));
        EXPECT_EQ(vot.GetError(), err::NotSupported);
    }
    EXPECT_TRUE(logged('W').empty());
    sim->setCid1(0x41);
    sim->editCollector([](TildeSim::Collector& c) { c.outputRefusal = 10; });
    // The refusal code 10 passes straight through as the error; characters 13 to 15 carry channel
    // 7 and action 9 as "079".
    const auto frames = blockFrames([&] { return vot.ControlOutput(7, 9, 0); }, false);
    ASSERT_EQ(frames.size(), 1u) << "no second step after a refusal";
    EXPECT_EQ(frames[0].substr(13, 3), "079");
    EXPECT_EQ(vot.GetError(), 10);
}

TEST_F(Vot1, BlockWrites) {
    // A shift block is 26 hex digits.
    const std::string block = "01060203040140000000400000";
    const struct {
        const char* name;
        std::function<void(TildeSim&)> arrange;
        int error; // 0: accepted
    } cases[] = {
        {"~M4", [](TildeSim&) {}, 0},
        {"~M4 without CR",
         [](TildeSim& s) { s.editCollector([](auto& c) { c.writeAnswer = BlockAnswer::AcceptNoCr; }); }, 0},
        {"~M3", [](TildeSim& s) { s.editCollector([](auto& c) { c.writeAnswer = BlockAnswer::Refuse; }); },
         err::DeviceInvalidData},
        {"~M9", [](TildeSim& s) { s.editCollector([](auto& c) { c.writeAnswer = BlockAnswer::Other; }); },
         err::DeviceOther},
        {"silence", [](TildeSim& s) { s.misbehave(Fault::Silence); }, err::NoAnswer},
        {"an echo", [](TildeSim& s) { s.misbehave(Fault::Echo); }, err::ModemEcho},
        {"a stray byte", [](TildeSim& s) { s.misbehave(Fault::StrayByte); }, 0},
        {"~ and CR", [](TildeSim& s) { s.misbehave(Fault::TooShort); }, err::DeviceOther},
        {"in pieces",
         [](TildeSim& s) {
             s.setChunking(1, std::chrono::milliseconds(2));
             s.misbehave(Fault::SlowChunks);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Collector settings persist, so each case starts from an accepting collector before
        // arranging its own answer.
        sim->editCollector([](auto& m) { m.writeAnswer = BlockAnswer::Accept; });
        c.arrange(*sim);
        vot.SetError(0);
        // Every case sends the same "~M5" frame; only the answer differs.
        const auto frames = blockFrames([&] { return vot.WriteShiftBlock(block); }, c.error == 0);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], "~M501060203040140000000400000FA85\r");
        ASSERT_EQ(logged('W').size(), 1u) << "logged like every frame";
        EXPECT_EQ(logged('W')[0], frames[0]);
        if (c.error != 0) {
            EXPECT_EQ(vot.GetError(), c.error);
        }
        // The collector has the block in every case, so a failure code concerns only the answer: a
        // refusal gives DeviceInvalidData, any other answer or a bare ~ and CR gives DeviceOther,
        // and an answer without CR, with one stray byte or arriving one byte at a time is
        // accepted.
        EXPECT_EQ(sim->collector().shiftBlock, block);
    }
}

TEST_F(Vot1, ConfigBlockRoundTripAtEachVersion) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        vot.SetVersion(version);
        sim->editCollector([&](auto& c) {
            c.blockVersion = version;
            c.configBlock = TildeSim::Collector::DefaultConfig(version);
        });
        for (int k = 0; k < DVVOT1::ConfigFloatCount; ++k)
            vot.configFloats[k] = 0.25f * static_cast<float>(k + 1) - 3.0f;
        for (int j = 0; j < DVVOT1::ConfigByteCount; ++j)
            vot.configBytes[j] = static_cast<std::uint8_t>(0xA0 + j);
        auto frames = blockFrames([&] { return vot.WriteConfigBlock(); }, true);
        ASSERT_EQ(frames.size(), 1u);
        // Version 1 writes 96 characters and versions 2 and 3 write 198; the frame adds "~M0" in
        // front and five characters after.
        const std::size_t chars = version == 1 ? 96 : 198;
        EXPECT_EQ(frames[0].size(), 3 + chars + 5);
        EXPECT_EQ(frames[0].substr(0, 3), "~M0");
        EXPECT_EQ(sim->collector().configBlock.size(), chars);

        // A fresh reader with bytes preset to 0x11 shows which fields the read actually fills.
        DVVOT1 reader;
        reader.SetVersion(version);
        ASSERT_TRUE(reader.SetPort(handle, 1));
        for (auto& b : reader.configBytes)
            b = 0x11;
        frames = blockFrames([&] { return reader.ReadConfigBlock(); }, true);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], "~M1\r") << "no CHKSUM on a read request";
        // Version 1 carries 12 floats and versions 2 and 3 carry 20, the rest reading as 0; only
        // version 2 carries the bytes, so versions 1 and 3 keep 0x11.
        const int floats = version == 1 ? 12 : 20;
        for (int k = 0; k < DVVOT1::ConfigFloatCount; ++k)
            EXPECT_EQ(reader.configFloats[k], k < floats ? vot.configFloats[k] : 0.0f) << "float " << k;
        for (int j = 0; j < DVVOT1::ConfigByteCount; ++j)
            EXPECT_EQ(reader.configBytes[j], version == 2 ? vot.configBytes[j] : 0x11) << "byte " << j;
    }
}

TEST_F(Vot1, BlockReadFaultsStoreNothing) {
    vot.SetVersion(2);
    const std::string good = TildeSim::Collector::DefaultConfig(2);
    const struct {
        const char* name;
        std::function<void(TildeSim&)> arrange;
        int error;
    } cases[] = {
        {"a changed CHKSUM digit", [](TildeSim& s) { s.misbehave(Fault::BadChecksum); }, err::BadChecksum},
        {"silence", [](TildeSim& s) { s.misbehave(Fault::Silence); }, err::NoAnswer},
        {"no CR", [](TildeSim& s) { s.misbehave(Fault::NoCr); }, err::NoEnd},
        {"an echo", [](TildeSim& s) { s.misbehave(Fault::Echo); }, err::ModemEcho},
        {"~ and CR", [](TildeSim& s) { s.misbehave(Fault::TooShort); }, err::LengthOutOfRange},
        {"two stray bytes", [](TildeSim& s) { s.misbehave(Fault::TwoStrayBytes); }, err::BadChecksum},
        {"a version 1 block", [](TildeSim& s) { s.editCollector([](auto& c) { c.configBlock.resize(96); }); },
         err::LengthOutOfRange},
        {"one character short",
         [](TildeSim& s) { s.editCollector([](auto& c) { c.configBlock.resize(197); }); },
         err::LengthOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restores the good 198-character block before arranging its own fault.
        sim->editCollector([&](auto& m) { m.configBlock = good; });
        c.arrange(*sim);
        // Presetting 42.0 and 0x42 makes any partial store show against the snapshot.
        for (auto& f : vot.configFloats)
            f = 42.0f;
        for (auto& b : vot.configBytes)
            b = 0x42;
        const std::string before = Snapshot(vot);
        vot.SetError(0);
        EXPECT_FALSE(vot.ReadConfigBlock());
        EXPECT_EQ(vot.GetError(), c.error);
        EXPECT_EQ(Snapshot(vot), before);
    }
    // The faults that leave the block readable.
    sim->editCollector([&](auto& m) { m.configBlock = good; });
    for (Fault f : {Fault::StrayByte, Fault::LowerCaseChecksum, Fault::TrailingBytes}) {
        SCOPED_TRACE(static_cast<int>(f));
        sim->misbehave(f);
        EXPECT_TRUE(vot.ReadConfigBlock()) << vot.GetErrorText();
        // These are values the default version 2 block holds, read back despite each tolerated
        // fault.
        EXPECT_EQ(vot.configFloats[3], 4.5f);
        EXPECT_EQ(vot.configBytes[18], 18);
    }
}

TEST_F(Vot1, ShiftBlockCarriedUnchanged) {
    const std::string block = "0306AB00FF01C000000140000A";
    sim->editCollector([&](auto& c) { c.shiftBlock = block; });
    std::string read = "caller's";
    auto frames = blockFrames([&] { return vot.ReadShiftBlock(read); }, true);
    // A shift block read request is "~M6\r" with no checksum, and the block reaches the caller as
    // sent.
    EXPECT_EQ(frames.at(0), "~M6\r");
    EXPECT_EQ(read, block);

    sim->misbehave(Fault::BadChecksum);
    read = "caller's";
    EXPECT_FALSE(vot.ReadShiftBlock(read));
    EXPECT_EQ(vot.GetError(), err::BadChecksum);
    // On a checksum fault, or on a 25-digit block, the caller's string keeps what it held.
    EXPECT_EQ(read, "caller's");
    sim->editCollector([&](auto& c) { c.shiftBlock = block.substr(0, 25); });
    EXPECT_FALSE(vot.ReadShiftBlock(read));
    EXPECT_EQ(vot.GetError(), err::LengthOutOfRange);
    EXPECT_EQ(read, "caller's");

    // A block to write is 26 hex digits, or nothing goes out.
    sim->clearLog();
    // 25 digits, 27 digits, and 25 digits followed by a CR are all refused before sending, so the
    // collector counts no request.
    for (const std::string& bad :
         {block.substr(0, 25), block + "0", std::string("0306AB00FF01C000000140000\r")}) {
        vot.SetError(0);
        EXPECT_FALSE(vot.WriteShiftBlock(bad));
        EXPECT_EQ(vot.GetError(), err::DataFormat);
    }
    EXPECT_EQ(sim->requestCount(), 0u);
    // Lower-case hex digits are sent and stored just as given.
    EXPECT_TRUE(vot.WriteShiftBlock("0306ab00ff01c000000140000a")) << "lower-case digits travel unchanged";
    EXPECT_EQ(sim->collector().shiftBlock, "0306ab00ff01c000000140000a");
}

TEST_F(Vot1, AFailedWriteEndsAtOnceWith23) {
    zebtest::TempDir dir;
    const std::string path = dir.write("answer.txt", "x");
    // A file opened only for reading stands in for the port, so every send on it fails.
    const win::HANDLE readOnly = CommCreateFile(path.c_str(), win::GENERIC_READ, 0, nullptr,
                                                win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(readOnly, win::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(vot.SetPort(readOnly, 1));
    std::string block;
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"ReadConfigBlock", [&] { return vot.ReadConfigBlock(); }},
        {"ReadShiftBlock", [&] { return vot.ReadShiftBlock(block); }},
        {"WriteConfigBlock", [&] { return vot.WriteConfigBlock(); }},
        {"WriteShiftBlock", [&] { return vot.WriteShiftBlock("01060203040140000000400000"); }},
        {"ReadQuantized", [&] { return vot.ReadQuantized(); }},
        {"ControlOutput", [&] { return vot.ControlOutput(1, 1, 0); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The wait counter is reset before each call; zero afterwards shows the call gave up
        // without waiting for an answer.
        fast->reset();
        EXPECT_FALSE(call());
        EXPECT_EQ(vot.GetError(), err::SendFailed);
        EXPECT_EQ(waitSteps(), 0) << "no wait for an answer that cannot come";
    }
    CommCloseHandle(readOnly);
}

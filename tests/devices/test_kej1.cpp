// The KEJ-1 battery monitor against the simulated "$" device over a
// pseudo-terminal: requests byte for byte, answers of each command with its
// answer length, the status reads that take any return code, and every line
// fault ending in its code with the records and the caller's buffers unchanged.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/ErrorTexts.h"
#include "devices/KEJ1.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using sim::DollarSim;
using Fault = DollarSim::Fault;

namespace {

// Tests the KEJ-1 monitor driver against a simulated device on the far end of a pseudo-terminal,
// checking the exact request frames, how each answer is decoded into channel and switch records,
// and how refused input, return codes, short answers and line faults turn into error codes. The
// fixture starts the simulator, routes the comm-view hook into a sent/received log and opens the
// port at address 1, which is the "01" after the '$' in every frame. Most tests arm a simulator
// fault before a single call and then compare before/after snapshots of all records, built by this
// helper, to prove that a failure stored nothing. It joins the raw bytes of every channel record
// and then every switch record, so any change to any field shows as a string difference.
std::string Snapshot(DVKEJ1& d) {
    std::string bytes;
    for (int i = 0; i < DVKEJ1::RecordCount; ++i)
        bytes.append(reinterpret_cast<const char*>(d.GetChannelRecord(i)), sizeof(ChannelRecord));
    for (int i = 0; i < DVKEJ1::SwitchCount; ++i)
        bytes.append(reinterpret_cast<const char*>(d.GetSwitchRecord(i)), sizeof(SwitchRecord));
    return bytes;
}

// Six floats written to and expected back from channel 5's parameter slots 2 to 7, shared by the
// request test and the answer test.
const float Params[6] = {10.0f, 0.125f, 0.0f, 0.0f, 1.0f, 1.0f};

} // namespace

class Kej1 : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator serves the device end of the pty at the same address the driver is given
        // below.
        sim = std::make_unique<DollarSim>(pty.deviceFd(), 1);
        sim->start();
        // Each frame the driver logs is kept by direction, 'W' into the sent list and anything
        // else into the received list, so tests can assert that nothing at all was written.
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            logged[d == 'W' ? 0 : 1].emplace_back(reinterpret_cast<const char*>(b), n);
        };
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        // Address 1 here is what makes every request begin with "$01".
        ASSERT_TRUE(kej.SetPort(handle, 1));
    }
    void TearDown() override {
        // The port is closed before the simulator stops, and the hook is cleared because its
        // lambda captures this fixture.
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        ui::hooks().commViewLog = nullptr;
    }

    // The frames the line carried, after `call` returned.
    std::vector<std::string> framesOf(const std::function<bool()>& call, bool expected = true) {
        // Both the simulator's frame log and the sent list are emptied first, so the returned
        // frames belong to `call` alone.
        sim->clearLog();
        logged[0].clear();
        // On an unexpected result the driver's error text is printed with the failure.
        EXPECT_EQ(call(), expected) << kej.GetErrorText();
        return sim->frames();
    }

    // 10 ms per 100 ms step: silence costs half a second.
    zebtest::FastSleep fast{10};
    zebtest::PtyPair pty;
    std::unique_ptr<DollarSim> sim;
    DVKEJ1 kej;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::vector<std::string> logged[2]; // sent, received
};

// 148 is the longest value answer, 37 floats of 4 bytes, and 0 is an empty INFO. The checksum adds
// the hex pairs after the '$' as bytes: 0x01 + 0x42 + 0x00 + 0x00 gives 0x43, and 0x01 + 0xff
// gives 0x100, so the sum is not cut to one byte.
TEST(DollarFrameRules, LengthFieldAndChecksum) {
    EXPECT_EQ(DollarFrame::LengthField(1), "1001");
    EXPECT_EQ(DollarFrame::LengthField(4), "4004");
    EXPECT_EQ(DollarFrame::LengthField(26), "B01A");
    EXPECT_EQ(DollarFrame::LengthField(0), "0000");
    EXPECT_EQ(DollarFrame::LengthField(148), "D094");
    DVKEJ1 d;
    EXPECT_EQ(d.CalcChecksum("$01420000", 9), 0x43);
    EXPECT_EQ(d.CalcChecksum("$01ff", 5), 0x100) << "either case";
    EXPECT_EQ(d.CalcChecksum("$01ff0", 6), 0x100) << "a last half pair is not counted";
    EXPECT_EQ(d.GetTypeName(), "KEJ-1");
    EXPECT_EQ(d.GetChannelCount(), 37);
    EXPECT_EQ(d.GetKind(), 110);
    // A digital read is not offered by this monitor and fails with NotSupported instead of
    // sending.
    EXPECT_FALSE(d.ReadDigital());
    EXPECT_EQ(d.GetError(), err::NotSupported);
}

TEST_F(Kej1, RequestsByteForByte) {
    ChannelRecord& r5 = *kej.GetChannelRecord(5);
    // Channel 5 is given a type and known parameters so the write frame has fixed content and the
    // later read can be compared.
    r5.type = '1';
    for (int k = 0; k < 6; ++k)
        r5.SetFloat(2 + k, Params[k]);
    const struct {
        const char* name;
        std::function<bool()> call;
        const char* wire;
    } cases[] = {
        {"ReadQuantized", [&] { return kej.ReadQuantized(); }, "$014200000043\r"},
        {"WriteChannelParams(5)", [&] { return kej.WriteChannelParams(5); },
         "$0158B01A053104500000FE40000000000000000000000140000001400000036D\r"},
        {"ReadChannelParams(5)", [&] { return kej.ReadChannelParams(5); }, "$0148100105005F\r"},
        {"SetSampleMode(1)", [&] { return kej.SetSampleMode(1); }, "$0157100101006A\r"},
        {"SetBoostThreshold(1.0)", [&] { return kej.SetBoostThreshold(1.0f); }, "$015A40040140000000E0\r"},
        {"SetClock", [&] { return kej.SetClock("124109071103", 12); }, "$0159C00C124109071103019D\r"},
        {"ReadFuseState", [&] { return kej.ReadFuseState(); }, "$014B0000004C\r"},
    };
    // Each call must put exactly one frame on the line and log exactly that frame as sent. For
    // example, SetSampleMode(1) sends address 01, command 57, length 1001, INFO 01, and checksum
    // 006A = 0x01 + 0x57 + 0x10 + 0x01 + 0x01.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = framesOf(c.call);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], c.wire);
        ASSERT_EQ(logged[0].size(), 1u);
        EXPECT_EQ(logged[0][0], c.wire);
    }
    // The sets must have reached the simulated device, and the parameter read that followed the
    // write must have brought 0.125 back into float slot 3.
    const auto model = sim->model();
    EXPECT_EQ(model.sampleMode, 1);
    EXPECT_EQ(model.boost, 1.0f);
    EXPECT_EQ(model.clock, "124109071103");
    EXPECT_EQ(model.params[5].type, '1');
    EXPECT_EQ(model.params[5].values[1], 0.125f);
    EXPECT_EQ(kej.GetChannelRecord(5)->FloatAt(3), 0.125f) << "read back";
}

TEST_F(Kej1, SendCommandDataCountsInfoInBytes) {
    const std::uint8_t bytes[26] = {};
    // Info sizes 1, 26, 0 and 4 cover one byte, a longer block, an empty block and a single float;
    // each byte goes out as two hex characters after the 14 fixed characters.
    for (int n : {1, 26, 0, 4}) {
        SCOPED_TRACE(n);
        sim->clearLog();
        ASSERT_TRUE(kej.SendCommandData(0x70, bytes, n));
        // SendCommandData only sends, so the test waits for the simulator to see the request
        // instead of reading an answer.
        ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
        const auto frames = sim->frames();
        ASSERT_EQ(sim->requests().size(), 1u);
        const auto request = sim->requests()[0];
        EXPECT_TRUE(request.checksumOk);
        EXPECT_EQ(request.length, DollarFrame::LengthField(n));
        EXPECT_EQ(request.info.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(frames[0].size(), 14u + 2 * n);
        // Drain the monitor's answer (code 3) before the next request.
        EXPECT_FALSE(kej.CheckAnswer(kej.ReceiveFrame(64, 50), true));
        EXPECT_EQ(kej.GetError(), 3);
    }
    // One byte over the limit is refused with LengthOutOfRange.
    EXPECT_FALSE(kej.SendCommandData(0x70, bytes, DVEquipment::MaxInfoBytes + 1));
    EXPECT_EQ(kej.GetError(), err::LengthOutOfRange);
}

TEST_F(Kej1, AnswersOfEachCommand) {
    // Channel i gets value i + 1 and raw value -0.5 * i, so channel 36 should read 37 and -18.
    sim->editModel([](DollarSim::Model& m) {
        for (int i = 0; i < DollarSim::Model::Channels; ++i) {
            m.values[i] = 1.0f + static_cast<float>(i);
            m.raw[i] = -0.5f * static_cast<float>(i);
        }
        m.fuse = 1;
        m.sampleMode = 0;
        m.boost = 2.25f;
        m.params[5].type = '1';
        std::copy(std::begin(Params), std::end(Params), m.params[5].values);
    });
    ASSERT_TRUE(kej.ReadQuantized());
    // 37 values give a LEN of 148 bytes, so the answer is 14 + 2 * 148 = 310 characters with
    // "D094" at offset 5, after '$', address and return code.
    EXPECT_EQ(std::strlen(kej.GetRecvBuffer()), 310u);
    EXPECT_EQ(std::string(kej.GetRecvBuffer()).substr(5, 4), "D094");
    EXPECT_EQ(kej.GetChannelRecord(36)->FloatAt(0), 37.0f);
    // Record 37 lies beyond the 37 channels and is left at zero by the value read.
    EXPECT_EQ(kej.GetChannelRecord(37)->FloatAt(0), 0.0f) << "37 values only";
    ASSERT_TRUE(kej.ReadRaw());
    EXPECT_EQ(kej.GetChannelRecord(36)->FloatAt(1), -18.0f);

    ASSERT_TRUE(kej.ReadFuseState());
    // The fuse answer is address 01, return code 00, LEN 1001, INFO 01 and checksum 0x01 + 0x00 +
    // 0x10 + 0x01 + 0x01 = 0x13; its INFO goes to switch 0.
    EXPECT_STREQ(kej.GetRecvBuffer(), "$01001001010013\r");
    EXPECT_EQ(kej.GetSwitchRecord(0)->status, 1);
    // Switch 1 is first set to 9 so that reading 0 afterwards proves the sample mode read wrote
    // it.
    kej.GetSwitchRecord(1)->status = 9;
    ASSERT_TRUE(kej.ReadSampleMode());
    EXPECT_EQ(kej.GetSwitchRecord(1)->status, 0);
    ASSERT_TRUE(kej.ReadBoostThreshold());
    // The boost threshold is stored in record 37, the first one past the channels.
    EXPECT_EQ(kej.GetChannelRecord(37)->FloatAt(0), 2.25f);

    ASSERT_TRUE(kej.ReadChannelParams(5));
    EXPECT_STREQ(kej.GetRecvBuffer(), "$0100B01A053104500000FE400000000000000000000001400000014000000315\r");
    EXPECT_EQ(kej.GetChannelRecord(5)->type, 0x31);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(kej.GetChannelRecord(5)->FloatAt(2 + k), Params[k]) << "float " << 2 + k;

    char clock[13];
    // The buffer is filled with 'x' so the string compare also proves the clock read wrote its
    // terminator.
    std::memset(clock, 'x', sizeof clock);
    ASSERT_TRUE(kej.ReadClock(clock, sizeof clock));
    EXPECT_STREQ(clock, "000000010124");

    // The clock set mirrored with "C00C" is accepted.
    sim->misbehave(Fault::ClockSetC00C);
    ASSERT_TRUE(kej.SetClock("124109071103", 12)) << kej.GetErrorText();
    EXPECT_STREQ(kej.GetRecvBuffer(), "$0100C00C1241090711030144\r");
    // So is a lower-case checksum.
    sim->misbehave(Fault::LowerCaseChecksum);
    EXPECT_TRUE(kej.ReadFuseState());
}

TEST_F(Kej1, ValueCounts) {
    // LEN / 4 values, one a channel record: 1 to 40 are stored; none is 17
    // for the measured values (nothing stored for the raw ones); more than
    // the 40 records is 17 however the answer came, and nothing is stored.
    const struct {
        const char* name;
        int count;
        // With the fault armed the simulator sends 41 values whatever `count` says, which is why
        // that row's count of 37 does not matter.
        bool tooMany;  // the simulator's 41 values
        int quantized; // ReadQuantized's error, 0 for success
        int raw;       // ReadRaw's error, 0 for success
    } cases[] = {
        {"37 values", 37, false, 0, 0},
        {"one value", 1, false, 0, 0},
        {"36 values", 36, false, 0, 0},
        {"LEN 0", 0, false, err::LengthOutOfRange, 0},
        {"38 values", 38, false, 0, 0},
        {"40 values", 40, false, 0, 0},
        {"41 values", 37, true, err::LengthOutOfRange, err::LengthOutOfRange},
        {"45 values", 45, false, err::LengthOutOfRange, err::LengthOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->editModel([&](DollarSim::Model& m) {
            m.valueCount = c.count;
            for (float& v : m.values)
                v = 5.0f;
            for (float& v : m.raw)
                v = 6.0f;
        });
        // Every record's value and raw slot start at -1, so any slot the read did not reach stays
        // visibly untouched.
        for (int i = 0; i < DVKEJ1::RecordCount; ++i) {
            kej.GetChannelRecord(i)->SetValue(-1.0f);
            kej.GetChannelRecord(i)->SetFloat(1, -1.0f);
        }
        std::string before = Snapshot(kej);
        if (c.tooMany) sim->misbehave(Fault::TooManyValues);
        EXPECT_EQ(kej.ReadQuantized(), c.quantized == 0) << kej.GetErrorText();
        if (c.quantized != 0) {
            EXPECT_EQ(kej.GetError(), c.quantized);
            EXPECT_EQ(Snapshot(kej), before);
        } else {
            // The last value sent must land in record count - 1, and for counts below the record
            // total the record after it must still be -1.
            EXPECT_EQ(kej.GetChannelRecord(c.count - 1)->FloatAt(0), 5.0f);
            if (c.count < DVKEJ1::RecordCount) {
                EXPECT_EQ(kej.GetChannelRecord(c.count)->FloatAt(0), -1.0f);
            }
        }
        before = Snapshot(kej);
        if (c.tooMany) sim->misbehave(Fault::TooManyValues);
        EXPECT_EQ(kej.ReadRaw(), c.raw == 0);
        if (c.raw != 0) {
            EXPECT_EQ(kej.GetError(), c.raw);
        }
        // A raw read that fails, or one with LEN 0, must leave all records as they were even
        // though LEN 0 still counts as success.
        if (c.raw != 0 || c.count == 0) {
            EXPECT_EQ(Snapshot(kej), before);
        } else {
            EXPECT_EQ(kej.GetChannelRecord(c.count - 1)->FloatAt(1), 6.0f);
        }
    }
}

TEST_F(Kej1, ReturnCodes) {
    // Each armed Rtn fault makes the next answer carry return code 5 set here.
    sim->setRtn(5);
    // A parameter read must see RTN 0; a value read is decoded whatever it says.
    sim->misbehave(Fault::Rtn);
    const std::string before = Snapshot(kej);
    // A refused parameter read reports the device's own code 5 as its error, with the error text
    // checked, and stores nothing.
    EXPECT_FALSE(kej.ReadChannelParams(5));
    EXPECT_EQ(kej.GetError(), 5);
    EXPECT_EQ(kej.GetErrorText(), "R:操作失败");
    EXPECT_EQ(Snapshot(kej), before);
    sim->editModel([](auto& m) { m.values[0] = 8.0f; });
    sim->misbehave(Fault::Rtn);
    EXPECT_TRUE(kej.ReadQuantized());
    EXPECT_EQ(kej.GetChannelRecord(0)->FloatAt(0), 8.0f);

    // The status reads take any return code while the INFO is there.
    sim->misbehave(Fault::Rtn);
    EXPECT_TRUE(kej.ReadFuseState());
    // A refusal without INFO fails with its code and leaves the state.
    kej.GetSwitchRecord(1)->status = 1;
    // The short-INFO fault is set to keep no INFO bytes, so the refusal comes back with an empty
    // INFO.
    sim->setShortInfo(0);
    sim->misbehave(Fault::Rtn);
    sim->misbehave(Fault::ShortInfo);
    EXPECT_FALSE(kej.ReadSampleMode());
    // The refusal frame is address 01, return code 05, LEN 0000 and checksum 0x01 + 0x05 = 0x06.
    EXPECT_STREQ(kej.GetRecvBuffer(), "$010500000006\r");
    EXPECT_EQ(kej.GetError(), 5);
    EXPECT_EQ(kej.GetSwitchRecord(1)->status, 1);
    // Each set command checks its return code.
    sim->setRtn(4);
    // All four set calls below must fail; only the last error is checked to be the device's code
    // 4.
    sim->misbehave(Fault::Rtn, 4);
    EXPECT_FALSE(kej.SetSampleMode(0));
    EXPECT_FALSE(kej.SetBoostThreshold(3.0f));
    EXPECT_FALSE(kej.SetClock("124109071103", 12));
    EXPECT_FALSE(kej.WriteChannelParams(0));
    EXPECT_EQ(kej.GetError(), 4);
}

TEST_F(Kej1, InfoShorterThanTheReadFailsWith17AndChangesNothing) {
    // The clock buffer is checked after every case, so no failing read may write into it.
    char clock[13] = "unchanged!!";
    const struct {
        const char* name;
        std::size_t keep; // INFO bytes left
        std::uint8_t rtn; // 0: none chosen
        std::function<bool()> call;
        int error;
    } cases[] = {
        {"parameters of 25 bytes", 25, 0, [&] { return kej.ReadChannelParams(3); }, err::AnswerMismatch},
        {"clock of 5 bytes", 5, 0, [&] { return kej.ReadClock(clock, sizeof clock); }, err::AnswerMismatch},
        {"fuse without INFO", 0, 0, [&] { return kej.ReadFuseState(); }, err::AnswerMismatch},
        {"sample mode without INFO", 0, 0, [&] { return kej.ReadSampleMode(); }, err::AnswerMismatch},
        {"threshold of 3 bytes", 3, 0, [&] { return kej.ReadBoostThreshold(); }, err::AnswerMismatch},
        {"threshold refused", 0, 10, [&] { return kej.ReadBoostThreshold(); }, 10},
        {"fuse refused", 0, 2, [&] { return kej.ReadFuseState(); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Record 37 and switch 0 get marker values so a threshold or fuse read that wrongly stored
        // part of an answer would change the snapshot.
        kej.GetChannelRecord(37)->SetValue(-7.0f);
        kej.GetSwitchRecord(0)->status = 7;
        const std::string before = Snapshot(kej);
        sim->setShortInfo(c.keep);
        sim->misbehave(Fault::ShortInfo);
        // Rows with a nonzero rtn also arm a refusal, and then the refusal's own code is expected
        // instead of AnswerMismatch.
        if (c.rtn != 0) {
            sim->setRtn(c.rtn);
            sim->misbehave(Fault::Rtn);
        }
        EXPECT_FALSE(c.call());
        EXPECT_EQ(kej.GetError(), c.error);
        EXPECT_EQ(Snapshot(kej), before);
        EXPECT_STREQ(clock, "unchanged!!");
    }
}

TEST_F(Kej1, RefusedInputSendsNothing) {
    char clock[12];
    const struct {
        const char* name;
        std::function<bool()> call;
        int error;
    } cases[] = {
        {"ReadChannelParams(40)", [&] { return kej.ReadChannelParams(40); }, err::NotSupported},
        {"ReadChannelParams(-1)", [&] { return kej.ReadChannelParams(-1); }, err::NotSupported},
        {"WriteChannelParams(40)", [&] { return kej.WriteChannelParams(40); }, err::NotSupported},
        {"SetClock of 11 characters", [&] { return kej.SetClock("12410907110", 11); }, err::DataFormat},
        {"SetClock not hex", [&] { return kej.SetClock("12410907110G", 12); }, err::DataFormat},
        {"ReadClock into 12 bytes", [&] { return kej.ReadClock(clock, sizeof clock); },
         err::LengthOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error is reset first so each expected code comes from this call.
        kej.SetError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(kej.GetError(), c.error);
    }
    // None of the refused calls may have put a byte on the line.
    EXPECT_TRUE(logged[0].empty());
    // Channel records exist for indexes 0 to 39 and switch records for 0 to 4; indexes past them
    // give null.
    EXPECT_EQ(kej.GetChannelRecord(40), nullptr);
    EXPECT_EQ(kej.GetSwitchRecord(5), nullptr);
    EXPECT_NE(kej.GetSwitchRecord(4), nullptr);
    ASSERT_TRUE(kej.ReadQuantized());
    // The simulator must receive nothing but this request, so no refused call left stray bytes in
    // the port.
    EXPECT_EQ(sim->received(), "$014200000043\r") << "the first bytes on the line are the next request's";
}

TEST_F(Kej1, EveryLineFaultEndsInItsCodeWithTheRecordsUnchanged) {
    sim->editModel([](auto& m) {
        m.fuse = 1;
        m.values[0] = 4.0f;
    });
    const struct {
        Fault fault;
        std::function<bool(DVKEJ1&)> call;
        int error; // 0: the answer is still taken
    } cases[] = {
        {Fault::Silence, [](DVKEJ1& d) { return d.ReadFuseState(); }, err::NoAnswer},
        {Fault::StrayByte, [](DVKEJ1& d) { return d.ReadFuseState(); }, 0},
        {Fault::BadChecksum, [](DVKEJ1& d) { return d.ReadFuseState(); }, err::BadChecksum},
        {Fault::OtherAddress, [](DVKEJ1& d) { return d.ReadFuseState(); }, err::BadAddress},
        {Fault::Echo, [](DVKEJ1& d) { return d.SetSampleMode(1); }, err::ModemEcho},
        // One character short of its answer length is a whole answer; the
        // values, whose count varies, end where their LEN says.
        {Fault::NoCr, [](DVKEJ1& d) { return d.ReadFuseState(); }, 0},
        {Fault::NoCr, [](DVKEJ1& d) { return d.ReadQuantized(); }, 0},
        {Fault::SlowChunks, [](DVKEJ1& d) { return d.ReadFuseState(); }, 0},
        // The CR of an answer taken one character short arrives after the
        // next purge: it does not end the next answer.
        {Fault::LeadingCr, [](DVKEJ1& d) { return d.ReadFuseState(); }, 0},
        {Fault::LeadingCr, [](DVKEJ1& d) { return d.ReadQuantized(); }, 0},
        {Fault::ShortInfo, [](DVKEJ1& d) { return d.ReadQuantized(); }, err::AnswerMismatch},
    };
    // Answers are sent three bytes at a time, 2 ms apart, and a short-INFO fault keeps two INFO
    // bytes.
    sim->setChunking(3, std::chrono::milliseconds(2));
    sim->setShortInfo(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // A fresh driver per case means no state or buffered input carries over from the previous
        // fault.
        DVKEJ1 d;
        ASSERT_TRUE(d.SetPort(handle, 1));
        // Switch 0 and record 0 get marker values, so a fuse or value read that succeeds must
        // change the snapshot and one that fails must not.
        d.GetSwitchRecord(0)->status = 7;
        d.GetChannelRecord(0)->SetValue(-1.0f);
        const std::string before = Snapshot(d);
        sim->misbehave(c.fault);
        EXPECT_EQ(c.call(d), c.error == 0) << d.GetErrorText();
        if (c.error != 0) {
            EXPECT_EQ(d.GetError(), c.error);
            EXPECT_EQ(Snapshot(d), before);
        } else {
            EXPECT_NE(Snapshot(d), before);
        }
    }
    // Values without their CR, fewer than the longest answer: whole once
    // the LEN's characters and the checksum came, and taken.
    sim->editModel([](auto& m) {
        m.valueCount = 2;
        m.values[1] = 6.0f;
    });
    sim->misbehave(Fault::NoCr);
    DVKEJ1 d;
    ASSERT_TRUE(d.SetPort(handle, 1));
    // Two values without the CR must still be taken once their LEN's characters and checksum have
    // arrived, storing records 0 and 1 and leaving record 2 at zero.
    ASSERT_TRUE(d.ReadQuantized()) << d.GetErrorText();
    EXPECT_EQ(d.GetChannelRecord(1)->FloatAt(0), 6.0f);
    EXPECT_EQ(d.GetChannelRecord(2)->FloatAt(0), 0.0f);
}

TEST_F(Kej1, AFailedWriteEndsAtOnceWith23) {
    zebtest::TempDir dir;
    const std::string path = dir.write("answer.txt", "x");
    // A file opened read-only stands in for the port, so every write fails while the open
    // succeeds.
    const win::HANDLE readOnly = CommCreateFile(path.c_str(), win::GENERIC_READ, 0, nullptr,
                                                win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(readOnly, win::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(kej.SetPort(readOnly, 1));
    char clock[13];
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"ReadQuantized", [&] { return kej.ReadQuantized(); }},
        {"ReadRaw", [&] { return kej.ReadRaw(); }},
        {"ReadSampleMode", [&] { return kej.ReadSampleMode(); }},
        {"ReadChannelParams", [&] { return kej.ReadChannelParams(1); }},
        {"ReadClock", [&] { return kej.ReadClock(clock, sizeof clock); }},
        {"ReadBoostThreshold", [&] { return kej.ReadBoostThreshold(); }},
        {"ReadFuseState", [&] { return kej.ReadFuseState(); }},
        {"SetSampleMode", [&] { return kej.SetSampleMode(1); }},
        {"WriteChannelParams", [&] { return kej.WriteChannelParams(1); }},
        {"SetClock", [&] { return kej.SetClock("124109071103", 12); }},
        {"SetBoostThreshold", [&] { return kej.SetBoostThreshold(1.0f); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The sleep counter is reset for each call so any wait after the failed write shows up as
        // a delay call.
        fast.reset();
        EXPECT_FALSE(call());
        EXPECT_EQ(kej.GetError(), err::SendFailed);
        EXPECT_EQ(fast.delayCalls(), 0u) << "no wait for an answer that cannot come";
    }
    // A failed write is not logged as sent.
    EXPECT_TRUE(logged[0].empty());
    CommCloseHandle(readOnly);
}

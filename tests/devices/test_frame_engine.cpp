// The "~" frame engine against the simulated device over a pseudo-terminal:
// requests byte for byte, the answer check, the receive loop's waits, the
// read/write-all retry and the unsupported slots.
#include "TildeFixture.h"

#include "devices/ErrorTexts.h"

#include "support/FastSleep.h"
#include "support/TempDir.h"

using sim::TildeSim;
using Fault = TildeSim::Fault;

namespace {

// A device class with one channel operation, to drive ReadAllParams and
// WriteAllParams through the engine: CID2 0x6D / 0x6E with the channel byte.
class ChannelDevice : public DVEquipment {
public:
    // Eight channels make ReadAllParams and WriteAllParams walk channels 0 to 7. The retry tests
    // count requests against this: 8 channels plus 1 retry gives 9.
    ChannelDevice() { channelCount = 8; }
    // Sends CID2 0x6D with the channel as the single INFO byte. It then decodes a float from the
    // first 8 hex characters of the answer's INFO. An INFO too short for that float is reported as
    // BadChecksum.
    bool ReadChannelParams(int channel) override {
        // The channel is narrowed to one byte, so a value above 255 wraps.
        const std::uint8_t ch = static_cast<std::uint8_t>(channel);
        if (!ExchangeData(0x6D, &ch, 1)) return false;
        auto value = Info().floatAt(0, [this](std::string_view h) { return DecodeFloat(h); });
        if (!value) return SetError(err::BadChecksum);
        lastValue = *value;
        return true;
    }
    // Sends 0x6E with just the channel byte. ExchangeData's own answer check alone decides the
    // result.
    bool WriteChannelParams(int channel) override {
        const std::uint8_t ch = static_cast<std::uint8_t>(channel);
        return ExchangeData(0x6E, &ch, 1);
    }
    // Holds the last decoded value, which the retry test checks after ReadAllParams.
    float lastValue = 0;
};

// The complete answer for INFO "0140000007640000" at address 1, 34 characters long. That is a
// 13-character header, 16 INFO characters, 4 checksum characters and the CR.
const std::string ValidAnswer = "~00019000F0100140000007640000FA89\r";

} // namespace

using FrameEngine = TildeFixture;

// Each case's bytes must arrive on the line exactly and also appear as the only 'W' log entry.
// Note that 0x33 carries LENID E002 and INFO 01 with no data given, while 0x61 carries LENID 0000.
TEST_F(FrameEngine, RequestsAreWrittenByteForByteAndLogged) {
    struct Case {
        const char* name;
        std::function<bool(DVEquipment&)> send;
        std::string wire;
    };
    // Named and captured by reference, so the byte is still alive when the case's lambda runs.
    const std::uint8_t five = 0x05;
    const std::vector<Case> cases = {
        {"SendCommand(0x61)", [](DVEquipment& d) { return d.SendCommand(0x61); }, "~000190610000FDAF\r"},
        {"SendCommand(0x33)", [](DVEquipment& d) { return d.SendCommand(0x33); }, "~00019033E00201FD38\r"},
        {"SendCommandData(0x6D, {05})", [&](DVEquipment& d) { return d.SendCommandData(0x6D, &five, 1); },
         "~0001906DE00205FD20\r"},
    };
    // 0x61 gets no reply, so the line holds only the request bytes.
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Silence(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator's line log and the device log are both cleared per case, so lineReceives
        // and logged see only this case.
        sim->clearLog();
        log.clear();
        ASSERT_TRUE(c.send(dev()));
        EXPECT_TRUE(lineReceives(c.wire)) << "line: " << sim->received();
        ASSERT_EQ(logged('W').size(), 1u);
        EXPECT_EQ(logged('W')[0], c.wire);
    }
}

// Even right after a 0x47 request with four prepared bytes, 0x33 carries LENID E002 and the single
// INFO byte 01.
TEST_F(FrameEngine, Cid33AlwaysCarriesOneInfoByteWhateverWasPrepared) {
    const std::uint8_t prepared[] = {1, 2, 3, 4};
    ASSERT_TRUE(dev().SendCommandData(0x47, prepared, 4));
    // The test waits for the 0x47 request to be received before clearing, so its bytes cannot mix
    // into the 0x33 line check.
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    sim->clearLog();
    ASSERT_TRUE(dev().SendCommand(0x33));
    EXPECT_TRUE(lineReceives("~00019033E00201FD38\r")) << sim->received();
}

// One byte over MaxInfoBytes is refused with LengthOutOfRange before anything is written, so no
// 'W' entry appears.
TEST_F(FrameEngine, InfoLongerThanTheSendTextIsRefusedAndNothingIsSent) {
    std::vector<std::uint8_t> bytes(DVEquipment::MaxInfoBytes + 1, 0xAB);
    EXPECT_FALSE(dev().SendCommandData(0x50, bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(dev().GetError(), err::LengthOutOfRange);
    EXPECT_TRUE(logged('W').empty());

    // The largest INFO still goes out whole, and is the first thing on the line.
    bytes.pop_back();
    // Exactly MaxInfoBytes bytes must go out whole.
    ASSERT_TRUE(dev().SendCommandData(0x50, bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    const auto request = sim->requests().at(0);
    // A 13-character header, two hex characters per INFO byte, then 4 checksum characters and the
    // CR: 13 + 2380 + 5 = 2398. This pins MaxInfoBytes at 1190.
    EXPECT_EQ(request.raw.size(), 13u + 2 * 1190 + 5);
    EXPECT_TRUE(request.checksumOk);
    EXPECT_EQ(request.info, bytes);
    // The line starts with this request's '~', so nothing from the refused call reached the line
    // first.
    EXPECT_EQ(request.raw.front(), '~');
}

// One table of answers through ReceiveFrame and CheckAnswer.
TEST_F(FrameEngine, ADetachedDeviceTakesNoAnswerAndWaitsOutNoSteps) {
    // The reset item ended the operation while its handler was about to wait
    // for an answer: the device has lost its port, takes nothing more and
    // ends at once instead of waiting out its silence steps.
    ASSERT_TRUE(dev().SendCommand(0x61));
    dev().DetachPort();
    // This counter is created only after the detach, so it counts only the steps ReceiveFrame asks
    // for. The detached device must ask for none.
    zebtest::FastSleep steps;
    const int length = dev().ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(steps.calls(), 0u);
    EXPECT_FALSE(dev().CheckAnswer(length, true));
}

TEST_F(FrameEngine, AnswerTable) {
    // The return-code-0xA0 case expects this same text, so that code's error text comes from
    // CustomErrorText.
    CustomErrorText = "电池组数据块错误";
    struct Case {
        const char* name;
        std::function<void(TildeSim&)> arrange;
        bool ok;
        int error;        // when !ok
        int length;       // ReceiveFrame's result
        std::string text; // GetErrorText when !ok, "" not checked
    };
    // reply registers one fixed reply for CID2 0x61. with registers the valid reply and then adds
    // one fault on top of it.
    const auto reply = [](TildeSim::Reply r) {
        return [r](TildeSim& s) { s.on(0x61, [r](auto&) { return r; }); };
    };
    const auto valid = reply(TildeSim::Reply::Text("0140000007640000"));
    const auto with = [&](Fault f) {
        return [&, f](TildeSim& s) {
            valid(s);
            s.misbehave(f);
        };
    };
    // Lengths trace the frame. A whole answer is 34; a bare return code is 18 (13 + 4 + CR); two
    // stray bytes make 36; the echoed request is 18. A missing CR makes the length negative, so
    // "~0001" gives -5. For returned codes, the error is the code itself: 0x14 gives 20 and 0x21
    // gives 33.
    const std::vector<Case> cases = {
        {"valid answer", valid, true, 0, 34, ""},
        {"lower-case checksum", with(Fault::LowerCaseChecksum), true, 0, 34, ""},
        {"one stray leading byte", with(Fault::StrayByte), true, 0, 34, ""},
        {"bytes after the CR are cut", with(Fault::TrailingBytes), true, 0, 34, ""},
        {"two stray leading bytes", with(Fault::TwoStrayBytes), false, 16, 36, "数据包头不正确"},
        {"another address", with(Fault::OtherAddress), false, 20, 34, "设备地址错"},
        {"the request echoed", with(Fault::Echo), false, 12, 18, "收到MODEM回显数据"},
        {"a changed checksum digit", with(Fault::BadChecksum), false, 13, 34, "数据校验错误"},
        {"return code 4", reply(TildeSim::Reply::Code(4)), false, 4, 18, "R:无效数据"},
        {"return code 0x14", reply(TildeSim::Reply::Code(0x14)), false, 20, 18, "设备地址错"},
        {"return code 0xA0", reply(TildeSim::Reply::Code(0xA0)), false, 160, 18, "电池组数据块错误"},
        {"return code 0x21", reply(TildeSim::Reply::Code(0x21)), false, 33, 18, "R:其它错误"},
        {"silence", reply(TildeSim::Reply::Silence()), false, 11, 0, "设备未应答"},
        {"~0001 without CR", reply(TildeSim::Reply::Raw("~0001")), false, 14, -5, "未收到结束符"},
        {"a too-short ~ answer", with(Fault::TooShort), false, 13, 2, "数据校验错误"},
        {"a stray byte and a too-short answer", reply(TildeSim::Reply::Raw("x~\r")), false, 13, 2, ""},
        {"~0000 has no room for its header", reply(TildeSim::Reply::Raw("~0000\r")), false, 13, 6, ""},
        {"LENID longer than the INFO", with(Fault::LongLenid), false, 13, 34, "数据校验错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and the 0x61 handler are replaced per case. SetError(0) ensures a case cannot
        // pass on an error left by an earlier case.
        sim->clearFaults();
        c.arrange(*sim);
        dev().SetError(0);
        ASSERT_TRUE(dev().SendCommand(0x61));
        const int length = dev().ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks);
        EXPECT_EQ(length, c.length);
        const bool ok = dev().CheckAnswer(length, true);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            // Compared case-insensitively so that the lower-case checksum case matches too.
            EXPECT_STRCASEEQ(dev().GetRecvBuffer(), ValidAnswer.c_str());
            ASSERT_TRUE(dev().Info().valid());
            EXPECT_EQ(dev().Info().text(), "0140000007640000");
            auto decode = [&](std::string_view h) { return dev().DecodeFloat(h); };
            // Offsets are in hex characters. "01400000" gives 1.0 and "07640000" gives 100.0,
            // while offset 16 lies past the 16 INFO characters.
            EXPECT_EQ(dev().Info().floatAt(0, decode), 1.0f);
            EXPECT_EQ(dev().Info().floatAt(8, decode), 100.0f);
            EXPECT_FALSE(dev().Info().floatAt(16, decode)) << "nothing beyond the INFO";
        } else {
            EXPECT_EQ(dev().GetError(), c.error);
            if (!c.text.empty()) {
                EXPECT_EQ(dev().GetErrorText(), c.text);
            }
            // A refused answer leaves no INFO to decode.
            EXPECT_FALSE(dev().Info().valid());
        }
        // Whatever the device sent is shown in the monitor as received.
        ASSERT_FALSE(logged('R').empty());
        log.clear();
    }
}

TEST_F(FrameEngine, SilenceEndsAfterFiftyWaitStepsWithNothingReceived) {
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Silence(); });
    ASSERT_TRUE(dev().SendCommand(0x61));
    // Resetting after the send leaves only the receive loop's waits counted: 50 steps of 100 ms
    // each, so 5000 ms requested in all.
    fast->reset();
    EXPECT_EQ(dev().ReceiveFrame(DVEquipment::RecvBufferSize, DVEquipment::DefaultIdleTicks), 0);
    EXPECT_EQ(waitSteps(), 50);
    EXPECT_EQ(fast->delayMs(), 50u * 100u) << "each step asks for 100 ms";
    EXPECT_FALSE(dev().CheckAnswer(0, true));
    EXPECT_EQ(dev().GetError(), err::NoAnswer);
}

TEST_F(FrameEngine, NoOlderAnswerIsDecodedAsNew) {
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Text("0140000007640000"); });
    ASSERT_TRUE(dev().SendCommand(0x61));
    ASSERT_TRUE(dev().CheckAnswer(dev().ReceiveFrame(8192, 50), true));

    // A short answer behind it would pass the address check by the checksum
    // over nothing at address 0, and leave the old INFO to be decoded.
    dev().SetPort(handle, 0);
    sim->setAnswerAll(true);
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Raw("~0000\r"); });
    ASSERT_TRUE(dev().SendCommand(0x61));
    const int length = dev().ReceiveFrame(8192, 50);
    EXPECT_EQ(length, 6);
    EXPECT_FALSE(dev().CheckAnswer(length, true));
    EXPECT_EQ(dev().GetError(), err::BadChecksum);
    EXPECT_FALSE(dev().Info().valid());
    EXPECT_STREQ(dev().GetRecvBuffer(), "~0000\r");
    // Position 13 is where the old answer's INFO began after its 13-character header. It must now
    // be '\0', so the whole buffer was cleared, not just its first 6 bytes overwritten.
    EXPECT_EQ(dev().GetRecvBuffer()[13], '\0') << "the older answer is gone from the buffer";
}

TEST_F(FrameEngine, EachChunkRestartsTheIdleCount) {
    // 34 characters in pieces of 3, one piece released every 30 wait steps:
    // the whole answer takes more than 50 steps, no gap reaches 50.
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Text("0140000007640000"); });
    // 34 characters in pieces of 3 make 11 full pieces and one of 1, which is the 12 held pieces
    // asserted below.
    sim->setChunking(3);
    sim->misbehave(Fault::SlowChunks);
    int steps = 0;
    // Replaces the wait. Every 30th step releases one piece and waits up to 2 s for it to show in
    // the port's input queue, polling every 200 microseconds.
    ui::hooks().waitForInput = [&](int, unsigned) {
        if (++steps % 30 == 0 && sim->releaseChunk()) {
            // Let the piece reach the port before the next step counts.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            win::COMSTAT stat{};
            while (CommClearCommError(handle, nullptr, &stat) && stat.cbInQue == 0 &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    };
    ASSERT_TRUE(dev().SendCommand(0x61));
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Receiving starts only once the simulator holds the pieces, so no step is counted before the
    // answer exists.
    while (sim->heldChunks() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(sim->heldChunks(), 12u);
    const int length = dev().ReceiveFrame(8192, 50);
    EXPECT_EQ(length, 34);
    // Twelve pieces at one per 30 steps take well over 50 steps in total, yet the whole
    // 34-character answer must still arrive.
    EXPECT_GT(steps, 50);
    EXPECT_TRUE(dev().CheckAnswer(length, true));
}

TEST_F(FrameEngine, ACutFrameEndsAfterTheIdleStepsWithItsLength) {
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Text("0140000007640000"); });
    sim->misbehave(Fault::NoCr);
    ASSERT_TRUE(dev().SendCommand(0x61));
    // With no CR, the 33 characters received come back as -33, and CheckAnswer turns that into
    // NoEnd.
    EXPECT_EQ(dev().ReceiveFrame(8192, 50), -33);
    EXPECT_FALSE(dev().CheckAnswer(-33, true));
    EXPECT_EQ(dev().GetError(), err::NoEnd);
}

TEST_F(FrameEngine, ReadAllParamsRetriesAChannelOnce) {
    ChannelDevice device;
    ASSERT_TRUE(device.SetPort(handle, 1));
    // Channel 5 answers with return code 5 while failures remain. One failure is absorbed by a
    // single retry, giving 9 requests, and channel 7's answer leaves lastValue at 1.0.
    std::atomic<int> failuresLeft{1};
    sim->on(0x6D, [&](const TildeSim::Request& r) {
        if (r.info.size() == 1 && r.info[0] == 5 && failuresLeft > 0) {
            --failuresLeft;
            return TildeSim::Reply::Code(5);
        }
        return TildeSim::Reply::Text("01400000");
    });
    EXPECT_TRUE(device.ReadAllParams());
    EXPECT_EQ(sim->requestCount(), 9u);
    EXPECT_EQ(device.lastValue, 1.0f);

    sim->clearLog();
    // With two failures, the run stops at channel 5: channels 0 to 4, then channel 5 twice, makes
    // 7 requests. The error is the return code, 5.
    failuresLeft = 2;
    EXPECT_FALSE(device.ReadAllParams());
    EXPECT_EQ(device.GetCurrentIndex(), 5);
    EXPECT_EQ(device.GetError(), 5);
    EXPECT_EQ(sim->requestCount(), 7u) << "channels 0..4, then channel 5 twice";
}

TEST_F(FrameEngine, WriteAllParamsRetriesAChannelOnce) {
    ChannelDevice device;
    ASSERT_TRUE(device.SetPort(handle, 1));
    // Channel 3 stays silent for two requests, so the first run stops at index 3 with NoAnswer. A
    // single silence is then covered by the retry.
    std::atomic<int> failuresLeft{2};
    sim->on(0x6E, [&](const TildeSim::Request& r) {
        if (r.info.size() == 1 && r.info[0] == 3 && failuresLeft > 0) {
            --failuresLeft;
            return TildeSim::Reply::Silence();
        }
        return TildeSim::Reply::Ok();
    });
    EXPECT_FALSE(device.WriteAllParams());
    EXPECT_EQ(device.GetCurrentIndex(), 3);
    EXPECT_EQ(device.GetError(), err::NoAnswer);

    failuresLeft = 1;
    EXPECT_TRUE(device.WriteAllParams());
}

// The fixture's base-class device refuses each slot with NotSupported and writes nothing.
// ControlOutput also fails, although its error code is not checked here, and both record accessors
// return null.
TEST_F(FrameEngine, UnsupportedSlotsGive28AndPutNothingOnTheWire) {
    std::uint8_t buffer[100];
    const std::vector<std::pair<const char*, std::function<bool(DVEquipment&)>>> calls = {
        {"ReadSamples", [](DVEquipment& d) { return d.ReadSamples(); }},
        {"ReadQuantized", [](DVEquipment& d) { return d.ReadQuantized(); }},
        {"ReadDigital", [](DVEquipment& d) { return d.ReadDigital(); }},
        {"ReadRaw", [](DVEquipment& d) { return d.ReadRaw(); }},
        {"ReadAlarmStatus", [&](DVEquipment& d) { return d.ReadAlarmStatus(buffer, sizeof buffer); }},
        {"ReadChannelParams", [](DVEquipment& d) { return d.ReadChannelParams(0); }},
        {"WriteChannelParams", [](DVEquipment& d) { return d.WriteChannelParams(0); }},
        {"ReadClock", [&](DVEquipment& d) { return d.ReadClock(buffer, 6); }},
        {"SetClock", [](DVEquipment& d) { return d.SetClock("240101120000", 12); }},
        {"ReadAllParams", [](DVEquipment& d) { return d.ReadAllParams(); }},
        {"WriteAllParams", [](DVEquipment& d) { return d.WriteAllParams(); }},
        {"ReadHistory", [](DVEquipment& d) { return d.ReadHistory(0, 0, 0, nullptr, 0) != 0; }},
        {"ReadProtocolVersion", [](DVEquipment& d) { return d.ReadProtocolVersion(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        dev().SetError(0);
        EXPECT_FALSE(call(dev()));
        EXPECT_EQ(dev().GetError(), err::NotSupported);
        EXPECT_EQ(dev().GetErrorText(), "不支持此项操作");
    }
    dev().SetError(0);
    EXPECT_FALSE(dev().ControlOutput(1, 1, 100)) << "no outputs";
    EXPECT_EQ(dev().GetChannelRecord(0), nullptr);
    EXPECT_EQ(dev().GetSwitchRecord(0), nullptr);
    EXPECT_TRUE(logged('W').empty());

    // The first bytes on the line are those of the next real request.
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Silence(); });
    // The first bytes on the line must be this request, so none of the refused calls sent
    // anything.
    ASSERT_TRUE(dev().SendCommand(0x61));
    EXPECT_TRUE(lineReceives("~000190610000FDAF\r")) << sim->received();
}

// The handle is checked before the address. The addresses 256, -1 and 1000 are refused and leave
// the address at 1, while 255 is accepted.
TEST_F(FrameEngine, SetPortRefusesBadHandlesAndAddresses) {
    EXPECT_FALSE(dev().SetPort(win::INVALID_HANDLE_VALUE, 1));
    EXPECT_EQ(dev().GetError(), err::PortInitFailed);
    EXPECT_EQ(dev().GetErrorText(), "初始化串口错");
    EXPECT_FALSE(dev().SetPort(win::INVALID_HANDLE_VALUE, 256));
    EXPECT_EQ(dev().GetError(), err::PortInitFailed) << "the handle is tested first";
    for (int bad : {256, -1, 1000}) {
        SCOPED_TRACE(bad);
        dev().SetError(0);
        EXPECT_FALSE(dev().SetPort(handle, bad));
        EXPECT_EQ(dev().GetError(), err::BadAddress);
        EXPECT_EQ(dev().GetAddress(), 1);
    }
    EXPECT_TRUE(dev().SetPort(handle, 255));
    EXPECT_EQ(dev().GetAddress(), 255);
    EXPECT_EQ(dev().GetPort(), handle);
}

// SetPort accepts a handle opened for reading, but the write then fails with SendFailed. No 'W'
// entry appears, so only requests that were actually written are logged.
TEST_F(FrameEngine, AFailedWriteIsError23AndNotLogged) {
    // A handle that refuses writes: a file opened for reading only.
    zebtest::TempDir dir;
    const std::string path = dir.write("answer.txt", "x");
    const win::HANDLE readOnly = CommCreateFile(path.c_str(), win::GENERIC_READ, 0, nullptr,
                                                win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(readOnly, win::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(dev().SetPort(readOnly, 1));
    EXPECT_FALSE(dev().SendCommand(0x61));
    EXPECT_EQ(dev().GetError(), err::SendFailed);
    EXPECT_EQ(dev().GetErrorText(), "串口发送数据出错");
    EXPECT_TRUE(logged('W').empty());
    CommCloseHandle(readOnly);
}

// The same engine behind a loopback socket: the "~" device answers through a
// TCP connection while the network serial port is connected, and the device
// object neither knows nor cares.
#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/DVEquipment.h"
#include "platform/ui_hooks.h"
#include "sim/TildeSim.h"
#include "support/FastSleep.h"
#include "support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using sim::TildeSim;

class NetworkLink : public ::testing::Test {
protected:
    void SetUp() override {
        NetFramed = 0;
        socket = NetPortConnect("127.0.0.1:" + std::to_string(peer.port()));
        ASSERT_NE(socket, win::INVALID_SOCKET);
        ASSERT_TRUE(peer.accept(std::chrono::seconds(5)));
        channelHost().setCommHandle(socket);
        NetConnected = 1;
        sim = std::make_unique<TildeSim>(peer.connectionFd());
        sim->start();
    }
    void TearDown() override {
        if (sim) sim->stop();
        NetConnected = 0;
        channelHost().setCommHandle(0);
        NetPortClose(socket);
        NetFramed = 1;
        ui::resetHooks();
    }

    zebtest::FastSleep fast{10}; // a loaded machine still answers within 50 steps of 10 ms
    zebtest::LoopbackPeer peer;
    win::SOCKET socket = win::INVALID_SOCKET;
    std::unique_ptr<TildeSim> sim;
};

TEST_F(NetworkLink, TheEngineWorksUnchangedOverTheSocket) {
    sim->on(0x61, [](auto&) { return TildeSim::Reply::Text("0140000007640000"); });
    // The port open yields the socket while the link is connected.
    const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
    ASSERT_EQ(h, socket);

    DVEquipment device;
    ASSERT_TRUE(device.SetPort(h, 1));
    ASSERT_TRUE(device.SendCommand(0x61));
    const int length = device.ReceiveFrame(8192, 50);
    EXPECT_EQ(length, 34);
    ASSERT_TRUE(device.CheckAnswer(length, true));
    auto decode = [&](std::string_view hex) { return device.DecodeFloat(hex); };
    EXPECT_EQ(device.Info().floatAt(8, decode), 100.0f);

    // Misbehaviour arrives the same way.
    sim->misbehave(TildeSim::Fault::OtherAddress);
    ASSERT_TRUE(device.SendCommand(0x61));
    EXPECT_FALSE(device.CheckAnswer(device.ReceiveFrame(8192, 50), true));
    EXPECT_EQ(device.GetError(), err::BadAddress);

    sim->misbehave(TildeSim::Fault::Silence);
    ASSERT_TRUE(device.SendCommand(0x61));
    EXPECT_FALSE(device.CheckAnswer(device.ReceiveFrame(8192, 50), true));
    EXPECT_EQ(device.GetError(), err::NoAnswer);
    CommCloseHandle(h);
}

TEST_F(NetworkLink, AFrameTheLinkTakesOnlyInPartIsError23) {
    // The converter stops reading: once the socket's buffers are full a frame
    // goes out short or not at all, and that is a failed send, not a success.
    sim->stop();
    const win::HANDLE h = OpenCommPort("COM1", "9600,N,8,1", 0);
    ASSERT_EQ(h, socket);
    DVEquipment device;
    ASSERT_TRUE(device.SetPort(h, 1));
    std::vector<std::uint8_t> info(DVEquipment::MaxInfoBytes, 0x5A);
    int logged = 0;
    ui::hooks().commViewLog = [&](std::uint32_t n, const std::uint8_t*, char d) {
        if (d == 'W') {
            ++logged;
            EXPECT_EQ(n, 13u + 2 * DVEquipment::MaxInfoBytes + 5) << "only whole frames are logged as sent";
        }
    };
    int sent = 0;
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        if (device.SendCommandData(0x50, info.data(), static_cast<int>(info.size())))
            ++sent;
        else
            failed = true;
    }
    ASSERT_TRUE(failed) << "the link never filled";
    EXPECT_EQ(device.GetError(), err::SendFailed);
    EXPECT_EQ(logged, sent);
    CommCloseHandle(h);
}

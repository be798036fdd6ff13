// A DVEquipment at VER 0, address 1, CID1 0x90 on a real port (a
// pseudo-terminal opened through OpenCommPort) with the "~" simulator on the
// device end. Waits are shortened tenfold and counted, so silence costs
// half a second while the idle-step counts stay the engine's own.
#pragma once

#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "devices/DVEquipment.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"
#include "sim/TildeSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct LoggedFrame {
    char direction;
    std::string bytes;
};

class TildeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        pty = std::make_unique<zebtest::PtyPair>();
        sim = std::make_unique<sim::TildeSim>(pty->deviceFd());
        sim->start();
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            log.push_back({d, std::string(reinterpret_cast<const char*>(b), n)});
        };
        // 10 ms per 100 ms step: silence costs half a second, and a loaded
        // machine (tests run in parallel) still answers well within 50 steps.
        fast = std::make_unique<zebtest::FastSleep>(10);
        handle = OpenCommPort(pty->comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(dev().SetPort(handle, 1));
    }

    void TearDown() override {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        fast.reset();
        ui::resetHooks();
    }

    // Wait steps of 100 ms taken since the last reset.
    int waitSteps() const { return static_cast<int>(fast->delayCalls()); }

    // The device object under test; a fixture may use a class of its own.
    virtual DVEquipment& dev() { return equipment; }

    std::vector<std::string> logged(char direction) const {
        std::vector<std::string> out;
        for (const auto& f : log)
            if (f.direction == direction) out.push_back(f.bytes);
        return out;
    }

    // Polls until the simulator saw `text` on the line.
    bool lineReceives(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (sim->received() == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return sim->received() == text;
    }

    std::unique_ptr<zebtest::PtyPair> pty;
    std::unique_ptr<sim::TildeSim> sim;
    DVEquipment equipment;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::vector<LoggedFrame> log;
    std::unique_ptr<zebtest::FastSleep> fast;
};

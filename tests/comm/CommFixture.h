// Shared pieces of the channel tests: a main-window stand-in that records what
// the channel layer sets on it, and a fixture that installs it with scripted
// dialogs and shortened sleeps and leaves the link state as it found it.
#pragma once

#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"
#include "platform/winsock.h"
#include "support/FastSleep.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace commtest {

class TestChannelHost final : public ChannelHost {
public:
    win::HANDLE commHandle() const override { return handle.load(); }
    void setCommHandle(win::HANDLE h) override { handle.store(h); }
    bool modemLinked() const override { return linked.load(); }
    void setModemLinked(bool value) override { linked.store(value); }
    bool modemLinkChecked() const override { return linkChecked; }
    std::string telNo() const override { return number; }
    void setModemControlsEnabled(bool enabled) override { modemControlsEnabled = enabled; }
    void setHangUpEnabled(bool enabled) override { hangUpEnabled = enabled; }
    void showWaitPanel(const std::string& text, bool visible) override {
        std::lock_guard lock(mutex);
        panel.emplace_back(text, visible);
        panelVisible = visible;
    }
    void showStatus(const std::string& text, int kind) override {
        std::lock_guard lock(mutex);
        statuses.emplace_back(text, kind);
    }
    // Counted, and from which thread the loss came.
    void netLinkLost() override {
        std::lock_guard lock(mutex);
        lossThreads.push_back(std::this_thread::get_id());
    }
    std::size_t losses() {
        std::lock_guard lock(mutex);
        return lossThreads.size();
    }

    std::atomic<win::HANDLE> handle{0};
    std::atomic<bool> linked{false};
    bool linkChecked = false;
    std::string number;
    bool modemControlsEnabled = true;
    bool hangUpEnabled = false;
    bool panelVisible = false;
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> panel;
    std::vector<std::pair<std::string, int>> statuses;
    std::vector<std::thread::id> lossThreads;
};

using Asked = std::pair<std::uint64_t, std::uint64_t>;

// Polls cond until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetConnected = 0;
        NetFramed = 1;
        NetLinkLost = 0;
        setChannelHost(&host);
        shortenWaits(1000);
        startups = win::WSAStartupCount();
    }
    void TearDown() override {
        if (NetConnected.load()) {
            NetConnected = 0;
            NetPortClose(host.commHandle());
        }
        NetFramed = 1;
        SetModemLineProbe(nullptr);
        setChannelHost(nullptr);
        fast.reset();
    }

    // Waits take 1/divisor of what is asked; the counts stay.
    void shortenWaits(unsigned divisor) {
        fast.reset();
        fast.emplace(divisor);
    }
    // Plain sleeps asked for since the last reset: calls and milliseconds.
    Asked sleepsAsked() const { return {fast->sleepCalls(), fast->sleepMs()}; }
    // Dispatching waits asked for (DelayWithMessages and the input waits).
    Asked waitsAsked() const { return {fast->delayCalls(), fast->delayMs()}; }

    // Bytes waiting in the channel's input queue (the store on the link).
    win::DWORD inQueue(win::HANDLE h) {
        win::DWORD errors = 0;
        win::COMSTAT stat;
        if (!CommClearCommError(h, &errors, &stat)) return 0;
        return stat.cbInQue;
    }

    TestChannelHost host;
    zebtest::ScriptedDialogs dialogs;
    std::optional<zebtest::FastSleep> fast;
    int startups = 0;
};

} // namespace commtest

// Shared pieces of the channel tests: a main-window stand-in that records what
// the channel layer sets on it, a dialog service that records every box, and
// a fixture that installs both with shortened sleeps and leaves the link
// state as it found it.
#pragma once

#include "comm/ChannelHost.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"
#include "platform/winsock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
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
};

struct Box {
    std::string text;
    std::string caption;
};

class RecordingDialogs final : public ui::DialogService {
public:
    int messageBox(const std::string& text, const std::string& caption, unsigned) override {
        std::lock_guard lock(mutex);
        boxes.push_back({text, caption});
        return ui::IDOK;
    }
    bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool openFileName(const std::string&, const std::string&, std::string&) override { return false; }
    bool saveFileName(const std::string&, const std::string&, std::string&) override { return false; }
    bool folderName(const std::string&, std::string&) override { return false; }

    std::vector<Box> all() {
        std::lock_guard lock(mutex);
        return boxes;
    }
    void clear() {
        std::lock_guard lock(mutex);
        boxes.clear();
    }
    std::mutex mutex;
    std::vector<Box> boxes;
};

// Records every sleep asked for and sleeps a fraction of it (a thousandth by
// default), so the counts and lengths stay as the code asks while silence
// costs milliseconds.
class SleepLog {
public:
    SleepLog() { install(1000); }
    void install(unsigned divisor) {
        ui::hooks().sleep = [this, divisor](unsigned ms) {
            {
                std::lock_guard lock(mutex_);
                asked_.push_back(ms);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000ull / divisor));
        };
    }
    ~SleepLog() { ui::hooks().sleep = nullptr; }
    std::vector<unsigned> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::size_t count(unsigned ms) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (unsigned a : asked_) n += a == ms;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        asked_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<unsigned> asked_;
};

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
        setChannelHost(&host);
        ui::setDialogService(&dialogs);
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
        ui::setDialogService(nullptr);
    }

    // Bytes waiting in the channel's input queue (the store on the link).
    win::DWORD inQueue(win::HANDLE h) {
        win::DWORD errors = 0;
        win::COMSTAT stat;
        if (!CommClearCommError(h, &errors, &stat)) return 0;
        return stat.cbInQue;
    }

    TestChannelHost host;
    RecordingDialogs dialogs;
    SleepLog sleeps;
    int startups = 0;
};

} // namespace commtest

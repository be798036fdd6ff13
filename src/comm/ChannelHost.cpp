/*
 * Keeps the process-wide channel host. channelHost() returns the installed host when one is set,
 * else a headless fallback that stores the handle and the modem-linked flag and ignores every
 * other call.
 */
#include "comm/ChannelHost.h"

#include <atomic>

namespace {

// Holds the values until a main window installs itself: the channel handle
// starts at 0 ("no handle"), no modem line, modem option unticked.
class HeadlessChannelHost final : public ChannelHost {
public:
    win::HANDLE commHandle() const override { return handle_.load(); }
    void setCommHandle(win::HANDLE h) override { handle_.store(h); }
    bool modemLinked() const override { return modemLinked_.load(); }
    void setModemLinked(bool linked) override { modemLinked_.store(linked); }
    // Always unticked, so OpenCommPort never dials through the headless host.
    bool modemLinkChecked() const override { return false; }
    std::string telNo() const override { return {}; }
    void setModemControlsEnabled(bool) override {}
    void setHangUpEnabled(bool) override {}
    void showWaitPanel(const std::string&, bool) override {}
    void showStatus(const std::string&, int) override {}
    void netLinkLost() override {}

private:
    std::atomic<win::HANDLE> handle_{0};
    std::atomic<bool> modemLinked_{false};
};

HeadlessChannelHost headlessHost;
// Storing nullptr here sends every later channelHost() call back to headlessHost.
std::atomic<ChannelHost*> installedHost{nullptr};

} // namespace

ChannelHost& channelHost() {
    ChannelHost* host = installedHost.load();
    return host ? *host : headlessHost;
}

void setChannelHost(ChannelHost* host) {
    installedHost.store(host);
}

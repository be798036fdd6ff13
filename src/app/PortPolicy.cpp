#include "app/PortPolicy.h"

#include "app/DllTestMain.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"

#include <QComboBox>
#include <QSpinBox>

namespace {

// The network link went down by itself, or is found gone now: the user is
// told so rather than handed the serial port, until the link is connected
// again (or the engineer changes the link choice).
bool NetworkLinkDown(ChannelHost& host) {
    if (host.modemLinked()) return false;
    if (NetConnected && NetLinkAlive()) return false;
    if (!NetLinkLost) return false;
    host.showStatus(NetLinkDownRefusal, 1);
    return true;
}

} // namespace

ChannelRoute RouteChannel(ChannelUser user) {
    ChannelHost& host = channelHost();
    if (NetworkLinkDown(host)) return ChannelRoute::Refused;
    if (user == ChannelUser::Terminal) {
        // The held line keeps the port, as any open port keeps a second opener out.
        if (host.modemLinked()) {
            ShowPortInUse();
            return ChannelRoute::Refused;
        }
        if (NetConnected) {
            // The socket is shared with the operations: the terminal stays
            // out of a running one, as a busy serial port keeps it out.
            if (CommBusy) {
                ShowPortInUse();
                return ChannelRoute::Refused;
            }
            return ChannelRoute::Network;
        }
        return ChannelRoute::Serial;
    }
    if (host.modemLinked()) return ChannelRoute::ModemLine;
    if (NetConnected) {
        // The terminal reads the socket as its own.
        if (NetLinkHeld) {
            ShowPortInUse();
            return ChannelRoute::Refused;
        }
        return ChannelRoute::Network;
    }
    return ChannelRoute::Serial;
}

win::HANDLE OpenChannel(TMainForm& form, ChannelChoice choice) {
    const ChannelRoute route = RouteChannel(ChannelUser::Operation);
    switch (route) {
    case ChannelRoute::Refused:
        return win::INVALID_HANDLE_VALUE;
    case ChannelRoute::ModemLine:
        if (choice == ChannelChoice::NetworkOnly) return win::INVALID_HANDLE_VALUE;
        return form.CommHandle;
    case ChannelRoute::Network:
        // The socket as the link controls connected it.
        if (choice == ChannelChoice::NetworkOnly) return form.CommHandle;
        break;
    case ChannelRoute::Serial:
        if (choice == ChannelChoice::NetworkOnly) return win::INVALID_HANDLE_VALUE;
        break;
    }
    // The port routine also sets the socket up (the shadows) and refuses a
    // settings text the port could not take, on either link.
    const win::HANDLE h = OpenCommPort(form.CommPortBox->currentText().toStdString(),
                                       form.CurrCfg->currentText().toStdString(), 0);
    if (h == win::INVALID_HANDLE_VALUE) return h;
    form.CommHandle = h;
    return h;
}

void ReleaseChannel(TMainForm& form, win::HANDLE h) {
    if (form.ModemLinked || NetConnected) return;
    CommCloseHandle(h);
    if (form.CommHandle == h) form.CommHandle = win::INVALID_HANDLE_VALUE;
}

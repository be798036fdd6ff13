// What the channel layer reads or sets on the main window: the channel handle,
// the held modem line and the modem controls. The main window implements this;
// tests implement it too. Until one is installed a plain headless host holds
// the values.
#pragma once

#include "platform/win.h"

#include <string>

class ChannelHost {
public:
    virtual ~ChannelHost() = default;

    // TMainForm::CommHandle: the serial handle of the running operation, the
    // dialled line while one is held, or the socket while connected.
    virtual win::HANDLE commHandle() const = 0;
    virtual void setCommHandle(win::HANDLE h) = 0;
    // TMainForm::ModemLinked.
    virtual bool modemLinked() const = 0;
    virtual void setModemLinked(bool linked) = 0;

    // ModemLinkCheck ticked, and the text of TelNo.
    virtual bool modemLinkChecked() const = 0;
    virtual std::string telNo() const = 0;
    // A successful dial disables ModemLinkCheck and TelNo and enables HangUpBtn.
    virtual void setModemControlsEnabled(bool enabled) = 0;
    virtual void setHangUpEnabled(bool enabled) = 0;
    // The SvrConnect waiting panel.
    virtual void showWaitPanel(const std::string& text, bool visible) = 0;
    // TMainForm::ShowStatus.
    virtual void showStatus(const std::string& text, int kind) = 0;
    // The network link went down by itself (NetLinkLost): called on whatever
    // thread met the loss, after the link's lock was given back. A host with
    // windows hands it to its own thread; a worker never touches a widget.
    virtual void netLinkLost() = 0;
};

// The installed host (never null: a headless host with plain fields by default).
ChannelHost& channelHost();
// Install a host; nullptr restores the headless default. The host must outlive
// its installation.
void setChannelHost(ChannelHost* host);

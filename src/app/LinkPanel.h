// The link controls of the driver-library page: the "MODEM" page (dial-up on
// the serial port) and the "TCP/IP" page (the network serial port). The page
// embeds one LinkPanel; the panel lends its modem controls to the main window,
// through which the port routines read and set them.
#pragma once

#include "app/Page.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TMainForm;

// The default connection text of the network serial port.
inline constexpr const char* DefaultIPAddress = "127.0.0.1:4001";

class LinkPanel : public QWidget, public TLinkControls {
    Q_OBJECT
public:
    LinkPanel(TMainForm& main, QWidget* parent = nullptr);
    ~LinkPanel() override;

    // Controls, named as the system names them.
    QTabWidget* LinkPages; // "MODEM" and "TCP/IP"
    QLineEdit* TelNo;
    QCheckBox* ModemLinkCheck;
    QPushButton* HangUpBtn;
    QCheckBox* IPCheck;
    QLineEdit* IPAddress;
    QPushButton* Button4; // "连接服务器"
    QPushButton* Button5; // "断开服务器"
    QGroupBox* StyleSelect;
    QButtonGroup* StyleSelectGroup; // items "GIZ端口" (0) and "网络端口" (1)

    // The mode group's selected item.
    int StyleIndex() const;
    void SetStyleIndex(int index);

    // Handlers. The tick handlers read the box's new state.
    void IPCheckClick();
    void ModemLinkCheckClick();
    void StyleSelectClick();
    void Button4Click();
    void Button5Click();
    void HangUpBtnClick();

    // True while something uses the channel: an operation's bracket or a
    // polling loop (CommBusy), or the terminal. The link controls then leave
    // the handle alone.
    bool ChannelInUse() const;
    // Ends a connect under way ("连接服务器"): it fails at once, without its
    // message box. Nothing when no connect runs.
    void CancelConnect();
    bool Connecting() const { return connecting_; }

    // TLinkControls
    bool ModemLinkChecked() const override;
    std::string TelNoText() const override;
    void SetModemControlsEnabled(bool enabled) override;
    void SetHangUpEnabled(bool enabled) override;
    void ShowNetLinkDown() override;

private:
    bool refuseWhileInUse();
    void setAddressEnabled(bool enabled);
    void setPortControlsEnabled(bool enabled);
    // The controls of an unconnected network link.
    void showDisconnected();

    TMainForm& main_;
    bool connecting_ = false;
    bool connectCancelled_ = false;
};

/*
 * Builds the two link tabs, dial-up on the serial port and the network serial port, and turns
 * their clicks into changes of the main window's channel state: CommHandle, ModemLinked and the
 * globals NetConnected, NetLinkLost and NetFramed. Every handler that could replace or close the
 * handle first asks refuseWhileInUse, which checks CommBusy, an open bracket, the terminal and a
 * connect under way, and shows a status text instead. The panel registers itself with the main
 * window at construction through SetLinkControls; the port routines then read and set the modem
 * controls through that interface, and the destructor unregisters it.
 */
#include "app/LinkPanel.h"

#include "app/DllTerminal.h"
#include "app/DllTestMain.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "platform/ui_hooks.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor Grey(0xC0, 0xC0, 0xC0);

// Names a widget and hands back the same pointer, so creating and naming fit in one expression.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

} // namespace

LinkPanel::LinkPanel(TMainForm& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName("LinkPanel");
    LinkPages = named(new QTabWidget(this), "LinkPages");

    // ---- "MODEM" ----
    auto* modem = named(new QWidget(LinkPages), "ModemSheet");
    // The number box only becomes editable once the modem tick is set.
    TelNo = named(new QLineEdit(modem), "TelNo");
    TelNo->setEnabled(false);
    ModemLinkCheck = named(new QCheckBox("使用MODEM拨号连接", modem), "ModemLinkCheck");
    HangUpBtn = named(new QPushButton("挂断", modem), "HangUpBtn");
    // The hang-up button is enabled from outside through SetHangUpEnabled, once a dial-up link
    // exists.
    HangUpBtn->setEnabled(false);
    auto* modemLayout = new QGridLayout(modem);
    modemLayout->addWidget(new QLabel("远端电话号码:", modem), 0, 0);
    modemLayout->addWidget(TelNo, 0, 1);
    modemLayout->addWidget(ModemLinkCheck, 1, 0, 1, 2);
    modemLayout->addWidget(HangUpBtn, 2, 1);
    LinkPages->addTab(modem, "MODEM");

    // ---- "TCP/IP" ----
    auto* net = named(new QWidget(LinkPages), "TcpIpSheet");
    IPCheck = named(new QCheckBox(net), "IPCheck");
    IPAddress = named(new QLineEdit(DefaultIPAddress, net), "IPAddress");
    Button4 = named(new QPushButton("连接服务器", net), "Button4");
    Button5 = named(new QPushButton("断开服务器", net), "Button5");
    StyleSelect = named(new QGroupBox("方式", net), "StyleSelect");
    StyleSelectGroup = new QButtonGroup(this);
    auto* styleLayout = new QVBoxLayout(StyleSelect);
    const char* styles[] = {"GIZ端口", "网络端口"};
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(styles[i], StyleSelect);
        r->setObjectName(QString("StyleSelect_%1").arg(i));
        StyleSelectGroup->addButton(r, i);
        styleLayout->addWidget(r);
    }
    // Checking by code emits no idClicked, so NetFramed is not derived here; it changes on a click
    // or on SetStyleIndex.
    StyleSelectGroup->button(0)->setChecked(true);
    setAddressEnabled(false);
    // Enabled only while IPCheck is ticked, as its tick handler keeps it.
    StyleSelect->setEnabled(false);
    Button4->setEnabled(false);
    Button5->setEnabled(false);
    auto* netLayout = new QGridLayout(net);
    auto* ipRow = new QHBoxLayout;
    ipRow->addWidget(IPCheck);
    ipRow->addWidget(new QLabel("使  用IP地址", net));
    ipRow->addWidget(IPAddress, 1);
    netLayout->addLayout(ipRow, 0, 0, 1, 2);
    netLayout->addWidget(Button4, 1, 0);
    netLayout->addWidget(Button5, 2, 0);
    netLayout->addWidget(StyleSelect, 1, 1, 2, 1);
    LinkPages->addTab(net, "TCP/IP");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(LinkPages);

    // The clicked signal is used rather than toggled, so the setChecked calls that undo a refused
    // tick do not re-enter the handlers.
    connect(IPCheck, &QCheckBox::clicked, this, &LinkPanel::IPCheckClick);
    connect(ModemLinkCheck, &QCheckBox::clicked, this, &LinkPanel::ModemLinkCheckClick);
    connect(StyleSelectGroup, &QButtonGroup::idClicked, this, &LinkPanel::StyleSelectClick);
    connect(Button4, &QPushButton::clicked, this, &LinkPanel::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &LinkPanel::Button5Click);
    connect(HangUpBtn, &QPushButton::clicked, this, &LinkPanel::HangUpBtnClick);

    // From here on the main window can reach this panel; the destructor undoes this only while the
    // window still exists.
    main_.SetLinkControls(this);
}

LinkPanel::~LinkPanel() {
    // As a child of the main window the panel goes after the window's own
    // destructor has run (and cleared MainForm); the window is gone then.
    if (MainForm == &main_) main_.SetLinkControls(nullptr);
}

int LinkPanel::StyleIndex() const {
    return StyleSelectGroup->checkedId();
}

void LinkPanel::SetStyleIndex(int index) {
    // An index with no button leaves the selection as it is, but NetFramed is still recomputed
    // from whatever is checked.
    if (auto* b = StyleSelectGroup->button(index)) b->setChecked(true);
    StyleSelectClick();
}

bool LinkPanel::ChannelInUse() const {
    // connecting_ is counted so that clicks on the link controls during Button4Click's own
    // blocking connect are refused too.
    return CommBusy != 0 || main_.CurrentBracket() != 0 || TerminalHoldsChannel() || connecting_;
}

void LinkPanel::CancelConnect() {
    if (connecting_) connectCancelled_ = true;
}

bool LinkPanel::refuseWhileInUse() {
    if (!ChannelInUse()) return false;
    main_.ShowStatus("请先停止当前操作！", StatusKind::Progress);
    return true;
}

void LinkPanel::setAddressEnabled(bool enabled) {
    IPAddress->setEnabled(enabled);
    QPalette p = IPAddress->palette();
    p.setColor(QPalette::Base, enabled ? palette().color(QPalette::Base) : Grey);
    // Disabled, the box still shows which converter the tool is connected to:
    // its text keeps the normal colour on the grey, never the style's pale
    // disabled grey.
    p.setColor(QPalette::Disabled, QPalette::Text, palette().color(QPalette::Active, QPalette::Text));
    IPAddress->setPalette(p);
}

void LinkPanel::setPortControlsEnabled(bool enabled) {
    if (main_.CommPortBox) main_.CommPortBox->setEnabled(enabled);
    if (main_.PortCfgBtn) main_.PortCfgBtn->setEnabled(enabled);
    if (main_.CurrCfg) main_.CurrCfg->setEnabled(enabled);
}

void LinkPanel::IPCheckClick() {
    if (refuseWhileInUse()) {
        // By the time clicked arrives the box has already flipped, so flipping it again restores
        // the state before the click.
        IPCheck->setChecked(!IPCheck->isChecked());
        return;
    }
    const bool on = IPCheck->isChecked();
    // The engineer chooses the link anew: a lost one is no longer in the way.
    NetLinkLost = 0;
    setAddressEnabled(on);
    Button4->setEnabled(on);
    StyleSelect->setEnabled(on);
    ModemLinkCheck->setEnabled(!on);
    // Whatever the previous link left in the handle is dropped, so the newly chosen link starts
    // with no channel.
    main_.CommHandle = 0;
}

void LinkPanel::ModemLinkCheckClick() {
    if (refuseWhileInUse()) {
        ModemLinkCheck->setChecked(!ModemLinkCheck->isChecked());
        return;
    }
    const bool on = ModemLinkCheck->isChecked();
    TelNo->setEnabled(on);
    // The modem and IP ticks exclude each other: setting one disables the other box.
    IPCheck->setEnabled(!on);
}

void LinkPanel::StyleSelectClick() {
    // Item 0 ("GIZ端口") gives 1; item 1, or -1 when nothing is checked, gives 0.
    NetFramed = StyleIndex() == 0 ? 1 : 0;
}

void LinkPanel::Button4Click() {
    if (NetConnected || refuseWhileInUse()) return;
    main_.showWaitPanel("正在连接服务器，请稍候...", true);
    // Lets the wait panel paint before the blocking connect starts.
    ProcessMessages();
    // The window stays live during the connect: the link controls refuse
    // meanwhile, and the reset item and the close box cancel it.
    connecting_ = true;
    connectCancelled_ = false;
    if (main_.ItemReset) main_.ItemReset->setEnabled(true);
    // The lambda is the connect's cancel test; CancelConnect sets the flag it reads.
    const win::SOCKET s =
        NetPortConnect(IPAddress->text().toStdString(), [this] { return connectCancelled_; });
    connecting_ = false;
    // The reset item stays enabled only if an operation's bracket is still open.
    if (main_.ItemReset) main_.ItemReset->setEnabled(main_.CurrentBracket() != 0);
    // A socket that did connect is closed here, because storing it would replace the handle of an
    // operation that took the channel meanwhile, and the engineer sees it as a failed connect.
    if (s != win::INVALID_SOCKET && (connectCancelled_ || ChannelInUse())) {
        // Cancelled just as it succeeded, or an operation holds the channel
        // now: the channel handle is not replaced under it.
        NetPortClose(s);
        main_.ShowStatus("连接服务器失败！", StatusKind::Progress);
        main_.showWaitPanel({}, false);
        return;
    }
    if (s == win::INVALID_SOCKET) {
        main_.ShowStatus("连接服务器失败！", StatusKind::Progress);
        main_.showWaitPanel({}, false);
        return;
    }
    // The socket becomes the channel that brackets and port routines use from now on.
    main_.CommHandle = s;
    NetLinkLost = 0;
    NetConnected = 1;
    main_.ShowStatus("成功连接服务器！", StatusKind::Progress);
    main_.showWaitPanel({}, false);
    Button4->setEnabled(false);
    Button5->setEnabled(true);
    IPCheck->setEnabled(false);
    setAddressEnabled(false);
    StyleSelect->setEnabled(false);
    // The serial port choice is locked while the socket is the channel.
    setPortControlsEnabled(false);
}

void LinkPanel::Button5Click() {
    if (!NetConnected || refuseWhileInUse()) return;
    // Cleared before the close, so ShowNetLinkDown no longer returns early once the link is
    // reported down.
    NetConnected = 0;
    NetPortClose(main_.CommHandle);
    main_.CommHandle = 0;
    showDisconnected();
}

void LinkPanel::showDisconnected() {
    Button4->setEnabled(true);
    Button5->setEnabled(false);
    IPCheck->setEnabled(true);
    setAddressEnabled(true);
    StyleSelect->setEnabled(true);
    setPortControlsEnabled(true);
}

void LinkPanel::ShowNetLinkDown() {
    // A connect under way meanwhile will set the controls itself.
    if (NetConnected || connecting_) return;
    showDisconnected();
}

void LinkPanel::HangUpBtnClick() {
    if (!main_.ModemLinked || refuseWhileInUse()) return;
    // Hangs up and closes the serial handle before the handle and ModemLinked are cleared.
    ModemHangUp(main_.CommHandle, 2);
    CommCloseHandle(main_.CommHandle);
    main_.CommHandle = 0;
    main_.ModemLinked = false;
    HangUpBtn->setEnabled(false);
    ModemLinkCheck->setEnabled(true);
    // The number box again follows the tick, as in ModemLinkCheckClick.
    TelNo->setEnabled(ModemLinkCheck->isChecked());
}

bool LinkPanel::ModemLinkChecked() const {
    return ModemLinkCheck->isChecked();
}

std::string LinkPanel::TelNoText() const {
    return TelNo->text().toStdString();
}

// Called by the port routines; the same flag drives both the tick and the number box.
void LinkPanel::SetModemControlsEnabled(bool enabled) {
    ModemLinkCheck->setEnabled(enabled);
    TelNo->setEnabled(enabled);
}

void LinkPanel::SetHangUpEnabled(bool enabled) {
    HangUpBtn->setEnabled(enabled);
}

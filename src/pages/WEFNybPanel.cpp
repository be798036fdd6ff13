/*
 * Edits the settings of a WEF-NYB module: E1 slot use, line type, video and data port rates,
 * dynamic link, terminal mode, CRC-4, port closing and data direction. The constructor builds five
 * tabs and two buttons, then connects the interlock handlers (TrackBarSXChange, RadioShixiClick,
 * RadioTBKClick, TabSheet27Show), which keep the slot choice, video rate, port groups and dynamic
 * link consistent with each other. Settings packs the controls into a WefNybSettings.
 * WefNybSetButtonClick turns that into a command with WefNybWriteCommand and sends it through a
 * RawPortSession. WefNybReadButtonClick sends the read command and hands the decoded answer to
 * showSettings, which writes it back into the controls. Both commands return at once while
 * CommBusy is set.
 */
#include "pages/WEFNybPanel.h"

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/RawPortSession.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

namespace {

// Builds a word-wrapped explanation label; the parent widget owns it.
QLabel* note(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString(text), parent);
    l->setWordWrap(true);
    return l;
}

// Builds a named radio group with its items and start index; the caller places it in a layout.
TRadioGroup* group(const char* caption, const char* name, const QStringList& items, int index,
                   QWidget* parent) {
    auto* g = new TRadioGroup(QString(caption), parent);
    g->setObjectName(name);
    g->SetItems(items);
    g->SetItemIndex(index);
    return g;
}

QCheckBox* check(const char* caption, const char* name, QWidget* parent) {
    auto* c = new QCheckBox(QString(caption), parent);
    c->setObjectName(name);
    return c;
}

// Items of the slot group.
constexpr int NoSlot = 0;
constexpr int OneSlot = 1;
constexpr int TwoSlots = 2;
// Items of the video-rate group and the port groups.
constexpr int Video48k = 0;
constexpr int Video64k = 1;
constexpr int Video112k = 2;
constexpr int PortNormal = 0;
constexpr int PortClosed = 1;

// Copies the command string into bytes one character at a time, with no terminator added.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace

// For example, WrongLengthText(5, 7) reads "返回字节数不正确:5字节(应为7Byte)".
QString WEFNybPanel::WrongLengthText(long count, int expected) {
    return QString("返回字节数不正确:%1字节(应为%2Byte)").arg(count).arg(expected);
}

WEFNybPanel::WEFNybPanel(TMainForm& form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName("NybPanel");
    auto* v = new QVBoxLayout(this);
    PageControl3 = new QTabWidget(this);
    PageControl3->setObjectName("PageControl3");

    // "E1接口"
    auto* e1 = new QWidget(PageControl3);
    auto* e1l = new QVBoxLayout(e1);
    auto* slotBox = new QGroupBox(QString("选择时隙："), e1);
    auto* sl = new QVBoxLayout(slotBox);
    sl->addWidget(note("WEF-NYB模块可以把两个串口的数据复用在1或2个时隙上传输，请选择可用的时隙号（两个时隙"
                       "必须相连！）",
                       slotBox));
    auto* slotRow = new QHBoxLayout;
    // Starts at one slot. LabelSX keeps its plain "1" until TrackBarSXChange or RadioShixiClick
    // first rewrites it.
    RadioShixi =
        group("", "RadioShixi", {QString("不占用时隙"), QString("占用一个时隙"), QString("占用两个时隙")},
              OneSlot, slotBox);
    slotRow->addWidget(RadioShixi);
    auto* track = new QVBoxLayout;
    LabelSX = new QLabel("1", slotBox);
    LabelSX->setObjectName("LabelSX");
    TrackBarSX = new QSlider(Qt::Horizontal, slotBox);
    TrackBarSX->setObjectName("TrackBarSX");
    // The two-slot interlocks keep the slider below LastSlot, so that slot value + 1 stays in
    // range.
    TrackBarSX->setRange(wefnyb::FirstSlot, wefnyb::LastSlot);
    TrackBarSX->setValue(wefnyb::FirstSlot);
    track->addWidget(LabelSX);
    track->addWidget(TrackBarSX);
    slotRow->addLayout(track, 1);
    sl->addLayout(slotRow);
    e1l->addWidget(slotBox);
    auto* line = new QGroupBox(QString("E1线路接口类型"), e1);
    auto* ll = new QVBoxLayout(line);
    ll->addWidget(note("改变线路接口类型的时候，也要同时拨动WEF-NYB模块上的SW1和模板上的SW1。", line));
    RadioE1 = group("", "RadioE1", {QString("75Ω非平衡"), QString("120Ω平衡")}, 0, line);
    RadioE1->SetColumns(2);
    ll->addWidget(RadioE1);
    e1l->addWidget(line);
    e1l->addStretch(1);
    PageControl3->addTab(e1, QString("E1接口"));

    // "串口速率"
    auto* rates = new QWidget(PageControl3);
    auto* rl = new QVBoxLayout(rates);
    rl->addWidget(note("当前E1口设置：占用1个时隙，总带宽64K。", rates));
    auto* rateRow = new QHBoxLayout;
    RadioTBK = group("VIDEO PORT", "RadioTBK", {"48Kbps", "64Kbps", "112kbps"}, Video48k, rates);
    // Starts at item 3, "9600bps".
    RadioData =
        group("DATA PORT", "RadioData", {"1200bps", "2400bps", "4800bps", "9600bps", "19200bps"}, 3, rates);
    rateRow->addWidget(RadioTBK);
    rateRow->addWidget(RadioData);
    rl->addLayout(rateRow);
    auto* link = new QGroupBox(QString("动态链路："), rates);
    auto* lkl = new QVBoxLayout(link);
    lkl->addWidget(note("仅当异步口有数据时才在2M线路上建立数据链路，这允许多个NYB共享一个时隙！", link));
    EnableLink = check("把这块WEF-NYB设置为支持动态链路方式！", "EnableLink", link);
    lkl->addWidget(EnableLink);
    rl->addWidget(link);
    rl->addStretch(1);
    PageControl3->addTab(rates, QString("串口速率"));

    // "模式设置"
    auto* modes = new QWidget(PageControl3);
    auto* ml = new QVBoxLayout(modes);
    auto* work = new QGroupBox(QString("工作模式："), modes);
    auto* wl = new QVBoxLayout(work);
    wl->addWidget(note("终端模式下模块作为E1线路的末端工作。", work));
    ModeCheck = check("设为终端模式", "ModeCheck", work);
    wl->addWidget(ModeCheck);
    ml->addWidget(work);
    auto* crc = new QGroupBox(QString("CRC4校验："), modes);
    auto* cl = new QVBoxLayout(crc);
    cl->addWidget(note("E1口重新计算经过本模块的CRC-4校验。", crc));
    CheckCRC4 = check("E1口重新检验CRC-4", "CheckCRC4", crc);
    cl->addWidget(CheckCRC4);
    ml->addWidget(crc);
    ml->addStretch(1);
    PageControl3->addTab(modes, QString("模式设置"));

    // "数据口屏蔽": shows what the slot and rate choices leave of the ports.
    TabSheet27 = new QWidget(PageControl3);
    TabSheet27->setObjectName("TabSheet27");
    auto* pl = new QVBoxLayout(TabSheet27);
    pl->addWidget(note("关闭同步口后，视频口的数据不再插入E1线路。", TabSheet27));
    pl->addWidget(note("关闭异步口后，数据口的数据不再插入E1线路。", TabSheet27));
    auto* portRow = new QHBoxLayout;
    RadioP1 =
        group("同步口", "RadioP1", {QString("正常工作"), QString("关闭同步口")}, PortNormal, TabSheet27);
    RadioP2 =
        group("异步口", "RadioP2", {QString("正常工作"), QString("关闭异步口")}, PortNormal, TabSheet27);
    // The user cannot pick these groups. Only the interlocks and showSettings set them, and
    // Settings turns PortClosed into the closed flags.
    RadioP1->setEnabled(false);
    RadioP2->setEnabled(false);
    portRow->addWidget(RadioP1);
    portRow->addWidget(RadioP2);
    pl->addLayout(portRow);
    pl->addStretch(1);
    PageControl3->addTab(TabSheet27, QString("数据口屏蔽"));

    // "数据方向"
    auto* direction = new QWidget(PageControl3);
    auto* dl = new QVBoxLayout(direction);
    serialFangxiang = group("数据方向", "serialFangxiang",
                            {QString("串口数据插入主E1方向"), QString("串口数据插入从E1方向")}, 0, direction);
    dl->addWidget(serialFangxiang);
    dl->addStretch(1);
    PageControl3->addTab(direction, QString("数据方向"));

    // The panel opens on the port tab. currentChanged fires only when the tab changes, so
    // showEvent covers the first view.
    PageControl3->setCurrentWidget(TabSheet27);
    v->addWidget(PageControl3, 1);

    auto* buttons = new QHBoxLayout;
    WefNybSetButton = new QPushButton(QString("参数设置"), this);
    WefNybSetButton->setObjectName("WefNybSetButton");
    WefNybReadButton = new QPushButton(QString("参数读取"), this);
    WefNybReadButton->setObjectName("WefNybReadButton");
    buttons->addStretch(1);
    buttons->addWidget(WefNybSetButton);
    buttons->addWidget(WefNybReadButton);
    v->addLayout(buttons);

    // Connected after the start state is set: building the controls runs no
    // interlock.
    connect(TrackBarSX, &QSlider::valueChanged, this, &WEFNybPanel::TrackBarSXChange);
    connect(RadioShixi, &TRadioGroup::Click, this, &WEFNybPanel::RadioShixiClick);
    connect(RadioTBK, &TRadioGroup::Click, this, &WEFNybPanel::RadioTBKClick);
    // Recomputes the port groups only when the port tab becomes the current tab.
    connect(PageControl3, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl3->widget(index) == TabSheet27) TabSheet27Show();
    });
    connect(WefNybSetButton, &QPushButton::clicked, this, &WEFNybPanel::WefNybSetButtonClick);
    connect(WefNybReadButton, &QPushButton::clicked, this, &WEFNybPanel::WefNybReadButtonClick);
}

void WEFNybPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Recomputes the port groups whenever the panel is shown with the port tab current, because no
    // tab change signals that case.
    if (PageControl3->currentWidget() == TabSheet27) TabSheet27Show();
}

// ---- interlocks --------------------------------------------------------------------

void WEFNybPanel::TrackBarSXChange() {
    switch (RadioShixi->ItemIndex()) {
    case OneSlot:
        LabelSX->setVisible(true);
        LabelSX->setText(QString("占用时隙:%1").arg(TrackBarSX->value()));
        break;
    case TwoSlots:
        LabelSX->setVisible(true);
        // Two slotBox must follow each other: 31 has no next.
        if (TrackBarSX->value() == wefnyb::LastSlot) TrackBarSX->setValue(wefnyb::LastSlot - 1);
        LabelSX->setText(
            QString("占用时隙:%1及时隙%2").arg(TrackBarSX->value()).arg(TrackBarSX->value() + 1));
        break;
    case NoSlot:
        // The slider keeps its value while hidden, and Settings still sends it as firstSlot.
        LabelSX->setVisible(false);
        break;
    default:
        break;
    }
}

void WEFNybPanel::RadioShixiClick() {
    // Every case starts from open ports and enabled rate groups. Only the no-slot case closes and
    // disables them again.
    RadioP1->SetItemIndex(PortNormal);
    RadioP2->SetItemIndex(PortNormal);
    RadioTBK->setEnabled(true);
    RadioData->setEnabled(true);
    switch (RadioShixi->ItemIndex()) {
    case OneSlot:
        LabelSX->setVisible(true);
        LabelSX->setText(QString("占用时隙:%1").arg(TrackBarSX->value()));
        // Here 112k drops to 64k. RadioTBKClick drops it to 48k instead.
        if (RadioTBK->ItemIndex() == Video112k) RadioTBK->SetItemIndex(Video64k);
        break;
    case TwoSlots:
        LabelSX->setVisible(true);
        if (TrackBarSX->value() == wefnyb::LastSlot) TrackBarSX->setValue(wefnyb::LastSlot - 1);
        LabelSX->setText(
            QString("占用时隙:%1及时隙:%2").arg(TrackBarSX->value()).arg(TrackBarSX->value() + 1));
        // Two slots always force the 112k video rate.
        RadioTBK->SetItemIndex(Video112k);
        break;
    case NoSlot:
        LabelSX->setVisible(false);
        // With no slot, the rate groups are set to 48k and disabled, and both ports are closed.
        RadioTBK->SetItemIndex(Video48k);
        RadioP1->SetItemIndex(PortClosed);
        RadioP2->SetItemIndex(PortClosed);
        RadioTBK->setEnabled(false);
        RadioData->setEnabled(false);
        break;
    default:
        break;
    }
}

void WEFNybPanel::RadioTBKClick() {
    RadioP1->SetItemIndex(PortNormal);
    RadioP2->SetItemIndex(PortNormal);
    if (RadioShixi->ItemIndex() == OneSlot) {
        // One slot carries 64 kbit/s: 112 kbit/s video does not fit.
        if (RadioTBK->ItemIndex() == Video112k) RadioTBK->SetItemIndex(Video48k);
        RadioP1->SetItemIndex(PortNormal);
        // With one slot and 64k video, the async port stays closed. The 48k branch below reopens
        // it.
        RadioP2->SetItemIndex(PortClosed);
    } else if (RadioShixi->ItemIndex() == TwoSlots) {
        RadioTBK->SetItemIndex(Video112k);
        RadioP1->SetItemIndex(PortNormal);
        RadioP2->SetItemIndex(PortNormal);
    }
    // Any rate but 48k unchecks and disables the dynamic link. At 48k both ports open. For
    // example, one slot + 64k gives P1 normal, P2 closed, link off, while one slot + 48k gives
    // both ports normal and the link enabled.
    if (RadioTBK->ItemIndex() != Video48k) {
        EnableLink->setChecked(false);
        EnableLink->setEnabled(false);
    } else {
        EnableLink->setEnabled(true);
        RadioP1->SetItemIndex(PortNormal);
        RadioP2->SetItemIndex(PortNormal);
    }
}

void WEFNybPanel::TabSheet27Show() {
    // Only the no-slot choice is enforced here; other port states stay as the interlocks left
    // them.
    if (RadioShixi->ItemIndex() == NoSlot) {
        RadioP1->SetItemIndex(PortClosed);
        RadioP2->SetItemIndex(PortClosed);
    }
}

// ---- the two commands --------------------------------------------------------------

WefNybSettings WEFNybPanel::Settings() const {
    // Each control adds one bit to the flags. For example, two slots with terminal mode and CRC-4
    // give TwoSlots | TerminalMode | RecomputeCrc4. No slot and one slot both leave the TwoSlots
    // bit clear.
    WefNybSettings s;
    std::uint8_t f = 0;
    if (RadioShixi->ItemIndex() == TwoSlots) f |= wefnyb::TwoSlots;
    if (ModeCheck->isChecked()) f |= wefnyb::TerminalMode;
    if (RadioE1->ItemIndex() == 1) f |= wefnyb::Balanced120;
    if (RadioP1->ItemIndex() == PortClosed) f |= wefnyb::SyncPortClosed;
    if (RadioP2->ItemIndex() == PortClosed) f |= wefnyb::AsyncPortClosed;
    if (CheckCRC4->isChecked()) f |= wefnyb::RecomputeCrc4;
    if (serialFangxiang->ItemIndex() == 1) f |= wefnyb::SlaveDirection;
    if (EnableLink->isChecked()) f |= wefnyb::DynamicLink;
    s.flags = f;
    s.firstSlot = TrackBarSX->value();
    s.videoIndex = RadioTBK->ItemIndex();
    s.dataIndex = RadioData->ItemIndex();
    return s;
}

void WEFNybPanel::WefNybSetButtonClick() {
    if (CommBusy) return;
    // An empty result shows NoVideoRateText, and no port is opened.
    const std::optional<std::string> command = WefNybWriteCommand(Settings());
    if (!command) {
        form_.ShowStatus(QString(NoVideoRateText), StatusKind::Failure);
        return;
    }
    RawPortSession session(form_);
    // When Open fails, the handler just returns; nothing is sent.
    if (!session.Open(WefNybSetButton)) return;
    session.Send(bytesOf(*command));
    // An empty vector is taken as no answer at all.
    const std::vector<std::uint8_t> answer = session.Receive(wefnyb::WriteAnswerSize);
    if (answer.empty()) {
        session.FailAnswer(QString(NoAnswerText));
        return;
    }
    // WefNybWriteReturnCode is empty for an answer of the wrong length. The message then shows the
    // received count against WriteAnswerSize.
    const std::optional<std::uint8_t> rtn = WefNybWriteReturnCode(answer.data(), answer.size());
    if (!rtn) {
        session.FailAnswer(WrongLengthText(static_cast<long>(answer.size()), wefnyb::WriteAnswerSize));
        return;
    }
    // A non-zero return code is reported through session.Fail, and only zero counts as success.
    if (*rtn != 0)
        session.Fail(QString(RefusedText));
    else
        form_.ShowStatus(QString(DoneText), StatusKind::Success);
}

void WEFNybPanel::WefNybReadButtonClick() {
    if (CommBusy) return;
    RawPortSession session(form_);
    if (!session.Open(WefNybReadButton)) return;
    session.Send(bytesOf(wefnyb::ReadCommand));
    // The answer must be exactly ReadAnswerSize bytes for WefNybDecodeReadAnswer to accept it.
    const std::vector<std::uint8_t> answer = session.Receive(wefnyb::ReadAnswerSize);
    if (answer.empty()) {
        session.FailAnswer(QString(NoAnswerText));
        return;
    }
    const std::optional<WefNybSettings> s = WefNybDecodeReadAnswer(answer.data(), answer.size());
    // An answer of another length leaves the controls as they were.
    if (!s) {
        session.FailAnswer(WrongLengthText(static_cast<long>(answer.size()), wefnyb::ReadAnswerSize));
        return;
    }
    // The success status is shown only after every control holds the read values.
    showSettings(*s);
    form_.ShowStatus(QString(DoneText), StatusKind::Success);
}

void WEFNybPanel::showSettings(const WefNybSettings& s) {
    // In this order: the slot, port and rate assignments run the interlocks
    // when they change something, as a user's choices would.
    const std::uint8_t f = s.flags;
    // A clear TwoSlots bit always gives OneSlot, so a read never selects "不占用时隙".
    RadioShixi->SetItemIndex((f & wefnyb::TwoSlots) ? TwoSlots : OneSlot);
    ModeCheck->setChecked(f & wefnyb::TerminalMode);
    RadioE1->SetItemIndex((f & wefnyb::Balanced120) ? 1 : 0);
    RadioP1->SetItemIndex((f & wefnyb::SyncPortClosed) ? PortClosed : PortNormal);
    RadioP2->SetItemIndex((f & wefnyb::AsyncPortClosed) ? PortClosed : PortNormal);
    CheckCRC4->setChecked(f & wefnyb::RecomputeCrc4);
    serialFangxiang->SetItemIndex((f & wefnyb::SlaveDirection) ? 1 : 0);
    EnableLink->setChecked(f & wefnyb::DynamicLink);
    // setValue clamps to the slider range. A changed value emits valueChanged and runs
    // TrackBarSXChange, which moves LastSlot back one when two slots are chosen.
    TrackBarSX->setValue(s.firstSlot);
    // A rate index without an item (3) leaves the group without a selection.
    RadioTBK->SetItemIndex(s.videoIndex);
    // The data rate index goes in as decoded, like the video index above.
    RadioData->SetItemIndex(s.dataIndex);
}

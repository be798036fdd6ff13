#include "pages/DUVPage.h"

#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RawPortSession.h"
#include "devices/DUV.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

const char* const TDUVPage::SendFailedText = "发送命令失败!";
const char* const TDUVPage::AddressRangeText = "地址超出范围(0-255),命令未发送!";

namespace {

// ShowStatus kind that puts the text on the status line and nothing more.
constexpr int StatusLineOnly = 4;

} // namespace

TDUVPage::TDUVPage(TMainForm& main) : TPage(main, "TabSheetDUV", "DUV") {
    buildControls();
}

void RegisterDUVPage() {
    RegisterPage("TabSheetDUV", {.place = 11, .shown = false}, [](TMainForm& m) { return new TDUVPage(m); });
}

int TDUVPage::Tag(const QObject* button) {
    const QVariant tag = button ? button->property("Tag") : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

QToolButton* TDUVPage::holdButton(const char* name, const char* caption, int tag) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(QString(caption));
    b->setToolTip(QString(caption));
    b->setProperty("Tag", tag);
    b->setMinimumSize(56, 28);
    connect(b, &QToolButton::pressed, this, [this, b] { DUV_BtnMouseDown(b); });
    // Qt reports a release when the mouse leaves the pressed button too.
    connect(b, &QToolButton::released, this, [this, b] { endHold(b); });
    b->installEventFilter(this);
    return b;
}

void TDUVPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    DUVToolBar = new QToolBar(this);
    DUVToolBar->setObjectName("DUVToolBar");
    DUVToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto check = [this](const char* name, const char* caption, int tag) {
        auto* b = new CheckToolButton(DUVToolBar);
        b->setObjectName(name);
        b->setText(QString(caption));
        b->setToolTip(QString(caption));
        b->setProperty("Tag", tag);
        connect(b, &CheckToolButton::Click, this, [this, b] { DUVBtnClick(b); });
        DUVToolBar->addWidget(b);
        return b;
    };
    DUV_AutoBtn = check("DUV_AutoBtn", "自动", 36);
    ToolButton9 = check("ToolButton9", "警灯", 37);
    ToolButton5 = check("ToolButton5", "电源(220V)", 38);
    ToolButton6 = check("ToolButton6", "电源(12V)", 39);
    ToolButton7 = check("ToolButton7", "保留1", 16);
    ToolButton8 = check("ToolButton8", "保留2", 17);
    layout->addWidget(DUVToolBar);

    auto* body = new QHBoxLayout;
    auto* pan = new QGroupBox(QString("云台"), this);
    auto* panGrid = new QGridLayout(pan);
    DUV_UpBtn = holdButton("DUV_UpBtn", "镜头上移", 32);
    DUV_DownBtn = holdButton("DUV_DownBtn", "镜头下移", 33);
    DUV_LeftBtn = holdButton("DUV_LeftBtn", "镜头左移", 34);
    DUV_RightBtn = holdButton("DUV_RightBtn", "镜头右移", 35);
    panGrid->addWidget(DUV_UpBtn, 0, 1);
    panGrid->addWidget(DUV_LeftBtn, 1, 0);
    panGrid->addWidget(DUV_RightBtn, 1, 2);
    panGrid->addWidget(DUV_DownBtn, 2, 1);
    body->addWidget(pan);

    auto* lens = new QGroupBox(QString("镜头"), this);
    auto* lensGrid = new QGridLayout(lens);
    SpeedButton9 = holdButton("SpeedButton9", "变倍小", 18);
    SpeedButton8 = holdButton("SpeedButton8", "变倍大", 19);
    SpeedButton10 = holdButton("SpeedButton10", "焦距远", 20);
    SpeedButton11 = holdButton("SpeedButton11", "焦距近", 21);
    SpeedButton12 = holdButton("SpeedButton12", "光圈小", 22);
    SpeedButton13 = holdButton("SpeedButton13", "光圈大", 23);
    lensGrid->addWidget(SpeedButton9, 0, 0);
    lensGrid->addWidget(SpeedButton8, 0, 1);
    lensGrid->addWidget(SpeedButton10, 1, 0);
    lensGrid->addWidget(SpeedButton11, 1, 1);
    lensGrid->addWidget(SpeedButton12, 2, 0);
    lensGrid->addWidget(SpeedButton13, 2, 1);
    body->addWidget(lens);
    body->addStretch(1);
    layout->addLayout(body);
    layout->addStretch(1);
}

// ---- handlers --------------------------------------------------------------------

void TDUVPage::DUV_BtnMouseDown(QToolButton* button) {
    // The press Qt reports again when the mouse comes back over a held
    // button sends nothing new.
    if (held_ == button) return;
    if (held_) endHold(held_);
    // Held before the send: the send shows its frame in the monitor, which
    // dispatches events, and a quick click's release arrives inside it.
    held_ = button;
    pressing_ = button;
    const bool sent = sendOrReport(Tag(button) | DUVActiveBit);
    pressing_ = nullptr;
    const int owed = std::exchange(owedRelease_, -1);
    if (!sent) {
        if (held_ == button) held_ = nullptr;
        return;
    }
    // A release that came after the press's bytes went out follows it
    // without a purge, which could drop the press still in the output queue.
    if (owed >= 0) {
        releaseBehind_ = true;
        sendOrReport(owed);
        releaseBehind_ = false;
    }
}

void TDUVPage::DUV_BtnMouseUp(QToolButton* button) {
    sendOrReport(Tag(button));
}

void TDUVPage::endHold(QToolButton* button) {
    if (!button || held_ != button) return;
    held_ = nullptr;
    if (pressing_ == button) {
        // Sent by the press once its own bytes are out.
        owedRelease_ = Tag(button);
        return;
    }
    DUV_BtnMouseUp(button);
}

void TDUVPage::DUVBtnClick(CheckToolButton* button) {
    const bool down = button->Down();
    const int code = down ? Tag(button) | DUVActiveBit : Tag(button);
    // The controller did not switch: the button shows what it still does.
    if (!sendOrReport(code)) button->SetDown(!down);
}

bool TDUVPage::sendOrReport(int code) {
    const int address = Main().UnitNoBox->value();
    if (address < 0 || address > DUVAddressMax) {
        Main().ShowStatus(QString(AddressRangeText), StatusKind::Failure);
        return false;
    }
    failureShown_ = false;
    if (SendDUVCommand(code)) return true;
    if (!failureShown_) Main().ShowStatus(QString(SendFailedText), StatusKind::Failure);
    return false;
}

bool TDUVPage::SendDUVCommand(int code) {
    if (CommBusy) return false;
    const int address = Main().UnitNoBox->value();
    // The one address byte cannot carry more: another camera would move.
    if (address < 0 || address > DUVAddressMax) return false;
    const DUVCommand command = BuildDUVCommand(address, code);
    RawPortSession session(Main());
    if (!session.Open(this, BracketKind::BusyOnly)) {
        // The port routine said why the channel could not be had ("网络连接
        // 已断开，请重新连接服务器！", a port in use, ...): that is the one box.
        failureShown_ = true;
        return false;
    }
    Main().ShowStatus(QString::asprintf("发送命令:%02X %02X %02X", command[0], command[1], command[2]),
                      StatusLineOnly);
    bool sent = releaseBehind_ ? session.SendBehind(command.data(), command.size())
                               : session.Send(command.data(), command.size());
    // The session words a failed send: a link lost under it is named.
    if (!sent) {
        session.Fail(QString(SendFailedText));
        failureShown_ = true;
    }
    // A hold button's release that came in during its press goes out on the
    // same opening of the port, right behind the press (no purge between,
    // which would drop the press still in the output queue).
    if (sent && owedRelease_ >= 0) {
        const DUVCommand release = BuildDUVCommand(address, std::exchange(owedRelease_, -1));
        Main().ShowStatus(QString::asprintf("发送命令:%02X %02X %02X", release[0], release[1], release[2]),
                          StatusLineOnly);
        if (!session.SendBehind(release.data(), release.size())) session.Fail(QString(SendFailedText));
    }
    session.Close();
    return sent;
}

bool TDUVPage::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button && button == held_) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // Also a release outside the button, which Qt reports as none.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) endHold(button);
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
            // The mouse release will never reach the button.
            endHold(button);
            break;
        default:
            break;
        }
    }
    return TPage::eventFilter(watched, event);
}

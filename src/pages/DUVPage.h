// The DUV page (TabSheetDUV): drives a camera pan/tilt and lens controller
// with 3-byte commands that get no answer. Ten hold buttons send their code
// with the active bit while pressed and without it when the hold ends; six
// check buttons send theirs with the active bit while down.
#pragma once

#include "app/Page.h"

#include <QPointer>
#include <QString>

class CheckToolButton;
class QToolBar;
class QToolButton;
class TMainForm;

class TDUVPage : public TPage {
    Q_OBJECT
public:
    explicit TDUVPage(TMainForm& main);

    // Controls (object names as the components' names).
    QToolButton* DUV_UpBtn = nullptr;
    QToolButton* DUV_DownBtn = nullptr;
    QToolButton* DUV_LeftBtn = nullptr;
    QToolButton* DUV_RightBtn = nullptr;
    QToolButton* SpeedButton8 = nullptr;
    QToolButton* SpeedButton9 = nullptr;
    QToolButton* SpeedButton10 = nullptr;
    QToolButton* SpeedButton11 = nullptr;
    QToolButton* SpeedButton12 = nullptr;
    QToolButton* SpeedButton13 = nullptr;
    CheckToolButton* DUV_AutoBtn = nullptr;
    CheckToolButton* ToolButton5 = nullptr;
    CheckToolButton* ToolButton6 = nullptr;
    CheckToolButton* ToolButton7 = nullptr;
    CheckToolButton* ToolButton8 = nullptr;
    CheckToolButton* ToolButton9 = nullptr;
    QToolBar* DUVToolBar = nullptr; // the six check buttons

    // The code of a button (its Tag), -1 for none.
    static int Tag(const QObject* button);

    // Handlers.
    void DUV_BtnMouseDown(QToolButton* button);
    void DUV_BtnMouseUp(QToolButton* button);
    void DUVBtnClick(CheckToolButton* button);
    // False when nothing went out: the channel busy, no port, an address the
    // command cannot carry, or a failed write.
    bool SendDUVCommand(int code);

    // The hold button whose release code is still owed (nullptr: none).
    QToolButton* HeldButton() const { return held_; }

    static const char* const SendFailedText;   // "发送命令失败!"
    static const char* const AddressRangeText; // an address above 255

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QToolButton* holdButton(const char* name, const char* caption, int tag);
    // Sends, or shows why not; false when nothing went out.
    bool sendOrReport(int code);
    // Ends the hold of button, if it is the held one: its release code once.
    void endHold(QToolButton* button);

    QPointer<QToolButton> held_;
    QPointer<QToolButton> pressing_; // the hold button whose press is going out
    int owedRelease_ = -1;           // its release code, when it came meanwhile
    bool releaseBehind_ = false;     // sending an owed release: no purge before it
    bool failureShown_ = false;      // the session has worded the failed send
};

void RegisterDUVPage();

// The main window: the frame every page lives in, the state shared by all
// pages (channel handle, busy flag, polling pace and counters) and the
// operation bracket around every device operation.
//
// For page code, the public surface is:
//   - CommBracket: hold one for every device operation, begin it with the
//     page's device object (or none), end it where the operation ends; it
//     ends itself on every other path and never ends a newer bracket.
//   - RunPollingLoop(): the whole timer-paced loop of a check-style loop
//     button; the page gives the bracket opening and the body of one pass,
//     and calls PollRead() for each read of the pass.
//   - ShowStatus(text, kind): status line, boxes and success panel.
//   - MsgAdd / MsgClear / MsgLineCount / MsgAddCapped: the message window.
//   - the shared controls and fields below (system names).
// See Page.h for how a page registers with the frame.
#pragma once

#include "app/Page.h"
#include "comm/ChannelHost.h"
#include "platform/win.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class QSystemTrayIcon;
class SampleBase;

// Set while an operation holds the channel; every handler that starts an
// operation returns at once while it is set.
extern std::atomic<int> CommBusy;
// Set by every Timer1 tick, consumed by the polling loop (or the GUX thread).
extern std::atomic<int> PollTick;
// Passes, successful and failed passes of the running loop.
extern std::atomic<int> PollCount;
extern std::atomic<int> PollSuccessCount;
extern std::atomic<int> PollFailCount;

class TMainForm;
extern TMainForm* MainForm;

class TMainForm : public QMainWindow, public ChannelHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- fields of the system's own ----
    win::HANDLE CommHandle = 0;
    int TipIndex = 0;
    void* DllModule = nullptr;
    void* DllEntry = nullptr;
    int VotMode = 0;
    bool ModemLinked = false;
    std::intptr_t HeartbeatThread = 0;

    // ---- shared controls (objectName = the system name) ----
    QStatusBar* StatusBar = nullptr;
    QLabel* SuccessBox = nullptr; // " 操作成功！", hidden at start
    QComboBox* CommPortBox = nullptr;
    QToolButton* PortCfgBtn = nullptr;
    QComboBox* CurrCfg = nullptr;
    QSpinBox* UnitNoBox = nullptr;
    QToolBar* MainToolBar = nullptr;
    QWidget* TopPanel = nullptr; // tip band, hidden at start
    QLabel* LabelWizard = nullptr;
    QSpinBox* UpDown2 = nullptr;
    QStringList LearnList; // the tips, one a line
    QTabWidget* PageControl1 = nullptr;
    QWidget* LeftPanel = nullptr;
    QListWidget* MsgWindow = nullptr;
    QLabel* TXConterMsg = nullptr;
    QLabel* SuccessMsg = nullptr;
    QLabel* FailMsg = nullptr;
    QLineEdit* DelayBox = nullptr;
    QTimer* Timer1 = nullptr;
    QProgressBar* AnimateCopy = nullptr; // busy animation, hidden at rest
    QLabel* SvrConnect = nullptr;        // waiting panel of a network connect
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* OperationItem = nullptr; // "操作"
    QAction* ItemReset = nullptr;   // "保留功能"
    QAction* ItemDLLTEST = nullptr;
    QAction* ItemExit = nullptr;
    QAction* N4 = nullptr; // "通讯参数"
    QAction* ItemShowStatus = nullptr;
    QAction* ItemShowRightWin = nullptr;
    QAction* ItemShowMsg = nullptr;
    QAction* ItemCommView = nullptr;
    QAction* AboutItem = nullptr;

    // ---- status reporting ----
    // The text always goes to the status line; then by kind: 0 dispatch,
    // 1 error box "操作失败", 2 success panel for 500 ms, 3 box "操作成功",
    // 8 panel shown, 9 panel hidden; any other kind nothing more.
    void ShowStatus(const QString& text, int kind);
    void ShowStatus(const std::string& text, int kind) { ShowStatus(QString::fromStdString(text), kind); }
    void ShowStatus(const char* text, int kind) { ShowStatus(QString::fromUtf8(text), kind); }
    // The application's hint (status tip) goes to the status line.
    void ShowHint(const QString& hint);
    QString StatusText() const;

    // ---- message window ----
    void MsgAdd(const QString& line);
    // Clears the window first when it holds more than 15 lines.
    void MsgAddCapped(const QString& line);
    void MsgClear();
    int MsgLineCount() const;
    QString MsgLine(int i) const;

    // ---- operation bracket (prefer CommBracket) ----
    // Opens the port (with a device), lends handle and address to the device,
    // sets CommBusy. Without a device opens nothing. False: nothing is held.
    bool BeginComm(QObject* Sender, SampleBase* device);
    // Ends the current bracket: CommBusy cleared, port closed unless a modem
    // line or the network link is held. Always true.
    bool EndComm();
    // Serial number of the current bracket (0: none open).
    unsigned CurrentBracket() const { return bracketOpen_ ? bracketSerial_ : 0; }

    // ---- polling pace ----
    // Runs the whole loop of a check-style loop button: returns at once when
    // the click released the button or CommBusy is set; begin() opens the
    // bracket (showing its own failure, kind 1) and returns false to give up;
    // then the counters restart, Timer1 restarts and pass() runs at once and
    // once per tick while the button stays down; the bracket ends after.
    void RunPollingLoop(QAbstractButton* loopButton, const std::function<bool(class CommBracket&)>& begin,
                        const std::function<void()>& pass);
    // One read of a pass: counts, shows statusText (kind 0), runs op; success
    // counts and calls onSuccess, failure counts and adds errorText() to
    // MsgWindow (capped); then dispatches. Returns op's result.
    bool PollRead(const QString& statusText, const std::function<bool()>& op,
                  const std::function<void()>& onSuccess, const std::function<QString()>& errorText);
    // Restart the counters and their labels ("开始采集通讯", ...).
    void ResetPollCounters();
    // Blocks in the event loop until an event arrives (no spinning).
    static void WaitForEvents();

    // ---- handlers ----
    void Timer1Timer();
    // Every change of the period box: 500 or more sets Timer1's interval;
    // less puts the box back to the interval, at once when the program set
    // the text, at the end of the edit (DelayBoxExit) when the user types.
    void DelayBoxChange();
    void DelayBoxExit();
    void ItemResetClick();
    void BuildOperationMenu(QToolBar* toolBar);
    void PageControl1Change();
    void FormCreate();
    void FormShow();
    // Asks as the close handler does; true when the window may close.
    bool FormClose();
    void ItemDLLTESTClick();
    void ExitClick();
    void N4Click();
    void ItemShowStatusClick();
    void ItemShowRightWinClick();
    void ItemShowMsgClick();
    void UpDown2Click();
    void ItemCommViewClick();
    void AboutItemClick();

    // ---- pages ----
    TPage* Page(const QString& sheetName) const;
    TPage* CurrentPage() const;
    const std::vector<TPage*>& Pages() const { return pages_; }
    // Shows a page (as choosing its tab does).
    void ShowPage(const QString& sheetName);
    void SetLinkControls(TLinkControls* controls) { linkControls_ = controls; }

signals:
    // The window has accepted its closing: the application ends with it.
    void Closed();

public:
    // ---- ChannelHost ----
    win::HANDLE commHandle() const override { return CommHandle; }
    void setCommHandle(win::HANDLE h) override { CommHandle = h; }
    bool modemLinked() const override { return ModemLinked; }
    void setModemLinked(bool linked) override { ModemLinked = linked; }
    bool modemLinkChecked() const override;
    std::string telNo() const override;
    void setModemControlsEnabled(bool enabled) override;
    void setHangUpEnabled(bool enabled) override;
    void showWaitPanel(const std::string& text, bool visible) override;
    void showStatus(const std::string& text, int kind) override { ShowStatus(text, kind); }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class CommBracket;
    void buildFrame();
    void buildPages();
    void currentPageChanged(int index);
    void tipLine(int index);

    std::vector<TPage*> pages_;
    QPointer<TPage> shownPage_;
    TLinkControls* linkControls_ = nullptr;
    unsigned bracketSerial_ = 0;
    bool bracketOpen_ = false;
    bool cursorSet_ = false;
    bool closing_ = false;
};

// Holds one operation bracket. Begin() calls TMainForm::BeginComm; End()
// (or the destructor) calls TMainForm::EndComm only while this bracket is
// still the current one, so a bracket ended from outside by the reset item is
// not ended again over a newer operation, and nothing is closed twice.
class CommBracket {
public:
    explicit CommBracket(TMainForm& form) : form_(form) {}
    CommBracket(const CommBracket&) = delete;
    CommBracket& operator=(const CommBracket&) = delete;
    ~CommBracket() { End(); }

    bool Begin(QObject* Sender, SampleBase* device);
    void End();
    // True while this bracket is the current one (not ended by anyone).
    bool Held() const;

private:
    TMainForm& form_;
    unsigned serial_ = 0;
};

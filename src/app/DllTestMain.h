// The main window: the frame every page lives in and the state shared by all
// pages (channel handle, link flags, the shared controls).
//
// For page code, the public surface is:
//   - the operation bracket, the port policy and the polling loop with its
//     counters: OperationBracket.h and PortPolicy.h (CommBracket,
//     RunPollingLoop, PollRead, CountRead/CountOutcome);
//   - ShowStatus(text, kind): status line, boxes and success panel;
//   - MsgAdd / MsgClear / MsgLineCount / MsgAddCapped: the message window;
//   - the shared controls and fields below (system names).
// See Page.h for how a page registers with the frame.
#pragma once

#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "comm/ChannelHost.h"
#include "platform/win.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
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
class TChannelGrids;

class TMainForm;
extern TMainForm* MainForm;

// Test seam: runs before each device object is created, with the name of its
// global ("ZRU1Device"); a probe that throws makes that creation fail as an
// exhausted memory would. An empty probe removes it.
using DeviceCreationProbe = std::function<void(const char* name)>;
void SetDeviceCreationProbe(DeviceCreationProbe probe);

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
    // The lamp images every page draws from (LampList.h).
    TLampList ImageList2;

    // ---- status reporting ----
    // The text always goes to the status line; then by kind: 0 dispatch,
    // 1 error box "操作失败", 2 success panel for 500 ms, 3 box "操作成功",
    // 8 panel shown, 9 panel hidden; any other kind nothing more.
    void ShowStatus(const QString& text, int kind);
    void ShowStatus(const std::string& text, int kind) { ShowStatus(QString::fromStdString(text), kind); }
    void ShowStatus(const char* text, int kind) { ShowStatus(QString::fromUtf8(text), kind); }
    void ShowStatus(const QString& text, StatusKind kind) { ShowStatus(text, static_cast<int>(kind)); }
    void ShowStatus(const std::string& text, StatusKind kind) { ShowStatus(text, static_cast<int>(kind)); }
    void ShowStatus(const char* text, StatusKind kind) { ShowStatus(text, static_cast<int>(kind)); }
    // The application's hint (status tip) goes to the status line.
    void ShowHint(const QString& hint);
    QString StatusText() const;
    // Counts the texts ShowStatus has put on the status line, and the kind
    // of the last: an operation that ends tells from them whether the line
    // still shows a text of its progress (OperationBracket.h).
    unsigned StatusSerial() const { return statusSerial_; }
    int StatusShownKind() const { return statusKind_; }
    // A progress text of the running operation or polling pass ("正在..."),
    // kind 0: the loop or bracket that ends while the line still shows it
    // clears it, so it never outlives its operation.
    void ShowProgress(const QString& text);
    void ShowProgress(const char* text) { ShowProgress(QString::fromUtf8(text)); }
    // The serial of the last progress text shown (ShowProgress, PollRead).
    unsigned PollStatusSerial() const { return pollStatus_; }
    // True while the status line still shows the last progress text.
    bool StatusShowsProgress() const { return pollStatus_ != 0 && statusSerial_ == pollStatus_; }

    // ---- message window ----
    void MsgAdd(const QString& line);
    // Clears the window first when it holds more than 15 lines.
    void MsgAddCapped(const QString& line);
    void MsgClear();
    int MsgLineCount() const;
    QString MsgLine(int i) const;

    // ---- operation bracket (prefer CommBracket; OperationBracket.h) ----
    bool BeginComm(QObject* Sender, SampleBase* device, BracketKind kind = BracketKind::Full);
    bool EndComm();
    // Serial number of the current bracket (0: none open).
    unsigned CurrentBracket() const;
    // The bracket the reset item last stopped (0: none).
    unsigned StoppedBracket() const;
    // How far the current operation has got, as its stop reports it (the
    // step its handler last named; empty: none named, or no operation).
    QString BracketStep() const;
    // Names the step reached by the bracket `serial` while it is current.
    void SetBracketStep(unsigned serial, const QString& reached);
    // The bracket itself, for what it knows of an operation's failure.
    const OperationBracket& Bracket() const { return *bracket_; }
    OperationBracket& Bracket() { return *bracket_; }
    // What a failure met under the bracket `serial` names as its cause
    // (OperationBracket::Cause). Any thread.
    QString FailureCause(unsigned serial, const QString& deviceText) const;
    // Installs the question a page asks before a bracket opens the channel
    // (OperationBracket::SetBeforeOpen).
    void SetBracketBeforeOpen(OperationBracket::BeforeOpen hook);
    // See OperationBracket::LendPart.
    void LendPartToBracket(SampleBase* part);

    // ---- polling loop and counters (OperationBracket.h) ----
    void RunPollingLoop(const PollingLoop& loop);
    // The loop with only a begin and a pass.
    void RunPollingLoop(QAbstractButton* loopButton, const std::function<bool(CommBracket&)>& begin,
                        const std::function<void()>& pass);
    // One read of a pass: counts it, shows statusText (kind 0; an empty text
    // leaves the status line as it is), runs op;
    // success counts and calls onSuccess, failure counts and adds
    // errorText() to MsgWindow (capped); then dispatches. Returns op's result.
    // A read that failed and left its answer owed (it gave up, or was cut)
    // ends the pass: the reads after it in the same pass return false at
    // once, uncounted and unsent, and the loop starts no pass while the line
    // owes an answer (comm/LineLedger.h), so a late answer never meets
    // another command's request.
    bool PollRead(const QString& statusText, const std::function<bool()>& op,
                  const std::function<void()>& onSuccess, const std::function<QString()>& errorText);
    // Counts one read and shows its number ("第n次采集"); returns it.
    int CountRead();
    // Counts the outcome of a read and shows it ("已成功n次" / "已失败n次").
    void CountOutcome(bool ok);
    // The labels alone, for counts kept elsewhere (the GUX worker).
    void ShowPollRead(int n);
    void ShowPollOutcome(bool ok, int count);
    // Restart the counters and their labels ("开始采集通讯", ...).
    void ResetPollCounters();
    // Blocks in the event loop until an event arrives (no spinning).
    static void WaitForEvents();
    // A new pass of the running loop begins: its reads go out again.
    void BeginPollPass() { passCutShort_ = false; }
    // The pass that ran last was ended by a read that left its answer owed.
    bool PollPassCutShort() const { return passCutShort_; }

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
    // The tips, one a line, from the file the user places beside the tool
    // (read once at start, through the one reader of user files).
    static constexpr const char* TipsFileName = "Kelpo42.wzd";
    static constexpr std::size_t MaxTipsFileBytes = 256u << 10;
    void ReadTipsFile(const char* path);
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
    // The handlers and popup menu the channel grids share (ChannelGrid.h).
    TChannelGrids& ChannelGrids();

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
    // Hands the loss to the user-interface thread (NetLinkDown).
    void netLinkLost() override;
    // The network link went down by itself: the link controls as after
    // "断开服务器", the running loops ended (their channel is gone), and the
    // status says so once.
    void NetLinkDown();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The running pass met a read that left its answer owed.
    bool passCutShort_ = false;
    void buildFrame();
    void buildMenus();
    void buildToolBar();
    void buildTipBand();
    void buildCentre();
    void buildOverlays();
    void buildStatusBar();
    void buildTimer();
    void buildTrayIcon();
    void buildPages();
    void currentPageChanged(int index);
    void keepFocusOffToolBar(QWidget* old, QWidget* now);
    void tipLine(int index);

    // Creates one device object; a failed creation shows "内存不够" and
    // start-up goes on without it.
    template <class Device> void createDevice(Device*& object, const char* name);

    std::unique_ptr<OperationBracket> bracket_;
    unsigned statusSerial_ = 0;
    int statusKind_ = -1;
    unsigned pollStatus_ = 0;
    std::vector<TPage*> pages_;
    QPointer<TPage> shownPage_;
    TLinkControls* linkControls_ = nullptr;
    TChannelGrids* channelGrids_ = nullptr;
    bool closing_ = false;
    QMetaObject::Connection focusGuard_;
};

// Deletes every page's device object (the window's close does, after the
// pages' loops have stopped) and leaves each global null: a new main window
// creates them afresh, as start-up does.
void DeleteDeviceObjects();

// The driver-library page of the main window (tab "动态库", TabSheet1): it
// loads the user's device-protocol library for each action, hands it the
// open channel and lists what the library reports through the result
// callbacks. Single, continuous, control and trace tests, the address scan
// and the multi-device poll driven by "zeb2000.ini".
#pragma once

#include "app/CheckButton.h"
#include "app/OperationBracket.h"
#include "app/Page.h"
#include "drivertest/DllHost.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QToolButton;
class TMainForm;
class LinkPanel;

// The program's start-up calls these before the main window is built: the
// page's registration with the frame, and the first command-line argument
// (a driver library's path), which FilePath takes each time the page is
// shown (the first time during the main window's creation), listing that
// library's information.
void RegisterDllTestPage();
void SetDllCommandLinePath(const QString& path);
void ClearDllCommandLinePath();

// Each action holds its own DriverLibrary and entry pointer (the main
// window's DllModule and DllEntry only record the last ones), and every loop
// holds the operation bracket, so no action can swap or free the library
// another one is calling.
class TDllTestPage : public TPage {
    Q_OBJECT
public:
    explicit TDllTestPage(TMainForm& form);
    ~TDllTestPage() override;

    // What the frame asks of the page.
    QToolBar* OperationToolBar() const override { return DLLToolBar; }
    // Hiding the page stops continuous sampling only; the trace test, the
    // scan and the multi-device poll go on.
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override;
    void PageShow() override;
    // The reset item: every loop of the page ends.
    void StopLoops() override;

    // Handlers, named as the controls' events.
    bool LoadProtocolDll(DriverLibrary& library);
    // Loads the library and looks up one entry point, recorded as the
    // window's DllEntry; null after the load-failure or missing-entry box.
    template <typename Proc>
    Proc LoadEntry(DriverLibrary& library, const char* name, const char* missingText);
    void DisplayDLLMessage();
    void ChannelNameBtnClick();
    void SearchFileClick();
    void SaveResultClick();
    void DisColumnsChange();
    void TestButtonClick();
    void DLLSampleBtnClick();
    void TrackBar1Change();
    void UpDown1Click();
    void ControlBtnClick();
    void TraceTestClick();
    void AddFindBtnClick();
    void MultiEquipQueryBtnClick();
    void XAR5CHKClick();

    // The result callbacks handed to the library (C linkage, never throw).
    static std::uint8_t DllResultCallback(std::int32_t channel, std::int32_t kind, float value,
                                          std::int32_t length, const char* text, const void* data);
    static std::uint8_t DllSampleCallback(std::int32_t channel, std::int32_t kind, float value,
                                          std::int32_t length, const char* text, const void* data);
    static std::uint8_t DllMultiQueryCallback(std::int32_t channel, std::int32_t kind, float value,
                                              std::int32_t length, const char* text, const void* data);

    // The lines the continuous sampling and the address scan pre-fill, and
    // those of the multi-device poll.
    static constexpr int SampleLines = 500;
    static constexpr int MultiQueryLines = 2500;

    // Controls (objectName = the member's name).
    QToolBar* DLLToolBar = nullptr;
    QToolButton* TestButton = nullptr;
    CheckToolButton* DLLSampleBtn = nullptr;
    CheckToolButton* TraceTest = nullptr;
    QToolButton* DLLMessageBtn = nullptr;
    QToolButton* ChannelNameBtn = nullptr;
    CheckToolButton* AddFindBtn = nullptr;
    CheckToolButton* MultiEquipQueryBtn = nullptr;
    QToolButton* TerminalBtn = nullptr;
    QCheckBox* XAR5CHK = nullptr;
    QLabel* XAR5Label = nullptr;
    QSpinBox* XAR5ADR = nullptr;
    QLineEdit* FilePath = nullptr;
    QPushButton* SearchFile = nullptr;
    QPushButton* SaveResult = nullptr;
    QSpinBox* DisColumns = nullptr;
    QListWidget* ListBox = nullptr;
    QTabWidget* LinkTabs = nullptr;
    QLineEdit* Command = nullptr;
    QLineEdit* ValBox = nullptr;
    QSlider* TrackBar1 = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QToolButton* ControlBtn = nullptr;
    LinkPanel* Link = nullptr;
    // The shared-memory watch group "侦测": stored invisible, nothing shows it.
    QGroupBox* SpyGroup = nullptr;

private:
    enum class Placement { Append, ByChannel, ByChannelAndFirstLine };
    static std::uint8_t deliver(Placement placement, std::int32_t channel, std::int32_t kind, float value,
                                std::int32_t length, const char* text, const void* data) noexcept;
    void placeLine(Placement placement, std::int32_t channel, std::intptr_t firstLine, const QString& line);
    void spyBlock(std::int32_t kind, std::int32_t length, const void* data);

    // The channel check shared by the tests: the framed-mode refusal, then
    // the port policy, then the bracket (of the given kind); true when the
    // channel is ready and held, else the refusal is shown.
    bool channelCheck(CommBracket& bracket, BracketKind kind, const QString& framedRefusal, bool framedIsBox);
    // "zeb2000.ini" of the multi-device poll; false after its one line.
    bool readEquipList(std::vector<int>& addresses, int& signalsPerDevice);
    // The end of every loop of the page: the library freed, 500 ms.
    void endLoop(DriverLibrary& library);
    // After a library call that failed: whether the network link went down
    // under the bracket (looked at without taking a byte the library is owed).
    bool linkLost(const CommBracket& bracket) const;
    // What a failed call leaves in the message window: the lost link when it
    // went down under the bracket, otherwise the library's own text (when it
    // has ReturnMessage). Empty: nothing to say.
    QString failureText(const CommBracket& bracket, ZebReturnMessageProc message) const;
    int mode() const;
    std::int32_t descriptor() const;
    bool busy() const;
    void addLine(const QString& line);
    void msgWindowLine(const QString& line);
    void prefill(int count);
    int unitNo() const;
    void setUnitNo(int value);
    // Raises a loop button without running its handler.
    static void release(QToolButton* button);

    int listColumns_ = 1;
    // Depth of library calls in progress on the user-interface thread:
    // callbacks outside a call are refused.
    static int callDepth_;
    static TDllTestPage* instance_;

    friend class LibraryCall;
};

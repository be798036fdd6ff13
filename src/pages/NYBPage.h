// The NYB2000 page (TabSheetNYB): reads and writes the port configuration of
// an NYB2000 E1 transmission module with raw byte commands of either protocol
// generation, shows its 16 slave and master E1 alarms as lamps, and in the 98
// protocol stores the configuration in the module's flash memory.
#pragma once

#include "app/Page.h"
#include "devices/NYB2000.h"

#include <QString>

#include <array>
#include <cstdint>

class QAction;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QToolButton;
class TMainForm;
class TRadioGroup;
class TStringGrid;

class TNYBPage : public TPage {
    Q_OBJECT
public:
    explicit TNYBPage(TMainForm& main);

    QToolBar* OperationToolBar() const override { return NYBToolBar; }
    void PageShow() override { TabSheetNYBShow(); }

    // Controls (object names as the components' names).
    QToolBar* NYBToolBar = nullptr;
    QToolButton* NYBCfgRead = nullptr;
    QToolButton* NYBCfgWrite = nullptr;
    QToolButton* NYBFlashWrite = nullptr;
    QAction* NYBFlashWriteAction = nullptr; // its place on the tool bar
    TRadioGroup* NYBProGroup = nullptr;
    QTabWidget* NYBPortTabs = nullptr;
    std::array<TRadioGroup*, NYBPortCount> PortProgramID{};
    std::array<TRadioGroup*, NYBPortCount> PortState{};
    std::array<TRadioGroup*, NYBPortCount> PortDirection{};
    std::array<QSpinBox*, NYBPortCount> PortSlot{};
    TStringGrid* NYBGrid = nullptr;

    // The alarm bytes of the last successful read (all 0 at start).
    NYBAlarmStatus AlarmStatus{};

    // Handlers.
    void TabSheetNYBShow();
    void NYBProGroupClick();
    void NYBCfgReadClick();
    void NYBCfgWriteClick();
    void NYBFlashWriteClick();
    // Puts the lamp of cell (ACol, ARow) from AlarmStatus (lamp columns only).
    void NYBGridDrawCell(int ACol, int ARow);

    NYBProtocol Protocol() const;

    // The system's texts.
    static const char* const AlarmTexts[16];
    static const char* const NoAnswerText;    // "设备未应答"
    static const char* const WriteFailedText; // "写配置不成功!"
    static const char* const SendFailedText;  // "发送命令失败!"
    static const char* const FlashDoneText;
    static const char* const UnselectedText; // a write with a port control unselected
    static QString WrongLengthText(long count);

private:
    void buildControls();
    void redrawLamps();
    // Sets the port controls from a record; out-of-range bytes leave their
    // control without a selection (the slot box as it was) and a message line.
    void showRecord(const NYBConfigRecord& record);
    // The 16 configuration bytes of the controls; false (and the port and
    // control named in `missing`) when a port control has no selection.
    bool takeConfig(std::array<std::uint8_t, NYBConfigSize>& config, QString& missing) const;
};

void RegisterNYBPage();

// The WEF page (TabSheetWEF): the boards of the WEF modular unit, one at a
// time, the current board of WEF1Device. It finds boards (the information
// read of one address, the bus scan, the point-to-point address query, the
// list of found boards and the board-kind radio group), shows and edits the
// current board's channels in WEF_AnalogGrid or WEF_SwitchGrid (with the
// shared grid popup and clipboard, app/ChannelGrid.h, and the drop-down
// ExtraTypeBox for type and subtype texts), reads and writes all channel
// parameters, polls the board, reads the battery history into the curve
// window (HisData.h), drives outputs, clock, version, modem text and reset,
// and saves and loads the board configuration file.
//
// NybPanel (the E1 module settings, WEFNybPanel.h) and IOPageControl (the IO
// board's relay matrix, control mode and switching, WEFIOPanel.h) are panels
// of their own that share WEFClient with the grids; the board-kind choice and
// WEFControl show and hide them.
#pragma once

#include "app/ChannelGrid.h"
#include "app/Page.h"
#include "app/StringGrid.h"
#include "pages/WEFBoardGrid.h"

#include <QString>

#include <cstdint>
#include <optional>

class CheckToolButton;
class WEFIOPageControl;
class WEFNybPanel;
class CommBracket;
class DeviceCommand;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QWidget;
class TRadioGroup;
class TStringGrid;
class SampleBase;
class WEF_CPUABoard;

class TWEFPage : public TPage, public TChannelGridPage {
    Q_OBJECT
public:
    explicit TWEFPage(TMainForm& main);

    // The board-address question before a bracket opens the channel: true to
    // go on. For the unit's current board with an address that differs from
    // the address box it asks "您选择的地址与当前板卡地址不同，..."; anything
    // but Yes puts the board's address in the box and refuses the bracket.
    static bool ConfirmBoardAddress(TMainForm& main, SampleBase* device);

    QToolBar* OperationToolBar() const override { return WEFToolBar; }
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override { return QString::fromUtf8("采集数据"); }
    void PageShow() override { TabSheetWEFShow(); }

    // TChannelGridPage: the current board's records in either grid.
    ChannelGridTarget GridTarget(TStringGrid* grid) override;
    TStringGrid* RefurbishGrid() override;

    // ---- handlers: boards, scan, grids ----
    void TabSheetWEFShow();
    void BoardInfoBtnClick();
    void BusCheckBtnClick();
    void GetAddrBtnClick();
    void WEFBoardTypeClick();
    void WEFBoardListChange();
    // The select-cell step of both grids (also called to redraw a cell).
    void WEF_AnalogGridSelectCell(TStringGrid* grid, int ACol, int ARow, bool CanSelect);
    // Applies a choice made in the drop-down to the record and the cell it
    // was opened for.
    void ExtraTypeBoxExit(const QString& chosen);
    void WEF_AnalogGridSetEditText(int ACol, int ARow, const QString& Value);
    void WEF_SwitchGridSetEditText(int ACol, int ARow, const QString& Value);
    void WEFReadCfgBtnClick();
    void WEFRefurbishAllClick();
    void CompanyInfoBtnClick();
    void WEFSaveConfigClick();
    void WEFLoadConfigClick();
    // The information read of one address: a scan with CID1 0x90 then 0x46
    // (the other way round while a BAT board is current); on success the
    // radio group takes the found kind and the list is rebuilt.
    bool ReadWefBoardInfo(int address, int idleTicks);

    // ---- handlers: operations on the current board ----
    void WEFSampleClick();
    void WEFHisDataClick();
    void WEFControlBtnClick();
    void WEFOutTypeClick();
    void WEF_LoadTimeClick();
    void WEF_SetTimeClick();
    void ReadSoftVerBtnClick();
    void ModemInfoReadClick();
    void ModemInfoSetClick();
    void Button3Click();

    // The clock text "YYYY-MM-DD hh:mm:ss" as the 7 clock bytes (year high
    // byte first); false unless the first 19 characters have the separators
    // in place and digits in every field.
    static bool ClockBytes(const QString& text, std::uint8_t (&bytes)[7], int (&fields)[6]);
    // Whether an output command may go to channel c of a board of kind:
    // every DO channel, DI channels 12 and 13, IO channels 13 to 15.
    static bool OutputAllowed(int kind, int c);

    // ---- controls (objectName = the system name) ----
    QToolBar* WEFToolBar = nullptr;
    QToolButton* WEFReadCfgBtn = nullptr;
    QToolButton* GetAddrBtn = nullptr;
    CheckToolButton* WEFSample = nullptr;
    QToolButton* WEFHisData = nullptr;
    QToolButton* WEFRefurbishAll = nullptr;
    QToolButton* WEFSaveConfig = nullptr;
    QToolButton* WEFLoadConfig = nullptr;
    CheckToolButton* WEFControl = nullptr; // shows the IO board panel (its WEFControlClick)

    TRadioGroup* WEFBoardType = nullptr;
    QToolButton* WEFBoardInfoBtn = nullptr;
    CheckToolButton* WEFSearchBtn = nullptr;
    QTreeWidget* WEFBoardList = nullptr;

    QTabWidget* WEFPageControl = nullptr;
    QLineEdit* WEFStartAddr = nullptr;
    QLineEdit* WEFEndAddr = nullptr;
    QLineEdit* SamplerName = nullptr;
    QLineEdit* SoftVersion = nullptr;
    QLineEdit* CompanyName = nullptr;
    QPushButton* CompanyInfoBtn = nullptr;
    QLineEdit* VersionBox = nullptr;
    QPushButton* ReadSoftVerBtn = nullptr;
    TRadioGroup* WEFOutType = nullptr;
    QSpinBox* PulseTime = nullptr;
    QPushButton* WEFControlBtn = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* WEF_LoadTime = nullptr;
    QPushButton* WEF_SetTime = nullptr;
    QLineEdit* WEFDataTime = nullptr;
    QWidget* ModemSheet = nullptr; // its tab hidden
    QLineEdit* TelNoBox = nullptr;
    QCheckBox* ModemCheckFlg = nullptr;
    QPushButton* ModemInfoRead = nullptr;
    QPushButton* ModemInfoSet = nullptr;

    QWidget* WEFClient = nullptr; // where the grids and the panels take turns
    TStringGrid* WEF_AnalogGrid = nullptr;
    TStringGrid* WEF_SwitchGrid = nullptr;
    // The drop-down of type and subtype texts: the list editor of the grid
    // it was last opened on (each grid has its own, named "ExtraTypeBox").
    QComboBox* ExtraTypeBox() const;
    WEFNybPanel* NybPanel = nullptr;
    WEFIOPageControl* IOPageControl = nullptr;

private:
    void buildControls();
    QWidget* buildLeftPanel();
    QWidget* buildSheets();
    void buildClient();
    WEF_CPUABoard* currentBoard() const;
    // The board list's item for board (type name, address, six states).
    void addBoardItem(WEF_CPUABoard* board);
    void rebuildBoardList();
    // The list shows the current board selected when another one is.
    void syncListSelection();
    // Closes the drop-down of either grid without a choice.
    void hideExtraTypeBox();
    // The texts of a type or subtype cell and the entry its record holds
    // (empty texts: nothing to choose); nothing for a cell of typed values.
    std::optional<TCellChoices> typeChoices(TStringGrid* grid, int ACol, int ARow);
    // Rows 1..rows-1 of the grid from the board (select-cell step, no drop-down).
    void refreshAnalogRows(WEF_CPUABoard* board);
    // The SIJ-1 page's control of that name, when that page exists.
    template <class T> T* sijControl(const char* name) const;
    void setScanCaption(const char* caption);
    // The start of "读取配置" and "全部刷新": the bracket on the unit, an
    // unforced scan of the address box (0x46 while a BAT board is current),
    // the CID1 rule and the grid's rows for the board found; null (the
    // reason shown) when that fails.
    WEF_CPUABoard* findBoardForRun(DeviceCommand& cmd);
    // The grid of a board kind.
    TStringGrid* runGrid(int kind) const;

    // The drop-down target: row, column, grid and the board it was opened for.
    int dropRow_ = 0;
    int dropCol_ = 0;
    TStringGrid* dropGrid_ = nullptr;
    WEF_CPUABoard* dropBoard_ = nullptr;
    bool scanning_ = false;
};

void RegisterWEFPage();

// The SIJ-1 page (TabSheet28): polls the SIJ-1 collector's analog values,
// switch and relay states with their alarm lamps, runs the quick read of all
// of them in one command, reads the protocol version and the maker
// information, reads and writes the modem settings, resets the collector and
// asks a point-to-point link for the device's address. The set-up button,
// the switch and analog reads and the relay popup are the handlers it shares
// with the VOT-1 page (VotHandlers.h), in mode 2.
//
// The page has no hide handler: its loops run on under another page until
// their buttons are released (StopLoops releases them for the reset item and
// shut-down).
#pragma once

#include "app/Page.h"

#include <optional>

class CheckToolButton;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class TMainForm;
class TPopupMenu;
class TRadioGroup;
class TStringGrid;
class TVotHandlers;
class WEFUnitAddressing;
struct VotView;

class TSIJ1Page : public TPage {
    Q_OBJECT
public:
    explicit TSIJ1Page(TMainForm& main);

    QToolBar* OperationToolBar() const override { return ToolBar7; }
    void PageShow() override { TabSheet28Show(); }
    void StopLoops() override;

    // Controls (object names as the components' names).
    QToolBar* ToolBar7 = nullptr;
    QToolButton* DeviceSet = nullptr;
    QToolButton* SwitchBtn = nullptr;
    QToolButton* AlrmStatus = nullptr;
    QToolButton* ResetBtn = nullptr;
    QToolButton* DecAddr = nullptr;
    QToolButton* ToolButton15 = nullptr;
    CheckToolButton* SijSamplesBtn = nullptr;
    CheckToolButton* FastCallBtn = nullptr;
    QTabWidget* SIJ_PageControl = nullptr;
    QLineEdit* SijVersionBox = nullptr;
    QPushButton* ReadVerBtn = nullptr;
    QLabel* SijSamplerName = nullptr;
    QLabel* SijSoftVersion = nullptr;
    QLabel* SijCompanyName = nullptr;
    QPushButton* DeviceBtn = nullptr;
    QLineEdit* SijTelNoBox = nullptr;
    QCheckBox* SijModemCheckFlg = nullptr;
    QPushButton* MdmRdBtn = nullptr;
    QPushButton* MdmWriteBtn = nullptr;
    QListWidget* ListView2 = nullptr;
    QWidget* SIJTabSheet = nullptr;
    TRadioGroup* SijAirState = nullptr;
    CheckToolButton* BitBtn1 = nullptr; // stored not visible
    TStringGrid* StringGrid9 = nullptr; // analog values
    TStringGrid* StringGrid8 = nullptr; // switch states
    TStringGrid* StringGrid1 = nullptr; // relay states
    TPopupMenu* VOTControlMenu = nullptr;

    // Handlers of the page (the shared ones are on Handlers()).
    void TabSheet28Show();
    void SijSamplesBtnClick();
    void FastCallBtnClick();
    void BitBtn1Click();
    void ReadVerBtnClick();
    void DeviceBtnClick();
    void MdmRdBtnClick();
    void MdmWriteBtnClick();
    void ResetBtnClick();
    void DecAddrClick();
    void AlrmStatusClick();
    TVotHandlers& Handlers() const { return handlers_; }

    // Where the WEF page shows the same version and modem settings: its
    // control of that name, once the WEF page exists (null before).
    QWidget* WEFPageControl(const char* name) const;

private:
    void buildControls();
    QWidget* buildVersionSheet();
    QWidget* buildDeviceSheet();
    QWidget* buildQuickSheet();
    VotView view() const;
    // The quick-read loop of button (FastCallBtn or BitBtn1).
    void fastCallLoop(CheckToolButton* button);
    void fastPass(CheckToolButton* button);
    // The modem handlers' VER and CID1: the unit's VER, CID1 by the rule,
    // for as long as unit lives.
    void modemAddressing(std::optional<WEFUnitAddressing>& unit);

    TVotHandlers& handlers_;
};

// Registers the SIJ-1 page with the main window (before it is built).
void RegisterSIJ1Page();

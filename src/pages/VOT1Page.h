// The VOT-1 page (TabSheetVOT): reads the VOT-1 collector's analog values,
// switch states and relay states once or in a timer-paced loop, drives its
// eight relays from the relay grid's popup menu, and opens the parameter
// window of the protocol version chosen in SoftVer. The reads, the relay
// menu and the set-up button are the handlers the SIJ-1 tab shares
// (VotHandlers.h); the loop is the page's own.
#pragma once

#include "app/CheckButton.h"
#include "app/Page.h"

#include <QString>

class QAction;
class QLabel;
class QListWidget;
class QTabWidget;
class QToolBar;
class QToolButton;
class TMainForm;
class TPopupMenu;
class TRadioGroup;
class TStringGrid;
class TVotHandlers;

class TVOT1Page : public TPage {
    Q_OBJECT
public:
    explicit TVOT1Page(TMainForm& main);

    QToolBar* OperationToolBar() const override { return VOTToolBar; }
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override { return QString::fromUtf8("轮询数据"); }
    void PageShow() override { TabSheetVOTShow(); }

    // Controls (object names as the components' names).
    QToolBar* VOTToolBar = nullptr;
    QToolButton* VOT1SetBtn = nullptr;
    QToolButton* VOT1SwitchBtn = nullptr;
    QToolButton* VOT1AnalogBtn = nullptr;
    CheckToolButton* VOTSampleBtn = nullptr;
    QTabWidget* VOT_PageControl = nullptr;
    TRadioGroup* SoftVer = nullptr;
    QListWidget* LampLegend = nullptr;
    TStringGrid* StringGrid5 = nullptr; // analog values
    TStringGrid* StringGrid6 = nullptr; // switch states
    TStringGrid* StringGrid4 = nullptr; // relay states
    TPopupMenu* VOTControlMenu = nullptr;
    QAction* VOT1Out1 = nullptr;
    QAction* VOT1Out0 = nullptr;
    QAction* VOT1OutPulse = nullptr;

    // Handlers of the page (the shared ones are on Handlers()).
    void SoftVerClick();
    void VOTSampleBtnClick();
    void TabSheetVOTShow();
    TVotHandlers& Handlers() const { return handlers_; }

private:
    void buildControls();
    void setTitles();
    // One pass of the loop on the mode's device and grids.
    void samplePass(int mode);

    TVotHandlers& handlers_;
};

// Registers the VOT-1 page with the main window (before it is built).
void RegisterVOT1Page();

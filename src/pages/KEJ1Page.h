// The KEJ-1 page (TabSheet3): the battery monitor's channel configuration in
// StringGrid3 (shared grid handlers, app/ChannelGrid.h) with the runs over
// every channel and the configuration file (CollectorPages.h), through
// KEJ1Device. The sampling loop, the bar chart, the clock, the boost-charge
// threshold and the sampling mode join this class later; the tool bar keeps
// the places of their buttons (KEJ1SampleBtn after KEJ1Refurbish, KEJ1BAR at
// the end: insert them before the actions KEJ1HisDataAction and none).
#pragma once

#include "app/ChannelGrid.h"
#include "app/Page.h"
#include "pages/CollectorPages.h"

class QAction;
class QToolBar;
class QToolButton;
class TStringGrid;

class TKEJ1Page : public TPage, public TChannelGridPage {
    Q_OBJECT
public:
    static constexpr int GridRows = 38; // title row and channels 0..36

    explicit TKEJ1Page(TMainForm& main);

    QToolBar* OperationToolBar() const override { return KEJToolBar; }
    void PageShow() override;

    ChannelGridTarget GridTarget(TStringGrid* grid) override;
    TStringGrid* RefurbishGrid() override { return StringGrid3; }

    // Handlers (the runs over every channel keep the QDL-3 page's names).
    void QDL3ReadConfigClick();
    void QDL3RefurbishAllClick();
    void KEJ1HisDataClick();
    void KEJ1SaveCfgClick();
    void KEJ1LoadCfgClick();
    void StringGrid3SetEditText(int ACol, int ARow, const QString& Value);
    void StringGrid3SelectCell(int ACol, int ARow);

    QToolBar* KEJToolBar = nullptr;
    QToolButton* KEJ1ReadConfig = nullptr;
    QToolButton* KEJ1Refurbish = nullptr;
    QToolButton* KEJ1HisData = nullptr;
    QToolButton* KEJ1RefurbishAll = nullptr;
    QToolButton* KEJ1SaveCfg = nullptr;
    QToolButton* KEJ1LoadCfg = nullptr;
    QAction* KEJ1HisDataAction = nullptr; // the sampling button goes before it
    TStringGrid* StringGrid3 = nullptr;
    // The panel above the grid, for the page's further controls.
    QWidget* TopPanel = nullptr;
};

void RegisterKEJ1Page();

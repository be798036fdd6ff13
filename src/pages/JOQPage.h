// The JOQ page (TabSheetJOQ): the equipment concentrator's table side (the
// equipment list that mirrors JOQDevice's table row for row, the signal list
// with its type and filter flags, "JOQ.CFG", the table read and write) and
// its commands (address and rate search, addresses and rates, framing of the
// device bus, reset and multitasking, driver download and removal, driver
// information, production number, control string and results, device
// states, protocol version). The page has no hide handler: a running search
// or sampling goes on when another page is shown.
#pragma once

#include "app/CheckButton.h"
#include "app/Page.h"

#include <QString>

#include <cstdint>

class DeviceCommand;
class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMainForm;
class TRadioGroup;

class TJOQPage : public TPage {
    Q_OBJECT
public:
    explicit TJOQPage(TMainForm& main);

    QToolBar* OperationToolBar() const override { return JOQToolBar; }
    void PageShow() override { TabSheetJOQShow(); }
    // Releases the search and the sampling button.
    void StopLoops() override;
    void TabSheetJOQShow();

    // ---- controls ----
    QToolBar* JOQToolBar = nullptr;
    CheckToolButton* JOQSearchAddrBtn = nullptr;
    QToolButton* JOQChanngeAddrBtn = nullptr;
    QToolButton* JOQReset = nullptr; // Tag 18
    QToolButton* JOQDownLoadFileBtn = nullptr;
    QToolButton* JOQClearDRVBtn = nullptr;
    CheckToolButton* JOQSample = nullptr;
    QToolButton* JOQReadJOQCfgBtn = nullptr;
    QToolButton* JOQRefreshJOQ = nullptr;
    QToolButton* JOQGetDRVInfoBtn = nullptr;

    QTabWidget* PageControl6 = nullptr;
    QWidget* TabSheet23 = nullptr;
    QWidget* TabSheet24 = nullptr;
    QWidget* TabSheet25 = nullptr;
    QToolBar* ToolBar6 = nullptr;
    QToolButton* JOQAddEquipBtn = nullptr;
    QToolButton* JOQDeleteEquipBtn = nullptr;
    QToolButton* JOQEquipStateBtn = nullptr;
    QTreeWidget* JOQEquipList = nullptr;
    QToolBar* ToolBar4 = nullptr;
    QToolButton* MulTiStart = nullptr; // Tag 16
    QToolButton* MulTiStop = nullptr;  // Tag 17

    QSpinBox* JOQAddr = nullptr;
    QComboBox* JOQBaud = nullptr;
    QComboBox* JOQEquipBaud = nullptr;
    QSpinBox* JOQEquipCDataBits = nullptr;
    QSpinBox* JOQEquipStopBits = nullptr;
    QComboBox* JOQEquipChkBit = nullptr;
    QToolButton* JOQGetCommParaBtn = nullptr;
    QToolButton* JOQSetEquipCommBtn = nullptr;
    QToolButton* JOQSetJOQBaudBtn = nullptr;
    QToolButton* JOQChangeJOQAddrBtn = nullptr;

    QLineEdit* JOQProductNoBox = nullptr;
    QToolButton* GetJOQProductNo = nullptr;
    QToolButton* SetJOQProductNo = nullptr;
    QLineEdit* JoqControlStrBox = nullptr;
    QToolButton* JOQSendControlStrBtn = nullptr;
    QToolButton* JOQControlRTNBtn = nullptr;
    TRadioGroup* JOQSampleRadioGroup = nullptr;
    TRadioGroup* JoqVersionSelect = nullptr;

    QTreeWidget* JOQSignalListView = nullptr;
    QMenu* JOQEQuipManageMenu = nullptr;
    QMenu* JOQSignalASMenu = nullptr;
    QAction* ItemJOQAddEquip = nullptr;
    QAction* ItemJOQEditEquip = nullptr;
    QAction* ItemJOQDelEquip = nullptr;
    QAction* JOQSaveCfg = nullptr;
    QAction* ItemJOQLoadEquip = nullptr;
    QAction* ItemJOQReadEquip = nullptr;
    QAction* ItemJOQRefresh = nullptr;
    QAction* ItemToSwitch = nullptr;
    QAction* ItemToAnalog = nullptr;
    QAction* ItemFiltrate = nullptr;
    QAction* ItemInfiltrate = nullptr;
    QProgressBar* ProgressBar = nullptr; // 0..509, hidden

    // ---- handlers: the table (JOQTable.cpp) ----
    void JOQAddEquipBtnClick();
    void JOQDeleteEquipBtnClick();
    void ItemJOQEditEquipClick();
    void JOQEquipListChange(QTreeWidgetItem* Item);
    void JOQEquipListSelectItem(QTreeWidgetItem* Item, bool Selected);
    void ItemToSwitchClick(QAction* Sender);
    void ItemFiltrateClick(QAction* Sender);
    void JOQReadJOQCfgBtnClick();
    void JOQRefreshJOQClick();
    void JOQSaveCfgClick();
    void ItemJOQLoadEquipClick();

    // ---- handlers: the commands (JOQCommands.cpp) ----
    void JOQSearchAddrBtnClick();
    void JOQChanngeAddrBtnClick();
    void JOQChangeJOQAddrBtnClick();
    void JOQSetJOQBaudBtnClick();
    void JOQSetEquipCommBtnClick();
    void JOQGetCommParaBtnClick();
    void JOQResetClick(QToolButton* Sender);
    void JOQClearDRVBtnClick();
    void JOQDownLoadFileBtnClick();
    void JOQGetDRVInfoBtnClick();
    void GetJOQProductNoClick();
    void SetJOQProductNoClick();
    void JOQSendControlStrBtnClick();
    void JOQControlRTNBtnClick();
    void JOQEquipStateBtnClick();
    void JoqVersionSelectClick();

    // ---- handler: the sampling loop (JOQSample.cpp) ----
    void JOQSampleClick();

    // ---- for the equipment window ----
    // The row with that serial (null when it was deleted or the list rebuilt).
    QTreeWidgetItem* RowBySerial(unsigned serial) const;
    unsigned RowSerial(const QTreeWidgetItem* row) const;
    // Writes the window's values into the row with that serial and through
    // the change path into its entry; nothing when the row is gone.
    void ApplyEquipEdit(unsigned serial, int address, int count, const QString& name, const QString& note);

    // ---- what the lists show ----
    // Image and state image of a list row.
    static int RowImage(const QTreeWidgetItem* row);
    static int RowStateImage(const QTreeWidgetItem* row);
    // The value text of a signal.
    static QString ValueText(std::uint32_t valueKind, float value);
    // A text read leniently as a decimal integer: leading white space, an
    // optional sign, the digits up to the first other character; none gives 0.
    static long long LenientInt(const QString& text);

    // The longest a driver file may be (510 blocks of 128 bytes).
    static constexpr std::int64_t MaxDriverBytes = 510 * 128;

private:
    // ---- what the page's files share ----
    // Columns of the equipment list: the caption, then sub-items 0..3.
    static constexpr int ColAddress = 0;
    static constexpr int ColCount = 1;
    static constexpr int ColName = 2;
    static constexpr int ColPeriod = 3;
    static constexpr int ColNote = 4;
    static constexpr int ColValue = 1; // the signal list's sub-item 0

    static constexpr int DriverBlocks = 510;

    static constexpr const char* const Rates[] = {"57600", "38400", "19200", "9600", "4800", "2400", "1200"};
    static constexpr const char* const OkText = "操作成功";

    static QString num(long long v);
    // A yes/no question: true on yes.
    static bool ask(const QString& text, const char* caption);

    // The page's parts, in the order buildControls makes them.
    void buildControls();
    void buildToolBar();
    void buildEquipSheet();
    QWidget* buildCommSheet();
    QWidget* buildOtherSheet();
    void buildSignalList();
    void buildProgressBar();
    void buildEquipMenu();
    void buildSignalMenu();
    QTreeWidgetItem* appendRow(const QString& caption, const QString& count, const QString& name,
                               const QString& period, const QString& note, int image = 0);
    void setRowImage(QTreeWidgetItem* row, int image);
    void setSignalImages(QTreeWidgetItem* row, int image, int stateImage);
    void clearSignalList();
    void removeRow(int index);
    // The row index of the entry the signal list shows (-1: none).
    int shownRowIndex() const;
    void showCommParameters(std::uint32_t address, std::uint32_t upBaud, std::uint32_t equipBaud,
                            std::uint8_t lineControl);
    // The address change of both address buttons, through their command.
    void changeAddress(DeviceCommand& cmd, const QString& text);
    void setSignalFlag(std::uint8_t bit, bool set);
    // The signal list shows the values of the selected rows' entries again.
    void refreshSelectedSignals();

    int changing_ = 0;         // inside the page's own list changes
    unsigned nextSerial_ = 1;  // the next row's serial
    unsigned shownSerial_ = 0; // the row the signal list was filled for
};

// Registers the JOQ page and its equipment window (before the main window is
// built).
void RegisterJOQPage();

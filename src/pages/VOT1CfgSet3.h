// The parameter window of the SIJ-1 collector: the state and six parameters
// of each analog channel, the alarm level of each switch input, the relay
// map of the dry-contact mode with its relation bits, the relay action mode
// and the air-conditioner switching block. Every cell is a view of
// VOT13Device's records; the window reads and writes them from and to the
// collector and saves and restores them in the SIJ configuration file.
#pragma once

#include "pages/VotHandlers.h"

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TPopupMenu;
class TRadioGroup;
class TStringGrid;
struct ShiftConfig;

// The pause after each channel written: the leading integer of the delay
// box's text, 0 for a negative or non-numeric text, at most 10000 ms.
unsigned SijWriteDelayMs(const QString& text);

class TVOT1CfgSet3Form : public QWidget {
    Q_OBJECT
public:
    static constexpr int AnalogColumns = 8; // column 0 captions, 1 state, 2..7 parameters
    static constexpr int AnalogRows = 10;   // row 0 titles
    static constexpr int SwitchRows = 11;
    static constexpr int RelayColumns = 21; // column 0 relay names, 1..19 channels
    static constexpr int RelationColumn = 20;
    static constexpr int RelayRows = 8;
    static constexpr int MaxWriteDelayMs = 10000;

    TVOT1CfgSet3Form();

    // Controls (object names as the components' names).
    QLabel* Image1 = nullptr;
    QPushButton* VOTReadConfig = nullptr;
    QPushButton* VOTWriteConfig = nullptr;
    QPushButton* ReturnBtn = nullptr;
    QPushButton* CfgSaveBtn = nullptr;
    QPushButton* CfgResBtn = nullptr;
    QLineEdit* DelayBox = nullptr; // "写配置延时(ms):"
    QProgressBar* ProgressBar = nullptr;
    QTabWidget* PageControl1 = nullptr;
    // "模拟量"
    TStringGrid* StringGrid1 = nullptr;
    TPopupMenu* PopupMenu3 = nullptr;
    QAction* AUseItem = nullptr;
    QAction* ANotUseItem = nullptr;
    // "开关量"
    TStringGrid* StringGrid3 = nullptr;
    TPopupMenu* PopupMenu2 = nullptr;
    QAction* LoAlarmItem = nullptr;
    QAction* HiAlarmItem = nullptr;
    QAction* NotUseItem = nullptr;
    TRadioGroup* RelayAction = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    // "继电器"
    TStringGrid* StringGrid2 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    QAction* SetOn = nullptr;
    QAction* SetOff = nullptr;
    // "空调自动切换"
    QPushButton* VOTShiftRead = nullptr;
    QPushButton* VOTShiftSet = nullptr;
    QTabWidget* PageControl2 = nullptr;
    TRadioGroup* AirShifState = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QSpinBox* AirPaulsTime = nullptr;
    QSpinBox* AirShiftTime = nullptr;
    QSpinBox* TempratureChannel = nullptr;
    QLineEdit* TemperatureLimit = nullptr;
    QSpinBox* Air1CurrentChannel = nullptr;
    QSpinBox* Air2CurrentChannel = nullptr;
    QLineEdit* Air1Current = nullptr;
    QLineEdit* Air2Current = nullptr;

    // Handlers.
    void FormShow();
    void VOTReadConfigClick();
    void VOTWriteConfigClick();
    void ReturnBtnClick();
    void StringGrid1SelectCell(int ACol, int ARow, bool& CanSelect);
    void StringGrid1SetEditText(int ACol, int ARow, const QString& Value);
    void StringGrid3MouseDown(TStringGrid* grid, Qt::MouseButton Button, int Y);
    void StringGrid3SelectCell(int ACol, int ARow, bool& CanSelect);
    void LoAlarmItemClick(QAction* Sender);
    void AUseItemClick(QAction* Sender);
    void StringGrid2MouseDown(Qt::MouseButton Button, int X, int Y);
    void StringGrid2DrawCell(int ACol, int ARow);
    void StringGrid2SelectCell(int ACol, int ARow, bool& CanSelect);
    void SetOnClick(QAction* Sender);
    void Button1Click();
    void Button2Click();
    void VOTShiftRead1Click();
    void VOTShiftSet1Click();
    void CfgSaveBtnClick();
    void CfgResBtnClick();

    // The switching controls as the block, and back; false when no
    // switching mode is chosen.
    bool ShiftFields(ShiftConfig& config) const;
    void ShowShiftConfig(const ShiftConfig& config);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildAnalogPage();
    QWidget* buildSwitchPage();
    QWidget* buildRelayPage();
    QWidget* buildShiftPage();
    QWidget* buildButtonPanel();
    void refreshAnalogRow(int r);
    void refreshSwitchRow(int r);
    // Every relay-map lamp from the masks and relation bits.
    void refreshRelayMap();
    void refreshAll();
    // The name of an analog cell as the window shows it (row and column titles).
    QString cellName(int c, int r) const;
    // Numbers refused as they were typed (VotHandlers.h).
    VotTypedEntries typed_;
};

extern TVOT1CfgSet3Form* VOT1CfgSet3Form;

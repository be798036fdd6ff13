// The output panel of the WEF IO board (IOPageControl on the WEF page): the
// relay matrix that says which of the thirteen analog inputs drives which of
// the outputs CH14 to CH16 and whether an output ORs or ANDs its inputs, the
// board's control mode (automatic or remote), and the air-conditioner
// switching block.
//
// The matrix shows the relation state of WEF1Device's current board as it
// stands whenever the grid paints; the popup edits that state in memory and
// "设置状态" sends it. The reads and the relation and mode writes find the
// board at the address box by a board scan inside the operation bracket; the
// switching write goes out through VOT13Device on a port of its own.
//
// The WEF page hosts it: it lends the frame, its two channel grids and its
// WEFControl button, and connects WEFControl's click to WEFControlClick.
#pragma once

#include <QTabWidget>

#include <functional>

class CheckToolButton;
class CommBracket;
class DeviceCommand;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TMainForm;
class TPopupMenu;
class TRadioGroup;
class TStringGrid;
class WEF_CPUABoard;

struct WEFIOHost {
    TMainForm* form = nullptr;
    QWidget* analogGrid = nullptr; // WEF_AnalogGrid
    QWidget* switchGrid = nullptr; // WEF_SwitchGrid
    CheckToolButton* wefControl = nullptr;
};

class WEFIOPageControl : public QTabWidget {
    Q_OBJECT
public:
    WEFIOPageControl(const WEFIOHost& host, QWidget* parent = nullptr);

    // ---- controls (objectName = the system name) ----
    QWidget* TabSheet29 = nullptr; // "自动控制"
    TStringGrid* StringGrid7 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    QAction* SetOn = nullptr;       // "选通"
    QAction* SetOff = nullptr;      // "不选通"
    QPushButton* Button1 = nullptr; // "读取状态"
    QPushButton* Button2 = nullptr; // "设置状态"

    QWidget* IOControlTab = nullptr; // "空调管理"
    QToolButton* IOAirConRead = nullptr;
    QToolButton* IOAirConWrite = nullptr;
    QTabWidget* PageControl8 = nullptr;
    TRadioGroup* AirShifState = nullptr;
    QRadioButton* RadioButton1 = nullptr; // "以电平方式启动"
    QRadioButton* RadioButton2 = nullptr; // "以脉冲方式启动"
    QSpinBox* AirPaulsTime = nullptr;
    QSpinBox* AirShiftTime = nullptr;
    QLineEdit* TemperatureLimit = nullptr;
    QSpinBox* TempratureChannel = nullptr;
    QLineEdit* Air1Current = nullptr;
    QLineEdit* Air2Current = nullptr;
    QSpinBox* Air1CurrentChannel = nullptr;
    QSpinBox* Air2CurrentChannel = nullptr;

    QWidget* TabSheet26 = nullptr; // "控制方式"
    TRadioGroup* RadioGroup5 = nullptr;
    QPushButton* ControlButton1 = nullptr; // "读取状态"
    QPushButton* ControlButton2 = nullptr; // "设置状态"

    // ---- handlers ----
    void WEFControlClick();
    void IOPageControlEnter();
    void TabSheet29Show();
    // Puts the lamp of cell (ACol, ARow) from the current board's relation
    // state: image 1 for an input driving the row's output, image 7 for a
    // set OR bit, else a plain cell.
    void StringGrid7DrawCell(int ACol, int ARow);
    void StringGrid7SelectCell(int ACol, int ARow, bool& CanSelect);
    void SetOnClick();
    void SetOffClick();
    void Button1Click();
    void Button2Click();
    void ControlButton1Click();
    void ControlButton2Click();
    void IOAirConReadClick();
    void IOAirConWriteClick();

    // Every lamp of the matrix from the current board (the grid's repaint).
    void RepaintMatrix();
    // One column's lamps by the same rule.
    void StringGrid7DrawColumn(int ACol);
    // "选通" (on) or "不选通" on the cells chosen with the right button.
    void EditSelectedRelations(bool on);

    static constexpr int Inputs = 13;   // grid columns 1..13
    static constexpr int OrColumn = 14; // the "告警关系" column
    static constexpr int Outputs = 3;   // rows CH14..CH16
    static constexpr int RelationPauseMs = 500;
    static constexpr int RelationWritePauseMs = 50;
    // A switching write while no mode is chosen.
    static constexpr const char* NoShiftModeText = "切换功能未选择,不能设置!";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMatrixSheet();
    void buildAirConSheet();
    void buildModeSheet();
    // P1..P4 of the board handlers through the command (busy, a missing unit
    // refused, the bracket on WEF1Device), the scan at the address box, the
    // CID1 rule and the port.
    // Null (the bracket ended, the reason shown where the board's handlers
    // show one) when any step fails.
    WEF_CPUABoard* beginOnBoard(DeviceCommand& cmd);
    // A board handler: returns at once while CommBusy is set; else P1..P4
    // and op on the board found, inside the bracket. The board gives the
    // channel back when op returns.
    void onBoard(QObject* sender, const std::function<void(WEF_CPUABoard&, DeviceCommand&)>& op);
    void setChoice(QRadioButton* button);

    WEFIOHost host_;
    TMainForm& form_;
};

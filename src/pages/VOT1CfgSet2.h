// The parameter window of the VOT-1 protocol version 2.0: the shunt
// coefficients, the limits of nine inputs, the channel-to-relay masks of the
// dry-contact mode, and the air-conditioner switching block.
#pragma once

#include "pages/VOT1CfgForm.h"

class QAction;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TPopupMenu;
class TRadioGroup;
struct VOT1ShiftFields;

class TVOT1CfgSet2Form : public TVOT1CfgForm {
    Q_OBJECT
public:
    static constexpr int RelayColumns = 20; // column 0 the relay names
    static constexpr int RelayRows = 8;

    TVOT1CfgSet2Form();
    QString ConfirmText() const override;
    void FormShow() override;

    // Controls (object names as the components' names).
    QTabWidget* PageControl1 = nullptr;
    TStringGrid* StringGrid2 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    QAction* SetOn = nullptr;
    QAction* SetOff = nullptr;
    QPushButton* VOTShiftRead = nullptr;
    QPushButton* VOTShiftSet = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QLabel* Label34 = nullptr;
    TRadioGroup* AirShifState = nullptr;
    QSpinBox* AirShiftTime = nullptr;
    QLineEdit* Air1Current = nullptr;
    QLineEdit* Air2Current = nullptr;
    QSpinBox* Air1CurrentChannel = nullptr;
    QSpinBox* Air2CurrentChannel = nullptr;
    QSpinBox* TempratureChannel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // Handlers.
    void StringGrid2DrawCell(int ACol, int ARow);
    void StringGrid2SelectCell(int ACol, int ARow, bool& CanSelect);
    void StringGrid2MouseDown();
    void SetOnClick(QAction* Sender);
    void VOTShiftRead1Click();
    void VOTShiftSet1Click();
    void ShowText();
    void Air1CurrentChannelChange();
    void Air2CurrentChannelChange();

    // The switching controls as block fields, and back.
    VOT1ShiftFields ShiftFields() const;
    void ShowShiftFields(const VOT1ShiftFields& fields);

protected:
    void configRead() override;

private:
    void repaintRelays();
    QWidget* buildRelayPage();
    QWidget* buildShiftPage();
};

extern TVOT1CfgSet2Form* VOT1CfgSet2Form;

// What the two VOT-1 parameter windows share: the notes on the jumper and the
// working modes, the shunt coefficients, the limit grid, the read, write and
// return buttons, and the own-port operations on VOT1Device at the window's
// protocol version. Both edit the configuration values VOT1Device holds.
#pragma once

#include "pages/VotHandlers.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class DeviceCommand;

class DVVOT1;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TStringGrid;

class TVOT1CfgForm : public QWidget {
    Q_OBJECT
public:
    // Controls (object names as the components' names).
    QLabel* Image1 = nullptr;
    QLabel* Label3 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label7 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    QPushButton* VOTReadConfig = nullptr;
    QPushButton* VOTWriteConfig = nullptr;
    QPushButton* ReturnBtn = nullptr;

    // Handlers.
    virtual void FormShow();
    void VOTReadConfigClick();
    void VOTWriteConfigClick();
    void ReturnBtnClick();
    void Edit1Change();
    void Edit2Change();
    void StringGrid1SelectCell(int ACol, int ARow, bool& CanSelect);
    void StringGrid1SetEditText(int ACol, int ARow, const QString& Value);

    // The protocol version the window speaks (1 or 2).
    int Version() const { return version_; }
    // The text the write asks to confirm.
    virtual QString ConfirmText() const = 0;

    // Runs op on VOT1Device inside the own-port bracket, at this window's
    // version; false when it did not run (busy, port, address) or failed.
    bool RunOnDevice(const std::function<bool(DVVOT1&, DeviceCommand&)>& op);
    // False while busy, or (after its box) when VOT1Device is missing.
    bool CanRun();

protected:
    TVOT1CfgForm(int version, QStringList rowCaptions, QStringList headers);
    // The edits' end-of-edit handlers use the window's members: they leave
    // before the members do.
    ~TVOT1CfgForm() override;
    void showEvent(QShowEvent* event) override;

    // Builders of the shared controls into parent.
    QWidget* buildNotes(QWidget* parent);
    QGroupBox* buildShunts(QWidget* parent);
    TStringGrid* buildLimits(QWidget* parent, const int widths[3]);
    QWidget* buildButtons(QWidget* parent);
    // After a successful configuration read (the relay grid repaints).
    virtual void configRead() {}
    // The value a limit cell shows and edits, -1 outside the values.
    int valueIndex(int c, int r) const;
    void fillValues();
    // The name of a limit cell as the window shows it (row and column titles).
    QString cellName(int c, int r) const;
    // Numbers refused as they were typed (VotHandlers.h).
    VotTypedEntries typed_;

    int version_;
    QStringList rowCaptions_;
    QStringList headers_;
};

// The window's picture (Image1), the project's own.
QPixmap VOT1WindowPicture();

// Registers the creation of VOT1CfgSet1Form, VOT1CfgSet2Form and
// VOT1CfgSet3Form (hidden) with the start-up's order of forms.
void RegisterVOT1CfgForms();

// The equipment window "设备信息": edits one row of the JOQ page's equipment
// list (address, signal count, name, remark). Modeless: the main window stays
// usable while it is open, so the row may be deleted or the list rebuilt
// meanwhile; the window then changes nothing on OK.
#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidgetItem;
class TJOQPage;

class TJOQEquipInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TJOQEquipInfoForm(QWidget* parent = nullptr);

    // Opens the window for a row of page's equipment list.
    void Edit(TJOQPage* page, QTreeWidgetItem* row);

    // Handlers.
    void FormShow();
    void Button1Click(QObject* Sender);

    QSpinBox* CSpinEdit1 = nullptr; // address
    QSpinBox* CSpinEdit2 = nullptr; // signal count
    QLineEdit* EquipNameBox = nullptr;
    QLineEdit* EquipNoteBox = nullptr;
    QPushButton* Button1 = nullptr; // "确定"
    QPushButton* Button2 = nullptr; // "取消"

    // The row the window edits (its serial on the page; 0: none).
    unsigned RowSerial() const { return rowSerial_; }

private:
    QPointer<TJOQPage> page_;
    unsigned rowSerial_ = 0;
    // The row's count as shown, and whether the user changed the box since:
    // an untouched count goes back as it was, even one the box cannot show.
    int shownCount_ = 0;
    bool countTouched_ = false;
};

// Created at start-up (RegisterJOQPage registers it with the form order).
extern TJOQEquipInfoForm* JOQEquipInfoForm;
void CreateJOQEquipInfoForm();
void DestroyJOQEquipInfoForm();

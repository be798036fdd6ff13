/*
 * Builds and runs the modeless equipment window: address and count spin boxes, name and remark
 * edits, and OK and Cancel buttons. Edit records the page and the row's serial, then fills the
 * boxes from the row's texts. OK checks the name and hands the values back to the page by serial
 * through ApplyEquipEdit. A row that was deleted or given a new serial in the meantime is
 * therefore simply not found. The count goes back as it was shown unless the user changed the box.
 */
#include "pages/JOQEquipForm.h"

#include "pages/JOQPage.h"
#include "platform/ui_hooks.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidgetItem>

#include "devices/JOQ.h"

// Null until CreateJOQEquipInfoForm runs, and null again after DestroyJOQEquipInfoForm;
// ItemJOQEditEquipClick checks it before use.
TJOQEquipInfoForm* JOQEquipInfoForm = nullptr;

namespace {

const char* const BadFormatText = "数据格式不正确！";

void badFormat() {
    ui::dialogs().messageBox(BadFormatText, "错误提示", ui::MB_OK | ui::MB_ICONERROR);
}

// A decimal integer and nothing else around it but blanks.
bool strictInt(const QString& text, int& value) {
    // Trims, then needs the whole rest to be a base-10 int: " 12 " reads 12, while "12a" or empty
    // text fail.
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

// A name the file can read back: one word.
bool isWord(const QString& text) {
    // An empty name fails, and so does any name holding a blank, tab or other space character,
    // e.g. "设备 1".
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c.isSpace()) return false;
    return true;
}

} // namespace

TJOQEquipInfoForm::TJOQEquipInfoForm(QWidget* parent) : QDialog(parent) {
    setObjectName("JOQEquipInfoForm");
    setWindowTitle(QString::fromUtf8("设备信息"));
    setModal(false);
    resize(238, 184);
    auto* grid = new QGridLayout(this);
    auto label = [this, grid](const char* text, int row) {
        grid->addWidget(new QLabel(QString::fromUtf8(text), this), row, 0);
    };
    label("设备地址", 0);
    CSpinEdit1 = new QSpinBox(this);
    CSpinEdit1->setObjectName("CSpinEdit1");
    // Spin boxes clamp values set into them, so a row count above MaxSignalsV2 is shown clamped;
    // shownCount_ keeps the real one.
    CSpinEdit1->setRange(0, 255); // the table keeps 8 bits of an address
    grid->addWidget(CSpinEdit1, 0, 1);
    label("数据量", 1);
    CSpinEdit2 = new QSpinBox(this);
    CSpinEdit2->setObjectName("CSpinEdit2");
    CSpinEdit2->setRange(0, DVJOQ::MaxSignalsV2); // the most a table can send
    grid->addWidget(CSpinEdit2, 1, 1);
    // Every change, including FormShow's own setValue, marks the count as touched, which is why
    // FormShow clears the mark afterwards.
    connect(CSpinEdit2, &QSpinBox::valueChanged, this, [this] { countTouched_ = true; });
    label("设备名称", 2);
    EquipNameBox = new QLineEdit(this);
    EquipNameBox->setObjectName("EquipNameBox");
    grid->addWidget(EquipNameBox, 2, 1);
    label("备注", 3);
    EquipNoteBox = new QLineEdit(this);
    EquipNoteBox->setObjectName("EquipNoteBox");
    grid->addWidget(EquipNoteBox, 3, 1);
    Button1 = new QPushButton(QString::fromUtf8("确定"), this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(QString::fromUtf8("取消"), this);
    Button2->setObjectName("Button2");
    grid->addWidget(Button1, 4, 0);
    grid->addWidget(Button2, 4, 1);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    // Both buttons share one handler, which tells OK apart by the sender.
    connect(Button2, &QPushButton::clicked, this, [this] { Button1Click(Button2); });
}

void TJOQEquipInfoForm::Edit(TJOQPage* page, QTreeWidgetItem* row) {
    page_ = page;
    // The serial, not the item pointer, is kept, so a later lookup survives the row's deletion;
    // without a page the serial is 0 and FormShow finds no row.
    rowSerial_ = page ? page->RowSerial(row) : 0;
    FormShow();
    show();
    raise();
}

void TJOQEquipInfoForm::FormShow() {
    if (!page_) return;
    QTreeWidgetItem* row = page_->RowBySerial(rowSerial_);
    if (!row) return;
    countTouched_ = true; // a count that cannot be shown: the box's value counts
    int v = 0;
    if (!strictInt(row->text(0), v)) return badFormat();
    CSpinEdit1->setValue(v);
    if (!strictInt(row->text(1), v)) return badFormat();
    CSpinEdit2->setValue(v);
    // If either number fails to parse, the return above leaves countTouched_ set, so OK sends the
    // box's value instead of a stale shownCount_.
    shownCount_ = v;
    countTouched_ = false;
    EquipNameBox->setText(row->text(2));
    EquipNoteBox->setText(row->text(4));
}

void TJOQEquipInfoForm::Button1Click(QObject* Sender) {
    if (Sender == Button1) {
        // A name the file could not read back is refused; the window stays.
        if (!isWord(EquipNameBox->text())) return badFormat();
        if (page_)
            page_->ApplyEquipEdit(rowSerial_, CSpinEdit1->value(),
                                  countTouched_ ? CSpinEdit2->value() : shownCount_, EquipNameBox->text(),
                                  EquipNoteBox->text());
    }
    // Cleared on both OK and Cancel, so RowSerial() reads 0 while the window has no row.
    rowSerial_ = 0;
    close();
}

void CreateJOQEquipInfoForm() {
    // Creates the window at most once; repeated calls keep the existing one.
    if (!JOQEquipInfoForm) JOQEquipInfoForm = new TJOQEquipInfoForm;
}

void DestroyJOQEquipInfoForm() {
    delete JOQEquipInfoForm;
    JOQEquipInfoForm = nullptr;
}

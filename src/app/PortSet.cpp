/*
 * Splits a settings text such as "9600,N,8,1" into baud, parity letter, data bits and stop bits,
 * and builds it back. It also runs the dialog that edits the main window's port and settings
 * boxes. FormShow copies those boxes into the dialog while refreshing_ is set, so the box and
 * parity signals do not rebuild the text. A later user edit calls BaudBoxChange, which rebuilds
 * CurrCfg from the boxes. Button1Click writes CurrCfg and the port back to the main window, and
 * Button2Click only closes.
 */
#include "app/PortSet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstring>

// The destructor resets it only while it still names the dialog being destroyed.
TPortCfgForm* PortCfgForm = nullptr;

SettingsParts SplitSettingsText(const std::string& text) {
    SettingsParts parts;
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        // A bare number is the baud rate; nothing else can be read from it.
        if (!text.empty()) parts.baud = text;
        return parts;
    }
    // A leading comma leaves baud empty, so the baud box keeps its value.
    if (comma > 0) parts.baud = text.substr(0, comma);
    if (comma + 1 < text.size()) parts.parityLetter = text[comma + 1];
    // The positions assume one-character fields. For "9600,N,8,1" the comma is at 4, parity at 5
    // and data at 7, and size 10 puts the last index 9 past 7, so stop is '1'. "9600,N,8" (last
    // index 7) gets no stop bits.
    const auto dataPos = comma + 3;
    if (dataPos < text.size()) parts.dataBits = text[dataPos];
    if (text.size() - 1 > dataPos) parts.stopBits = text.back();
    return parts;
}

int ParityIndex(char letter) {
    // strchr would find the terminating null at index 4, so a null letter is rejected before the
    // search.
    if (letter == '\0') return -1;
    const char* at = std::strchr(kParityLetters, letter);
    return at ? static_cast<int>(at - kParityLetters) : -1;
}

std::string RebuildSettingsText(const std::string& baud, int parityIndex, const std::string& dataBits,
                                const std::string& stopBits, const std::string& previousText) {
    std::string parity;
    // Indices 0 to 3 map onto "NOES". Otherwise the previous text's letter is kept, or the parity
    // field is left empty, as in "9600,,8,1".
    if (parityIndex >= 0 && parityIndex < 4) {
        parity = kParityLetters[parityIndex];
    } else if (auto previous = SplitSettingsText(previousText).parityLetter) {
        parity = *previous;
    }
    return baud + "," + parity + "," + dataBits + "," + stopBits;
}

// ---- the dialog --------------------------------------------------------------

namespace {

QComboBox* makeBox(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Editable as the settings text may carry values the list lacks ("14400").
    box->setEditable(true);
    box->addItems(items);
    return box;
}

} // namespace

TPortCfgForm::TPortCfgForm(QComboBox& mainCommPortBox, QComboBox& mainCurrCfg, QWidget* parent)
    : QDialog(parent), mainCommPortBox_(mainCommPortBox), mainCurrCfg_(mainCurrCfg) {
    setObjectName("PortCfgForm");
    setWindowTitle("串口通讯参数配置");
    // Modeless, so showing it does not block the main window.
    setModal(false);

    CurrCfg = new QLineEdit(this);
    CurrCfg->setObjectName("CurrCfg");
    CommPortBox = new QComboBox(this);
    CommPortBox->setObjectName("CommPortBox");
    for (int i = 1; i <= 16; ++i)
        CommPortBox->addItem(QString("COM%1").arg(i));
    BaudBox = makeBox(this, "BaudBox",
                      {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    DataBitsBox = makeBox(this, "DataBitsBox", {"8", "7", "6", "5"});
    StopBitsBox = makeBox(this, "StopBitsBox", {"1", "2"});

    auto* parityGroup = new QGroupBox("校验位", this);
    parityGroup->setObjectName("RadioGroup3");
    RadioGroup3 = new QButtonGroup(this);
    auto* parityLayout = new QVBoxLayout(parityGroup);
    const char* parityCaptions[] = {"无校验", "奇校验", "偶校验", "SPACE"};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(parityCaptions[i], parityGroup);
        r->setObjectName(QString("RadioGroup3_%1").arg(i));
        RadioGroup3->addButton(r, i);
        parityLayout->addWidget(r);
    }

    Button1 = new QPushButton("确定", this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("取消", this);
    Button2->setObjectName("Button2");

    auto* grid = new QGridLayout;
    int row = 0;
    auto addRow = [&](const char* label, QWidget* w) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(w, row++, 1);
    };
    addRow("当前配置", CurrCfg);
    addRow("通讯端口", CommPortBox);
    addRow("通讯速率", BaudBox);
    addRow("数 据 位", DataBitsBox);
    addRow("停 止 位", StopBitsBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addWidget(parityGroup);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(buttons);

    // The user's edits rebuild the text; the dialog's own refresh does not.
    for (QComboBox* box : {BaudBox, DataBitsBox, StopBitsBox})
        connect(box, &QComboBox::currentTextChanged, this, [this] {
            if (!refreshing_) BaudBoxChange();
        });
    connect(RadioGroup3, &QButtonGroup::idClicked, this, [this] {
        if (!refreshing_) BaudBoxChange();
    });
    connect(Button1, &QPushButton::clicked, this, &TPortCfgForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TPortCfgForm::Button2Click);
}

TPortCfgForm::~TPortCfgForm() {
    if (PortCfgForm == this) PortCfgForm = nullptr;
}

int TPortCfgForm::parityIndex() const {
    return RadioGroup3->checkedId();
}

void TPortCfgForm::setParityIndex(int index) {
    // Any index outside 0..3, including ParityIndex's -1, falls through to clearing every button.
    if (index >= 0 && index < 4) {
        RadioGroup3->button(index)->setChecked(true);
        return;
    }
    // An exclusive group cannot be cleared directly.
    RadioGroup3->setExclusive(false);
    for (auto* b : RadioGroup3->buttons())
        b->setChecked(false);
    // Exclusivity is restored after clearing, so checkedId() reads -1 until the user picks a
    // button.
    RadioGroup3->setExclusive(true);
}

void TPortCfgForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show the program asked for refreshes the boxes. A spontaneous show from the window
    // system leaves the user's edits as they are.
    if (!event->spontaneous()) FormShow();
}

void TPortCfgForm::FormShow() {
    refreshing_ = true;
    const QString text = mainCurrCfg_.currentText();
    CurrCfg->setText(text);
    CommPortBox->setCurrentText(mainCommPortBox_.currentText());
    const SettingsParts parts = SplitSettingsText(text.toStdString());
    if (parts.baud) BaudBox->setCurrentText(QString::fromStdString(*parts.baud));
    // An unknown letter unchecks every parity button, so a later rebuilt text keeps that letter
    // from the old text.
    if (parts.parityLetter) setParityIndex(ParityIndex(*parts.parityLetter));
    if (parts.dataBits) DataBitsBox->setCurrentText(QString(QLatin1Char(*parts.dataBits)));
    if (parts.stopBits) StopBitsBox->setCurrentText(QString(QLatin1Char(*parts.stopBits)));
    refreshing_ = false;
}

void TPortCfgForm::BaudBoxChange() {
    // The current CurrCfg text serves as the previous text, so a blank parity choice carries its
    // letter over.
    CurrCfg->setText(QString::fromStdString(RebuildSettingsText(
        BaudBox->currentText().toStdString(), parityIndex(), DataBitsBox->currentText().toStdString(),
        StopBitsBox->currentText().toStdString(), CurrCfg->text().toStdString())));
}

void TPortCfgForm::Button1Click() {
    // Copies CurrCfg as it stands, including anything the user typed straight into it.
    mainCurrCfg_.setCurrentText(CurrCfg->text());
    mainCommPortBox_.setCurrentText(CommPortBox->currentText());
    close();
}

void TPortCfgForm::Button2Click() {
    close();
}

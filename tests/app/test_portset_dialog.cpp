// The serial settings dialog, driven offscreen through its real controls.
#include "app/PortSet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "support/QtApp.h"

#include <gtest/gtest.h>

namespace {

// The main window's port box and settings box live here, and the dialog is built on references to
// them: it reads both when shown and writes both back only on OK.
class PortCfgDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        // Ports COM1 to COM16, so the tests can move between real entries such as COM2, COM3 and
        // COM5.
        for (int i = 1; i <= 16; ++i)
            mainPort.addItem(QString("COM%1").arg(i));
        // An editable box takes any text through setCurrentText, not only its three listed
        // entries, so texts like "9600,M,8,1" or "" can be put in front of the dialog.
        mainCfg.setEditable(true);
        mainCfg.addItems({"2400,N,8,1", "9600,N,8,1", "9600,E,7,1"});
        form = std::make_unique<TPortCfgForm>(mainPort, mainCfg);
    }
    // The main window's texts are set before show because the dialog reads them on showing; the
    // port defaults to COM1.
    void showWith(const QString& cfg, const QString& port = "COM1") {
        mainCfg.setCurrentText(cfg);
        mainPort.setCurrentText(port);
        form->show();
    }
    // Members are built in declaration order, so this constructor runs ensureQtApp before the two
    // combo boxes are built; a widget needs the application first, and SetUp would be too late.
    struct AppFirst {
        AppFirst() { ensureQtApp(); }
    } appFirst; // the application before any widget
    QComboBox mainPort;
    QComboBox mainCfg;
    // Declared last, so it is destroyed first, while the boxes it refers to still exist.
    std::unique_ptr<TPortCfgForm> form;
};

TEST_F(PortCfgDialog, ShowsTheSplitText) {
    showWith("9600,E,7,1", "COM3");
    EXPECT_EQ(form->windowTitle(), "串口通讯参数配置");
    EXPECT_EQ(form->CurrCfg->text(), "9600,E,7,1");
    EXPECT_EQ(form->CommPortBox->currentText(), "COM3");
    EXPECT_EQ(form->BaudBox->currentText(), "9600");
    // Asserted first because checkedButton() is null when no parity button is checked, and the
    // next line would dereference it.
    ASSERT_EQ(form->parityIndex(), 2);
    EXPECT_EQ(form->RadioGroup3->checkedButton()->text(), "偶校验");
    EXPECT_EQ(form->DataBitsBox->currentText(), "7");
    EXPECT_EQ(form->StopBitsBox->currentText(), "1");
    // Showing does not rewrite the text it shows.
    EXPECT_EQ(form->CurrCfg->text(), "9600,E,7,1");
}

TEST_F(PortCfgDialog, ChoosingSpacePutsSIntoTheText) {
    showWith("9600,E,7,1");
    // Button id 3 is space; each control change rebuilds the text at once from all four boxes, so
    // later changes keep the S.
    form->RadioGroup3->button(3)->click();
    EXPECT_EQ(form->CurrCfg->text(), "9600,S,7,1");
    form->BaudBox->setCurrentText("19200");
    EXPECT_EQ(form->CurrCfg->text(), "19200,S,7,1");
    form->StopBitsBox->setCurrentIndex(1);
    EXPECT_EQ(form->CurrCfg->text(), "19200,S,7,2");
}

TEST_F(PortCfgDialog, CancelLeavesTheMainWindowAlone) {
    showWith("9600,E,7,1", "COM2");
    form->RadioGroup3->button(0)->click();
    form->BaudBox->setCurrentText("4800");
    form->CommPortBox->setCurrentText("COM5");
    // Button2 is cancel: the dialog's changes to parity, baud and port stay inside it.
    form->Button2->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(mainCfg.currentText(), "9600,E,7,1");
    EXPECT_EQ(mainPort.currentText(), "COM2");
}

TEST_F(PortCfgDialog, OkCopiesBothTexts) {
    showWith("9600,E,7,1", "COM2");
    form->RadioGroup3->button(1)->click();
    form->DataBitsBox->setCurrentText("8");
    form->CommPortBox->setCurrentText("COM5");
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(mainCfg.currentText(), "9600,O,8,1");
    EXPECT_EQ(mainPort.currentText(), "COM5");
}

// M has no button, so none is checked (-1), yet the letter survives each rebuild and reaches the
// main window on OK.
TEST_F(PortCfgDialog, UnknownParityShowsNoChoiceAndIsKept) {
    showWith("9600,M,8,1");
    EXPECT_EQ(form->parityIndex(), -1);
    EXPECT_EQ(form->CurrCfg->text(), "9600,M,8,1");
    form->BaudBox->setCurrentText("4800");
    EXPECT_EQ(form->CurrCfg->text(), "4800,M,8,1");
    form->Button1->click();
    EXPECT_EQ(mainCfg.currentText(), "4800,M,8,1");
}

// Each broken text is shown as it is, and cancel hands back exactly that text.
TEST_F(PortCfgDialog, ShortAndMalformedTextsOpenWithoutHarm) {
    showWith("9600,E,7,1");
    form->close();
    for (const char* text : {"", "9600", "9600,", "9600,E", ",", ",,,", "9600,E,7"}) {
        showWith(text);
        EXPECT_EQ(form->CurrCfg->text(), text) << text;
        form->Button2->click();
        EXPECT_EQ(mainCfg.currentText(), text) << text;
    }
    // The boxes the short text does not reach keep what they showed.
    showWith("9600,E,7,1");
    // Showing "4800" after a full text changes only the baud box: parity index 2, data bits 7 and
    // stop bits 1 stay from the previous show.
    form->close();
    showWith("4800");
    EXPECT_EQ(form->BaudBox->currentText(), "4800");
    EXPECT_EQ(form->parityIndex(), 2);
    EXPECT_EQ(form->DataBitsBox->currentText(), "7");
    EXPECT_EQ(form->StopBitsBox->currentText(), "1");
}

} // namespace

// The serial settings dialog "串口通讯参数配置" and the settings text
// ("9600,N,8,1": baud, parity letter, data bits, stop bits) it splits into its
// boxes and builds back.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;

// The parity letters in the order of the dialog's parity group.
inline constexpr char kParityLetters[] = "NOES";

// What a settings text says about each box of the dialog. A part the text does
// not reach is empty, and its box keeps what it shows.
struct SettingsParts {
    std::optional<std::string> baud;  // the characters before the first comma
    std::optional<char> parityLetter; // the character after the first comma
    std::optional<char> dataBits;     // three places after the first comma
    std::optional<char> stopBits;     // the last character, when it lies past the data bits
};

SettingsParts SplitSettingsText(const std::string& text);

// Index of a parity letter in "NOES", -1 when it is none of them.
int ParityIndex(char letter);

// baud + "," + parity + "," + data + "," + stop. parityIndex -1 (no selection)
// keeps the parity letter of previousText, since the dialog showed no choice
// the user could have meant.
std::string RebuildSettingsText(const std::string& baud, int parityIndex, const std::string& dataBits,
                                const std::string& stopBits, const std::string& previousText);

// The settings dialog. It edits the main window's port box and settings box,
// which it is given; "确定" copies its texts into them, "取消" leaves them.
class TPortCfgForm : public QDialog {
    Q_OBJECT
public:
    TPortCfgForm(QComboBox& mainCommPortBox, QComboBox& mainCurrCfg, QWidget* parent = nullptr);
    ~TPortCfgForm() override;

    // Controls, named as the system names them.
    QLineEdit* CurrCfg;
    QComboBox* CommPortBox;
    QComboBox* BaudBox;
    QComboBox* DataBitsBox;
    QButtonGroup* RadioGroup3;
    QComboBox* StopBitsBox;
    QPushButton* Button1;
    QPushButton* Button2;

    // The parity group's selected item, -1 for none.
    int parityIndex() const;
    void setParityIndex(int index);

    void FormShow();
    void BaudBoxChange();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox& mainCommPortBox_;
    QComboBox& mainCurrCfg_;
    bool refreshing_ = false;
};

// The one settings dialog of the tool (created with the main window).
extern TPortCfgForm* PortCfgForm;

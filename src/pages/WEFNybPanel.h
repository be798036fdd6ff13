// The E1 module panel of the WEF page (NybPanel): the module's time slots,
// line type, port rates, link and mode options, written with "$QHFA0C..."
// and read back with "$QHFB00" (devices/WEFNyb.h) over a port the panel
// opens itself. The interlock handlers keep the choices consistent; a
// selection or position set from code runs its handler only when it changes,
// and the read relies on that.
#pragma once

#include "devices/WEFNyb.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;
class TMainForm;
class TRadioGroup;

class WEFNybPanel : public QWidget {
    Q_OBJECT
public:
    explicit WEFNybPanel(TMainForm& form, QWidget* parent = nullptr);

    // ---- controls (objectName = the system name) ----
    QTabWidget* PageControl3 = nullptr;
    QWidget* TabSheet27 = nullptr; // "数据口屏蔽"
    TRadioGroup* RadioShixi = nullptr;
    QLabel* LabelSX = nullptr;
    QSlider* TrackBarSX = nullptr;
    TRadioGroup* RadioE1 = nullptr;
    TRadioGroup* RadioTBK = nullptr;
    TRadioGroup* RadioData = nullptr;
    QCheckBox* EnableLink = nullptr;
    QCheckBox* ModeCheck = nullptr;
    QCheckBox* CheckCRC4 = nullptr;
    TRadioGroup* RadioP1 = nullptr;
    TRadioGroup* RadioP2 = nullptr;
    TRadioGroup* serialFangxiang = nullptr;
    QPushButton* WefNybSetButton = nullptr;
    QPushButton* WefNybReadButton = nullptr;

    // ---- handlers ----
    void WefNybSetButtonClick();
    void WefNybReadButtonClick();
    void TrackBarSXChange();
    void RadioShixiClick();
    void RadioTBKClick();
    void TabSheet27Show();

    // The settings the controls describe (what a write sends).
    WefNybSettings Settings() const;

    static QString WrongLengthText(long count, int expected);
    static constexpr const char* NoAnswerText = "设备未应答";
    static constexpr const char* RefusedText = "设置不成功！";
    static constexpr const char* DoneText = "操作成功";
    // A write while no video rate is chosen.
    static constexpr const char* NoVideoRateText = "VIDEO PORT速率未选择,不能设置参数!";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSettings(const WefNybSettings& s);

    TMainForm& form_;
};

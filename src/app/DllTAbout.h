// The about box: a picture, the version and date, and "返回".
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

class TAbout : public QWidget {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;       // "Zeb2000 Version 3.0 "
    QLabel* Label2 = nullptr;       // "2003.07.04"
    QPushButton* Button1 = nullptr; // "返回"
    void Button1Click();
};

extern TAbout* About;

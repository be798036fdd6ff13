// The network serial port as the engineer takes it in a page test: "连接服务器"
// on the driver-library page's link controls, and the link's close after.
#pragma once

#include "app/DllTestMain.h"
#include "app/LinkPanel.h"
#include "comm/Commovl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace zebtest {

// Ticks "使用IP地址", chooses raw TCP and connects to address ("IP:port").
inline void ConnectNetworkPort(TMainForm& form, const std::string& address) {
    auto* link = form.findChild<LinkPanel*>();
    ASSERT_NE(link, nullptr);
    if (!link->IPCheck->isChecked()) link->IPCheck->click();
    link->StyleSelectGroup->button(1)->click();
    link->IPAddress->setText(QString::fromStdString(address));
    link->Button4->click();
    ASSERT_EQ(NetConnected, 1);
}

// Closes a link the test left connected.
inline void CloseNetworkPort(TMainForm& form) {
    if (!NetConnected) return;
    NetConnected = 0;
    NetPortClose(form.CommHandle);
}

} // namespace zebtest

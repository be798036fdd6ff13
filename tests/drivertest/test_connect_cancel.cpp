// A connect to the network serial port under way keeps the window live: the
// reset item and the close box, chosen meanwhile, end it at once and cleanly.
#include "DllPageFixture.h"

#include "support/LoopbackPeer.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace drivertest {
namespace {

using ConnectCancel = DllPageTest;

TEST_F(ConnectCancel, AConnectUnderWayIsCancelledByTheResetItemOrTheCloseBox) {
    fast.reset(); // real waits: the cancel comes while the connect waits
    struct Case {
        const char* what;
        std::function<void()> cancel;
        bool closes;
    };
    bool closed = false;
    QObject::connect(form.get(), &TMainForm::Closed, [&] { closed = true; });
    const Case cases[] = {
        {"the reset item", [&] { form->ItemReset->trigger(); }, false},
        {"the close box", [&] { form->close(); }, true},
    };
    zebtest::FullListener silent;
    LinkPanel* link = page->Link;
    link->IPCheck->click();
    link->StyleSelectGroup->button(1)->click();
    link->IPAddress->setText(QString::fromStdString(silent.address()));
    form->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        const std::size_t handles = win::OpenHandleCount();
        bool resetUsable = false;
        // Chosen while the connect waits: the window serves it. The choice
        // waits for the connect to be under way, however slow the machine.
        QTimer chooser;
        chooser.setInterval(10);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            if (!link->Connecting()) return;
            chooser.stop();
            resetUsable = form->ItemReset->isEnabled();
            dialogs.answerBox(ui::IDYES);
            c.cancel();
        });
        chooser.start();
        link->Button4->click();
        chooser.stop();
        EXPECT_TRUE(resetUsable);
        EXPECT_FALSE(link->Connecting());
        EXPECT_FALSE(dialogs.sawBox("端口连接主机失败!")) << "cancelled, not given up";
        EXPECT_EQ(NetConnected, 0);
        EXPECT_EQ(win::OpenHandleCount(), handles) << "the socket was closed";
        EXPECT_FALSE(form->SvrConnect->isVisible());
        EXPECT_FALSE(form->ItemReset->isEnabled());
        EXPECT_EQ(closed, c.closes);
    }
}

} // namespace
} // namespace drivertest

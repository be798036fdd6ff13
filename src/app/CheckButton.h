// The check-style tool button of the pages (a loop's "采集", "查地址",
// "删配置", ...): it stays down from one click to the next, and its handler
// reads Down() to learn whether this click pressed or released it.
//
// How a page uses it:
//   auto* b = new CheckToolButton(toolBar);
//   connect(b, &CheckToolButton::Click, this, &MyPage::MySampleBtnClick);
//   ...in the handler: if (!b->Down()) return;  // this click released it
//   ...the program presses or releases it with b->SetDown(false), which runs
//   no handler (a loop that ends, the reset item, hiding the page).
//
// Click is emitted once for every change of state the user makes, however it
// is made: the mouse, the keyboard (space), or an assistive tool through the
// accessibility interface (its "press" and its "toggle" actions alike). A
// click is one change and one Click, never two. Connect handlers to Click,
// never to clicked or toggled: clicked misses the accessibility toggle, and
// toggled also fires for the program's own SetDown.
#pragma once

#include <QToolButton>

class QAbstractButton;

class CheckToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit CheckToolButton(QWidget* parent = nullptr);

    bool Down() const { return isChecked(); }
    // Presses or releases the button from the program: no Click.
    void SetDown(bool down);

signals:
    void Click();

protected:
    void nextCheckState() override;

private:
    int clicking_ = 0;    // inside a click: its clicked signal makes the Click
    int settingDown_ = 0; // inside SetDown: no Click
};

// Presses or releases any button from the program without running its
// handler (the frame releases a page's loop button this way).
void SetButtonDown(QAbstractButton* button, bool down);

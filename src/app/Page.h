// The base of every page of the main window's page control, and the link
// controls a page may lend the frame.
//
// How a page is added:
//   1. Derive from TPage. The page is the tab sheet itself: its objectName is
//      the sheet's name ("TabSheet1", "TabSheetWEF", ...) and it owns its own
//      controls and handlers (handler names as the system names them, e.g.
//      QDL3SampleBtnClick). Give every control its system name as objectName.
//   2. Register a factory before the main window is built, with the tab's
//      place and whether the stored layout shows it:
//        RegisterPage("TabSheet4", {.place = 4, .shown = false},
//                     [](TMainForm& m) { return new TQDL3Page(m); });
//      The program registers every page in src/AllPages.cpp, above the
//      layers (main.cpp calls it); a test registers the pages it needs.
//      TMainForm builds the registered pages during its creation, tabs in
//      the order of their places (equal places in registration order);
//      unregistered pages are left out. Only the driver-library and GUX
//      pages have visible tabs; a test shows another tab with
//      PageControl1->setTabVisible().
//   3. Override what the frame asks of the page:
//      - OperationToolBar(): the page's tool bar; on show its visible buttons
//        that are not check style become the items of the "操作" menu. Hide a
//        tool-bar button through its QAction (QToolBar::addWidget returns it),
//        so the menu sees it hidden.
//      - LoopButton() / LoopButtonCaption(): the check-style tool button of
//        the page's polling loop; hiding the page releases it (ending the
//        loop) and sets its caption back. Return nullptr where the page has
//        no hide handler (its loop then runs on).
//      - PageShow() / PageHide(): the page's own show and hide work (grid
//        titles, version flags). The frame rebuilds the menu after PageShow
//        and releases the loop button after PageHide.
//      - StopLoops(): ends every loop or worker the page runs; the frame's
//        reset item calls it on every page. The default releases LoopButton().
//   4. Make every check-style tool button a CheckToolButton
//      (app/CheckButton.h) and connect its handler to CheckToolButton::Click,
//      which runs it once per change of state whether the mouse, the keyboard
//      or an accessibility tool made it. Press and release it from code with
//      SetDown(), which runs no handler; never connect a handler to clicked
//      or toggled of such a button.
//
// How a page reaches the frame: Main() is the TMainForm. Its public members
// are the shared controls (CommPortBox, CurrCfg, UnitNoBox, MsgWindow, the
// counter labels, Timer1, AnimateCopy, StatusBar, SuccessBox) and fields
// (CommHandle, ModemLinked, VotMode); results go through Main().ShowStatus();
// the device objects are the globals of the devices layer; boxes and file
// dialogs go through ui::dialogs().
//
// How a handler runs a device command: always through DeviceCommand
// (OperationBracket.h), which checks busy and a missing device object, holds
// the bracket, and words every failure (a lost network link, a stop by the
// reset item) the one way:
//
//     void TQDL3Page::QDL3TimeBtnClick() {
//         DeviceCommand cmd(Main(), QDL3TimeBtn, QDL3Device);
//         if (!cmd.Begin()) return;             // busy, no object, no port: handled
//         Main().ShowStatus("正在采集从机时间...", StatusKind::Progress);
//         cmd.Outcome(QDL3Device->ReadClock(...), "从机时间采集成功",
//                     "采集从机时间不成功\r错误信息:\r");
//     }
//
// Call cmd.Ready() first only where the handler asks or checks something
// before the bracket; a failure never builds its text from the device's
// GetErrorText() but goes through cmd.Fail(prefix); a multi-step command
// calls cmd.Step(...) before each step so a stop says how far it got. A
// search that finds nothing ends with cmd.FailSearch(text), so a link lost
// under it is named instead of "not found". A handler that sends raw bytes
// without a device object (NYB2000, DUV, the WEF E1 module) uses
// RawPortSession (app/RawPortSession.h) instead: Open, Send, Receive, and
// Fail(text) or FailAnswer(text), which ask the same bracket for the cause.
// No handler words a lost network link itself: the bracket knows whether the
// link went down under it (OperationBracket::LinkLostUnder). A
// control that touches the device object without a channel (a table edit,
// a file load or save) starts with DevicePresent(Main(), device). A polling
// loop is Main().RunPollingLoop().
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QAbstractButton;
class QToolBar;
class TMainForm;

class TPage : public QWidget {
    Q_OBJECT
public:
    // sheetName is the tab sheet's name (becomes objectName), title the tab text.
    TPage(TMainForm& main, const QString& sheetName, const QString& title);

    TMainForm& Main() const { return main_; }
    QString Title() const { return title_; }

    virtual QToolBar* OperationToolBar() const { return nullptr; }
    virtual QAbstractButton* LoopButton() const { return nullptr; }
    virtual QString LoopButtonCaption() const { return {}; }
    virtual void PageShow() {}
    virtual void PageHide() {}
    virtual void StopLoops();

private:
    TMainForm& main_;
    QString title_;
};

using PageFactory = std::function<TPage*(TMainForm&)>;

// Where a page's tab stands in the page control and whether the stored layout
// shows it; a hidden tab's page is still built and wired.
struct PageTab {
    int place = 0; // lower places come first
    bool shown = false;
};

// Registers (or replaces) the factory and tab of a tab sheet. Call before the
// main window is constructed.
void RegisterPage(const QString& sheetName, PageTab tab, PageFactory factory);
// Drops every registration (tests).
void ClearPageRegistrations();

// The modem and network controls of the driver-library page, which the
// channel layer reads and sets through the main window. The page that holds
// them lends them with TMainForm::SetLinkControls(this).
class TLinkControls {
public:
    virtual ~TLinkControls() = default;
    virtual bool ModemLinkChecked() const = 0;
    virtual std::string TelNoText() const = 0;
    virtual void SetModemControlsEnabled(bool enabled) = 0;
    virtual void SetHangUpEnabled(bool enabled) = 0;
    // The network link went down by itself: the controls as after "断开服务器".
    virtual void ShowNetLinkDown() = 0;
};

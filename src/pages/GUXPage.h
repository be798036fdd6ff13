// The GUX page (TabSheet2): commissions the GUX converter unit through
// ZRU1Device: address search, contact, reset, the unit's files, its
// configuration shown as a tree, the factory reset, and continuous sampling
// on ZRUSampleThread while the list shows the equipment chosen in the tree.
#pragma once

#include "app/CheckButton.h"
#include "app/Page.h"
#include "pages/ZRUSampleThread.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class QAbstractButton;
class QIcon;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;
class DeviceCommand;
class TMainForm;
class CommBracket;

// The GUX page's own state, user-interface thread only (ZRUSampleRunning,
// shared with the worker, lives beside the thread).
extern int ZRUSignalFirst;
extern int ZRUSignalEnd;
extern int ZRUListRefreshing;
extern int ZRUTreeChangePending;

class TGUXPage : public TPage {
    Q_OBJECT
public:
    explicit TGUXPage(TMainForm& main);
    ~TGUXPage() override;

    // What the frame asks of the page.
    QToolBar* OperationToolBar() const override { return ZRUToolBar; }
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override { return QString::fromUtf8("采集"); }
    void PageShow() override { TabSheet2Show(); }
    void PageHide() override { TabSheet2Hide(); }
    // Releases every check button; continuous sampling is waited for: the
    // worker ends its pass and is joined, and its last results land, before
    // this returns, so whoever ends the bracket next never pulls the channel
    // from under the worker.
    void StopLoops() override;

    // Controls (object names as the components' names).
    QToolBar* ZRUToolBar = nullptr;
    CheckToolButton* ZRU1SearchAddrBtn = nullptr;
    QToolButton* ZRU1ConnectBtn = nullptr;
    QToolButton* ZRU1ResetBtn = nullptr;
    CheckToolButton* ZRU1SampleBtn = nullptr;
    QToolButton* ZRUListFileBtn = nullptr;
    QToolButton* ZRU1LoadFileBtn = nullptr;
    QToolButton* ZRU1SendFileBtn = nullptr;
    QToolButton* ZRU1DeleteFileBtn = nullptr;
    CheckToolButton* ZRUDeleteConfigBtn = nullptr;
    QToolButton* ZRUReadConfigBtn = nullptr;
    QToolButton* ZRUDeleteFileBtn = nullptr;
    QTreeWidget* ZRUTreeView = nullptr;
    QTreeWidget* ZRUListView = nullptr;

    // Handlers.
    void ZRU1SearchAddrBtnClick();
    void ZRU1ConnectBtnClick();
    void ZRU1ResetBtnClick();
    void ZRU1SampleBtnClick();
    void ZRUListFileBtnClick();
    void ZRU1LoadFileBtnClick();
    void ZRU1SendFileBtnClick();
    void ZRU1DeleteFileBtnClick();
    void ZRUDeleteConfigBtnClick();
    void ZRUReadConfigBtnClick();
    void ZRUDeleteFileBtnClick();
    void ZRUTreeViewChange();
    // Fills the tree from ZRUConfig (loading "config.txt" when nothing is
    // loaded); false when no configuration could be shown. A configuration
    // without serial ports empties the tree and says so (NoPortsText) in the
    // message window.
    bool ShowZRUConfig();
    static const char* const NoPortsText;
    void TabSheet2Show();
    void TabSheet2Hide();

    // True while continuous sampling holds the bracket (button down or the
    // worker still ending).
    bool samplingActive() const { return samplingActive_; }

    // The lamp image shown on a list row (-1 when none).
    static int rowImage(const QTreeWidgetItem* item);
    // Value text of a signal record: "%X" for a switch value, "%10.3f" for an
    // analogue value.
    static QString valueText(const ZRUSignalSnapshot& s);
    // A zero-terminated text field of the loaded "config.txt" (at most
    // maxLength bytes), decoded as that whole file was: GB18030, or UTF-8.
    static QString decodeName(const char* bytes, std::size_t maxLength);
    // The local name for a file the unit lists (its GB18030 bytes): "" when
    // the name does not convert cleanly or could reach outside the folder
    // it is fetched into.
    static QString localFileName(const QByteArray& unitName);

private:
    void buildControls();
    QToolButton* addButton(const char* name, const QString& caption, const QString& hint, int image,
                           bool check, void (TGUXPage::*handler)());
    void setRowImage(QTreeWidgetItem* item, int image);
    void setSignalColumns();
    void refreshSignals();
    void startAnimation(const char* kind);
    void stopAnimation();
    bool selectedRows(QList<QTreeWidgetItem*>& rows) const;
    QTreeWidgetItem* firstSelectedRow() const;
    bool fetchConfig();
    // The failed fetch or send in one box: the local file's failure, or the
    // unit's error text.
    void showTransferFailure(DeviceCommand& cmd);
    void release(QToolButton* button);
    // The tool bar picture of a button (kept as its "imageIndex" too).
    void setButtonImage(QToolButton* button, int image);
    void waitForWorker();
    QIcon toolIcon(int image) const;

    std::unique_ptr<ZRUSampleThread> sampler_;
    bool samplingActive_ = false;
};

// Registers the GUX page with the main window (before it is built).
void RegisterGUXPage();

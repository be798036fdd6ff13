#include "app/DllTestMain.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL2.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/ZRU1.h"

#include "app/ChannelGrid.h"
#include "app/CheckButton.h"
#include "app/DllTAbout.h"
#include "app/DllTerminal.h"
#include "app/PageRegistry.h"
#include "app/PortSet.h"
#include "app/TextCodec.h"
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/Commview1.h"
#include "comm/LineLedger.h"
#include "comm/QtHooks.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"

#include "devices/SampleBase.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>

#include <climits>
#include <cstdlib>

TMainForm* MainForm = nullptr;

namespace {

DeviceCreationProbe& creationProbe() {
    static DeviceCreationProbe probe;
    return probe;
}

// Reads a decimal integer as the period box does: leading blanks and a sign,
// then digits up to the first non-digit; none gives 0.
long long leadingInteger(const QString& text) {
    const std::string s = text.toStdString();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > INT_MAX) value = INT_MAX;
    }
    return negative ? -value : value;
}

QIcon trayFrame(int frame) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(frame % 2 ? QColor(0, 120, 215) : QColor(0, 170, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(14);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "Z");
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

void SetDeviceCreationProbe(DeviceCreationProbe probe) {
    creationProbe() = std::move(probe);
}

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), bracket_(std::make_unique<OperationBracket>(*this)) {
    MainForm = this;
    setObjectName("MainForm");
    buildFrame();
    buildPages();
    FormCreate();
    // The constructor's own statements, after the creation handler.
    CommHandle = 0;
    DllEntry = nullptr;
    setChannelHost(this);
}

TChannelGrids& TMainForm::ChannelGrids() {
    if (!channelGrids_) channelGrids_ = new TChannelGrids(*this);
    return *channelGrids_;
}

TMainForm::~TMainForm() {
    // The pages go down with the window: no focus guard over them meanwhile.
    disconnect(focusGuard_);
    setChannelHost(nullptr);
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::buildFrame() {
    setWindowTitle(QString("调测工具ZEB2000"));
    resize(1000, 700);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    buildMenus();
    buildToolBar();
    buildTipBand();
    buildCentre();
    buildOverlays();
    buildStatusBar();
    buildTimer();
    buildTrayIcon();
}

// The menus and their handlers.
void TMainForm::buildMenus() {
    QMenu* funcMenu = menuBar()->addMenu(QString("功能选择"));
    funcMenu->setObjectName("FuncMenu");
    ItemDLLTEST = funcMenu->addAction(QString("动态链接库测试"));
    ItemDLLTEST->setObjectName("ItemDLLTEST");
    ItemDLLTEST->setShortcut(QKeySequence("Ctrl+D"));
    ItemExit = funcMenu->addAction(QString("退出"));
    ItemExit->setObjectName("ItemExit");
    // A window-wide short cut: a focused edit box claims Ctrl+X for Cut first
    // (its short-cut override), so Cut keeps working there.
    ItemExit->setShortcut(QKeySequence("Ctrl+X"));
    ItemExit->setShortcutContext(Qt::WindowShortcut);

    QMenu* setMenu = menuBar()->addMenu(QString("设置"));
    setMenu->setObjectName("SetMenu");
    N4 = setMenu->addAction(QString("通讯参数"));
    N4->setObjectName("N4");
    ItemShowStatus = setMenu->addAction(QString("显示状态行"));
    ItemShowStatus->setObjectName("ItemShowStatus");
    ItemShowStatus->setCheckable(true);
    ItemShowStatus->setChecked(true);
    ItemShowRightWin = setMenu->addAction(QString("显示辅助窗口"));
    ItemShowRightWin->setObjectName("ItemShowRightWin");
    ItemShowRightWin->setCheckable(true);
    ItemShowRightWin->setChecked(true);
    ItemShowMsg = setMenu->addAction(QString("显示调测指导"));
    ItemShowMsg->setObjectName("ItemShowMsg");
    ItemShowMsg->setCheckable(true);
    ItemCommView = setMenu->addAction(QString("显示收发数据"));
    ItemCommView->setObjectName("ItemCommView");
    ItemCommView->setCheckable(true);
    ItemReset = setMenu->addAction(QString("保留功能"));
    ItemReset->setObjectName("ItemReset");
    ItemReset->setEnabled(false);

    OperationItem = menuBar()->addMenu(QString("操作"));
    OperationItem->setObjectName("OperationItem");

    QMenu* helpMenu = menuBar()->addMenu(QString("帮助"));
    helpMenu->setObjectName("HelpMenu");
    AboutItem = helpMenu->addAction("About");
    AboutItem->setObjectName("AboutItem");

    // What the engineer may use while an operation runs: the menus, ending
    // it (the reset item) or the tool (the exit asks the bracket first), and
    // what only shows or hides part of the window.
    ActsDuringOperation(menuBar());
    for (QAction* a :
         {ItemReset, ItemExit, ItemShowStatus, ItemShowRightWin, ItemShowMsg, ItemCommView, AboutItem})
        ActsDuringOperation(a);

    // Checkable items toggle their own mark before the handler runs; the
    // handlers set the mark themselves, so they are connected to triggered.
    connect(ItemDLLTEST, &QAction::triggered, this, [this] { ItemDLLTESTClick(); });
    connect(ItemExit, &QAction::triggered, this, [this] { ExitClick(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(ItemShowStatus, &QAction::triggered, this, [this] { ItemShowStatusClick(); });
    connect(ItemShowRightWin, &QAction::triggered, this, [this] { ItemShowRightWinClick(); });
    connect(ItemShowMsg, &QAction::triggered, this, [this] { ItemShowMsgClick(); });
    connect(ItemCommView, &QAction::triggered, this, [this] { ItemCommViewClick(); });
    connect(ItemReset, &QAction::triggered, this, [this] { ItemResetClick(); });
    connect(AboutItem, &QAction::triggered, this, [this] { AboutItemClick(); });
}

// The main tool bar: port, settings text, device address.
void TMainForm::buildToolBar() {
    MainToolBar = addToolBar(QString("通讯端口"));
    MainToolBar->setObjectName("MainToolBar");
    MainToolBar->setMovable(false);
    MainToolBar->addWidget(new QLabel(QString("通讯端口"), MainToolBar));
    CommPortBox = new QComboBox(MainToolBar);
    CommPortBox->setObjectName("CommPortBox");
    for (int i = 1; i <= 16; ++i)
        CommPortBox->addItem(QString("COM%1").arg(i));
    CommPortBox->setCurrentIndex(0);
    MainToolBar->addWidget(CommPortBox);
    PortCfgBtn = new QToolButton(MainToolBar);
    PortCfgBtn->setObjectName("PortCfgBtn");
    PortCfgBtn->setText(QString("端口配置"));
    MainToolBar->addWidget(PortCfgBtn);
    connect(PortCfgBtn, &QToolButton::clicked, this, [this] { N4Click(); });
    CurrCfg = new QComboBox(MainToolBar);
    CurrCfg->setObjectName("CurrCfg");
    CurrCfg->setEditable(true);
    CurrCfg->addItems({"2400,N,8,1", "4800,N,8,1", "9600,N,8,1", "19200,N,8,1", "38400,N,8,1", "57600,N,8,1",
                       "9600,E,7,1"});
    CurrCfg->setCurrentText("9600,N,8,1");
    CurrCfg->setMinimumContentsLength(11);
    MainToolBar->addWidget(CurrCfg);
    MainToolBar->addWidget(new QLabel(QString("设备地址"), MainToolBar));
    UnitNoBox = new QSpinBox(MainToolBar);
    UnitNoBox->setObjectName("UnitNoBox");
    UnitNoBox->setRange(0, 999);
    MainToolBar->addWidget(UnitNoBox);
}

// The tip band, a second tool-bar band hidden at start.
void TMainForm::buildTipBand() {
    addToolBarBreak();
    auto* tipBar = addToolBar(QString("调测指导"));
    tipBar->setObjectName("TipBar");
    tipBar->setMovable(false);
    TopPanel = new QWidget(tipBar);
    TopPanel->setObjectName("TopPanel");
    auto* tipLayout = new QHBoxLayout(TopPanel);
    tipLayout->setContentsMargins(2, 0, 2, 0);
    LabelWizard = new QLabel(TopPanel);
    LabelWizard->setObjectName("LabelWizard");
    LabelWizard->setTextFormat(Qt::PlainText);
    UpDown2 = new QSpinBox(TopPanel);
    UpDown2->setObjectName("UpDown2");
    UpDown2->setRange(0, 0);
    tipLayout->addWidget(LabelWizard, 1);
    tipLayout->addWidget(UpDown2);
    tipBar->addWidget(TopPanel);
    tipBar->setVisible(false);
    connect(UpDown2, &QSpinBox::valueChanged, this, [this] { UpDown2Click(); });
}

// The left panel (messages, counters, period box) and the page control.
void TMainForm::buildCentre() {
    auto* centre = new QWidget(this);
    centre->setObjectName("CentrePanel");
    auto* h = new QHBoxLayout(centre);
    h->setContentsMargins(2, 2, 2, 2);
    LeftPanel = new QWidget(centre);
    LeftPanel->setObjectName("LeftPanel");
    LeftPanel->setFixedWidth(200);
    auto* lv = new QVBoxLayout(LeftPanel);
    lv->setContentsMargins(0, 0, 0, 0);
    MsgWindow = new QListWidget(LeftPanel);
    MsgWindow->setObjectName("MsgWindow");
    lv->addWidget(MsgWindow, 1);
    TXConterMsg = new QLabel(LeftPanel);
    TXConterMsg->setObjectName("TXConterMsg");
    SuccessMsg = new QLabel(LeftPanel);
    SuccessMsg->setObjectName("SuccessMsg");
    FailMsg = new QLabel(LeftPanel);
    FailMsg->setObjectName("FailMsg");
    for (QLabel* l : {TXConterMsg, SuccessMsg, FailMsg}) {
        l->setTextFormat(Qt::PlainText);
        lv->addWidget(l);
    }
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(new QLabel(QString("采集周期(毫秒)"), LeftPanel));
    DelayBox = new QLineEdit("5000", LeftPanel);
    DelayBox->setObjectName("DelayBox");
    delayRow->addWidget(DelayBox);
    lv->addLayout(delayRow);
    // The message list is read during a loop; the pace may change then.
    ActsDuringOperation(MsgWindow);
    ActsDuringOperation(DelayBox);
    PageControl1 = new QTabWidget(centre);
    PageControl1->setObjectName("PageControl1");
    // Another page ends a running loop (its hide releases the loop button);
    // during a one-shot operation the page stays.
    ActsDuringOperation(PageControl1->tabBar(), DuringOperation::WhileLooping);
    // A page control that hides while it holds the focus lets Qt pass the
    // focus on along the window's chain, which wraps round to the tool bar:
    // the engineer's next arrow key would then change the port. Such a move
    // is turned back into the page; a click or Tab on the tool bar stands.
    focusGuard_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* old, QWidget* now) { keepFocusOffToolBar(old, now); });
    h->addWidget(LeftPanel);
    h->addWidget(PageControl1, 1);
    setCentralWidget(centre);
}

// The success panel and the connect panel over the centre.
void TMainForm::buildOverlays() {
    QWidget* centre = centralWidget();
    SuccessBox = new QLabel(QString(" 操作成功！"), centre);
    SuccessBox->setObjectName("SuccessBox");
    SuccessBox->setAlignment(Qt::AlignCenter);
    SuccessBox->setFrameShape(QFrame::Panel);
    SuccessBox->setFrameShadow(QFrame::Raised);
    SuccessBox->setAutoFillBackground(true);
    QFont big = SuccessBox->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    SuccessBox->setFont(big);
    SuccessBox->resize(220, 60);
    SuccessBox->hide();
    SvrConnect = new QLabel(centre);
    SvrConnect->setObjectName("SvrConnect");
    SvrConnect->setAlignment(Qt::AlignCenter);
    SvrConnect->setFrameShape(QFrame::Panel);
    SvrConnect->setAutoFillBackground(true);
    SvrConnect->resize(300, 60);
    SvrConnect->hide();
}

// The status bar with the busy animation at its right end.
void TMainForm::buildStatusBar() {
    StatusBar = statusBar();
    StatusBar->setObjectName("StatusBar");
    // The busy animation has its own place at the status bar's right end:
    // floating over the window it hid the first page tab and the messages
    // for the whole of a long transfer.
    AnimateCopy = new QProgressBar(StatusBar);
    AnimateCopy->setObjectName("AnimateCopy");
    AnimateCopy->setRange(0, 0);
    AnimateCopy->setTextVisible(false);
    AnimateCopy->setFixedWidth(160);
    StatusBar->addPermanentWidget(AnimateCopy);
    AnimateCopy->hide();
}

// Timer1, paced by the period box.
void TMainForm::buildTimer() {
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    connect(DelayBox, &QLineEdit::textChanged, this, [this] { DelayBoxChange(); });
    connect(DelayBox, &QLineEdit::editingFinished, this, [this] { DelayBoxExit(); });
}

// The notification-area icon.
void TMainForm::buildTrayIcon() {
    TrayIcon1 = new QSystemTrayIcon(trayFrame(0), this);
    TrayIcon1->setObjectName("TrayIcon1");
    TrayIcon1->setToolTip("zeb2000 2003.03.26");
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) {
            showNormal();
            activateWindow();
        }
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon1->show();
}

void TMainForm::keepFocusOffToolBar(QWidget* old, QWidget* now) {
    if (!now || !old || old->isVisible() || !PageControl1->isAncestorOf(old)) return;
    bool onToolBar = false;
    for (QWidget* box : {static_cast<QWidget*>(CommPortBox), static_cast<QWidget*>(CurrCfg),
                         static_cast<QWidget*>(UnitNoBox)})
        onToolBar = onToolBar || box == now || box->isAncestorOf(now);
    if (!onToolBar) return;
    QWidget* page = PageControl1->currentWidget();
    if (!page) return;
    QWidget* target = page;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            target = w;
            break;
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

void TMainForm::buildPages() {
    for (const PageRegistration& entry : RegisteredPages()) {
        TPage* page = entry.factory ? entry.factory(*this) : nullptr;
        if (!page) continue;
        page->setObjectName(entry.sheetName);
        pages_.push_back(page);
        const int index = PageControl1->addTab(page, page->Title());
        PageControl1->setTabVisible(index, entry.tab.shown);
    }
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { currentPageChanged(index); });
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

void TMainForm::ReadTipsFile(const char* path) {
    std::string bytes;
    const files::FileFailure failure = files::ReadUserFile(path, bytes, MaxTipsFileBytes);
    if (failure.failed()) {
        // No tips file is the usual case; one that is there but cannot be
        // used is named in the message window, without a box at start-up.
        if (!(failure.step == files::FileStep::Open && failure.error == ENOENT))
            MsgAdd(QString::fromStdString(files::FileFailureText(failure)).replace('\r', ' '));
        return;
    }
    QString text = WholeTextFileToText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    text.replace("\r\n", "\n");
    LearnList = text.split('\n');
    if (!LearnList.isEmpty() && LearnList.last().isEmpty()) LearnList.removeLast();
}

void TMainForm::FormCreate() {
    ModemLinked = false;
    HeartbeatThread = 0;
    // The driver-library page takes the command-line library path in its own
    // show handler, which runs when it is shown below.
    // Hints reach the status line through ShowHint (see event()).
    ShowPage("TabSheet1");
    // Temporary files of saves that a killed run left in the working
    // directory (the folder the save dialogs start in) go now; in any other
    // folder they go when something is next saved there.
    files::RemoveStaleTempFilesIn(".");
    ReadTipsFile(TipsFileName);
    // The device objects live until the window closes, created in this order
    // as their classes exist: QDL3Device, KEJ1Device, ZRU1Device, QDL2Device,
    // VOT1Device, VOT13Device, WEF1Device, JOQDevice.
    createDevice(QDL3Device, "QDL3Device");
    createDevice(KEJ1Device, "KEJ1Device");
    createDevice(ZRU1Device, "ZRU1Device");
    createDevice(QDL2Device, "QDL2Device");
    createDevice(VOT1Device, "VOT1Device");
    createDevice(VOT13Device, "VOT13Device");
    createDevice(WEF1Device, "WEF1Device");
    createDevice(JOQDevice, "JOQDevice");
}

template <class Device> void TMainForm::createDevice(Device*& object, const char* name) {
    if (object) return;
    try {
        if (creationProbe()) creationProbe()(name);
        object = new Device;
    } catch (const std::exception&) {
        // The tool runs on; the pages that use this object refuse their
        // operations.
        object = nullptr;
        ui::dialogs().messageBox("内存不够", "初始化失败", ui::MB_OK | ui::MB_ICONERROR);
    }
}

void TMainForm::FormShow() {
    if (!TrayIcon1 || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    auto* anim = new QTimer(this);
    anim->setObjectName("TrayAnimation");
    connect(anim, &QTimer::timeout, this,
            [this, frame = 0]() mutable { TrayIcon1->setIcon(trayFrame(++frame)); });
    anim->start(500);
}

bool TMainForm::FormClose() {
    // Refused as well while any handler is still inside an operation whose
    // bracket was ended from outside (the reset item): it will return to the
    // device objects and the channel deleted below.
    if (CommBusy || OperationScope::Depth() > 0) {
        ui::dialogs().messageBox("请先停止当前操作，再退出系统！", "提示",
                                 ui::MB_OK | ui::MB_ICONINFORMATION);
        return false;
    }
    if (ui::dialogs().messageBox(
            "\r确实要退出吗？\r\r退出本程序后，如果还有未刷新或\r未保存的配置数据将丢失！\r", "提示",
            ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return false;
    for (TPage* p : pages_)
        p->StopLoops();
    // The terminal's reader uses the port or the socket closed below.
    TerminalShutdown();
    DeleteDeviceObjects();
    if (AnimateCopy) AnimateCopy->hide();
    if (ModemLinked) {
        ModemHangUp(CommHandle, 2);
        CommCloseHandle(CommHandle);
        ModemLinked = false;
    }
    if (NetConnected) {
        NetConnected = 0;
        NetPortClose(CommHandle);
    }
    return true;
}

void DeleteDeviceObjects() {
    // In creation order.
    delete QDL3Device;
    QDL3Device = nullptr;
    delete KEJ1Device;
    KEJ1Device = nullptr;
    delete ZRU1Device;
    ZRU1Device = nullptr;
    delete QDL2Device;
    QDL2Device = nullptr;
    delete VOT1Device;
    VOT1Device = nullptr;
    delete VOT13Device;
    VOT13Device = nullptr;
    delete WEF1Device;
    WEF1Device = nullptr;
    delete JOQDevice;
    JOQDevice = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* e) {
    if (closing_ || FormClose()) {
        closing_ = true;
        e->accept();
        emit Closed();
    } else {
        e->ignore();
    }
}

void TMainForm::changeEvent(QEvent* e) {
    // Minimised to the notification area only where there is one to restore
    // the window from.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        QSystemTrayIcon::isSystemTrayAvailable() && TrayIcon1 && TrayIcon1->isVisible())
        QTimer::singleShot(0, this, [this] { hide(); });
    QMainWindow::changeEvent(e);
}

bool TMainForm::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

// ---------------------------------------------------------------------------
// Status reporting

void TMainForm::ShowStatus(const QString& text, int kind) {
    ++statusSerial_;
    statusKind_ = kind;
    StatusBar->showMessage(text);
    switch (kind) {
    case 0:
        ProcessMessages();
        break;
    case 1:
        ui::dialogs().messageBox(text.toStdString(), "操作失败", ui::MB_OK | ui::MB_ICONERROR);
        break;
    case 2:
        SuccessBox->move((SuccessBox->parentWidget()->width() - SuccessBox->width()) / 2,
                         (SuccessBox->parentWidget()->height() - SuccessBox->height()) / 2);
        SuccessBox->raise();
        SuccessBox->show();
        SuccessBox->repaint();
        ProcessMessages();
        // The handler is held for the half second, but the window stays live.
        QtDelayWithMessages(500);
        SuccessBox->hide();
        break;
    case 3:
        ui::dialogs().messageBox(text.toStdString(), "操作成功", ui::MB_OK | ui::MB_ICONWARNING);
        break;
    case 8:
        SuccessBox->move((SuccessBox->parentWidget()->width() - SuccessBox->width()) / 2,
                         (SuccessBox->parentWidget()->height() - SuccessBox->height()) / 2);
        SuccessBox->raise();
        SuccessBox->show();
        ProcessMessages();
        break;
    case 9:
        SuccessBox->hide();
        break;
    default:
        break;
    }
}

void TMainForm::ShowHint(const QString& hint) {
    StatusBar->showMessage(hint);
}

QString TMainForm::StatusText() const {
    return StatusBar->currentMessage();
}

// ---------------------------------------------------------------------------
// Message window

void TMainForm::MsgAdd(const QString& line) {
    MsgWindow->addItem(line);
}

void TMainForm::MsgAddCapped(const QString& line) {
    if (MsgWindow->count() > 15) MsgWindow->clear();
    MsgWindow->addItem(line);
}

void TMainForm::MsgClear() {
    MsgWindow->clear();
}
int TMainForm::MsgLineCount() const {
    return MsgWindow->count();
}
QString TMainForm::MsgLine(int i) const {
    QListWidgetItem* item = MsgWindow->item(i);
    return item ? item->text() : QString();
}

// ---------------------------------------------------------------------------
// The reset item

void TMainForm::ItemResetClick() {
    if (ui::dialogs().messageBox(
            "\r确实要复位QIRO700吗？\r\r如果QIRO700运行出现异常，用此功能\r可以重置部分标志及关闭串口等"
            "操作。\r可使程序恢复正常运行。\r如果QIRO700运行正常，请勿进行此操作!",
            "提示", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // Release every loop first, so none goes on with the closed port. Their
    // waits dispatch events: the stuck bracket may end meanwhile and a newer
    // operation begin, which the reset must leave alone.
    const unsigned stuck = CurrentBracket();
    // Where it stopped is said at once: the stopped handler may still be in
    // a pause, and says the same line again when it has unwound.
    const QString reached = BracketStep();
    bracket_->MarkStopped(stuck);
    // A request waiting for the line's owed answers ends with the
    // operation, and sends nothing.
    CommStopRequestWait();
    for (TPage* p : pages_)
        p->StopLoops();
    if (CurrentBracket() == stuck) EndComm();
    if (stuck != 0) ShowStatus(StoppedText(reached), StatusKind::Line);
    ItemReset->setEnabled(CurrentBracket() != 0);
}

// ---------------------------------------------------------------------------
// Polling pace

void TMainForm::Timer1Timer() {
    PollTick = 1;
}

void TMainForm::DelayBoxChange() {
    const long long ms = leadingInteger(DelayBox->text());
    if (ms >= 500) {
        Timer1->setInterval(static_cast<int>(ms));
    } else if (!DelayBox->isModified()) {
        // Set from the program: put back at once. While the user types, a
        // period passes through shorter values ("8", "80" on the way to
        // "800"): those wait for the end of the edit.
        DelayBoxExit();
    }
}

void TMainForm::DelayBoxExit() {
    if (leadingInteger(DelayBox->text()) >= 500) return;
    const QString current = QString::number(Timer1->interval());
    if (DelayBox->text() != current) DelayBox->setText(current);
}

// ---------------------------------------------------------------------------
// Operation menu and pages

void TMainForm::BuildOperationMenu(QToolBar* toolBar) {
    OperationItem->clear();
    if (!toolBar) return;
    for (QAction* a : toolBar->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        auto* button = qobject_cast<QAbstractButton*>(toolBar->widgetForAction(a));
        if (button && !qobject_cast<QToolButton*>(button) && !button->inherits("QPushButton")) continue;
        const bool checkStyle = button ? button->isCheckable() : a->isCheckable();
        if (checkStyle) continue;
        if (!button && !toolBar->widgetForAction(a)) continue;
        if (!button && toolBar->widgetForAction(a) &&
            !qobject_cast<QToolButton*>(toolBar->widgetForAction(a)))
            continue;
        const QString text = button ? button->text() : a->text();
        QAction* item = OperationItem->addAction(text);
        QPointer<QAbstractButton> target = button;
        QPointer<QAction> source = a;
        connect(item, &QAction::triggered, this, [target, source] {
            if (target)
                target->click();
            else if (source)
                source->trigger();
        });
    }
}

void TMainForm::PageControl1Change() {
    MsgWindow->clear();
}

TPage* TMainForm::Page(const QString& sheetName) const {
    for (TPage* p : pages_)
        if (p->objectName() == sheetName) return p;
    return nullptr;
}

TPage* TMainForm::CurrentPage() const {
    return qobject_cast<TPage*>(PageControl1->currentWidget());
}

void TMainForm::ShowPage(const QString& sheetName) {
    TPage* p = Page(sheetName);
    if (!p) return;
    const int index = PageControl1->indexOf(p);
    if (PageControl1->currentIndex() == index && shownPage_ == p) return;
    if (PageControl1->currentIndex() == index)
        currentPageChanged(index);
    else
        PageControl1->setCurrentIndex(index);
}

void TMainForm::currentPageChanged(int index) {
    if (TPage* old = shownPage_) {
        old->PageHide();
        if (QAbstractButton* b = old->LoopButton()) {
            SetButtonDown(b, false);
            b->setText(old->LoopButtonCaption());
        }
    }
    auto* page = qobject_cast<TPage*>(PageControl1->widget(index));
    shownPage_ = page;
    if (page) {
        page->PageShow();
        BuildOperationMenu(page->OperationToolBar());
    } else {
        OperationItem->clear();
    }
    PageControl1Change();
}

// ---------------------------------------------------------------------------
// Menu handlers

void TMainForm::ItemDLLTESTClick() {
    ShowPage("TabSheet1");
}

void TMainForm::ExitClick() {
    close();
}

void TMainForm::N4Click() {
    if (!PortCfgForm) PortCfgForm = new TPortCfgForm(*CommPortBox, *CurrCfg, this);
    PortCfgForm->show();
    PortCfgForm->raise();
}

void TMainForm::ItemShowStatusClick() {
    const bool show = !StatusBar->isVisibleTo(this);
    StatusBar->setVisible(show);
    ItemShowStatus->setChecked(show);
}

void TMainForm::ItemShowRightWinClick() {
    const bool show = !LeftPanel->isVisibleTo(this);
    LeftPanel->setVisible(show);
    ItemShowRightWin->setChecked(show);
}

void TMainForm::tipLine(int index) {
    if (index < 0 || index >= LearnList.size()) return;
    LabelWizard->setText(LearnList[index]);
    LabelWizard->setFixedWidth(std::max(0, TopPanel->width() - 70));
}

void TMainForm::ItemShowMsgClick() {
    QWidget* band = TopPanel->parentWidget();
    if (!band->isVisibleTo(this)) {
        if (LearnList.isEmpty()) {
            ItemShowMsg->setChecked(false);
            return;
        }
        ItemShowMsg->setChecked(true);
        band->setVisible(true);
        TipIndex =
            static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(LearnList.size())));
        {
            QSignalBlocker block(UpDown2);
            UpDown2->setRange(0, static_cast<int>(LearnList.size()) - 1);
            UpDown2->setValue(TipIndex);
        }
        tipLine(TipIndex);
    } else {
        ItemShowMsg->setChecked(false);
        band->setVisible(false);
    }
}

void TMainForm::UpDown2Click() {
    tipLine(UpDown2->value());
}

void TMainForm::ItemCommViewClick() {
    if (!CommView) {
        ItemCommView->setChecked(false);
        return;
    }
    const bool show = !CommView->isVisible();
    CommView->setVisible(show);
    ItemCommView->setChecked(show);
}

void TMainForm::AboutItemClick() {
    if (!About) return;
    About->show(); // not modal
    About->raise();
}

// ---------------------------------------------------------------------------
// Channel host

bool TMainForm::modemLinkChecked() const {
    return linkControls_ && linkControls_->ModemLinkChecked();
}
std::string TMainForm::telNo() const {
    return linkControls_ ? linkControls_->TelNoText() : std::string();
}
void TMainForm::setModemControlsEnabled(bool enabled) {
    if (linkControls_) linkControls_->SetModemControlsEnabled(enabled);
}
void TMainForm::setHangUpEnabled(bool enabled) {
    if (linkControls_) linkControls_->SetHangUpEnabled(enabled);
}
void TMainForm::netLinkLost() {
    // Any thread: the window's own thread does the rest.
    QMetaObject::invokeMethod(
        this, [this] { NetLinkDown(); }, Qt::QueuedConnection);
}

void TMainForm::NetLinkDown() {
    // Connected again before this notice came: it is stale.
    if (NetConnected || !NetLinkLost) return;
    // The socket is closed; an operation still inside its bracket forgets it
    // at its end, as it forgets a serial handle.
    if (CurrentBracket() == 0) CommHandle = 0;
    if (linkControls_) linkControls_->ShowNetLinkDown();
    ShowStatus(NetLinkLostText, 0);
    // A loop on the link would only fail from now on.
    for (TPage* p : pages_)
        p->StopLoops();
}

void TMainForm::showWaitPanel(const std::string& text, bool visible) {
    SvrConnect->setText(QString::fromStdString(text));
    SvrConnect->move((SvrConnect->parentWidget()->width() - SvrConnect->width()) / 2,
                     (SvrConnect->parentWidget()->height() - SvrConnect->height()) / 2);
    SvrConnect->raise();
    SvrConnect->setVisible(visible);
}

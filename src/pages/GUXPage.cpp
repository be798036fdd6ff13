#include "pages/GUXPage.h"

#include "app/DllTestMain.h"
#include "app/TextCodec.h"
#include "app/ToolButtons.h"
#include "comm/Commovl.h"
#include "devices/ZRU1.h"
#include "platform/ui_hooks.h"
#include "platform/whole_file.h"
#include "platform/win.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "devices/Config_ZRU.h"

int ZRUSignalFirst = 0;
int ZRUSignalEnd = 0;
int ZRUListRefreshing = 0;
int ZRUTreeChangePending = 0;

namespace {

// Lamp images of a signal row (ImageList2): the signal's state (image 0:
// no valid value).
constexpr int ImageFile = 1;
constexpr int ImageRole = Qt::UserRole;
// The unit's raw file name bytes, kept beside the decoded caption.
constexpr int RawNameRole = Qt::UserRole + 1;

// The address search asks the unit in blocks of this many addresses, below
// this end.
constexpr int SearchBlock = 50;
constexpr int SearchEnd = 512;

// Pauses the unit needs after a file was deleted or sent.
constexpr unsigned DeletePauseMs = 2000;
constexpr unsigned ListAfterSendMs = 2000;

// The working directory's copy of the unit's configuration.
constexpr char ConfigFetchName[] = "Config.TXT";

// Texts of the system keep "\r" as their line break; the dialog service
// turns it into a line break for the window.
std::string u8(const QString& s) {
    return s.toStdString();
}

} // namespace

// ---- construction ------------------------------------------------------------

TGUXPage::TGUXPage(TMainForm& main) : TPage(main, "TabSheet2", "GUX") {
    buildControls();
    ZRUTreeView->setObjectName("ZRUTreeView");
    QObject::connect(ZRUTreeView, &QTreeWidget::currentItemChanged, this, [this] { ZRUTreeViewChange(); });
    // Wake the sampling worker as soon as Timer1 has set PollTick: the main
    // window connected its own handler first, so the tick is set by now.
    QObject::connect(Main().Timer1, &QTimer::timeout, this, [this] {
        if (sampler_) sampler_->notifyTick();
    });
    // The worker counts its passes; the labels and the message window are
    // written here, on the user-interface thread, as every loop writes them.
    sampler_ = std::make_unique<ZRUSampleThread>(
        this, ZRUSampleThread::Handover{[this](int n) { Main().ShowPollRead(n); },
                                        [this](bool ok, int count, const std::string& errorText) {
                                            Main().ShowPollOutcome(ok, count);
                                            if (!ok) Main().MsgAddCapped(QString::fromStdString(errorText));
                                        },
                                        {},
                                        {}});
}

TGUXPage::~TGUXPage() {
    if (sampler_) {
        sampler_->withdraw();
        sampler_->join();
    }
}

QToolButton* TGUXPage::addButton(const char* name, const QString& caption, const QString& hint, int image,
                                 bool check, void (TGUXPage::*handler)()) {
    // Check-style buttons run their handler on every change of state the
    // user makes, and not when the page releases them.
    QToolButton* b = check ? new CheckToolButton(ZRUToolBar) : new QToolButton(ZRUToolBar);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(43, 51);
    setButtonImage(b, image);
    SetButtonHint(b, hint);
    if (auto* c = qobject_cast<CheckToolButton*>(b))
        QObject::connect(c, &CheckToolButton::Click, this, handler);
    else
        QObject::connect(b, &QToolButton::clicked, this, handler);
    ZRUToolBar->addWidget(b);
    return b;
}

void TGUXPage::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZRUToolBar = new QToolBar(this);
    ZRUToolBar->setObjectName("ZRUToolBar");
    ZRUToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    layout->addWidget(ZRUToolBar);

    ZRU1SearchAddrBtn =
        static_cast<CheckToolButton*>(addButton("ZRU1SearchAddrBtn", "查地址", "查找智能协议转换器的地址", 1,
                                                true, &TGUXPage::ZRU1SearchAddrBtnClick));
    ZRU1ConnectBtn = addButton("ZRU1ConnectBtn", "联络", "与智能协议转换器联络", 11, false,
                               &TGUXPage::ZRU1ConnectBtnClick);
    ZRU1ResetBtn =
        addButton("ZRU1ResetBtn", "复位", "复位智能协议转换器", 17, false, &TGUXPage::ZRU1ResetBtnClick);
    ZRU1SampleBtn = static_cast<CheckToolButton*>(
        addButton("ZRU1SampleBtn", "采集", "采集数据", 0, true, &TGUXPage::ZRU1SampleBtnClick));
    ZRUListFileBtn = addButton("ZRUListFileBtn", "列文件", "列文件|显示GUX-1上的文件", 10, false,
                               &TGUXPage::ZRUListFileBtnClick);
    ZRU1LoadFileBtn = addButton("ZRU1LoadFileBtn", "读文件", "从智能协议转换器请求文件", 2, false,
                                &TGUXPage::ZRU1LoadFileBtnClick);
    ZRU1SendFileBtn = addButton("ZRU1SendFileBtn", "写文件", "发送文件至智能协议转换器", 3, false,
                                &TGUXPage::ZRU1SendFileBtnClick);
    ZRU1DeleteFileBtn = addButton("ZRU1DeleteFileBtn", "清文件", "清除文件|清除智能协议转换器上的全部文件", 4,
                                  false, &TGUXPage::ZRU1DeleteFileBtnClick);
    ZRUDeleteConfigBtn = static_cast<CheckToolButton*>(
        addButton("ZRUDeleteConfigBtn", "删配置", "跳过GUX配置|跳过GUX-1的配置文件 恢复出厂设置", 12, true,
                  &TGUXPage::ZRUDeleteConfigBtnClick));
    ZRUReadConfigBtn = addButton("ZRUReadConfigBtn", "读配置", "从GUX-1读配置文件并初始化", 2, false,
                                 &TGUXPage::ZRUReadConfigBtnClick);
    ZRUDeleteFileBtn = addButton("ZRUDeleteFileBtn", "删文件", "删除GUX-1上的部分文件", 18, false,
                                 &TGUXPage::ZRUDeleteFileBtnClick);

    auto* split = new QSplitter(Qt::Horizontal, this);
    ZRUTreeView = new QTreeWidget(split);
    ZRUTreeView->setHeaderHidden(true);
    ZRUTreeView->setColumnCount(1);
    ZRUListView = new QTreeWidget(split);
    ZRUListView->setObjectName("ZRUListView");
    ZRUListView->setRootIsDecorated(false);
    ZRUListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ZRUListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ZRUListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ZRUListView->setColumnCount(0);
    // While sampling runs the tree chooses the equipment shown and the list
    // shows it; during any other operation both hold what it works on.
    ActsDuringOperation(ZRUTreeView, DuringOperation::WhileLooping);
    ActsDuringOperation(ZRUListView, DuringOperation::WhileLooping);
    split->addWidget(ZRUTreeView);
    split->addWidget(ZRUListView);
    split->setSizes({169, 600});
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
}

// ---- small helpers -------------------------------------------------------------

int TGUXPage::rowImage(const QTreeWidgetItem* item) {
    if (!item) return -1;
    const QVariant v = item->data(0, ImageRole);
    return v.isValid() ? v.toInt() : -1;
}

void TGUXPage::setRowImage(QTreeWidgetItem* item, int image) {
    item->setData(0, ImageRole, image);
    item->setIcon(0, Main().ImageList2.Icon(image));
}

QString TGUXPage::valueText(const ZRUSignalSnapshot& s) {
    char text[64];
    if (s.kind == 1) {
        std::uint32_t u;
        std::memcpy(&u, s.value, 4);
        std::snprintf(text, sizeof text, "%X", u);
    } else {
        float f;
        std::memcpy(&f, s.value, 4);
        std::snprintf(text, sizeof text, "%10.3f", static_cast<double>(f));
    }
    return QString::fromLatin1(text);
}

QString TGUXPage::decodeName(const char* bytes, std::size_t maxLength) {
    const std::size_t n = strnlen(bytes, maxLength);
    return TextFileFieldToText(QByteArrayView(bytes, static_cast<qsizetype>(n)), ZRUConfig.utf8Text);
}

QString TGUXPage::localFileName(const QByteArray& unitName) {
    bool clean = false;
    const QString name = Gb18030ToText(unitName, &clean);
    if (!clean || !DVZRU1::IsSafeLocalName(name.toStdString())) return QString();
    return name;
}

void TGUXPage::setButtonImage(QToolButton* button, int image) {
    button->setIcon(toolIcon(image));
    button->setProperty("imageIndex", image);
}

void TGUXPage::release(QToolButton* button) {
    SetButtonDown(button, false);
}

// Any busy indicator stands for the shell animations (find computer, copy
// files, delete file) the unit's operations show.
void TGUXPage::startAnimation(const char*) {
    if (Main().AnimateCopy) Main().AnimateCopy->show();
}
void TGUXPage::stopAnimation() {
    if (Main().AnimateCopy) Main().AnimateCopy->hide();
}

bool TGUXPage::selectedRows(QList<QTreeWidgetItem*>& rows) const {
    rows = ZRUListView->selectedItems();
    // The first selected row is the lowest one, whatever the order of
    // selection.
    std::sort(rows.begin(), rows.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return ZRUListView->indexOfTopLevelItem(a) < ZRUListView->indexOfTopLevelItem(b);
    });
    return !rows.isEmpty();
}

QTreeWidgetItem* TGUXPage::firstSelectedRow() const {
    QList<QTreeWidgetItem*> rows;
    return selectedRows(rows) ? rows.first() : nullptr;
}

void TGUXPage::TabSheet2Show() {
    Main().BuildOperationMenu(ZRUToolBar);
}

void TGUXPage::TabSheet2Hide() {
    release(ZRU1SampleBtn);
    ZRU1SampleBtn->setText("采集");
}

QAbstractButton* TGUXPage::LoopButton() const {
    return ZRU1SampleBtn;
}

void TGUXPage::StopLoops() {
    release(ZRU1SearchAddrBtn);
    release(ZRUDeleteConfigBtn);
    release(ZRU1SampleBtn);
    if (samplingActive_) waitForWorker();
}

void TGUXPage::waitForWorker() {
    sampler_->withdraw();
    if (ZRUSampleRunning) {
        Main().ShowStatus("正在等待采集线程结束...", StatusKind::Progress);
        while (ZRUSampleRunning)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    sampler_->join();
    // Let the worker's last hand-overs land before anyone ends the bracket.
    QCoreApplication::processEvents();
}

QIcon TGUXPage::toolIcon(int image) const {
    // The tool bar's pictures; the standard ones of the style stand in.
    static const QStyle::StandardPixmap pictures[] = {QStyle::SP_MediaPlay, QStyle::SP_FileDialogContentsView,
                                                      QStyle::SP_ArrowDown, QStyle::SP_ArrowUp,
                                                      QStyle::SP_TrashIcon, QStyle::SP_DialogOkButton};
    const QStyle::StandardPixmap p = image == 0                  ? pictures[0]
                                     : image == 1                ? pictures[1]
                                     : image == 2                ? pictures[2]
                                     : image == 3                ? pictures[3]
                                     : image == 4 || image == 18 ? pictures[4]
                                                                 : pictures[5];
    return style()->standardIcon(p);
}

void RegisterGUXPage() {
    RegisterPage("TabSheet2", {.place = 2, .shown = true}, [](TMainForm& m) { return new TGUXPage(m); });
}

// ---- simple operations ---------------------------------------------------------

void TGUXPage::ZRU1ResetBtnClick() {
    DeviceCommand cmd(Main(), ZRU1ResetBtn, ZRU1Device);
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在操作:复位GUX-1", StatusKind::Progress);
    cmd.Outcome(ZRU1Device->Reset(), "GUX-1已复位!", {}, StatusKind::SuccessBox);
}

void TGUXPage::ZRU1ConnectBtnClick() {
    DeviceCommand cmd(Main(), ZRU1ConnectBtn, ZRU1Device);
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在操作:与GUX-1联络", StatusKind::Progress);
    if (!ZRU1Device->Connect())
        return cmd.Fail("联络失败:", "\n请检查设备地址、通讯参数以及与GUX-1的连接线是否正确。");
    cmd.Step("已与GUX-1联络");
    std::uint32_t version = 0, freeBytes = 0, seconds = 0;
    std::uint16_t id = 0;
    if (!ZRU1Device->ReadInfo(version, freeBytes, seconds, id)) {
        // Stopped by the reset item: the unit is not to blame, and its
        // version is not unknown; the end of the command says where it stopped.
        if (cmd.Stopped()) return;
        Main().ShowStatus("与GUX-1联络成功!\r版本号未知,请升级GUX主程序。", StatusKind::SuccessBox);
        return;
    }
    // Free bytes and running time are shown as signed numbers, as the unit's
    // own tools do.
    const std::int32_t freeShown = static_cast<std::int32_t>(freeBytes);
    const std::int32_t secs = static_cast<std::int32_t>(seconds);
    char ver[32];
    std::snprintf(ver, sizeof ver, "%.3f", version * 0.001);
    const QString text =
        QString("与GUX-1联络成功!\r") + "\rGUX软件版本号: " + ver +
        "\r可用空间字节数:" + QString::number(freeShown) + " 字节\r连续运行时间:  " + QString::number(secs) +
        " 秒\r    (" + QString::number(secs / 3600) + "小时" + QString::number((secs % 3600) / 60) + "分" +
        QString::number(secs % 60) + "秒 )\rID:  " + QString::number(static_cast<unsigned>(id));
    Main().ShowStatus(text, StatusKind::SuccessBox);
}

void TGUXPage::ZRU1DeleteFileBtnClick() {
    DeviceCommand cmd(Main(), ZRU1DeleteFileBtn, ZRU1Device);
    if (!cmd.Ready()) return;
    if (MessageBox(
            "确实要删除GUX-1上的全部文件吗？\r\r提示:删除GUX-1上的文件后,\r     只有重新将必须的文件传送\r"
            "     给GUX-1后才能正常工作。\r\r按Cancel将取消此操作。",
            "操作确认", ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) {
        Main().ShowStatus("操作已被取消。", StatusKind::Progress);
        return;
    }
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在操作:删除GUX-1上的全部文件", StatusKind::Progress);
    if (ZRU1Device->ClearFiles()) {
        Main().ShowStatus("GUX-1上的文件已全部删除!", StatusKind::SuccessBox);
        ZRUListView->clear();
    } else {
        cmd.Fail();
    }
}

void TGUXPage::ZRU1SearchAddrBtnClick() {
    if (!ZRU1SearchAddrBtn->isChecked()) return; // this click ends a running search
    if (CommBusy || !DevicePresent(Main(), ZRU1Device)) {
        release(ZRU1SearchAddrBtn);
        return;
    }
    std::string value = "0";
    if (!ui::dialogs().inputQuery("GUX地址输入", "请输入查找的起始地址:", value)) {
        // Nothing was begun, so nothing is ended.
        release(ZRU1SearchAddrBtn);
        return;
    }
    DeviceCommand cmd(Main(), ZRU1SearchAddrBtn, ZRU1Device);
    if (!cmd.Begin()) {
        release(ZRU1SearchAddrBtn);
        return;
    }
    bool isNumber = false;
    int start = QString::fromStdString(value).trimmed().toInt(&isNumber);
    if (!isNumber) start = 0;
    // Addresses are 0..511; a negative start would wrap in the 16-bit field.
    start = std::clamp(start, 0, SearchEnd);
    startAnimation("aviFindComputer");
    bool found = false;
    const int first = start;
    // A link lost under the search leaves no block to ask.
    while (start < SearchEnd && ZRU1SearchAddrBtn->isChecked() && cmd.Held() && !cmd.Bracket().LinkLost()) {
        const int end = start > SearchEnd - SearchBlock ? SearchEnd : start + SearchBlock;
        Main().ShowStatus(QString("正在查找GUX的地址: %1～%2").arg(start).arg(end), StatusKind::Progress);
        const int r = ZRU1Device->SearchAddress(start, start + SearchBlock);
        if (r < 0) cmd.Step(QString("已查找地址%1～%2").arg(first).arg(end - 1));
        if (r >= 0) {
            stopAnimation();
            Main().ShowStatus(QString("查到GUX的地址为:%1").arg(r), StatusKind::SuccessBox);
            Main().UnitNoBox->setValue(r);
            found = true;
            break;
        }
        ProcessMessages();
        start += SearchBlock;
    }
    if (!found) {
        stopAnimation();
        // Stopped by the reset item: its end says how far the search got.
        cmd.FailSearch("未查到GUX地址。\r请更换波特率再试。");
    }
    release(ZRU1SearchAddrBtn);
}

// ---- files -----------------------------------------------------------------------

void TGUXPage::ZRUListFileBtnClick() {
    DeviceCommand cmd(Main(), ZRUListFileBtn, ZRU1Device);
    if (!cmd.Begin()) return;
    Main().ShowStatus("正在操作:列GUX-1上的文件", StatusKind::Progress);
    ZRUFileList list;
    if (!ZRU1Device->ListFiles(list)) return cmd.Fail("列文件不成功");
    ZRUListView->clear();
    ZRUListView->setColumnCount(2);
    ZRUListView->setHeaderLabels({"文件名", "长度"});
    ZRUListView->setColumnWidth(0, 200);
    ZRUListView->setColumnWidth(1, 100);
    for (const ZRUFileEntry& f : list.entries) {
        auto* row = new QTreeWidgetItem(ZRUListView);
        row->setText(0, Gb18030ToText(QByteArrayView(f.name.data(), static_cast<qsizetype>(f.name.size()))));
        row->setData(0, RawNameRole, QByteArray(f.name.data(), static_cast<qsizetype>(f.name.size())));
        row->setText(1, QString::number(f.length));
        setRowImage(row, ImageFile);
    }
    ZRUTreeView->clear();
    new QTreeWidgetItem(ZRUTreeView, QStringList{QString("GUX-1上的文件(%1个)").arg(list.count)});
    Main().ShowStatus("操作成功!", StatusKind::Progress);
}

void TGUXPage::ZRU1LoadFileBtnClick() {
    DeviceCommand cmd(Main(), ZRU1LoadFileBtn, ZRU1Device);
    if (!cmd.Ready()) return;
    QTreeWidgetItem* first = firstSelectedRow();
    if (!first) {
        Main().ShowStatus("请先列文件并选择文件名!", StatusKind::Failure);
        return;
    }
    std::string path = (QDir::currentPath() + "/" + first->text(0)).toStdString();
    if (!ui::dialogs().saveFileName("请选择存放路径", "*.* (*)", path)) return;
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();

    if (!cmd.Begin()) return;
    QList<QTreeWidgetItem*> rows;
    selectedRows(rows);
    bool allFetched = true;
    bool reported = false;
    for (int k = 0, n = rows.size(); k < n; ++k) {
        cmd.Step(StepText("已取", k, n, "个文件"));
        if (!cmd.Held()) return; // the reset item: its end says where it stopped
        QTreeWidgetItem* row = firstSelectedRow();
        if (!row) break;
        const QByteArray unitName = row->data(0, RawNameRole).toByteArray();
        const QString localName = localFileName(unitName);
        if (localName.isEmpty()) {
            // A name from the unit decides nothing about where a file goes,
            // and is never written as raw bytes.
            Main().ShowStatus("文件名无效: " + row->text(0), StatusKind::Failure);
            allFetched = false;
            reported = true;
            break;
        }
        Main().ShowStatus("正在从GUX-1上取文件:" + row->text(0), StatusKind::Progress);
        startAnimation("aviCopyFiles");
        const bool ok = ZRU1Device->ReceiveFile(folder, localName.toStdString(), unitName.toStdString());
        stopAnimation();
        if (!ok) {
            allFetched = false;
            break;
        }
        row->setSelected(false);
        cmd.Step(StepText("已取", k + 1, n, "个文件"));
    }
    if (allFetched)
        Main().ShowStatus("操作成功!", StatusKind::Success);
    else if (!reported)
        showTransferFailure(cmd);
}

void TGUXPage::ZRU1SendFileBtnClick() {
    DeviceCommand cmd(Main(), ZRU1SendFileBtn, ZRU1Device);
    if (!cmd.Ready()) return;
    std::string path = "*.*";
    if (!ui::dialogs().openFileName("打开要传送的文件", "*.* (*)", path)) return;
    const QString localName = QFileInfo(QString::fromStdString(path)).fileName();
    // The unit knows the file by the name's GB18030 bytes; it would store a
    // cut or garbled name, so such a name is refused and nothing is sent.
    bool clean = false;
    const QByteArray unitName = TextToGb18030(localName, &clean);
    if (!clean || unitName.isEmpty()) {
        Main().ShowStatus("文件名\"" + localName + "\"含有GUX-1不能保存的字符,请改名后再发送。",
                          StatusKind::Failure);
        return;
    }
    if (unitName.size() > static_cast<qsizetype>(ZRUFrame::NameField)) {
        Main().ShowStatus("文件名\"" + localName +
                              "\"太长:GUX-1的文件名最长12字节(一个汉字占2字节),请改名后再发送。",
                          StatusKind::Failure);
        return;
    }
    if (!cmd.Begin()) return;
    const QString shown = QString::fromStdString(path);
    if (MessageBox(u8("确实要将文件" + shown + "发送到GUX-1吗？"), "操作确认",
                   ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return;
    Main().ShowStatus("正在将文件" + shown + "发送到GUX-1", StatusKind::Progress);
    cmd.Step("已开始发送文件" + shown);
    startAnimation("aviCopyFiles");
    const bool ok = ZRU1Device->SendFile(path, unitName.toStdString());
    stopAnimation();
    if (!ok) return showTransferFailure(cmd);
    Main().ShowStatus("操作成功!", StatusKind::PanelShown);
    cmd.End();
    // The unit stores the file before it lists it again; the window stays
    // live meanwhile.
    DelayWithMessages(ListAfterSendMs);
    ZRUListFileBtnClick();
    Main().ShowStatus("操作成功!", StatusKind::PanelHidden);
}

void TGUXPage::ZRUDeleteFileBtnClick() {
    DeviceCommand cmd(Main(), ZRUDeleteFileBtn, ZRU1Device);
    if (!cmd.Ready()) return;
    QList<QTreeWidgetItem*> rows;
    if (!selectedRows(rows)) {
        Main().ShowStatus("请先列文件并选择文件名!", StatusKind::Failure);
        return;
    }
    const QString ask = rows.size() == 1 ? "确实要删除GUX上的文件:" + rows.first()->text(0) + "?"
                                         : QString("确实要将选定的文件从GUX上删除吗？");
    if (MessageBox(u8(ask), "删除文件确认", ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) return;
    if (!cmd.Begin()) return;
    bool allDeleted = true;
    for (int k = 0, n = rows.size(); k < n; ++k) {
        cmd.Step(StepText("已删除", k, n, "个文件"));
        if (!cmd.Held()) return; // the reset item: its end says where it stopped
        QTreeWidgetItem* row = firstSelectedRow();
        if (!row) break;
        Main().ShowStatus("正在删除GUX-1上的文件:" + row->text(0), StatusKind::Progress);
        startAnimation("aviDeleteFile");
        // The unit is asked with its own bytes for the name; only the name
        // travels, nothing local is touched.
        const bool ok = ZRU1Device->DeleteFile(row->data(0, RawNameRole).toByteArray().toStdString());
        stopAnimation();
        if (!ok) {
            allDeleted = false;
            break;
        }
        row->setSelected(false);
        cmd.Step(StepText("已删除", k + 1, n, "个文件"));
        DelayWithMessages(DeletePauseMs);
        // The reset item ended this operation during the pause: the port is
        // gone, and the list may be another operation's by now.
        if (!cmd.Held()) return;
    }
    if (!allDeleted) return cmd.Fail();
    Main().ShowStatus("操作成功", StatusKind::PanelShown);
    cmd.End();
    ZRUListFileBtnClick();
    Main().ShowStatus("操作成功", StatusKind::PanelHidden);
}

void TGUXPage::showTransferFailure(DeviceCommand& cmd) {
    // A local file that could not be written or read is the disk's failure,
    // with its reason; anything else is the unit's or the line's (or the
    // stop's).
    const files::FileFailure& file = ZRU1Device->LastFileFailure();
    if (file.step == files::FileStep::TooLarge)
        files::ShowFileFailure(file, "取回的文件不能使用，原文件未改动。");
    else if (file.failed())
        files::ShowFileFailure(file);
    else
        cmd.Fail();
}

// ---- configuration -----------------------------------------------------------------

bool TGUXPage::fetchConfig() {
    // The copy that Load reads is replaced whatever the case of its name;
    // ReceiveFile writes it whole, so a broken transfer leaves the good file
    // as it was.
    const std::string existing = CConfig_ZRU::FindConfigFile(".");
    const std::string target = existing.empty() ? std::string(ConfigFetchName) : existing;
    // A copy too large to be a configuration could not be loaded: it never
    // replaces the working one.
    return ZRU1Device->ReceiveFileAs(target, ConfigFetchName, CConfig_ZRU::MaxFileBytes);
}

void TGUXPage::ZRUReadConfigBtnClick() {
    DeviceCommand cmd(Main(), ZRUReadConfigBtn, ZRU1Device);
    if (!cmd.Ready()) return;
    if (!CConfig_ZRU::FindConfigFile().empty() &&
        MessageBox("Config.txt文件已存在,要覆盖吗?", "", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    if (!cmd.Begin()) return;
    Main().ShowProgress("正在从GUX-1上取配置文件:CONFIG.TXT");
    startAnimation("aviCopyFiles");
    const bool ok = fetchConfig();
    stopAnimation();
    if (!ok) return showTransferFailure(cmd);
    ZRUConfig.Clear();
    ShowZRUConfig();
    // A fetched copy that cannot be read was named in its box: no success.
    if (ZRUConfig.LoadFailure().failed()) return;
    Main().ShowStatus("操作成功!", StatusKind::Success);
}

void TGUXPage::setSignalColumns() {
    ZRUListView->clear();
    ZRUListView->setColumnCount(5);
    ZRUListView->setHeaderLabels({"", "Channel", "当前值", "信号名", ""});
    ZRUListView->setColumnWidth(0, 30);
    ZRUListView->setColumnWidth(1, 55);
    ZRUListView->setColumnWidth(2, 80);
    ZRUListView->setColumnWidth(3, 150);
}

// Said in the message window when "config.txt" lists no serial port.
const char* const TGUXPage::NoPortsText = "配置文件中没有[COM]串口配置，没有可显示或采集的设备和信号。";

bool TGUXPage::ShowZRUConfig() {
    if (ZRUConfig.portCount == 0) {
        if (!ZRUConfig.Load()) {
            // The file that is there but cannot be used is named with its
            // cause; only a missing one is "not in the working directory".
            if (ZRUConfig.LoadFailure().failed())
                files::ShowFileFailure(ZRUConfig.LoadFailure());
            else
                MessageBox("配置文件不在当前目录中。\r请先读取配置，再进行此操作！", "操作错误",
                           ui::MB_OK | ui::MB_ICONERROR);
            return false;
        }
        if (ZRUConfig.portCount == 0) {
            // Without serial ports the configuration has nothing to show or
            // to sample: the tree and list of an earlier one must not stay
            // and pass for it.
            ZRUTreeView->clear();
            ZRUListView->clear();
            ZRUSignalFirst = ZRUSignalEnd = 0;
            Main().MsgAdd(QString::fromUtf8(NoPortsText));
            return false;
        }
    }
    ZRUTreeView->clear();
    auto* root =
        new QTreeWidgetItem(ZRUTreeView, QStringList{QString("GUX-1单元号:%1").arg(ZRUConfig.unitId)});
    for (int p = 0; p < ZRUConfig.portCount; ++p) {
        const ZRUPortEntry& port = ZRUConfig.ports[p];
        const bool sampling = port.kind == 'S';
        const QString text = QString::asprintf(sampling ? "采集串口%2d：" : "上报串口%2d：", port.port) +
                             decodeName(port.settings, sizeof port.settings).rightJustified(11);
        auto* portNode = new QTreeWidgetItem(root, QStringList{text});
        if (!sampling) continue;
        for (int e = 0; e < ZRUConfig.EquipCount(); ++e) {
            const ZRUEquipRecord& eq = ZRUConfig.equipments[e];
            if (eq.port != port.port) continue;
            char tail[128];
            std::snprintf(tail, sizeof tail, " 单元号:%1d 地址:%1d 采集周期:%3.1f秒", eq.unitNo, eq.address,
                          static_cast<double>(eq.period));
            new QTreeWidgetItem(portNode,
                                QStringList{decodeName(eq.name, sizeof eq.name) + QString::fromUtf8(tail)});
        }
    }
    setSignalColumns();
    ZRUTreeView->expandAll();
    return true;
}

void TGUXPage::ZRUTreeViewChange() {
    if (ZRUListRefreshing) {
        ZRUTreeChangePending = 1;
        return;
    }
    QTreeWidgetItem* node = ZRUTreeView->currentItem();
    if (!node || node->childCount() > 0 || !node->parent() || !node->parent()->parent()) {
        ZRUSignalFirst = ZRUSignalEnd = 0;
        return;
    }
    QTreeWidgetItem* portNode = node->parent();
    QTreeWidgetItem* root = portNode->parent();
    const int i = portNode->indexOfChild(node);
    const int p = root->indexOfChild(portNode);
    if (p < 0 || p >= ZRUConfig.portCount) return;
    const int portNo = ZRUConfig.ports[p].port;
    const ZRUEquipRecord* eq = nullptr;
    for (int e = 0, k = 0; e < ZRUConfig.EquipCount(); ++e) {
        if (ZRUConfig.equipments[e].port != portNo) continue;
        if (k++ == i) {
            eq = &ZRUConfig.equipments[e];
            break;
        }
    }
    if (!eq) return;
    ZRUSignalFirst = eq->firstSignal;
    ZRUSignalEnd = eq->firstSignal + eq->signalCount;
    ZRUListView->clear();
    for (int s = ZRUSignalFirst; s < ZRUSignalEnd; ++s) {
        ZRUSignalSnapshot snap;
        if (!ZRUTakeSignal(s, snap, false)) break;
        auto* row = new QTreeWidgetItem(ZRUListView);
        setRowImage(row, snap.state != 0 ? 1 : 0);
        row->setText(1, QString::number(s - ZRUSignalFirst));
        row->setText(2, valueText(snap));
        // Names are not written while sampling runs; only kind, value and
        // state are shared with the worker.
        const ZRUSignalRecord& rec = ZRUConfig.signalTable[static_cast<std::size_t>(s)];
        row->setText(3, decodeName(rec.name, sizeof rec.name));
    }
}

// ---- factory reset ------------------------------------------------------------------

void TGUXPage::ZRUDeleteConfigBtnClick() {
    if (!ZRUDeleteConfigBtn->isChecked() || CommBusy || !DevicePresent(Main(), ZRU1Device)) {
        release(ZRUDeleteConfigBtn);
        return;
    }
    setButtonImage(ZRUDeleteConfigBtn, 1);
    auto restoreButton = [this] {
        release(ZRUDeleteConfigBtn);
        setButtonImage(ZRUDeleteConfigBtn, 12);
    };
    if (MessageBox("确实要删除GUX-1上的配置文件吗？\r\r提示:进行此操作后，GUX将复位并重新启动，\r"
                   "     同时将zeb.bat文件改名为zeb.bak，\r     将Config.txt文件改名为Config.bak，\r"
                   "     并将恢复出厂时的设置。\r\r按Cancel将取消此操作。",
                   "操作确认", ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) {
        Main().ShowStatus("操作已被取消。", StatusKind::Progress);
        restoreButton();
        return;
    }
    ProcessMessages();
    {
        DeviceCommand cmd(Main(), ZRUDeleteConfigBtn, ZRU1Device);
        CommBracket& bracket = cmd.Bracket();
        if (cmd.Begin()) {
            bool resetDone = false;
            bool go = true;
            for (;;) {
                if (ZRU1Device->Reset()) {
                    resetDone = true;
                    cmd.Step("已复位GUX-1");
                    break;
                }
                // Stopped by the reset item: the unit did not refuse, so
                // nothing is asked; the end of the command says it stopped.
                if (!bracket.Held()) {
                    go = false;
                    break;
                }
                // Over a link that went nothing can answer a retry: the loss
                // is said, and the command ends.
                if (bracket.LinkLost()) {
                    cmd.FailSearch({});
                    go = false;
                    break;
                }
                const int answer = MessageBox(
                    "复位GUX-1不成功,可能是你的GUX-1\r已不接受串口命令。\r请选择：\r终止：将终止删配置操作;\r"
                    "重试：重试复位GUX-1，成功后删除配置;\r忽略：手动复位GUX-1，继续当前操作;\r",
                    u8(cmd.ErrorText()), ui::MB_ABORTRETRYIGNORE | ui::MB_ICONWARNING);
                if (answer == ui::IDRETRY && bracket.Held()) continue;
                if (answer != ui::IDIGNORE) go = false;
                break;
            }
            if (go && bracket.Held()) {
                // The button and the bracket decide whether the probing goes
                // on: the reset item ends the bracket; a lost link ends it
                // too, as nothing can answer any more.
                auto wanted = [&] {
                    return ZRUDeleteConfigBtn->isChecked() && bracket.Held() && !bracket.LinkLost();
                };
                const auto result = ZRU1Device->WaitForFactoryStart(
                    [&](int left) {
                        if (!wanted()) return false;
                        Main().ShowStatus(
                            QString(resetDone ? "已成功复位GUX-1" : "手动复位GUX-1") +
                                QString("，正在等待GUX-1重新启动，请稍候...(重试次数剩余%1次)").arg(left),
                            StatusKind::Progress);
                        return wanted();
                    },
                    wanted);
                if (result == DVZRU1::FactoryProbe::Ready) {
                    Main().ShowStatus(
                        "GUX-1已运行在无配置文件的情况下\n已恢复出厂设置:\nGUX-1地址为1，波特率为9600",
                        StatusKind::SuccessBox);
                    Main().CurrCfg->setCurrentText("9600,N,8,1");
                    Main().UnitNoBox->setValue(1);
                } else if (result == DVZRU1::FactoryProbe::NoAnswer || bracket.LinkLost()) {
                    // No unit answered: a link lost meanwhile is why, not
                    // the unit's software.
                    cmd.FailSearch("操作不成功!\r\r你的GUX-1用的可能是老版本的软件，\r不支持此功能，请用GUX-"
                                   "1键盘操作。");
                }
            }
        }
    }
    restoreButton();
}

// ---- continuous sampling -----------------------------------------------------------

void TGUXPage::refreshSignals() {
    ZRUListRefreshing = 1;
    struct Done {
        ~Done() { ZRUListRefreshing = 0; }
    } done;
    for (int s = ZRUSignalFirst; s < ZRUSignalEnd; ++s) {
        QTreeWidgetItem* row = ZRUListView->topLevelItem(s - ZRUSignalFirst);
        if (!row) throw std::out_of_range("signal row");
        ZRUSignalSnapshot snap;
        // The lock is held for the one record only, never while events run.
        if (!ZRUTakeSignal(s, snap, true)) throw std::out_of_range("signal record");
        // Only what changed is touched: an unchanged row costs no repaint.
        if (rowImage(row) != snap.state) setRowImage(row, snap.state);
        if (snap.state > 0) {
            const QString text = valueText(snap);
            if (row->text(2) != text) row->setText(2, text);
        }
        ProcessMessages();
    }
}

void TGUXPage::ZRU1SampleBtnClick() {
    // The worker runs the passes (it takes PollTick itself); the shared loop
    // gives the bracket, the counters, the pace and the button, and this
    // page refreshes the list whenever a pass has ended.
    bool mine = false;
    int seenSuccess = 0, seenFail = 0;
    PollingLoop loop;
    loop.button = ZRU1SampleBtn;
    loop.begin = [&](CommBracket& bracket) {
        // A run still ending (after the reset item) is not started twice.
        if (samplingActive_ || !BeginDeviceBracket(Main(), bracket, ZRU1SampleBtn, ZRU1Device)) return false;
        samplingActive_ = mine = true;
        if (QApplication::overrideCursor()) QApplication::changeOverrideCursor(Qt::ArrowCursor);
        if (!ShowZRUConfig()) {
            Main().ShowStatus("Ready", StatusKind::Progress);
            return false;
        }
        ZRUSignalFirst = ZRUSignalEnd = 0;
        Main().MsgClear();
        ProcessMessages();
        return true;
    };
    loop.started = [&] {
        // The worker asks the loop's bracket why a pass failed.
        const TMainForm* form = &Main();
        const unsigned bracket = form->CurrentBracket();
        sampler_->start([form, bracket](const std::string& deviceText) {
            return form->FailureCause(bracket, QString::fromStdString(deviceText)).toStdString();
        });
    };
    loop.wake = [&] {
        const int s = PollSuccessCount, f = PollFailCount;
        if (s == seenSuccess && f == seenFail) return true;
        try {
            refreshSignals();
        } catch (const std::exception&) {
            MessageBox("显示当前信号时出错", "调试信息", ui::MB_OK);
            return false;
        }
        if (ZRUTreeChangePending) {
            ZRUTreeChangePending = 0;
            ZRUTreeViewChange();
        }
        seenSuccess = s;
        seenFail = f;
        return true;
    };
    loop.finish = [&] {
        waitForWorker();
        Main().ShowStatus("Ready", StatusKind::Progress);
    };
    Main().RunPollingLoop(loop);
    if (mine) samplingActive_ = false;
}

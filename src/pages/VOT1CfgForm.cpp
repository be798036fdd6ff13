/*
 * Builds and runs the part that the VOT-1 parameter windows share. Subclasses call the build
 * functions to lay out the notes, the shunt edits, the limit grid and the buttons. On each show
 * from the program, FormShow writes the captions and copies VOT1Device->configFloats into the
 * edits and the grid. Typing writes each accepted number straight back into configFloats, so the
 * write sends what the cells show. Read and write go through RunOnDevice, which opens a
 * DeviceCommand bracket and switches the device to the window's protocol version for that one
 * call. RegisterVOT1CfgForms creates the three windows at start-up and deletes them at shut-down.
 */
#include "pages/VOT1CfgForm.h"

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/PopupMenu.h"
#include "app/Startup.h"
#include "app/StringGrid.h"
#include "devices/VOT1.h"
#include "pages/VOT1CfgSet1.h"
#include "pages/VOT1CfgSet2.h"
#include "pages/VOT1CfgSet3.h"
#include "pages/VotHandlers.h"
#include "platform/ui_hooks.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Column 0 holds the row captions and columns 1 and 2 hold values; valueIndex accepts only columns
// 1 and 2.
constexpr int LimitColumns = 3;
// The shunt coefficients' edits as the refusal of a typed number names them.
constexpr const char* ShuntName1 = "分流器1";
constexpr const char* ShuntName2 = "分流器2";
// The default row height given to the limit grid through SetDefaultRowHeight.
constexpr int LimitRowHeight = 18;

} // namespace

// The window has no parent. The number of row captions sets the number of grid rows, and the
// headers title value columns 1 and 2.
TVOT1CfgForm::TVOT1CfgForm(int version, QStringList rowCaptions, QStringList headers)
    : QWidget(nullptr, Qt::Window), version_(version), rowCaptions_(std::move(rowCaptions)),
      headers_(std::move(headers)) {
    setWindowTitle(QString::fromUtf8("采集器参数设置"));
    QFont f(QString::fromUtf8("宋体"));
    f.setPixelSize(12);
    setFont(f);
}

// Each call paints a new 48x48 pixmap on a transparent background.
QPixmap VOT1WindowPicture() {
    // A collector front: a grey box with a display and two lamps.
    QPixmap p(48, 48);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 2));
    g.setBrush(QColor(200, 200, 205));
    g.drawRoundedRect(4, 6, 40, 36, 4, 4);
    g.setBrush(QColor(30, 80, 40));
    g.drawRect(10, 12, 28, 12);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 190, 0));
    g.drawEllipse(12, 30, 7, 7);
    g.setBrush(QColor(230, 40, 40));
    g.drawEllipse(29, 30, 7, 7);
    return p;
}

QWidget* TVOT1CfgForm::buildNotes(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    auto* top = new QHBoxLayout;
    // The version-2 window makes Image1 itself for its bottom panel before calling this. In that
    // case the notes get no picture, and Label3 fills the top row alone.
    if (!Image1) {
        Image1 = new QLabel(w);
        Image1->setObjectName("Image1");
        Image1->setPixmap(VOT1WindowPicture());
        top->addWidget(Image1);
    }
    Label3 = new QLabel(QString::fromUtf8("注意: JP1置于“DEBUG”时，才能对参数进行设置"), w);
    Label3->setObjectName("Label3");
    QFont bold = Label3->font();
    bold.setBold(true);
    bold.setPixelSize(14);
    Label3->setFont(bold);
    Label3->setWordWrap(true);
    top->addWidget(Label3, 1);
    layout->addLayout(top);

    GroupBox3 = new QGroupBox(QString::fromUtf8("关于模式选择"), w);
    GroupBox3->setObjectName("GroupBox3");
    auto* modes = new QVBoxLayout(GroupBox3);
    auto label = [](QWidget* parent, const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), parent);
        l->setObjectName(name);
        l->setWordWrap(true);
        return l;
    };
    Label4 = label(GroupBox3, "Label4",
                   "VOT11U1板上的S1的位4设置采集器的工作模式。模式的选择并不影响当前的设置过程。");
    Label5 = label(GroupBox3, "Label5", "ON ：智能通信模式   ");
    Label6 = label(GroupBox3, "Label6", "OFF：干接点模式");
    modes->addWidget(Label4);
    modes->addWidget(Label5);
    modes->addWidget(Label6);
    layout->addWidget(GroupBox3);
    Label8 = label(
        w, "Label8",
        "采集器工作于智能通信模式时，采集器并不处理各个采集量的上下限，因而只需要设置分流器的分流系数。");
    Label7 = label(w, "Label7", "采集器工作于干接点模式时，下面窗口内列出的所有参数必须设置。");
    layout->addWidget(Label8);
    layout->addWidget(Label7);
    return w;
}

TVOT1CfgForm::~TVOT1CfgForm() {
    // The edits exist only once buildShunts has run, so a window built without them skips them
    // here.
    for (QLineEdit* edit : {Edit1, Edit2})
        if (edit) edit->disconnect(this);
}

QGroupBox* TVOT1CfgForm::buildShunts(QWidget* parent) {
    GroupBox1 = new QGroupBox(QString::fromUtf8("分流器分流系数"), parent);
    GroupBox1->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(GroupBox1);
    Label1 = new QLabel(QString::fromUtf8("分流器1:"), GroupBox1);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(QString::fromUtf8("分流器2:"), GroupBox1);
    Label2->setObjectName("Label2");
    Edit1 = new QLineEdit("75.0", GroupBox1);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit("75.0", GroupBox1);
    Edit2->setObjectName("Edit2");
    // The user's typing, not the window's own refresh of the edits.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { Edit1Change(); });
    connect(Edit2, &QLineEdit::textEdited, this, [this] { Edit2Change(); });
    // An edit ended with its number taken: the next edit begins from there.
    for (auto [edit, name] : {std::pair{Edit1, ShuntName1}, std::pair{Edit2, ShuntName2}})
        connect(edit, &QLineEdit::editingFinished, this, [this, name = QString::fromUtf8(name)] {
            // An entry that is still standing is kept. While any entry stands, VOTWriteConfigClick
            // returns before it asks for confirmation.
            if (!typed_.Standing(name)) typed_.Clear(name);
        });
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    return GroupBox1;
}

TStringGrid* TVOT1CfgForm::buildLimits(QWidget* parent, const int widths[3]) {
    // There is one grid row per caption plus a header row. The version-1 window's five captions
    // give 6 rows; the version-2 window's nine captions give 10.
    StringGrid1 = new TStringGrid(LimitColumns, static_cast<int>(rowCaptions_.size()) + 1, parent);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->SetDefaultRowHeight(LimitRowHeight);
    // widths must hold LimitColumns entries.
    for (int c = 0; c < LimitColumns; ++c)
        StringGrid1->SetColWidth(c, widths[c]);
    StringGrid1->SetEditing(true);
    // Every limit the write sends is in sight.
    StringGrid1->SetShowAllCells(true);
    connect(StringGrid1, &TStringGrid::SelectCell, this, &TVOT1CfgForm::StringGrid1SelectCell);
    connect(StringGrid1, &TStringGrid::SetEditText, this, &TVOT1CfgForm::StringGrid1SetEditText);
    return StringGrid1;
}

QWidget* TVOT1CfgForm::buildButtons(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    auto button = [&](const char* name, const char* caption, void (TVOT1CfgForm::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), w);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, handler);
        row->addWidget(b);
        return b;
    };
    // The stretch comes first, so the three buttons sit at the right edge.
    row->addStretch(1);
    VOTReadConfig = button("VOTReadConfig", "读配置", &TVOT1CfgForm::VOTReadConfigClick);
    VOTWriteConfig = button("VOTWriteConfig", "写配置", &TVOT1CfgForm::VOTWriteConfigClick);
    ReturnBtn = button("ReturnBtn", "返回", &TVOT1CfgForm::ReturnBtnClick);
    return w;
}

void TVOT1CfgForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show started by the window system, such as a restore from minimised, does not refill.
    // Refilling would overwrite the cells and clear any refused entries still on view.
    if (!event->spontaneous()) FormShow();
}

int TVOT1CfgForm::valueIndex(int c, int r) const {
    // Row captions are 1-based (row 0 holds the headers), and only value columns 1 and 2 count.
    if (c < 1 || c > 2 || r < 1 || r > rowCaptions_.size()) return -1;
    // Each row takes two consecutive values after the two shunt coefficients. For example, row 1
    // column 1 gives 2, row 1 column 2 gives 3, and row 5 column 2 gives 11. A result at or past
    // ConfigFloatCount gives -1.
    const int k = 2 * r + c - 1;
    return k < DVVOT1::ConfigFloatCount ? k : -1;
}

QString TVOT1CfgForm::cellName(int c, int r) const {
    // An index outside the titles gives an empty part. For example, the first version-1 row in
    // column 1 is "交流电压(V) 上限值".
    const QString row = r >= 1 && r <= rowCaptions_.size() ? rowCaptions_[r - 1] : QString();
    const QString column = c >= 1 && c <= headers_.size() ? headers_[c - 1] : QString();
    return row + " " + column;
}

void TVOT1CfgForm::fillValues() {
    // Without a device the edits and cells keep whatever they show.
    if (!VOT1Device) return;
    typed_.ClearAll(); // every cell shows its value again
    // configFloats[0] and [1] are the two shunt coefficients; the limits begin at index 2.
    Edit1->setText(VotFixedText(VOT1Device->configFloats[0]));
    Edit2->setText(VotFixedText(VOT1Device->configFloats[1]));
    for (int r = 1; r <= rowCaptions_.size(); ++r)
        for (int c = 1; c <= 2; ++c)
            if (const int k = valueIndex(c, r); k >= 0)
                StringGrid1->SetCell(c, r, VotFixedText(VOT1Device->configFloats[k]));
}

void TVOT1CfgForm::FormShow() {
    for (int r = 0; r < rowCaptions_.size(); ++r)
        StringGrid1->SetCell(0, r + 1, rowCaptions_[r]);
    // Only two value columns exist, so headers past the second are ignored. Cell (0, 0) is never
    // written.
    for (int c = 0; c < headers_.size() && c < 2; ++c)
        StringGrid1->SetCell(c + 1, 0, headers_[c]);
    fillValues();
}

bool TVOT1CfgForm::CanRun() {
    if (!MainForm) return false;
    // The command is only asked whether it is ready. It is never begun, and it ends at return.
    DeviceCommand cmd(*MainForm, this, VOT1Device, BracketKind::ToolWindow);
    return cmd.Ready();
}

bool TVOT1CfgForm::RunOnDevice(const std::function<bool(DVVOT1&, DeviceCommand&)>& op) {
    if (!MainForm) return false;
    // The window's own bracket: the reset item ends it as any other.
    DeviceCommand cmd(*MainForm, this, VOT1Device, BracketKind::ToolWindow);
    // The error starts out empty before Begin. If Begin fails, op never runs and the device
    // version is not touched.
    cmd.InitError({});
    if (!cmd.Begin()) return false;
    // A window left open speaks its own version whatever the page chose
    // since; the page's version comes back afterwards.
    const int pageVersion = VOT1Device->GetVersion();
    // For example, a version-1 window opened while the page uses version 2 runs op at version 1
    // and then sets version 2 again. This happens whether op succeeds or fails.
    VOT1Device->SetVersion(version_);
    const bool ok = op(*VOT1Device, cmd);
    VOT1Device->SetVersion(pageVersion);
    return ok;
}

void TVOT1CfgForm::VOTReadConfigClick() {
    RunOnDevice([this](DVVOT1& d, DeviceCommand& cmd) {
        // On failure the grid keeps the values it had, and the relay hook is not run.
        if (!d.ReadConfigBlock()) {
            cmd.Fail();
            return false;
        }
        fillValues();
        // This hook runs after fillValues, so the version-2 window repaints its relay lamps from
        // the masks just read.
        configRead();
        return true;
    });
}

void TVOT1CfgForm::VOTWriteConfigClick() {
    // CanRun comes first, so a busy port or a missing device stops the click before any
    // confirmation box.
    if (!CanRun()) return;
    // A number refused as it was typed: the cell shows what would not be sent.
    if (!typed_.NoneStanding()) return;
    // The box lists the values held in configFloats. Only OK goes on to the write.
    if (ui::dialogs().messageBox(ConfirmText().toStdString(), "刷新配置确认",
                                 ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return;
    RunOnDevice([](DVVOT1& d, DeviceCommand& cmd) {
        // The device sends its configuration block; its success picks between the success status
        // and the failure text.
        const bool ok = d.WriteConfigBlock();
        if (ok)
            MainForm->ShowStatus("成功写入配置", StatusKind::SuccessBox);
        else
            cmd.FailAs("写入配置不成功。");
        return ok;
    });
}

void TVOT1CfgForm::ReturnBtnClick() {
    close();
}

void TVOT1CfgForm::Edit1Change() {
    if (!VOT1Device) return;
    // Each edit of the text writes to the device's value at once. A refused text leaves the
    // previous value in place.
    float& value = VOT1Device->configFloats[0];
    value = typed_.Take(ShuntName1, Edit1->text(), VotFloatFormat::ExpMantissa, value);
}

void TVOT1CfgForm::Edit2Change() {
    if (!VOT1Device) return;
    float& value = VOT1Device->configFloats[1];
    value = typed_.Take(ShuntName2, Edit2->text(), VotFloatFormat::ExpMantissa, value);
}

void TVOT1CfgForm::StringGrid1SelectCell(int ACol, int ARow, bool&) {
    const int k = valueIndex(ACol, ARow);
    if (k < 0 || !VOT1Device) return;
    // Entering a cell puts the held value back in it and drops any refusal for it. A refused text
    // is therefore replaced by the number that would be sent.
    StringGrid1->SetCell(ACol, ARow, VotFixedText(VOT1Device->configFloats[k]));
    typed_.Clear(cellName(ACol, ARow));
}

void TVOT1CfgForm::StringGrid1SetEditText(int ACol, int ARow, const QString& Value) {
    const int k = valueIndex(ACol, ARow);
    if (k < 0 || !VOT1Device) return;
    // Clearing a cell keeps its value.
    if (Value.isEmpty()) return typed_.Clear(cellName(ACol, ARow));
    // A number the collector's float cannot hold is refused here, named,
    // and the value stays as it was.
    float& value = VOT1Device->configFloats[k];
    value = typed_.Take(cellName(ACol, ARow), Value, VotFloatFormat::ExpMantissa, value);
}

void RegisterVOT1CfgForms() {
    RegisterStartupForm(
        [] {
            // The windows are created in set order and deleted in reverse. Each pointer is set to
            // null after its delete.
            VOT1CfgSet1Form = new TVOT1CfgSet1Form;
            VOT1CfgSet2Form = new TVOT1CfgSet2Form;
            VOT1CfgSet3Form = new TVOT1CfgSet3Form;
        },
        [] {
            delete VOT1CfgSet3Form;
            VOT1CfgSet3Form = nullptr;
            delete VOT1CfgSet2Form;
            VOT1CfgSet2Form = nullptr;
            delete VOT1CfgSet1Form;
            VOT1CfgSet1Form = nullptr;
        });
}

/*
 * Shows the tool's messages, text prompts and file and folder choices as modal Qt dialogs, each
 * parented to the window active at the call. Strings come in as std::string, and results go back
 * through reference parameters only when the user accepts; otherwise the caller's value is left as
 * it was. messageBox turns the icon and button bits of its type into a QMessageBox and turns the
 * pressed button back into the ui ID values. LineBreaks is applied to message and prompt texts,
 * not to captions or filters.
 */
#include "app/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Null when no window of the application is active; the dialog is then a top-level window of its
// own.
QWidget* owner() {
    return QApplication::activeWindow();
}
} // namespace

// The pair is replaced before lone carriage returns, so "a\r\nb\rc" becomes "a\nb\nc" with two
// breaks, not three.
QString QtDialogService::LineBreaks(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

int QtDialogService::messageBox(const std::string& text, const std::string& caption, unsigned type) {
    QMessageBox box(owner());
    // Plain text, so a "<" among device bytes is shown as it is and never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(LineBreaks(text));
    box.setWindowTitle(QString::fromStdString(caption));
    // Only the icon bits are compared; an icon value not listed leaves the box without an icon.
    switch (type & ui::MB_ICONS) {
    case ui::MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case ui::MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case ui::MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case ui::MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // Any button value not listed, MB_OK included, gives a single OK button.
    switch (type & ui::MB_BUTTONS) {
    case ui::MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case ui::MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case ui::MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case ui::MB_ABORTRETRYIGNORE:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return ui::IDYES;
    case QMessageBox::No:
        return ui::IDNO;
    case QMessageBox::Cancel:
        return ui::IDCANCEL;
    case QMessageBox::Ok:
        return ui::IDOK;
    case QMessageBox::Abort:
        return ui::IDABORT;
    case QMessageBox::Retry:
        return ui::IDRETRY;
    case QMessageBox::Ignore:
        return ui::IDIGNORE;
    default:
        // Closed with the window's close button.
        if ((type & ui::MB_BUTTONS) == ui::MB_ABORTRETRYIGNORE) return ui::IDABORT;
        // A closed OK-only box reports IDOK and every other set reports IDCANCEL; a closed YESNO
        // box, for example, returns IDCANCEL.
        return (type & ui::MB_BUTTONS) == ui::MB_OK ? ui::IDOK : ui::IDCANCEL;
    }
}

bool QtDialogService::inputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString text = QInputDialog::getText(owner(), QString::fromStdString(caption), LineBreaks(prompt),
                                               QLineEdit::Normal, QString::fromStdString(value), &ok);
    // On cancel the caller's text stays as it was, and false is returned.
    if (ok) value = text.toStdString();
    return ok;
}

bool QtDialogService::openFileName(const std::string& caption, const std::string& filter, std::string& path) {
    const QString name =
        QFileDialog::getOpenFileName(owner(), QString::fromStdString(caption), QString::fromStdString(path),
                                     QString::fromStdString(filter));
    // An empty name means the dialog was cancelled; path keeps the value it was opened at.
    if (name.isEmpty()) return false;
    path = name.toStdString();
    return true;
}

bool QtDialogService::saveFileName(const std::string& caption, const std::string& filter, std::string& path) {
    const QString name =
        QFileDialog::getSaveFileName(owner(), QString::fromStdString(caption), QString::fromStdString(path),
                                     QString::fromStdString(filter));
    if (name.isEmpty()) return false;
    path = name.toStdString();
    return true;
}

bool QtDialogService::saveFileNameOwnOverwritePrompt(const std::string& caption, const std::string& filter,
                                                     std::string& path) {
    const QString name = QFileDialog::getSaveFileName(
        owner(), QString::fromStdString(caption), QString::fromStdString(path),
        QString::fromStdString(filter), nullptr, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return false;
    path = name.toStdString();
    return true;
}

bool QtDialogService::folderName(const std::string& caption, std::string& path) {
    // The dialog starts at the given path, and the chosen folder replaces it only when one was
    // picked.
    const QString name = QFileDialog::getExistingDirectory(owner(), QString::fromStdString(caption),
                                                           QString::fromStdString(path));
    if (name.isEmpty()) return false;
    path = name.toStdString();
    return true;
}

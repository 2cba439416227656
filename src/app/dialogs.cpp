#include "app/dialogs.h"

#include "app/texts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>

namespace murkova {

namespace {

// Qt's own dialog everywhere: the same on every desktop, and tests can type
// into it.
std::optional<QString> run(QWidget* parent, const FileDialogState& state, QFileDialog::AcceptMode mode) {
    const QString& filter = state.filter;
    const QString& folder = state.folder;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilter(filter);
    // QFileDialog takes only ASCII patterns out of "description (pattern)";
    // a Japanese one would become the whole text and match nothing. Hand the
    // pattern to the dialog's file model directly, and hide what it rejects.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    if (auto* model = dialog.findChild<QFileSystemModel*>(); model && open >= 0 && filter.endsWith(QLatin1Char(')'))) {
        const QStringList patterns =
            filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        model->setNameFilterDisables(false);
        model->setNameFilters(patterns);
        // Picking the entry in the file-type box makes the dialog parse the
        // text again, the same wrong way; put the pattern back after it.
        QObject::connect(&dialog, &QFileDialog::filterSelected, model,
                         [model, patterns] { model->setNameFilters(patterns); });
    }
    dialog.setDefaultSuffix(text::kDefaultSuffix);
    // A folder that does not exist here (the Windows-style default) leaves the
    // dialog in the current folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    dialog.setAcceptMode(mode);
    // Any typed name goes back to the editor, which opens existing files only
    // and says so in its own words when it cannot; the dialog never creates
    // a file in either mode.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!state.fileName.isEmpty()) dialog.selectFile(state.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

}  // namespace

std::optional<QString> QtDialogs::getOpenPath(QWidget* parent, FileDialogState& state) {
    std::optional<QString> path = run(parent, state, QFileDialog::AcceptOpen);
    if (path) state.fileName = *path;
    return path;
}

std::optional<QString> QtDialogs::getSavePath(QWidget* parent, const FileDialogState& state) {
    return run(parent, state, QFileDialog::AcceptSave);
}

void QtDialogs::warn(QWidget* parent, const QString& caption, const QString& text, const QString& reason) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box.setInformativeText(reason);
    box.exec();
}

void QtDialogs::info(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace murkova

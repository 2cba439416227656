#include "app/dialogs.h"

#include "app/texts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace murkova {

bool useSystemFileDialog() {
#ifdef Q_OS_WIN
    // Only Windows' own platform has the system's dialog; offscreen and the
    // like fall back to Qt's.
    return QGuiApplication::platformName() == QLatin1String("windows");
#else
    return false;
#endif
}

void configureFileDialog(QFileDialog& dialog, const FileDialogState& state, QFileDialog::AcceptMode mode,
                         bool systemDialog) {
    const QString& filter = state.filter;
    const QString& folder = state.folder;
    dialog.setOption(QFileDialog::DontUseNativeDialog, !systemDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The system's type box names the kind of file only, as Windows programs do.
    dialog.setOption(QFileDialog::HideNameFilterDetails, systemDialog);
    dialog.setNameFilter(filter);
    // QFileDialog takes only ASCII patterns out of "description (pattern)";
    // a Japanese one would become the whole text and match nothing. Hand the
    // pattern to the dialog's file model directly, and hide what it rejects.
    // (The system's dialog takes the pattern as it is.)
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
    // A folder that does not exist here (the first run's default) leaves Qt's
    // dialog in the current folder; the system's would list the program's
    // own folders from there (a player starts it from its folder), so it
    // starts among the player's documents.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        dialog.setDirectory(folder);
    } else if (systemDialog) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty() && QFileInfo(documents).isDir()) dialog.setDirectory(documents);
    }
    dialog.setAcceptMode(mode);
    // Any typed name goes back to the editor, which opens existing files only
    // and says so in its own words when it cannot; the dialog never creates
    // a file in either mode. Save As asks before an existing file is chosen,
    // and there the system's dialog refuses a read-only file itself; Open
    // leaves that to the editor, which refuses to open one for writing.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, mode == QFileDialog::AcceptOpen);
    if (!state.fileName.isEmpty()) dialog.selectFile(state.fileName);
}

namespace {

std::optional<QString> run(QWidget* parent, const FileDialogState& state, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    configureFileDialog(dialog, state, mode, useSystemFileDialog());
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

namespace {

// Japanese has no spaces to break at, and the box otherwise keeps its width
// near half the screen's: a long reason would become a tall, narrow column.
// So the reason's label asks for the width of the longest line of the box's
// two texts (up to a limit), measured by the labels themselves once their
// fonts are final, just before the box sizes itself.
class WideMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        auto* detail = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (detail) {
            int widest = unwrappedWidth(detail);
            if (auto* text = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                widest = std::max(widest, unwrappedWidth(text));
            }
            // Room on the screen for the icon and the frame beside it.
            const int limit = std::max(320, screen() ? screen()->availableGeometry().width() - 160 : 760);
            detail->setMinimumWidth(std::min(widest, limit));
        }
        QMessageBox::showEvent(event);
    }

private:
    static int unwrappedWidth(QLabel* label) {
        const bool wrap = label->wordWrap();
        label->setWordWrap(false);
        const int width = label->sizeHint().width();
        label->setWordWrap(wrap);
        return width;
    }
};

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                            const QString& detail, QWidget* parent) {
    auto box = std::make_unique<WideMessageBox>(icon, caption, text, QMessageBox::NoButton, parent);
    box->setInformativeText(detail);
    return box;
}

void QtDialogs::warn(QWidget* parent, const QString& caption, const QString& text, const QString& reason) {
    const std::unique_ptr<QMessageBox> box = makeMessageBox(QMessageBox::Warning, caption, text, reason, parent);
    box->setStandardButtons(QMessageBox::Ok);
    box->exec();
}

int QtDialogs::ask(QWidget* parent, const Question& question) {
    const std::unique_ptr<QMessageBox> box =
        makeMessageBox(QMessageBox::Question, question.caption, question.text, question.detail, parent);
    std::vector<QPushButton*> buttons;
    for (const QString& label : question.buttons) buttons.push_back(box->addButton(label, QMessageBox::ActionRole));
    const auto at = [&](int i) { return buttons.at(static_cast<size_t>(i)); };
    box->setDefaultButton(at(question.defaultButton));
    box->setEscapeButton(at(question.escapeButton));
    box->exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box->clickedButton() == buttons[i]) return static_cast<int>(i);
    }
    return question.escapeButton;
}

void QtDialogs::info(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace murkova

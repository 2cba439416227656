#include "app/dialogs.h"

#include "app/texts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace murkova {

namespace {

// The dialog's type column in Japanese: Qt's catalogue has no words for it,
// and the system's type names may be English. The game's files are named as
// the game's, the rest by their suffix.
class JapaneseFileTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("ドライブ");
        if (info.isDir()) return QStringLiteral("フォルダー");
        const QString name = info.fileName();
        if (name.compare(text::kSystemFileName, Qt::CaseInsensitive) == 0) return QStringLiteral("システムデータ");
        if (info.suffix().compare(text::kDefaultSuffix, Qt::CaseInsensitive) == 0)
            return QStringLiteral("セーブデータ");
        if (info.suffix().isEmpty()) return QStringLiteral("ファイル");
        return QStringLiteral("%1 ファイル").arg(info.suffix().toUpper());
    }
};

// The type column through the names above, for every row: the file model
// keeps the type it found for a folder it had read before the names were set
// (the drive among them).
class JapaneseTypeColumn : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == kTypeColumn && role == Qt::DisplayRole) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return m_types.type(files->fileInfo(mapToSource(index)));
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kTypeColumn = 2;
    JapaneseFileTypes m_types;
};

}  // namespace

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
    if (!systemDialog) {
        // Stateless, so one serves every dialog; set before the first folder
        // is read, or that folder keeps Qt's English names.
        static JapaneseFileTypes types;
        dialog.setIconProvider(&types);
        dialog.setProxyModel(new JapaneseTypeColumn(&dialog));
        // Qt sizes the size, type and date columns for short English
        // samples; the Japanese type names, the dates and the sizes as this
        // locale writes them would end in "…". Those three take the width of
        // what they show, the name the rest of the dialog's width.
        if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = details->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            for (int column = 1; column < header->count(); ++column)
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    dialog.setWindowTitle(!state.caption.isEmpty()          ? state.caption
                          : mode == QFileDialog::AcceptOpen ? text::kOpenCaption
                                                            : text::kSaveAsCaption);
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

std::unique_ptr<QFileDialog> makeFileDialog(QWidget* parent, const FileDialogState& state,
                                            QFileDialog::AcceptMode mode) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    configureFileDialog(*dialog, state, mode, useSystemFileDialog());
    return dialog;
}

namespace {

#ifdef Q_OS_WIN
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Under Wine with a window manager, the system's dialog goes while the
// window it belongs to is still disabled by it: the manager finds nothing
// to give the keyboard to and leaves every window inactive, while Wine holds
// the window as the active one, so that asking Wine for it again reaches no
// manager (Wine 8 never asks one to activate a window). What the manager
// does by itself is focus a window that appears and, when that window goes,
// fall back to its owner: a one-pixel window of the window's own, shown
// without activation and closed as soon as the manager has focused it (or
// after a second), does that. Windows itself activates the owner, and a box
// of Qt's up meanwhile already has the keyboard; neither needs it.
void askWindowManagerForKeyboard(QWidget* parent) {
    QWidget* window = parent->window();
    if (!underWine() || !window->isVisible() || window->isMinimized() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return;
    const auto owner = reinterpret_cast<HWND>(window->winId());
    RECT frame;
    if (!::GetWindowRect(owner, &frame)) return;
    const HWND helper = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CAPTION, frame.left, frame.top, 1, 1, owner,
                                          nullptr, nullptr, nullptr);
    if (!helper) return;
    ::ShowWindow(helper, SW_SHOWNOACTIVATE);
    auto* poll = new QTimer(window);
    poll->setInterval(15);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, helper, waited] {
        *waited += poll->interval();
        if (::GetForegroundWindow() != helper && *waited < 1000) return;
        ::DestroyWindow(helper);
        poll->deleteLater();
    });
    poll->start();
}
#else
void askWindowManagerForKeyboard(QWidget*) {}
#endif

std::optional<QString> runFileDialog(QWidget* parent, const FileDialogState& state, QFileDialog::AcceptMode mode) {
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(parent, state, mode);
    const int result = dialog->exec();
    giveFocusBack(parent);
    // The system's dialog is no window of Qt's: exec() returns while the
    // system may still be taking it down, and a window manager that sees it
    // go after the window asked for the keyboard leaves no window active.
    // So the window asks once more when the events of that close are done.
    if (useSystemFileDialog() && parent) {
        QTimer::singleShot(0, parent, [parent] {
            giveFocusBack(parent);
            askWindowManagerForKeyboard(parent);
        });
    }
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog->selectedFiles().constFirst());
}

}  // namespace

std::optional<QString> QtDialogs::getOpenPath(QWidget* parent, FileDialogState& state) {
    std::optional<QString> path = runFileDialog(parent, state, QFileDialog::AcceptOpen);
    if (path) state.fileName = *path;
    return path;
}

std::optional<QString> QtDialogs::getSavePath(QWidget* parent, const FileDialogState& state) {
    return runFileDialog(parent, state, QFileDialog::AcceptSave);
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
        // A window manager cuts a caption wider than the box ("む…"); the
        // box grows to hold it beside the title bar's buttons.
        if (auto* text = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            const int caption = captionWidth(windowTitle());
            // The icon and the margins around the text.
            const int besideText = (icon() == QMessageBox::NoIcon ? 0 : 32 + 16) + 2 * 24;
            if (caption > text->minimumWidth() + besideText) text->setMinimumWidth(caption - besideText);
        }
        QMessageBox::showEvent(event);
    }

private:
    // The title bar's font is the window manager's; the application's font a
    // fifth larger, and room for the icon and three buttons, cover the ones
    // seen here.
    static int captionWidth(const QString& caption) {
        const QFontMetrics metrics(QApplication::font());
        return metrics.horizontalAdvance(caption) * 6 / 5 + 3 * 24 + 40;
    }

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
    giveFocusBack(parent);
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
    giveFocusBack(parent);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box->clickedButton() == buttons[i]) return static_cast<int>(i);
    }
    return question.escapeButton;
}

void QtDialogs::info(QWidget* parent, const QString& caption, const QString& text) {
    const std::unique_ptr<QMessageBox> box = makeMessageBox(QMessageBox::NoIcon, caption, text, QString(), parent);
    box->setStandardButtons(QMessageBox::Ok);
    box->exec();
    giveFocusBack(parent);
}

int QtDialogs::run(QDialog& dialog) {
    const int result = dialog.exec();
    giveFocusBack(dialog.parentWidget());
    return result;
}

void giveFocusBack(QWidget* parent) {
    // Without a window manager nobody hands the keyboard back to the window
    // when a dialog closes: its menu keys would do nothing until a click.
    if (!parent) return;
    QWidget* window = parent->window();
    if (window->isVisible()) window->activateWindow();
}

}  // namespace murkova

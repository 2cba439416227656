// Every modal dialog and message box the window shows goes through Dialogs,
// so that tests drive the commands with scripted answers instead of modal
// windows. QtDialogs is the real thing.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace murkova {

// What the open dialog remembers between runs. The CG pass borrows it with
// its own filter and file name and puts them back afterwards.
struct FileDialogState {
    QString filter;
    QString fileName;
    QString folder;
    QString caption = QString();  // the dialog's title; empty: Open's or Save As's own
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Any name typed or picked (the core refuses one that does not exist); on
    // acceptance the state's file name becomes the path.
    virtual std::optional<QString> getOpenPath(QWidget* parent, FileDialogState& state) = 0;
    // Any name (the core refuses one that does not exist); asks before an
    // existing file is chosen.
    virtual std::optional<QString> getSavePath(QWidget* parent, const FileDialogState& state) = 0;
    // Warning icon, OK; the reason goes beneath the message.
    virtual void warn(QWidget* parent, const QString& caption, const QString& text, const QString& reason) = 0;
    // No icon, OK.
    virtual void info(QWidget* parent, const QString& caption, const QString& text) = 0;

    // A question with buttons of its own; the answer is the index of the
    // button chosen. Closing the box is the escape button.
    struct Question {
        QString caption;
        QString text;
        QString detail;  // beneath the text
        QStringList buttons;
        int defaultButton = 0;
        int escapeButton = 0;
    };
    virtual int ask(QWidget* parent, const Question& question) = 0;

    // A dialog of the window's own, shown modally until it closes; returns
    // its result.
    virtual int run(QDialog& dialog) = 0;
};

// The editor's file dialogs are the system's own where it has them (Windows:
// its sidebar of the player's folders, its search, its sizes) and Qt's own
// elsewhere.
bool useSystemFileDialog();

// Sets up a file dialog for `state` either way: its one filter, the default
// extension "QVX", its starting folder and name, any typed name handed back,
// and in Save As the question before an existing file is chosen.
void configureFileDialog(QFileDialog& dialog, const FileDialogState& state, QFileDialog::AcceptMode mode,
                         bool systemDialog);

// The file dialog as Open, Save As and the CG pass show it: configured as
// above, the system's where useSystemFileDialog() says so.
std::unique_ptr<QFileDialog> makeFileDialog(QWidget* parent, const FileDialogState& state,
                                            QFileDialog::AcceptMode mode);

// A message box wide enough for its longest line of detail (up to a limit),
// so that a reason reads as a line rather than a narrow column.
std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                            const QString& detail, QWidget* parent);

// After a dialog of `parent`'s closes: the keyboard goes back to its window.
void giveFocusBack(QWidget* parent);

class QtDialogs : public Dialogs {
public:
    std::optional<QString> getOpenPath(QWidget* parent, FileDialogState& state) override;
    std::optional<QString> getSavePath(QWidget* parent, const FileDialogState& state) override;
    void warn(QWidget* parent, const QString& caption, const QString& text, const QString& reason) override;
    void info(QWidget* parent, const QString& caption, const QString& text) override;
    int ask(QWidget* parent, const Question& question) override;
    int run(QDialog& dialog) override;
};

}  // namespace murkova

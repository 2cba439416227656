// The main window. It builds its controls from the pair table and the layout
// table, hands every user action to the editor core and then shows what the
// core holds. It keeps no value of its own beyond the check marks of its menu
// (the size mode and the options), which are that state.
#pragma once

#include "app/dialogs.h"
#include "save/editor.h"

#include <QMainWindow>
#include <QSettings>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QSessionManager;

namespace murkova {

class PairEdit;
class UpDown;

class TMURKAN : public QMainWindow {
    Q_OBJECT
public:
    // Null arguments mean the real dialogs and the user's own settings.
    explicit TMURKAN(std::unique_ptr<Dialogs> dialogs = nullptr, std::unique_ptr<QSettings> settings = nullptr,
                     QWidget* parent = nullptr);
    ~TMURKAN() override;

    Editor& editor() { return *m_editor; }
    const FileDialogState& openDialogState() const { return m_openDialog; }

    // Opens a save named from outside the dialog (the command line, a file
    // dropped on the window) with Open's checks and messages.
    void openFile(const QString& path);
    // The same for the save named on the command line, once the window
    // stands and no question of the start (a modal box) waits for an answer.
    void openAtStart(const QString& path);
    // A later start of the program handed over its save (or nothing): the
    // window comes forward and opens it as above, asking first about
    // changes that were not saved.
    void takeHandedFile(const std::optional<QString>& path);
    // Edits since the save was opened or last written, not taken back.
    bool hasUnsavedChanges() const { return m_editor->hasUnsavedEdits(); }

    // Command handlers, named after the entries and controls that raise them.
    void KO1Click();
    void K1Click();
    void KS1Click();
    void KR1Click();
    void KX1Click();
    void KU1Click();  // undo
    void KY1Click();  // redo
    void KA1Click();
    void KONN1Click();
    void KC1Click();
    void SmallFontClick();
    void LargeFontClick();
    void ComboBoxChange(int index);
    void Button3Click();

    // The client area below the menu bar in each size mode; the window is
    // that plus the menu bar, and the window manager adds its own frame.
    static QSize smallClient() { return {380, 277}; }
    static QSize largeClient() { return {485, 369}; }

    // At start: a save that a crash cut short is offered for restoring from
    // its backup. Runs once, after the window is first shown.
    void checkInterruptedWrite();

protected:
    void closeEvent(QCloseEvent* event) override;    // FormClose
    void resizeEvent(QResizeEvent* event) override;  // FormResize
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct PairWidgets {
        UpDown* spinner = nullptr;
        PairEdit* edit = nullptr;
        QLabel* caption = nullptr;
    };

    void buildMenu();
    void buildControls(QWidget* client);
    void buildPairs(QWidget* client);
    void formCreate();
    void setCgFlags(uint8_t mode);
    void runCgPass(const QString& path, uint8_t mode);
    // Opens `path` once no modal box waits for an answer.
    void openWhenFree(const QString& path, bool askFirst);
    // What would drop the edits not saved.
    enum class Dropping { Open, Exit, Restore };
    // Unsaved edits: the player saves them (true once written), drops them
    // (true), or keeps everything as it is (false). Every command that would
    // drop them asks this one question first.
    bool mayDropEdits(Dropping why);
    // Save: true once the file holds the edits.
    bool saveNow();
    // Logging out or shutting down with edits not saved: asked as Exit asks
    // where the session lets us, and never holding the session up.
    void answerSessionEnd(QSessionManager& manager);
    // The file refused as a save is the system save file: say what it is and
    // offer the CG pass on it.
    void offerCgPass(const QString& path);
    void bringForward();
    QString systemSavePath() const;
    // After every action: copy what the core holds into the widgets.
    void refresh();
    void syncPair(size_t index);
    void showOpenError(const Status& status);
    // A write that did not happen or did not finish: `message`, the reason
    // and what became of the file.
    void showWriteFailure(const QString& message, const WriteResult& result);
    // Runs a write and, while its guard refuses it, asks the player and runs
    // it again with what they allowed: over a file changed since it was read
    // (asked only where `changedDetail` is given; `offerReopen` adds 開き直す)
    // and over a file another program keeps open. Nothing when the player
    // cancelled or reopened the file.
    using GuardedWrite = std::function<WriteResult(bool overwriteChanged, bool overwriteHeldOpen)>;
    std::optional<WriteResult> writeAsking(const GuardedWrite& write, const std::string& path,
                                           const QString& changedDetail = {}, bool offerReopen = false);
    QSize modeSize() const;
    void holdModeSize();

    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Editor> m_editor;
    FileDialogState m_openDialog;

    std::array<PairWidgets, kPairCount> m_pairs{};
    QComboBox* m_combo = nullptr;
    QLabel* m_weekday = nullptr;
    QAction* m_k1 = nullptr;
    QAction* m_ks1 = nullptr;
    QAction* m_kr1 = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_smallFont = nullptr;
    QAction* m_largeFont = nullptr;
    QAction* m_itemCheck = nullptr;
    bool m_checkedInterruptedWrite = false;
    // The editor's edit count when the session's end was answered: the
    // close that follows asks nothing more while it stays the same.
    std::optional<unsigned long> m_dropAnsweredAt;
    // The system save file the CG pass last rewrote: the restore dialog
    // offers its backups too, and opens on them while the CG pass is the
    // last thing the player did to a file.
    QString m_systemPath;
    bool m_cgPassLast = false;
};

}  // namespace murkova

// The window's commands on files: open (from the dialog, the command line, a
// drop or a later start), save, the CG pass and the start's question about a
// write cut short.
#include "app/application.h"
#include "app/backup_names.h"
#include "app/main_window.h"
#include "app/path_text.h"
#include "app/restore_dialog.h"
#include "app/texts.h"
#include "save/file_io.h"
#include "save/file_system.h"
#include "save/safe_write.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>

namespace murkova {

void TMURKAN::showOpenError(const Status& status) {
    m_dialogs->warn(this, text::kErrorCaption, text::kCannotOpen, QString::fromStdString(status.reason));
}

void TMURKAN::KO1Click() {
    if (!mayDropEdits(Dropping::Open)) return;
    m_openDialog.folder = fromBytes(m_editor->folder());
    const std::optional<QString> path = m_dialogs->getOpenPath(this, m_openDialog);
    if (!path) return;
    openFile(*path);
}

void TMURKAN::openFile(const QString& path) {
    // Save and the next Open dialog follow the path, as after the dialog.
    const QString previousName = m_openDialog.fileName;
    m_openDialog.fileName = path;
    // The core refuses a read-only file (no write bit, even for root) like
    // any other file it cannot open for writing.
    const Status status = m_editor->open(toBytes(path));
    if (status) {
        m_cgPassLast = false;
    } else if (m_editor->refusedSystemSave()) {
        m_openDialog.fileName = previousName;
        offerCgPass(path);
    } else {
        showOpenError(status);
    }
    refresh();
}

void TMURKAN::offerCgPass(const QString& path) {
    enum Answer { Unlock, Cancel };
    const int answer = m_dialogs->ask(this, {text::kShortTitle,
                                             text::kSystemFileText.arg(QFileInfo(path).fileName()),
                                             text::kSystemFileDetail,
                                             {text::kUnlockAll, text::kCancel},
                                             Cancel,
                                             Cancel});
    if (answer == Unlock) runCgPass(path, 1);
}

void TMURKAN::openAtStart(const QString& path) { openWhenFree(path, false); }

void TMURKAN::openWhenFree(const QString& path, bool askFirst) {
    // A box still up (the start asking about something, a dialog the player
    // has open) goes first; the save opens after its answer, never under it.
    const int wait = QApplication::activeModalWidget() ? 100 : 0;
    QTimer::singleShot(wait, this, [this, path, askFirst] {
        if (QApplication::activeModalWidget()) {
            openWhenFree(path, askFirst);
        } else {
            runHandler([&] {
                if (!askFirst || mayDropEdits(Dropping::Open)) openFile(path);
            });
        }
    });
}

void TMURKAN::takeHandedFile(const std::optional<QString>& path) {
    bringForward();
    if (path) openWhenFree(*path, true);
}

void TMURKAN::bringForward() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

bool TMURKAN::mayDropEdits(Dropping why) {
    if (!m_editor->hasUnsavedEdits() || m_dropAnsweredAt == m_editor->editCount()) return true;
    enum Answer { Save, Drop, Cancel };
    const QString name = fromBytes(fileNameOf(m_editor->loadedPath()));
    const QString detail = why == Dropping::Exit      ? text::kUnsavedBeforeExit
                           : why == Dropping::Restore ? text::kUnsavedBeforeRestore
                                                      : text::kUnsavedDetail;
    const int answer = m_dialogs->ask(this, {text::kShortTitle,
                                             text::kUnsavedText.arg(name),
                                             detail,
                                             {text::kSaveThem, text::kDropThem, text::kCancel},
                                             Cancel,
                                             Cancel});
    // A write that did not happen (refused, failed, or the player cancelled
    // its own question) keeps the edits and the loaded save.
    if (answer == Save) return saveNow();
    return answer == Drop;
}

#ifndef QT_NO_SESSIONMANAGER
void TMURKAN::answerSessionEnd(QSessionManager& manager) {
    if (!m_editor->hasUnsavedEdits()) return;
    // Where the session lets us ask, the player answers as on Exit, and
    // Cancel keeps the session; where it does not, the session ends without
    // a box that nobody could answer, and the close that follows asks
    // nothing more.
    if (manager.allowsInteraction()) {
        const bool mayEnd = mayDropEdits(Dropping::Exit);
        manager.release();
        if (!mayEnd) {
            manager.cancel();
            return;
        }
    }
    m_dropAnsweredAt = m_editor->editCount();
}
#endif

void TMURKAN::showWriteFailure(const QString& message, const WriteResult& result) {
    using Kind = WriteResult::Kind;
    QString detail = QString::fromStdString(result.reason) + QLatin1Char('\n');
    switch (result.kind) {
    case Kind::NotOpened:
        showOpenError(result);
        return;
    case Kind::Written:
        return;
    case Kind::Changed:
    case Kind::NotWritten:
    case Kind::HeldOpen:
        detail += text::kFileUntouched;
        break;
    case Kind::Mixed:
        detail += text::kMixKept.arg(
            describeBackup(fromBytes(result.backupPath)),
            result.mixPath.empty() ? text::kNoMixBackup : describeKeptFile(fromBytes(result.mixPath)));
        break;
    case Kind::Restored:
        detail += text::kFileRestored;
        break;
    case Kind::NotRestored:
        detail += text::kFileNotRestored.arg(describeBackup(fromBytes(result.backupPath)));
        break;
    case Kind::GameWrote:
        detail += text::kGameSaveKept;
        break;
    }
    m_dialogs->warn(this, text::kErrorCaption, message, detail);
}

std::optional<WriteResult> TMURKAN::writeAsking(const GuardedWrite& write, const std::string& path,
                                                const QString& changedDetail, bool offerReopen) {
    using Kind = WriteResult::Kind;
    const QString name = fromBytes(fileNameOf(path));
    bool overwriteChanged = false;
    bool overwriteHeldOpen = false;
    WriteResult result = write(false, false);
    for (;;) {
        if (result.kind == Kind::Changed && !changedDetail.isEmpty() && !overwriteChanged) {
            // The game saved after the file was read: the player decides, and
            // what the game saved becomes a backup before it is overwritten.
            QStringList buttons{text::kOverwrite, text::kCancel};
            if (offerReopen) buttons.prepend(text::kReopen);
            const int cancel = static_cast<int>(buttons.size()) - 1;
            const int answer = m_dialogs->ask(
                this, {text::kChangedCaption, text::kChangedText.arg(name), changedDetail, buttons, cancel, cancel});
            if (offerReopen && answer == 0) {
                openFile(fromBytes(path));
                return std::nullopt;
            }
            if (answer != cancel - 1) return std::nullopt;
            overwriteChanged = true;
        } else if (result.kind == Kind::HeldOpen && !overwriteHeldOpen) {
            // The game keeps the file open: the player closes it or saves in
            // it first, or overwrites at their own risk.
            enum Answer { Overwrite, Cancel };
            const int answer = m_dialogs->ask(this, {text::kChangedCaption,
                                                     text::kHeldOpenText.arg(name),
                                                     text::kHeldOpenDetail,
                                                     {text::kOverwrite, text::kCancel},
                                                     Cancel,
                                                     Cancel});
            if (answer != Overwrite) return std::nullopt;
            overwriteHeldOpen = true;
        } else {
            break;
        }
        result = write(overwriteChanged, overwriteHeldOpen);
    }
    // The copy of the bytes the write replaced, made from the journal now
    // that the write is done; its failure costs nothing yet (the next write
    // waits for it), so the status bar says it.
    if (const Status settled = m_editor->settleBackups(); !settled) {
        statusBar()->showMessage(text::kBackupPending.arg(QString::fromStdString(settled.reason)));
    } else if (!result.note.empty()) {
        statusBar()->showMessage(QString::fromStdString(result.note));
    }
    return result;
}

void TMURKAN::K1Click() { saveNow(); }

bool TMURKAN::saveNow() {
    const bool itemCheck = m_itemCheck->isChecked();
    const std::optional<WriteResult> result =
        writeAsking([&](bool changed, bool heldOpen) { return m_editor->save(itemCheck, changed, heldOpen); },
                    m_editor->loadedPath(), text::kChangedDetail, /*offerReopen=*/true);
    if (!result) return false;
    if (*result) {
        m_cgPassLast = false;
    } else {
        showWriteFailure(text::kCannotSave, *result);
    }
    refresh();
    return static_cast<bool>(*result);
}

void TMURKAN::KS1Click() {
    const FileDialogState state{text::kSaveFilter, fromBytes(m_editor->saveName()), fromBytes(m_editor->folder())};
    const std::optional<QString> path = m_dialogs->getSavePath(this, state);
    if (!path) return;
    const bool itemCheck = m_itemCheck->isChecked();
    const std::optional<WriteResult> result = writeAsking(
        [&](bool, bool heldOpen) { return m_editor->writeSave(toBytes(*path), itemCheck, heldOpen); }, toBytes(*path));
    if (!result) return;
    if (*result) {
        m_cgPassLast = false;
    } else {
        showWriteFailure(text::kCannotSave, *result);
    }
    refresh();
}

void TMURKAN::KONN1Click() { setCgFlags(1); }

void TMURKAN::KC1Click() { setCgFlags(0); }

void TMURKAN::setCgFlags(uint8_t mode) {
    // The pass borrows the open dialog; its filter and file name go back
    // however the pass ends, an exception included.
    struct Restore {
        FileDialogState& state;
        QString filter;
        QString fileName;
        QString caption;
        ~Restore() {
            state.filter = filter;
            state.fileName = fileName;
            state.caption = caption;
        }
    } restore{m_openDialog, m_openDialog.filter, m_openDialog.fileName, m_openDialog.caption};

    m_openDialog.folder = fromBytes(m_editor->folder());
    m_openDialog.caption = text::kSystemOpenCaption;
    m_openDialog.filter = text::kSystemFilter;
    m_openDialog.fileName = text::kSystemFileName;
    const std::optional<QString> path = m_dialogs->getOpenPath(this, m_openDialog);
    if (!path) return;
    runCgPass(*path, mode);
}

void TMURKAN::runCgPass(const QString& path, uint8_t mode) {
    const std::optional<WriteResult> result = writeAsking(
        [&](bool, bool heldOpen) { return m_editor->setCgFlags(toBytes(path), mode, heldOpen); }, toBytes(path));
    if (!result) return;
    if (result->kind != WriteResult::Kind::NotOpened) {
        m_systemPath = path;
        m_cgPassLast = true;
    }
    if (*result) {
        m_dialogs->info(this, text::kShortTitle, text::kRewritten);
    } else {
        showWriteFailure(text::kCannotRewrite, *result);
    }
    refresh();
}

void TMURKAN::checkInterruptedWrite() {
    m_checkedInterruptedWrite = true;
    FileSystem& fs = FileSystem::system();
    const std::string& data = m_editor->dataFolder();
    std::string changedSince;
    const std::optional<InterruptedWrite> write = findInterruptedWrite(fs, data, &changedSince);
    if (!changedSince.empty()) statusBar()->showMessage(text::kLeftAlone.arg(fromBytes(fileNameOf(changedSince))));
    if (!write) return;
    enum Answer { Yes, No };
    const int answer = m_dialogs->ask(
        this, {text::kShortTitle,
               text::kInterruptedText.arg(fromBytes(fileNameOf(write->target))),
               text::kInterruptedDetail.arg(fromBytes(write->target), describeBackup(fromBytes(write->backupPath))),
               {text::kYesKey, text::kNoKey},
               Yes,
               No});
    if (answer != Yes) {
        // Asked once: the player chose to keep the file as it is.
        clearInterruptedWrite(fs, data);
        return;
    }
    // A restore that fails keeps the record: the next start asks again.
    const Status status = restoreInterruptedWrite(fs, data, *write);
    if (status) {
        m_dialogs->info(this, text::kShortTitle, text::kRestored);
    } else {
        m_dialogs->warn(this, text::kErrorCaption, text::kCannotRestore,
                        QString::fromStdString(status.reason) + QLatin1Char('\n') +
                            text::kRestoreKept.arg(describeBackup(fromBytes(write->backupPath))));
    }
}

QString TMURKAN::systemSavePath() const {
    if (!m_systemPath.isEmpty()) return m_systemPath;
    // The game keeps it beside its saves.
    return QDir(QFileInfo(fromBytes(m_editor->loadedPath())).path()).filePath(text::kSystemFileName);
}

void TMURKAN::KR1Click() {
    if (!m_editor->loaded() && m_systemPath.isEmpty()) return;
    const std::string system = toBytes(systemSavePath());
    const std::string save = m_editor->loaded() ? m_editor->loadedPath() : std::string();
    RestoreDialog dialog(FileSystem::system(), m_editor->dataFolder(), save, system, *m_dialogs,
                         m_editor->hasUnsavedEdits(), this);
    if (!save.empty()) dialog.setSaveChangedSinceLoaded(m_editor->changedOnDisk(save));
    if (m_cgPassLast) dialog.showTarget(RestoreDialog::Target::System);
    m_dialogs->run(dialog);
    const std::optional<RestoreDialog::Choice> choice = dialog.choice();
    if (!choice) return;
    const bool toSave = choice->target == RestoreDialog::Target::Save;
    // Putting the save back drops the edits; the system save's do not touch them.
    if (toSave && !mayDropEdits(Dropping::Restore)) return;
    const std::optional<WriteResult> result = writeAsking(
        [&](bool changed, bool heldOpen) {
            return toSave ? m_editor->restoreBackup(choice->backupPath, changed, heldOpen)
                          : m_editor->restoreSystemBackup(system, choice->backupPath, changed, heldOpen);
        },
        toSave ? m_editor->loadedPath() : system, text::kRestoreChangedDetail);
    if (!result) return;
    if (*result) {
        if (toSave) m_cgPassLast = false;
        m_dialogs->info(this, text::kShortTitle, text::kRestoredFromBackup);
    } else {
        showWriteFailure(text::kCannotRestore, *result);
    }
    refresh();
}

}  // namespace murkova

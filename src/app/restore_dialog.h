// The list of a file's backups, newest first, each with the local time it was
// made and what restoring it would change in words the player knows; a
// backup that is no whole, valid file is shown as such and cannot be chosen.
// The dialog only chooses: the window restores (through the guarded write).
#pragma once

#include "save/safe_write.h"
#include "save/save_diff.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace murkova {

class Dialogs;
class FileSystem;

// The values restoring would change, "ＬＶ 12 → 50（リゼット）、金貨 300 →
// 65535", by the window's own labels; "同じ内容" where nothing differs. At
// most `limit` values, then how many more.
QString describeComparison(const SaveComparison& comparison, int limit = 4);

// The window's label of the pair with this Tag ("ＬＶ", "金貨", "ＨＰ最大").
QString pairLabel(int tag);

class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    enum class Target { Save, System };
    struct Choice {
        Target target;
        std::string backupPath;
    };

    // `savePath` is the loaded save (empty: none, the system save's list
    // alone); `systemPath` the system save file the CG pass works on (its
    // list is offered where it has backups).
    RestoreDialog(FileSystem& fs, const std::string& dataFolder, const std::string& savePath,
                  const std::string& systemPath, Dialogs& dialogs, bool unsavedEdits, QWidget* parent);

    // The list shown; a target without a list (no backups of the system
    // save, no save loaded) is not offered.
    void showTarget(Target target);
    // The loaded save's file no longer holds what the window read from it
    // (the game saved since): the dialog says so above its list.
    void setSaveChangedSinceLoaded(bool changed);
    Target target() const { return m_target; }
    const std::optional<Choice>& choice() const { return m_choice; }

    // Enter or the restore button: asks once; "はい" closes with the choice.
    void accept() override;

private:
    void fill();
    void updateButton();

    FileSystem& m_fs;
    std::string m_dataFolder;
    std::string m_savePath;
    std::string m_systemPath;
    Dialogs& m_dialogs;
    bool m_unsavedEdits;
    Target m_target = Target::Save;
    std::vector<BackupInfo> m_backups;  // of the list shown, newest first
    std::optional<Choice> m_choice;

    bool m_saveChanged = false;

    QComboBox* m_which = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_note = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_restore = nullptr;
};

}  // namespace murkova

/*
 * Lists the backups of a save or system file beside what restoring each would change, and records
 * the one the user confirms. The constructor builds the widgets, then fill() reads the current
 * file and every backup not marked torn, turning each comparison into a row of text. Changing the
 * target or the changed-file flag runs fill() again, so the rows always come from a fresh listing.
 * Row n of the list stands for entry n of m_backups, and accept() relies on that to turn the
 * current row into a path. Nothing is written to disk here; the caller reads the outcome from
 * choice().
 */
#include "app/restore_dialog.h"

#include "app/backup_names.h"
#include "app/dialogs.h"
#include "app/layout.h"
#include "app/path_text.h"
#include "app/texts.h"
#include "rules/pair_table.h"
#include "save/file_io.h"
#include "save/save_image.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace murkova {

namespace {

// Takes a zero-based index; one outside the name list is shown as a one-based number, so index 9
// without a name reads "10".
QString characterName(int character) {
    return character >= 0 && character < text::kCharacterNames.size() ? text::kCharacterNames.at(character)
                                                                      : QString::number(character + 1);
}

// Does no layout check of its own: describeSystem() checks the current file and fill() the backup
// before their bytes get here.
int viewableCgs(const std::vector<uint8_t>& bytes) {
    const SaveImage image(bytes);
    const uint64_t g = image.cgOffset();
    int count = 0;
    for (const layout::CgRun& run : layout::kCgRuns) {
        // Looks at every second byte of a run, so k = 3 reads offset g + first + 6; any nonzero
        // value counts as one.
        for (int k = 0; k < run.count; ++k) count += image.u8(g + run.first + 2 * static_cast<uint64_t>(k)) != 0;
    }
    return count;
}

// Restoring the system save changes flags no window label shows: the list
// says how many CGs would be viewable before and after, and how many
// restoring locks again. Both files passed the CG pass's layout check.
QString describeSystem(const std::vector<uint8_t>& now, const std::vector<uint8_t>& then) {
    if (now == then) return text::kSameContent;
    // fill() passes an empty buffer when the current file could not be read, so the layout is
    // checked before any counting.
    if (!SaveImage(now).checkSystemLayout()) return text::kCgRecordsDiffer;
    const int before = viewableCgs(now);
    const int after = viewableCgs(then);
    // The bytes are known to differ by now, so equal counts still must not be reported as the same
    // content.
    if (before == after) return text::kCgRecordsDiffer;
    QString what = text::kViewableCgs.arg(before).arg(after);
    // With 40 viewable now and 35 in the backup, the text gains a note that 5 are locked again.
    if (after < before) what += text::kCgsLockedAgain.arg(before - after);
    return what;
}

}  // namespace

// A tag missing from the table is shown as its bare number. An empty caption falls back to the one
// in the window layout, and a slash caption borrows the label of the tag 100 lower: tag 250 would
// read as the label of 150 plus the maximum suffix.
QString pairLabel(int tag) {
    const int index = pairIndexOfTag(tag);
    if (index < 0) return QString::number(tag);
    const PairSpec& pair = kPairTable[static_cast<size_t>(index)];
    QString caption = utf8(pair.caption);
    if (caption.isEmpty()) caption = utf8(layout_ui::placeOfTag(tag).caption);
    // A maximum's own label is the slash between it and its value.
    if (caption == QStringLiteral("／")) return pairLabel(tag - 100) + text::kMaximum;
    return caption;
}

// The checks run from the strongest statement to the weakest: an unusable backup gives its reason,
// then identical bytes, then equal values in differing bytes. Only after those are single changes
// listed.
QString describeComparison(const SaveComparison& comparison, int limit) {
    if (!comparison.usable) return text::kBrokenBackup.arg(QString::fromStdString(comparison.reason));
    if (comparison.sameBytes) return text::kSameContent;
    if (comparison.changes.empty()) return text::kSameValues;
    QStringList parts;
    for (const ValueChange& c : comparison.changes) {
        if (parts.size() == limit) break;
        QString part = QStringLiteral("%1 %2 → %3").arg(pairLabel(c.tag)).arg(c.now).arg(c.then);
        // A negative character index means the value gets no character name after it.
        if (c.character >= 0) part += QStringLiteral("（%1）").arg(characterName(c.character));
        parts.append(part);
    }
    QString text = parts.join(QStringLiteral("、"));
    // With 6 changes and a limit of 4, four are spelled out and the remaining 2 are given as a
    // number.
    const auto more = static_cast<qsizetype>(comparison.changes.size()) - parts.size();
    if (more > 0) text += text::kMoreChanges.arg(more);
    return text;
}

// The file system and the dialogs object are kept by reference and must outlive this dialog; the
// paths are copied.
RestoreDialog::RestoreDialog(FileSystem& fs, const std::string& dataFolder, const std::string& savePath,
                             const std::string& systemPath, Dialogs& dialogs, bool unsavedEdits, QWidget* parent)
    : QDialog(parent),
      m_fs(fs),
      m_dataFolder(dataFolder),
      m_savePath(savePath),
      m_systemPath(systemPath),
      m_dialogs(dialogs),
      m_unsavedEdits(unsavedEdits) {
    setObjectName(QStringLiteral("RestoreDialog"));
    setWindowTitle(text::kRestoreCaption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    m_which = new QComboBox(this);
    m_which->setObjectName(QStringLiteral("RestoreTarget"));
    if (!savePath.empty()) {
        // The target travels as item data, since an entry's index depends on which lists were
        // offered.
        m_which->addItem(text::kSaveBackups.arg(fromBytes(fileNameOf(savePath))), static_cast<int>(Target::Save));
    }
    // The system save's list only where the CG pass has made backups of it.
    if (!systemPath.empty() && !SafeWriter(m_fs, m_dataFolder).listBackups(systemPath).empty()) {
        m_which->addItem(text::kSystemBackups.arg(fromBytes(fileNameOf(systemPath))), static_cast<int>(Target::System));
    }
    // Set even when the system save has no entry in the box, so fill() then shows its empty list
    // instead of using an empty save path.
    if (savePath.empty()) m_target = Target::System;
    layout->addWidget(m_which);
    // A choice only where there are two lists; the label below names the
    // file either way.
    m_which->setVisible(m_which->count() > 1);
    // activated fires for the user's choice alone, so the setCurrentIndex() in showTarget() does
    // not call back into it.
    connect(m_which, &QComboBox::activated, this,
            [this](int index) { showTarget(static_cast<Target>(m_which->itemData(index).toInt())); });

    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("RestoreFile"));
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_file);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("RestoreNote"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("BackupList"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({text::kMadeAt, text::kWhatChanges});
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list);
    connect(m_list, &QTreeWidget::currentItemChanged, this, &RestoreDialog::updateButton);
    // A double click takes the same route as the button, including the usability check and the
    // question.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

    m_empty = new QLabel(text::kNoBackups, this);
    m_empty->setObjectName(QStringLiteral("NoBackups"));
    layout->addWidget(m_empty);

    auto* buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(text::kRestoreButton, QDialogButtonBox::AcceptRole);
    m_restore->setObjectName(QStringLiteral("RestoreButton"));
    m_restore->setDefault(true);
    QPushButton* close = buttons->addButton(text::kCloseButton, QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RestoreDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RestoreDialog::reject);
    layout->addWidget(buttons);

    // Must come after all widgets exist: it touches the labels, the list and, through
    // updateButton(), the restore button.
    fill();
    resize(620, 320);
}

void RestoreDialog::showTarget(Target target) {
    const int index = m_which->findData(static_cast<int>(target));
    // A target that was not offered leaves the list and the selection as they are.
    if (index < 0) return;
    m_target = target;
    m_which->setCurrentIndex(index);
    fill();
}

void RestoreDialog::setSaveChangedSinceLoaded(bool changed) {
    m_saveChanged = changed;
    // The note is composed in fill(), so the whole list is rebuilt and the selection returns to
    // the newest usable backup.
    fill();
}

void RestoreDialog::fill() {
    const std::string& path = m_target == Target::Save ? m_savePath : m_systemPath;
    m_backups = SafeWriter(m_fs, m_dataFolder).listBackups(path);
    std::reverse(m_backups.begin(), m_backups.end());  // newest first
    std::vector<uint8_t> now;
    // An unreadable current file does not stop the listing; the backups are then compared with an
    // empty buffer, and any partly read bytes are dropped.
    if (Status st = readWholeFile(m_fs, path, now); !st) now.clear();

    m_file->setText(text::kListedFile.arg(QDir::toNativeSeparators(fromBytes(path))));
    QString note = text::kComparedWithFile;
    if (m_target == Target::Save && m_saveChanged) note += QLatin1Char('\n') + text::kFileChangedSinceLoaded;
    if (m_target == Target::System) note += QLatin1Char('\n') + text::kSystemRestoreNote;
    m_note->setText(note);

    m_list->clear();
    QTreeWidgetItem* newestUsable = nullptr;
    for (const BackupInfo& backup : m_backups) {
        const QString made = localTimeText(QDateTime::fromSecsSinceEpoch(backup.madeAtUtc, QTimeZone::utc()));
        QString what;
        bool usable = false;
        std::vector<uint8_t> bytes;
        // Checked first, so a backup marked as torn is never read. Each later branch assumes the
        // ones before it failed, and usable stays false unless a comparison or the layout check
        // allows the restore.
        if (backup.editorTear) {
            what = text::kTornBackup;
        } else if (Status st = readBackup(m_fs, backup.path, bytes); !st) {
            what = text::kBrokenBackup.arg(QString::fromStdString(st.reason));
        } else if (m_target == Target::Save) {
            const SaveComparison comparison = compareSaves(now, bytes);
            usable = comparison.usable;
            what = describeComparison(comparison);
        } else if (Status layoutOk = SaveImage(bytes).checkSystemLayout(); !layoutOk) {
            what = text::kBrokenBackup.arg(QString::fromStdString(layoutOk.reason));
        } else {
            usable = true;
            what = describeSystem(now, bytes);
        }
        // Giving the list as parent appends the row, which keeps rows and m_backups in step;
        // sorting the widget would break the lookup in accept().
        auto* item = new QTreeWidgetItem(m_list, {made, what});
        item->setToolTip(1, what);
        if (!usable) {
            // Shown, greyed, never chosen.
            item->setFlags(Qt::NoItemFlags);
        } else if (!newestUsable) {
            // The entries run newest first, so the first usable one met is the newest.
            newestUsable = item;
        }
    }
    m_list->resizeColumnToContents(0);
    m_list->setColumnWidth(0, m_list->columnWidth(0) + 12);
    m_empty->setVisible(m_backups.empty());
    m_list->setVisible(!m_backups.empty());
    if (newestUsable) m_list->setCurrentItem(newestUsable);
    m_list->setFocus();
    // Called directly because a list that ends up without a current item need not emit
    // currentItemChanged, which would leave the button in its earlier state.
    updateButton();
}

void RestoreDialog::updateButton() {
    const QTreeWidgetItem* item = m_list->currentItem();
    // Rows that cannot be restored carry no flags at all, so the enabled flag doubles as the mark
    // of a usable backup.
    m_restore->setEnabled(item && (item->flags() & Qt::ItemIsEnabled));
}

void RestoreDialog::accept() {
    QTreeWidgetItem* item = m_list->currentItem();
    // Repeats the button's condition, since a double click arrives here without passing through
    // the button.
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
    const int row = m_list->indexOfTopLevelItem(item);
    if (row < 0 || static_cast<size_t>(row) >= m_backups.size()) return;
    const std::string& path = m_target == Target::Save ? m_savePath : m_systemPath;
    QString detail = text::kRestoreDetail.arg(item->text(0));
    // Unsaved edits are mentioned for the save alone; restoring the system save does not add this
    // warning.
    if (m_target == Target::Save && m_unsavedEdits) detail += QLatin1Char('\n') + text::kRestoreDropsEdits;
    // The values follow the order of the two captions passed below, so reordering one means
    // reordering the other.
    enum Answer { Yes, No };
    const int answer = m_dialogs.ask(this, {text::kRestoreCaption,
                                            text::kRestoreQuestion.arg(fromBytes(fileNameOf(path))),
                                            detail,
                                            {text::kYesKey, text::kNoKey},
                                            No,
                                            No});
    if (answer != Yes) return;
    // Stored before the dialog closes, so code reacting to its accepted or finished signal already
    // finds the choice. The path is copied and does not depend on m_backups afterwards.
    m_choice = Choice{m_target, m_backups[static_cast<size_t>(row)].path};
    QDialog::accept();
}

}  // namespace murkova

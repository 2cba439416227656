// The editor's state beside the pairs: the save image, the slot table, the
// current character and file, and the commands that move values between the
// image and the pairs (open, ShowChar, StoreChar, switching, writing, the CG
// pass). Plain C++: the window calls it and shows what the Form holds.
#pragma once

#include "rules/form.h"
#include "save/history.h"
#include "save/safe_write.h"
#include "save/save_image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace murkova {

class FileSystem;

// One write that the open or ShowChar makes into the pairs (not the writes the
// change rules make nested inside them). Tests record these to see the order.
struct FillEvent {
    enum class Kind { Text, Position, Max };
    Kind kind;
    int tag;
    std::string text;  // Kind::Text
    int value = 0;     // Kind::Position, Kind::Max
};

class Editor {
public:
    Editor();
    // Files go through `fs` (tests pass one that fails on purpose); it must
    // outlive the editor.
    explicit Editor(FileSystem& fs);
    // The form hands its steps to this editor's history.
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Tests of the window make the system fail on purpose through this.
    void setFileSystem(FileSystem& fs) { m_fs = &fs; }

    using FillTrace = std::function<void(const FillEvent&)>;
    void setFillTrace(FillTrace trace) { m_trace = std::move(trace); }

    Form& form() { return m_form; }
    const Form& form() const { return m_form; }

    // The Open command after its dialog: load `path` whole, check it, and on
    // success replace the image, rebuild the slots and fill every pair. A
    // refused file leaves everything as it was and says why.
    Status open(const std::string& path);
    // The last open was refused because the file is the game's system save
    // file (the CG pass's file), not a save.
    bool refusedSystemSave() const { return m_refusedSystemSave; }

    // Character list: nothing is selected until the first open selects
    // CurrentChar; the user's pick runs comboBoxChange.
    std::optional<int> selectedChar() const { return m_selected; }
    int currentChar() const { return m_currentChar; }
    void comboBoxChange(int index);
    void showChar(int n);
    void storeChar(int n);

    // Where backups and the journal live (the per-user data folder).
    // Until it is set every write is refused: nothing is overwritten without
    // a backup.
    void setDataFolder(std::string folder) { m_dataFolder = std::move(folder); }
    const std::string& dataFolder() const { return m_dataFolder; }

    // Every write below waits while another program (the game) has its file
    // open and, if it keeps it open, writes nothing and returns HeldOpen,
    // unless `overwriteHeldOpen` (the player said so).

    // Save As: writes over the chosen existing file, which the player picked,
    // so whatever it holds is backed up and overwritten without a question.
    WriteResult writeSave(const std::string& path, bool itemCheck, bool overwriteHeldOpen = false);
    // Save (K1) writes to the file the image was read from. If that file no
    // longer holds what the editor last read from or wrote to it (the game
    // saved meanwhile), nothing is written and the result is Changed, unless
    // `overwriteChanged` (the player said so).
    WriteResult save(bool itemCheck, bool overwriteChanged = false, bool overwriteHeldOpen = false);

    // Makes the backup of the bytes the last write replaced, which a write
    // leaves in the journal so that "saved" need not wait for it. The window
    // calls it right after it shows a write's outcome; a failure is said
    // again by the next write, which refuses until it succeeds.
    Status settleBackups();

    // The CG pass on a system save file; mode 1 sets, 0 clears.
    WriteResult setCgFlags(const std::string& path, uint8_t mode, bool overwriteHeldOpen = false);

    // Puts the backup's bytes back over the loaded save through the same
    // guarded, backed-up write as Save (the bytes it replaces become a backup
    // too; the guard asks as Save does unless overwriteChanged), then reloads
    // the file. A backup that is not a whole, valid save is refused with a
    // Japanese reason and nothing is written.
    WriteResult restoreBackup(const std::string& backupPath, bool overwriteChanged = false,
                              bool overwriteHeldOpen = false);
    // The same for the system save that the CG pass wrote: `systemPath` is
    // that file; the backup must be a file the CG pass accepts (same length
    // checks); no reload (the system save is not loaded).
    WriteResult restoreSystemBackup(const std::string& systemPath, const std::string& backupPath,
                                    bool overwriteChanged = false, bool overwriteHeldOpen = false);

    // The file at `path` no longer holds what the editor last read from or
    // wrote to it: another program (the game) saved it since.
    bool changedOnDisk(const std::string& path) const;

    // Exit: drop the image.
    void release();

    // ---- undo and redo ----------------------------------------------------
    // Each takes back (or puts back) one step of the player's, whatever it
    // changed, and shows the character it changed first; Save's state
    // follows the point in the history. False when there was nothing to do.
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    // A step since the last open or write that is not taken back.
    bool hasUnsavedEdits() const;
    const History& history() const { return m_history; }
    // Counts every change of what the history holds or where it stands: an
    // answer given about the edits holds while it stays the same.
    unsigned long editCount() const { return m_editCount; }

    bool loaded() const { return m_form.saveAsEnabled(); }
    const std::string& loadedPath() const { return m_loadedPath; }
    const std::string& folder() const { return m_folder; }
    void setFolder(std::string folder) { m_folder = std::move(folder); }
    const std::string& saveName() const { return m_saveName; }
    const SaveImage& image() const { return m_image; }

private:
    void fillText(int tag, const std::string& text);
    void fillPosition(int tag, int value);
    void fillMax(int tag, int16_t max);
    void fillGameWide();
    void storeCharInto(SaveImage& image, int n) const;
    Status storeGameWide(SaveImage& image, bool itemCheck) const;
    WriteResult writeTo(const std::string& path, bool itemCheck, bool guard, bool overwriteHeldOpen);
    // The guarded write of `next` over the file at `path`, open as `file` and
    // holding `current`, shared by every command that overwrites a file the
    // editor knows: a tear of the editor's own goes back without blaming the
    // game, and what each file holds afterwards is remembered.
    WriteResult overwriteKnown(OpenFile& file, const std::vector<uint8_t>& current, const std::vector<uint8_t>& next,
                               bool overwriteHeldOpen);
    // The file was changed by someone else since the editor last read or wrote
    // it: neither what it remembers nor a tear of its own.
    bool changedSince(const std::string& path, const std::vector<uint8_t>& current) const;
    WriteResult changedResult(const std::string& path) const;
    void takeStep(StepRecord&& step);
    void applyEntry(const HistoryEntry& entry, bool after);

    FileSystem* m_fs;
    FillTrace m_trace;
    Form m_form;
    SaveImage m_image;
    SlotTable m_slots{};
    std::string m_loadedPath;
    // What each file held when the editor last read or wrote it; bytes it
    // tore itself (a write that could not be put back) are marked so, with
    // the backup that holds the whole save before them.
    struct Known {
        std::vector<uint8_t> bytes;
        bool tear = false;
        std::string wholeBackup;
    };
    std::map<std::string, Known> m_known;
    std::string m_dataFolder;
    OrderHint m_orderHint;  // the next backup's order, from one Save to the next
    std::string m_folder;
    std::string m_saveName;
    int m_currentChar = 0;
    bool m_refusedSystemSave = false;
    std::optional<int> m_selected;
    History m_history;
    unsigned long m_editCount = 0;
};

}  // namespace murkova

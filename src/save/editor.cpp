#include "save/editor.h"

#include "save/file_io.h"
#include "save/game_wide.h"
#include "save/reasons.h"
#include "save/safe_write.h"

#include <stdexcept>

namespace murkova {

namespace {

uint8_t lowByte(int value) { return static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF); }

// A section start read from the image now, with the check that its last
// addressed byte lies inside: a store before this one may have changed the
// header of a crafted file whose sections overlap it.
Status sectionBase(const SaveImage& image, uint64_t headerAt, uint64_t last, const char* what, uint64_t& base) {
    base = image.u32(headerAt);
    if (base + last < image.size()) return Status::success();
    return Status::failure(std::string(what) + "がファイルの外に出ました（" + byteCount(base + last + 1) +
                           "目まで必要ですが、ファイルは " + byteCount(image.size()) +
                           "です。先に書き込んだ値が見出しを変えました）。何も書き込んでいません");
}

// Where a refused file's own backups may be, named in the refusal.
std::string backupsFolderOf(FileSystem& fs, const std::string& dataFolder) {
    return dataFolder.empty() ? std::string() : SafeWriter(fs, dataFolder).backupsFolder();
}

}  // namespace

Editor::Editor() : Editor(FileSystem::system()) {}

Editor::Editor(FileSystem& fs) : m_fs(&fs) {
    m_form.setStepSink([this](StepRecord&& step) { takeStep(std::move(step)); });
}

void Editor::takeStep(StepRecord&& step) {
    int character = -1;
    for (const PairChange& c : step.changes) {
        const PairSpec& spec = kPairTable[static_cast<size_t>(c.index)];
        if (spec.slot >= 0 || spec.experienceControl) character = m_currentChar;
    }
    m_history.push(HistoryEntry{character, std::move(step)});
    ++m_editCount;
}

void Editor::applyEntry(const HistoryEntry& entry, bool after) {
    // The player sees what comes back: the character the step changed.
    if (entry.character >= 0 && entry.character != m_currentChar && loaded() && !m_image.empty()) {
        m_form.setExperienceVisible(entry.character == 0);
        storeChar(m_currentChar);
        m_currentChar = entry.character;
        m_selected = entry.character;
        showChar(m_currentChar);
    }
    m_form.applyStates(entry.step.changes, after);
    if (loaded()) m_form.setSaveEnabled(!m_history.atSave());
    ++m_editCount;
}

bool Editor::undo() {
    m_form.endStep();
    const HistoryEntry* entry = m_history.undo();
    if (!entry) return false;
    applyEntry(*entry, false);
    return true;
}

bool Editor::redo() {
    m_form.endStep();
    const HistoryEntry* entry = m_history.redo();
    if (!entry) return false;
    applyEntry(*entry, true);
    return true;
}

bool Editor::canUndo() const { return m_history.canUndo() || m_form.stepChanged(); }

// A step still open that changed something clears what could be redone once it ends.
bool Editor::canRedo() const { return m_history.canRedo() && !m_form.stepChanged(); }

bool Editor::hasUnsavedEdits() const { return loaded() && (!m_history.atBase() || m_form.stepChanged()); }

void Editor::fillText(int tag, const std::string& text) {
    if (m_trace) m_trace(FillEvent{FillEvent::Kind::Text, tag, text, 0});
    m_form.setText(tag, text);
}

void Editor::fillPosition(int tag, int value) {
    if (m_trace) m_trace(FillEvent{FillEvent::Kind::Position, tag, {}, value});
    m_form.setPosition(tag, value);
}

void Editor::fillMax(int tag, int16_t max) {
    if (m_trace) m_trace(FillEvent{FillEvent::Kind::Max, tag, {}, max});
    m_form.setMax(tag, max);
}

Status Editor::open(const std::string& path) {
    m_form.endStep();
    // Read and check into a new buffer; the loaded save stays as it is until
    // the new one has passed.
    std::vector<uint8_t> bytes;
    if (Status st = readWholeFile(*m_fs, path, bytes); !st) return st;
    SaveImage next(bytes);
    const std::string name = fileNameOf(path);
    m_refusedSystemSave = next.isSystemSave(name);
    if (m_refusedSystemSave) {
        return Status::failure("「" + name +
                               "」はゲームのシステムファイル（ＣＧの記録）で、セーブデータではありません");
    }
    if (Status st = next.checkSaveLayout(); !st) {
        st.reason = notASaveReason(name, st.reason, backupsFolderOf(*m_fs, m_dataFolder));
        return st;
    }

    m_image = std::move(next);  // releases the old image
    m_known[path] = Known{std::move(bytes), false, {}};
    splitPath(path, m_folder, m_saveName);
    m_form.markOpened();
    m_slots = buildSlotTable(m_image);
    fillGameWide();
    m_form.setSaveAsEnabled(true);
    m_form.setSaveEnabled(true);
    m_loadedPath = path;
    m_selected = m_currentChar;
    showChar(m_currentChar);
    m_history.clear();
    ++m_editCount;
    return Status::success();
}

// Each pair's text first (its change rule clamps it), then the position the
// rule left in the box, so text and position agree even for a stored value
// outside the pair's range: a later switch or save stores what the player saw.
void Editor::fillGameWide() {
    const uint64_t s = m_image.stateOffset();
    const uint64_t i = m_image.itemOffset();
    for (const GameWideField& f : kGameWideFields) {
        if (f.tag == kWeekdayTag) continue;
        const uint64_t at = (f.section == Section::State ? s : i) + f.offset;
        const unsigned value = f.width == 1 ? m_image.u8(at) : m_image.u16(at);
        fillText(f.tag, std::to_string(value));
        if (f.tag == tag::Money) {
            // The hidden money spinner takes the amount as a 16-bit pattern.
            fillPosition(f.tag, static_cast<int16_t>(static_cast<uint16_t>(m_form.textValue(f.tag))));
        } else {
            fillPosition(f.tag, m_form.textValue(f.tag));
        }
        if (f.tag == tag::Month) {
            fillMax(tag::Day, static_cast<int16_t>(m_form.dayLimit(m_form.spinner(tag::Month).position)));
        }
    }
}

void Editor::showChar(int n) {
    const auto& slots = m_slots.at(static_cast<size_t>(n));
    for (int slot : kShowCharSlotOrder) {
        const int t = kSlotTag[static_cast<size_t>(slot)];
        fillText(t, std::to_string(m_image.u16(slots[static_cast<size_t>(slot)])));
        fillPosition(t, m_form.textValue(t));
    }
}

void Editor::storeCharInto(SaveImage& image, int n) const {
    const auto& slots = m_slots.at(static_cast<size_t>(n));
    for (size_t slot = 0; slot < kSlotCount; ++slot) {
        image.setU16(slots[slot], static_cast<uint16_t>(m_form.spinner(kSlotTag[slot]).position));
    }
}

void Editor::storeChar(int n) { storeCharInto(m_image, n); }

void Editor::comboBoxChange(int index) {
    if (index < 0 || index >= kCharCount) return;
    m_form.endStep();
    m_selected = index;  // the list shows the pick either way
    if (!loaded() || m_image.empty()) return;
    m_form.setExperienceVisible(index == 0);
    storeChar(m_currentChar);
    m_currentChar = index;
    showChar(m_currentChar);
}

// The game-wide values, the protagonist copy, the item counts and the
// examined marks into `image`. Each step reads its section start from
// the image when it begins and checks the whole extent it addresses.
Status Editor::storeGameWide(SaveImage& image, bool itemCheck) const {
    uint64_t s = 0;
    if (Status st = sectionBase(image, layout::kStateOffsetAt, layout::kStateSectionLast, "状態の領域", s); !st)
        return st;
    for (const GameWideField& f : kGameWideFields) {
        if (f.section != Section::State) continue;
        const uint64_t at = s + f.offset;
        if (f.tag == kWeekdayTag) {
            image.setU8(at, lowByte(m_form.weekday()));
        } else if (f.tag == tag::Money) {
            // Money from its edit text, modulo 65536; an empty text gives 0.
            image.setU16(at, static_cast<uint16_t>(m_form.textValue(tag::Money)));
        } else if (f.width == 1) {
            image.setU8(at, lowByte(m_form.spinner(f.tag).position));
        } else {
            image.setU16(at, static_cast<uint16_t>(m_form.spinner(f.tag).position));
        }
    }

    if (Status st = sectionBase(image, layout::kStateOffsetAt, layout::kStateSectionLast, "状態の領域", s); !st)
        return st;
    const auto& hero = m_slots[0];
    for (size_t j = 0; j < kProtagonistCopy.size(); ++j) {
        const CopyEntry& e = kProtagonistCopy[j];
        const uint16_t value = image.u16(hero[static_cast<size_t>(e.slot)]);
        const uint64_t at = s + layout::kCopy + 2 * j;
        if (e.byteOnly) {
            image.setU8(at, lowByte(value));
        } else {
            image.setU16(at, value);
        }
    }

    uint64_t i = 0;
    if (Status st = sectionBase(image, layout::kItemOffsetAt, layout::kItemSectionLast, "アイテムの領域", i); !st)
        return st;
    for (const GameWideField& f : kGameWideFields) {
        if (f.section != Section::Item) continue;
        image.setU8(i + f.offset, lowByte(m_form.spinner(f.tag).position));
    }

    if (itemCheck) {
        uint64_t h = 0;
        if (Status st =
                sectionBase(image, layout::kHeldItemOffsetAt, layout::kHeldSectionLast, "所持アイテムの領域の先頭", h);
            !st)
            return st;
        const uint64_t marks = h + image.u32(h + layout::kHeldV) + layout::kMarksAt;
        if (marks + (layout::kMarksLast - layout::kMarksAt) >= image.size()) {
            return Status::failure("所持アイテムの調べた印がファイルの外に出ました（" +
                                   byteCount(marks + (layout::kMarksLast - layout::kMarksAt) + 1) +
                                   "目まで必要ですが、ファイルは " + byteCount(image.size()) +
                                   "です。先に書き込んだ値が H か V を変えました）。何も書き込んでいません");
        }
        for (int k = 0; k < layout::kMarkCount; ++k) image.setU8(marks + 2 * static_cast<uint64_t>(k), 0);
    }
    return Status::success();
}

WriteResult Editor::writeSave(const std::string& path, bool itemCheck, bool overwriteHeldOpen) {
    return writeTo(path, itemCheck, false, overwriteHeldOpen);
}

WriteResult Editor::save(bool itemCheck, bool overwriteChanged, bool overwriteHeldOpen) {
    return writeTo(m_loadedPath, itemCheck, !overwriteChanged, overwriteHeldOpen);
}

bool Editor::changedSince(const std::string& path, const std::vector<uint8_t>& current) const {
    const auto it = m_known.find(path);
    return it != m_known.end() && it->second.bytes != current;
}

bool Editor::changedOnDisk(const std::string& path) const {
    std::vector<uint8_t> current;
    if (Status st = readWholeFile(*m_fs, path, current); !st) return m_known.count(path) > 0;
    return changedSince(path, current);
}

WriteResult Editor::overwriteKnown(OpenFile& file, const std::vector<uint8_t>& current,
                                   const std::vector<uint8_t>& next, bool overwriteHeldOpen) {
    using Kind = WriteResult::Kind;
    const std::string path = file.path();
    SafeWriter::Options options;
    if (const auto it = m_known.find(path); it != m_known.end() && it->second.tear && it->second.bytes == current) {
        options.currentIsTear = true;
        options.wholeBackup = it->second.wholeBackup;
    }
    options.overwriteHeldOpen = overwriteHeldOpen;
    WriteResult result = SafeWriter(*m_fs, m_dataFolder, &m_orderHint).overwrite(file, current, next, options);
    switch (result.kind) {
    case Kind::Written: {
        // A longer file kept its tail.
        std::vector<uint8_t> now = next;
        if (current.size() > now.size())
            now.insert(now.end(), current.begin() + static_cast<std::ptrdiff_t>(now.size()), current.end());
        m_known[path] = Known{std::move(now), false, {}};
        break;
    }
    case Kind::Restored:
        m_known[path] = Known{current, options.currentIsTear, options.wholeBackup};
        break;
    case Kind::NotRestored: {
        // The editor's own tear: the next Save writes over it without
        // blaming the game, and names the whole copy from before it.
        std::vector<uint8_t> left;
        if (file.readWhole(left)) m_known[path] = Known{std::move(left), true, result.backupPath};
        break;
    }
    case Kind::NotOpened:
    case Kind::Changed:
    case Kind::NotWritten:
    case Kind::GameWrote:
    case Kind::HeldOpen:
    case Kind::Mixed:
        // What the editor knew stays: the guard asks as usual next time.
        break;
    }
    return result;
}

WriteResult Editor::writeTo(const std::string& path, bool itemCheck, bool guard, bool overwriteHeldOpen) {
    using Kind = WriteResult::Kind;
    m_form.endStep();
    if (!loaded() || m_image.empty())
        return WriteResult::failed(Kind::NotWritten, Status::failure("セーブデータが開かれていません"));
    // The target first: a file that cannot be opened or read changes nothing.
    // Its bytes are what the backup keeps and what the guard compares.
    OpenFile file;
    if (Status st = OpenFile::open(*m_fs, path, file); !st) return WriteResult::failed(Kind::NotOpened, st);
    splitPath(path, m_folder, m_saveName);
    std::vector<uint8_t> current;
    if (Status st = file.readWholeAsOpened(current); !st) return WriteResult::failed(Kind::NotOpened, st);
    if (guard && changedSince(path, current)) return changedResult(path);

    // Everything is stored into a copy that becomes the image only once the
    // file holds it: a refused or failed write leaves the image as it was.
    SaveImage next = m_image;
    if (m_selected) storeCharInto(next, m_currentChar);
    if (Status st = storeGameWide(next, itemCheck); !st) return WriteResult::failed(Kind::NotWritten, st);

    WriteResult result = overwriteKnown(file, current, next.bytes(), overwriteHeldOpen);
    // The bytes were flushed and read back already; an error of the close
    // itself says nothing about them.
    file.close();
    if (!result) return result;
    m_image = std::move(next);
    m_form.setSaveEnabled(false);
    m_history.markSaved();
    ++m_editCount;
    return result;
}

namespace {

// A backup to put back: read whole, not one the editor tore, and passing
// `check` (the layout the command accepts).
Status readRestorable(FileSystem& fs, const std::string& backupPath, std::vector<uint8_t>& bytes,
                      Status (SaveImage::*check)() const) {
    const std::string name = "「" + fileNameOf(backupPath) + "」";
    if (fileNameOf(backupPath).size() >= 5 && backupPath.compare(backupPath.size() - 5, 5, ".torn") == 0)
        return Status::failure("バックアップ" + name +
                               "は、保存が途中で止まったときの壊れた内容です。元に戻す内容には使えません");
    if (Status st = readBackup(fs, backupPath, bytes); !st) return st;
    const SaveImage image(bytes);
    if (Status st = (image.*check)(); !st)
        return Status::failure("バックアップ" + name +
                               "は正しいセーブデータではないため、元に戻せません: " + st.reason);
    return Status::success();
}

}  // namespace

WriteResult Editor::changedResult(const std::string& path) const {
    return WriteResult::failed(
        WriteResult::Kind::Changed,
        Status::failure("「" + fileNameOf(path) + "」は、開いたあとにほかのプログラム（ゲームなど）が書き換えました"));
}

Status Editor::settleBackups() { return SafeWriter(*m_fs, m_dataFolder, &m_orderHint).settle(); }

WriteResult Editor::restoreBackup(const std::string& backupPath, bool overwriteChanged, bool overwriteHeldOpen) {
    using Kind = WriteResult::Kind;
    if (!loaded() || m_image.empty())
        return WriteResult::failed(Kind::NotWritten, Status::failure("セーブデータが開かれていません"));
    settleBackups();  // the backup asked for may be the last Save's, still in the journal
    std::vector<uint8_t> bytes;
    if (Status st = readRestorable(*m_fs, backupPath, bytes, &SaveImage::checkSaveLayout); !st)
        return WriteResult::failed(Kind::NotWritten, Status::failure(st.reason + "。何も書き込んでいません"));
    const std::string path = m_loadedPath;
    OpenFile file;
    if (Status st = OpenFile::open(*m_fs, path, file); !st) return WriteResult::failed(Kind::NotOpened, st);
    std::vector<uint8_t> current;
    if (Status st = file.readWholeAsOpened(current); !st) return WriteResult::failed(Kind::NotOpened, st);
    if (!overwriteChanged && changedSince(path, current)) return changedResult(path);
    WriteResult result = overwriteKnown(file, current, bytes, overwriteHeldOpen);
    file.close();
    if (!result) return result;
    // The layout passed on these very bytes: only the system can fail this,
    // and the file holds the backup's bytes either way.
    open(path);
    return result;
}

WriteResult Editor::restoreSystemBackup(const std::string& systemPath, const std::string& backupPath,
                                        bool overwriteChanged, bool overwriteHeldOpen) {
    using Kind = WriteResult::Kind;
    settleBackups();
    std::vector<uint8_t> bytes;
    if (Status st = readRestorable(*m_fs, backupPath, bytes, &SaveImage::checkSystemLayout); !st)
        return WriteResult::failed(Kind::NotWritten, Status::failure(st.reason + "。何も書き込んでいません"));
    OpenFile file;
    if (Status st = OpenFile::open(*m_fs, systemPath, file); !st) return WriteResult::failed(Kind::NotOpened, st);
    std::vector<uint8_t> current;
    if (Status st = file.readWholeAsOpened(current); !st) return WriteResult::failed(Kind::NotOpened, st);
    if (!overwriteChanged && changedSince(systemPath, current)) return changedResult(systemPath);
    WriteResult result = overwriteKnown(file, current, bytes, overwriteHeldOpen);
    file.close();
    return result;
}

WriteResult Editor::setCgFlags(const std::string& path, uint8_t mode, bool overwriteHeldOpen) {
    using Kind = WriteResult::Kind;
    OpenFile file;
    if (Status st = OpenFile::open(*m_fs, path, file); !st) return WriteResult::failed(Kind::NotOpened, st);
    std::vector<uint8_t> bytes;
    if (Status st = file.readWholeAsOpened(bytes); !st) return WriteResult::failed(Kind::NotOpened, st);
    SaveImage system(bytes);  // the pass's own buffer
    if (Status st = system.checkSystemLayout(); !st) {
        st.reason = notASystemSaveReason(fileNameOf(path), st.reason, backupsFolderOf(*m_fs, m_dataFolder));
        return WriteResult::failed(Kind::NotOpened, st);
    }

    // The next dialog starts beside the system file; a refused file moves nothing.
    std::string unusedName;
    splitPath(path, m_folder, unusedName);  // the folder only; the save's name stays

    // Both section starts are read before any byte changes.
    const uint64_t s = system.stateOffset();
    const uint64_t g = system.cgOffset();
    system.setU8(s + layout::kCgSeen, 1);
    for (size_t r = 0; r < layout::kCgRuns.size(); ++r) {
        if (r == 4) system.setU8(g + layout::kCgAlwaysOn, 1);  // after run 4, before run 5
        const layout::CgRun& run = layout::kCgRuns[r];
        for (int k = 0; k < run.count; ++k) system.setU8(g + run.first + 2 * static_cast<uint64_t>(k), mode);
    }

    WriteResult result = overwriteKnown(file, bytes, system.bytes(), overwriteHeldOpen);
    file.close();
    return result;
}

void Editor::release() {
    m_form.endStep();
    m_history.clear();
    ++m_editCount;
    m_image = SaveImage{};
    m_slots = SlotTable{};
}

}  // namespace murkova

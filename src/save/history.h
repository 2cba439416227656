// Undo and redo: the steps the player took since the save was opened, each
// with the character it changed. It keeps what each step changed, never a
// copy of the save, so it grows with the edits and not with the file.
#pragma once

#include "rules/form.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace murkova {

struct HistoryEntry {
    int character;  // the character whose values the step changed; -1: game-wide values only
    StepRecord step;
};

class History {
public:
    // Older steps than the last `limit` are forgotten.
    explicit History(size_t limit = kDefaultLimit) : m_limit(limit) {}
    static constexpr size_t kDefaultLimit = 1000;

    // An open: nothing to undo or redo, and the window holds what the file
    // does (Save stays enabled there, as after every open).
    void clear();
    // A new step: what could be redone is gone.
    void push(HistoryEntry entry);
    bool canUndo() const { return m_point > 0; }
    bool canRedo() const { return m_point < m_entries.size(); }
    // The step to take back (or to put back), with the point moved past it;
    // null when there is none.
    const HistoryEntry* undo();
    const HistoryEntry* redo();

    // A write put what the window shows into the file.
    void markSaved();
    // Here the window shows what the last open or write left in the file.
    bool atBase() const { return m_base && *m_base == m_point; }
    // Here the window shows what the last write put into the file.
    bool atSave() const { return atBase() && m_baseSaved; }

    size_t size() const { return m_entries.size(); }
    // Heap bytes the steps hold, for measuring.
    size_t memoryBytes() const;

private:
    std::deque<HistoryEntry> m_entries;
    size_t m_point = 0;                // steps applied
    std::optional<size_t> m_base = 0;  // the point of the last open or write, while reachable
    bool m_baseSaved = false;
    size_t m_limit;
};

}  // namespace murkova

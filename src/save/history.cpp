#include "save/history.h"

#include <utility>

namespace murkova {

void History::clear() {
    m_entries.clear();
    m_point = 0;
    m_base = 0;
    m_baseSaved = false;
}

void History::push(HistoryEntry entry) {
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(m_point), m_entries.end());
    // A base among the steps just dropped can never be reached again.
    if (m_base && *m_base > m_point) m_base.reset();
    m_entries.push_back(std::move(entry));
    ++m_point;
    while (m_entries.size() > m_limit) {
        m_entries.pop_front();
        --m_point;
        if (m_base) m_base = *m_base == 0 ? std::nullopt : std::optional<size_t>(*m_base - 1);
    }
}

const HistoryEntry* History::undo() {
    if (!canUndo()) return nullptr;
    --m_point;
    return &m_entries[m_point];
}

const HistoryEntry* History::redo() {
    if (!canRedo()) return nullptr;
    return &m_entries[m_point++];
}

void History::markSaved() {
    m_base = m_point;
    m_baseSaved = true;
}

size_t History::memoryBytes() const {
    size_t bytes = 0;
    for (const HistoryEntry& e : m_entries) {
        bytes += sizeof(HistoryEntry) + e.step.changes.capacity() * sizeof(PairChange);
        for (const PairChange& c : e.step.changes) {
            // Texts short enough live inside the string itself.
            for (const std::string* text : {&c.before.text, &c.after.text})
                if (text->capacity() > std::string().capacity()) bytes += text->capacity() + 1;
        }
    }
    return bytes;
}

}  // namespace murkova

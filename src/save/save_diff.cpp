#include "save/save_diff.h"

#include "save/game_wide.h"

#include <optional>

namespace murkova {

namespace {

// Every value an image shows, in one order: characters, then game-wide.
std::vector<uint32_t> shownValues(const SaveImage& image) {
    std::vector<uint32_t> values;
    values.reserve(size_t{kCharCount} * kSlotCount + kGameWideFields.size());
    const SlotTable slots = buildSlotTable(image);
    for (size_t c = 0; c < kCharCount; ++c) {
        for (size_t k = 0; k < kSlotCount; ++k) values.push_back(image.u16(slots[c][k]));
    }
    for (const GameWideField& f : kGameWideFields) {
        if (f.tag == kWeekdayTag) continue;
        const uint64_t at = (f.section == Section::State ? image.stateOffset() : image.itemOffset()) + f.offset;
        values.push_back(f.width == 1 ? image.u8(at) : image.u16(at));
    }
    return values;
}

}  // namespace

SaveComparison compareSaves(const std::vector<uint8_t>& current, const std::vector<uint8_t>& backup) {
    SaveComparison result;
    const SaveImage then(backup);
    if (Status st = then.checkSaveLayout(); !st) {
        result.reason = st.reason;
        return result;
    }
    result.usable = true;
    result.sameBytes = current == backup;
    if (result.sameBytes) return result;

    const std::vector<uint32_t> before = shownValues(then);
    const SaveImage nowImage(current);
    const std::vector<uint32_t> now =
        nowImage.checkSaveLayout() ? shownValues(nowImage) : std::vector<uint32_t>(before.size(), 0);
    size_t i = 0;
    for (int c = 0; c < kCharCount; ++c) {
        for (size_t k = 0; k < kSlotCount; ++k, ++i) {
            if (now[i] != before[i]) result.changes.push_back({kSlotTag[k], c, now[i], before[i]});
        }
    }
    for (const GameWideField& f : kGameWideFields) {
        if (f.tag == kWeekdayTag) continue;
        if (now[i] != before[i]) result.changes.push_back({f.tag, -1, now[i], before[i]});
        ++i;
    }
    return result;
}

}  // namespace murkova

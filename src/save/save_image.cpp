#include "save/save_image.h"

#include "save/reasons.h"

#include <stdexcept>

namespace murkova {

namespace {

// Fails with a reason when a region that ends just before `end` (an exclusive
// end computed in 64 bits from untrusted offsets) does not fit in `size` bytes.
Status fits(const char* what, uint64_t end, uint64_t size) {
    if (end <= size) return Status::success();
    return Status::failure(std::string(what) + "がファイルの外にあります（" + byteCount(end) +
                           "目まで必要ですが、ファイルは " + byteCount(size) + "です）");
}

Status headerFits(uint64_t need, uint64_t size) {
    if (size >= need) return Status::success();
    return Status::failure("ファイルが短すぎます（" + byteCount(size) + "）。セーブデータの見出しだけで " +
                           byteCount(need) + "必要です");
}

[[noreturn]] void outside(uint64_t offset, unsigned width, uint64_t size) {
    throw std::out_of_range("save image access of " + std::to_string(width) + " bytes at " + std::to_string(offset) +
                            " outside an image of " + std::to_string(size) + " bytes");
}

}  // namespace

Status SaveImage::checkSaveLayout() const {
    const uint64_t n = m_bytes.size();
    if (Status st = headerFits(layout::kSaveHeaderEnd, n); !st) return st;
    const uint64_t c = charOffset();
    const uint64_t s = stateOffset();
    const uint64_t i = itemOffset();
    const uint64_t h = heldItemOffset();
    if (Status st = fits("キャラクターの領域", c + layout::kCharSectionLast + 1, n); !st) return st;
    if (Status st = fits("状態の領域", s + layout::kStateSectionLast + 1, n); !st) return st;
    if (Status st = fits("アイテムの領域", i + layout::kItemSectionLast + 1, n); !st) return st;
    if (Status st = fits("所持アイテムの領域の先頭", h + layout::kHeldSectionLast + 1, n); !st) return st;
    const uint64_t v = u32(h + layout::kHeldV);
    return fits("所持アイテムの調べた印", h + v + layout::kMarksLast + 1, n);
}

Status SaveImage::checkSystemLayout() const {
    const uint64_t n = m_bytes.size();
    if (Status st = headerFits(layout::kSystemHeaderEnd, n); !st) return st;
    if (Status st = fits("ＣＧを見た印", stateOffset() + layout::kCgSeen + 1, n); !st) return st;
    return fits("ＣＧの領域", cgOffset() + layout::kCgSectionLast + 1, n);
}

namespace {

bool sameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

}  // namespace

bool SaveImage::isSystemSave(std::string_view fileName) const {
    if (!checkSystemLayout()) return false;
    if (sameNameIgnoringAsciiCase(fileName, kSystemSaveName)) return true;
    if (checkSaveLayout()) return false;
    // Under another name only where every byte the CG pass writes holds a
    // flag (0 or 1): a broken save rarely looks like that by chance.
    const uint64_t g = cgOffset();
    if (u8(stateOffset() + layout::kCgSeen) > 1 || u8(g + layout::kCgAlwaysOn) > 1) return false;
    for (const layout::CgRun& run : layout::kCgRuns) {
        for (int k = 0; k < run.count; ++k) {
            if (u8(g + run.first + 2 * static_cast<uint64_t>(k)) > 1) return false;
        }
    }
    return true;
}

uint8_t SaveImage::u8(uint64_t offset) const {
    if (offset >= m_bytes.size()) outside(offset, 1, m_bytes.size());
    return m_bytes[offset];
}

uint16_t SaveImage::u16(uint64_t offset) const {
    if (offset >= m_bytes.size() || m_bytes.size() - offset < 2) outside(offset, 2, m_bytes.size());
    return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
}

uint32_t SaveImage::u32(uint64_t offset) const {
    if (offset >= m_bytes.size() || m_bytes.size() - offset < 4) outside(offset, 4, m_bytes.size());
    return static_cast<uint32_t>(m_bytes[offset]) | (static_cast<uint32_t>(m_bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) | (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
}

void SaveImage::setU8(uint64_t offset, uint8_t value) {
    if (offset >= m_bytes.size()) outside(offset, 1, m_bytes.size());
    m_bytes[offset] = value;
}

void SaveImage::setU16(uint64_t offset, uint16_t value) {
    if (offset >= m_bytes.size() || m_bytes.size() - offset < 2) outside(offset, 2, m_bytes.size());
    m_bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    m_bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t SaveImage::stateOffset() const { return u32(layout::kStateOffsetAt); }
uint32_t SaveImage::charOffset() const { return u32(layout::kCharOffsetAt); }
uint32_t SaveImage::itemOffset() const { return u32(layout::kItemOffsetAt); }
uint32_t SaveImage::heldItemOffset() const { return u32(layout::kHeldItemOffsetAt); }
uint32_t SaveImage::cgOffset() const { return u32(layout::kCgOffsetAt); }

SlotTable buildSlotTable(const SaveImage& image) {
    const uint64_t base = static_cast<uint64_t>(image.charOffset()) + layout::kParamRunsAt;
    SlotTable table{};
    for (size_t c = 0; c < kCharCount; ++c) {
        for (size_t k = 0; k < kSlotCount; ++k) {
            table[c][k] = base + layout::kParamRunBytes * static_cast<uint64_t>(kSlotParameter[k]) + 2 * c;
        }
    }
    return table;
}

}  // namespace murkova

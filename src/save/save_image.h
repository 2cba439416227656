// The save image: the whole content of one save file, with bounds-checked,
// little-endian access to the fields the editor knows. Offsets come from an
// untrusted file, so every one is checked in 64-bit arithmetic before use.
#pragma once

#include "rules/pair_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace murkova {

// Outcome of anything that touches a file: ok, or the concrete reason.
struct Status {
    bool ok = true;
    std::string reason;
    static Status success() { return {}; }
    static Status failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

class SaveImage {
public:
    SaveImage() = default;
    explicit SaveImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t>& bytes() { return m_bytes; }
    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
    bool empty() const { return m_bytes.empty(); }

    // Whole-file checks: every field the editor addresses lies inside.
    // An empty reason means the layout holds.
    Status checkSaveLayout() const;
    Status checkSystemLayout() const;

    // Bounds-checked access at an absolute offset; throws std::out_of_range
    // on an offset that a checked layout can never produce.
    uint8_t u8(uint64_t offset) const;
    uint16_t u16(uint64_t offset) const;
    uint32_t u32(uint64_t offset) const;
    void setU8(uint64_t offset, uint8_t value);
    void setU16(uint64_t offset, uint16_t value);

    uint32_t stateOffset() const;     // S
    uint32_t charOffset() const;      // C
    uint32_t itemOffset() const;      // I
    uint32_t heldItemOffset() const;  // H
    uint32_t cgOffset() const;        // G

private:
    std::vector<uint8_t> m_bytes;
};

// ParamSlots: 12 x 27 absolute offsets into the image, rebuilt on every open.
// Offsets, not pointers, so that nothing dangles when an image is replaced.
using SlotTable = std::array<std::array<uint64_t, kSlotCount>, kCharCount>;
SlotTable buildSlotTable(const SaveImage& image);

}  // namespace murkova

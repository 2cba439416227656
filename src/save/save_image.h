// The save image: the whole content of one save file, with bounds-checked,
// little-endian access to the fields the editor knows. Offsets come from an
// untrusted file, so every one is checked in 64-bit arithmetic before use.
#pragma once

#include "rules/pair_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murkova {

// Where the fields of the save format lie. Header fields are file offsets; the others
// are offsets from the start of their section. Each is recorded here once.
namespace layout {
inline constexpr uint64_t kStateOffsetAt = 2160;     // u32 S
inline constexpr uint64_t kCharOffsetAt = 2180;      // u32 C
inline constexpr uint64_t kItemOffsetAt = 2224;      // u32 I
inline constexpr uint64_t kHeldItemOffsetAt = 2228;  // u32 H
inline constexpr uint64_t kCgOffsetAt = 2240;        // u32 G (system save file)
inline constexpr uint64_t kSaveHeaderEnd = 2232;     // a save file needs the first four
inline constexpr uint64_t kSystemHeaderEnd = 2244;   // the system save file needs G too

// Character section: parameter p of character c is the u16 at C + 16 + 40 p + 2 c.
inline constexpr uint64_t kParamRunsAt = 16;
inline constexpr uint64_t kParamRunBytes = 40;
inline constexpr uint64_t kCharSectionLast = 1759;  // high byte of parameter 43, character 11

// State section.
inline constexpr uint64_t kCgSeen = 273;   // byte, system save file only (CG pass)
inline constexpr uint64_t kFloor = 436;    // u16, Tag 38
inline constexpr uint64_t kMonth = 594;    // byte field, Tag 27
inline constexpr uint64_t kDay = 596;      // byte field, Tag 28
inline constexpr uint64_t kWeekday = 598;  // byte field, FWeekday
inline constexpr uint64_t kHour = 602;     // byte field, Tag 29
inline constexpr uint64_t kMinute = 604;   // byte field, Tag 30
inline constexpr uint64_t kCopy = 776;     // 20 entries of 2 bytes
inline constexpr uint64_t kMoney = 816;    // u16, Tag 24
inline constexpr uint64_t kUnit = 818;     // u16, Tag 25
inline constexpr uint64_t kStateSectionLast = 819;

// Item section: byte fields at I + 18 + 2 k, k = 0..6 (Tags 31..37).
inline constexpr uint64_t kItemCounts = 18;
inline constexpr int kItemCount = 7;
inline constexpr uint64_t kItemSectionLast = 30;

// Held-item section: V = u32 at H + 4; marks at H + V + 101 + 2 i, i = 0..29.
inline constexpr uint64_t kHeldV = 4;
inline constexpr uint64_t kHeldSectionLast = 7;
inline constexpr uint64_t kMarksAt = 101;
inline constexpr int kMarkCount = 30;
inline constexpr uint64_t kMarksLast = 159;

// CG section (system save file): five runs of flag bytes, every second byte.
struct CgRun {
    uint64_t first;
    int count;
};
inline constexpr std::array<CgRun, 5> kCgRuns = {{{1018, 16}, {1058, 8}, {1078, 8}, {1104, 5}, {1118, 9}}};
inline constexpr uint64_t kCgAlwaysOn = 1110;  // ends at 1 in both modes
inline constexpr uint64_t kCgSectionLast = 1134;
}  // namespace layout

// Parameter index p(k) of each character slot k.
inline constexpr std::array<int, kSlotCount> kSlotParameter = {0,  4,  5,  10, 11, 7,  8,  20, 21, 22, 23, 30, 31, 36,
                                                               37, 32, 33, 34, 35, 40, 42, 41, 43, 1,  2,  3,  13};

// Protagonist copy: entry j at S + 776 + 2 j takes character 0's slot; the
// entries marked byteOnly get the low byte and leave the byte after alone.
struct CopyEntry {
    int slot;
    bool byteOnly;
};
inline constexpr std::array<CopyEntry, 20> kProtagonistCopy = {
    {{0, true},   {2, false},  {6, false},  {4, false},  {7, true},   {8, true},   {9, true},
     {10, true},  {11, false}, {12, false}, {15, false}, {16, false}, {17, false}, {18, false},
     {13, false}, {14, false}, {19, false}, {21, false}, {20, false}, {22, false}}};

// The system save file's name as the game writes it (UTF-8).
inline constexpr std::string_view kSystemSaveName = "むるかのSZ.QVX";

// Outcome of anything that touches a file: ok, or the concrete reason.
struct Status {
    bool ok = true;
    std::string reason;
    int err = 0;  // the system's errno value behind a failure, where there is one
    static Status success() { return {}; }
    static Status failure(std::string why, int err = 0) { return {false, std::move(why), err}; }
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
    // The game's system save file (the CG flags), which is no save: it has
    // the system file's layout and either its name (ASCII letters in any
    // case) or no save's layout and a flag's value in every CG flag byte.
    bool isSystemSave(std::string_view fileName) const;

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

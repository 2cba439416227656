// Saves for the benchmarks: random filler, disjoint sections, values in range.
#pragma once

#include "rules/pair_table.h"
#include "save/save_image.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace murkova::bench {

constexpr size_t kSaveSize = 64 * 1024;

inline void put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A save (64 KiB unless told) with random filler, disjoint sections and
// values in range; `delta` shifts the values so that two saves show different
// texts.
inline std::vector<uint8_t> makeSave(int delta = 0, size_t size = kSaveSize) {
    std::vector<uint8_t> b(size);
    std::mt19937 rng(42);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    const uint32_t S = 100, C = 2300, I = 1000, H = 1100;
    put32(b, layout::kStateOffsetAt, S);
    put32(b, layout::kCharOffsetAt, C);
    put32(b, layout::kItemOffsetAt, I);
    put32(b, layout::kHeldItemOffsetAt, H);
    put32(b, H + layout::kHeldV, 20);
    b[S + layout::kMonth] = 4;
    b[S + layout::kDay] = static_cast<uint8_t>(15 + delta);
    b[S + layout::kHour] = 3;
    b[S + layout::kMinute] = 30;
    put16(b, S + layout::kMoney, 1234);
    put16(b, S + layout::kUnit, 56);
    put16(b, S + layout::kFloor, 7);
    for (int k = 0; k < layout::kItemCount; ++k) b[I + layout::kItemCounts + 2 * k] = static_cast<uint8_t>(k + 1);
    for (int c = 0; c < kCharCount; ++c) {
        for (int k = 0; k < kSlotCount; ++k) {
            const uint64_t at = C + 16 + 40 * uint64_t(kSlotParameter[k]) + 2 * uint64_t(c);
            uint16_t v = static_cast<uint16_t>(5 + c + delta);
            if (k == 0) v = static_cast<uint16_t>(10 + c + delta);
            put16(b, at, v);
        }
    }
    return b;
}

}  // namespace murkova::bench

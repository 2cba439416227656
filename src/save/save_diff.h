// What a backup holds beside the file as it is now, in the values the window
// shows: each character's parameters through the slot table and the
// game-wide fields through their table, tagged with the pair that shows them.
// The window names them with its own labels.
#pragma once

#include "save/save_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace murkova {

struct ValueChange {
    int tag;        // the pair that shows the value
    int character;  // 0..11, or -1 for a game-wide value
    uint32_t now;   // in the file as it is now
    uint32_t then;  // in the backup
    bool operator==(const ValueChange&) const = default;
};

struct SaveComparison {
    // The backup is a whole save the editor can open; otherwise `reason`
    // says why and nothing else is filled in.
    bool usable = false;
    std::string reason;
    // The backup and the file are byte for byte the same.
    bool sameBytes = false;
    // Character values first (by character, then in slot order), then the
    // game-wide ones in their table's order.
    std::vector<ValueChange> changes;
};

// `current` is the file as it is now; a file that is not a save itself (a
// save that was broken since) compares every value as 0 there.
SaveComparison compareSaves(const std::vector<uint8_t>& current, const std::vector<uint8_t>& backup);

}  // namespace murkova

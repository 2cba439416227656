// The reasons shown beneath an error message, in Japanese: one table for the
// system's errors (errno values on every platform; the Windows file layer maps
// its own codes onto them) with the system's own text only as the fallback.
#pragma once

#include <cstdint>
#include <string>

namespace murkova {

// What the system's error means to a player, e.g. ENOSPC gives
// "ディスクの空き容量が足りません".
std::string systemReason(int err);

// "<what>: <systemReason(err)>".
std::string withSystemReason(const std::string& what, int err);

// A byte count as the player reads it: "5,213 バイト".
std::string byteCount(uint64_t n);

// A file refused as a save (or as the system save) because its layout check
// failed: first what that means to the player and what to do next, then the
// check's own words as the detail. `backupsFolder` is where this editor keeps
// its copies, or empty.
std::string notASaveReason(const std::string& fileName, const std::string& detail, const std::string& backupsFolder);
std::string notASystemSaveReason(const std::string& fileName, const std::string& detail,
                                 const std::string& backupsFolder);

}  // namespace murkova

// The journal: one file per data folder, <data>/backups/journal, that holds
// the write in progress: the target, the bytes it held (the old bytes) and the
// bytes being written (the new ones), the names of the copies to make and go
// back to, under one checksum. It is preallocated and written in place, so
// the flush that makes an entry last touches no file-system metadata (no new
// name, no new length) and costs about what the write of the save itself
// costs. An entry is settled once its old bytes are a named backup, and
// closed once the write it records needs no look at the next start.
#pragma once

#include "save/file_io.h"
#include "save/file_system.h"

#include <cstdint>
#include <string>
#include <vector>

namespace murkova {

struct JournalEntry {
    std::string target;
    // The copy of `old` that settling makes (".torn" where `old` is a tear of
    // the editor's own), and the copy to go back to: the same, unless `old`
    // is such a tear.
    std::string backupPath;
    std::string restorePath;
    std::vector<uint8_t> old;
    std::vector<uint8_t> next;
};

// What write() records, by reference: the bytes are a save's size twice over,
// and a Save need not copy them first.
struct JournalRecord {
    const std::string& target;
    const std::string& backupPath;
    const std::string& restorePath;
    const std::vector<uint8_t>& old;
    const std::vector<uint8_t>& next;
};

class Journal {
public:
    Journal(FileSystem& fs, const std::string& backupsFolder);

    const std::string& path() const { return m_path; }

    // Opens the journal once for a whole Save, so that the look at its
    // header, the entry and the closed mark go through one handle. Where
    // it is missing, or anything but a journal of ours, nothing is kept
    // open and write() makes its place as ever.
    void attach();
    bool attached() const { return m_file.isOpen(); }

    // Reads the entry. False where there is none: no journal, one that is no
    // journal of ours, or an entry torn by a crash while it was being written
    // (its checksum fails: the save was not touched yet then).
    bool read(JournalEntry& out, bool& settled, bool& closed);

    // Whether the entry may still want settling, from its header alone: no
    // read of its bytes where it is settled (the usual case), or there is no
    // journal of ours.
    bool mayNeedSettling();

    // Writes `entry` over whatever the journal held, flushed once. The
    // journal's place is made first where needed: anything there that is no
    // journal of ours is set aside, and `note` says so; a journal too small
    // for the entry is grown with room to spare (its only flushes of a
    // length and a name).
    Status write(const JournalRecord& entry, std::string& note);

    // Marks the entry; unflushed, since either mark lost to a crash only
    // means the next start does again what is already done.
    void markSettled();
    void markClosed();

private:
    Status makePlace(uint64_t size, std::string& note);
    void mark(uint64_t offset);

    FileSystem& m_fs;
    std::string m_path;
    // The attached handle, the journal's length, and its header as attach()
    // read it; the header serves one look only, since another Journal may
    // mark the entry meanwhile.
    OpenFile m_file;
    uint64_t m_size = 0;
    uint8_t m_header[64] = {};  // the fixed header's size
    bool m_headerFresh = false;
};

// Renames whatever is at `path` to "<path>.<stamp>.aside" beside it; `note`
// says so for the status bar. False (with errno) where that fails.
bool setAside(FileSystem& fs, const std::string& path, std::string& note);

// What a whole write of `next` over `old` leaves: a longer old file keeps its
// tail.
std::vector<uint8_t> writtenOver(const std::vector<uint8_t>& old, const std::vector<uint8_t>& next);

// Every byte of `file` is the old or the new byte at its offset and its
// length lies between theirs: what a write of `next` over `old` can leave
// when it stops part-way, or when putting `old` back stops part-way. Bytes of
// any other program's making are not.
bool tornBetween(const std::vector<uint8_t>& file, const std::vector<uint8_t>& old, const std::vector<uint8_t>& next);

}  // namespace murkova

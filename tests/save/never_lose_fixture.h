// The fixture of the never-lose tests: a loaded, edited save, the backups
// folder and the journal, and a write that tears the file.
#pragma once

#include "save/journal.h"
#include "save/safe_write.h"
#include "save_fixtures.h"

#include <algorithm>
#include <string>
#include <vector>

namespace murkova::test {

class NeverLoseTest : public EditorTest {
protected:
    std::string backupsFolder() const { return (data.path() / "backups").string(); }
    std::string journalPath() const { return (data.path() / "backups" / "journal").string(); }

    // The journal holds a write that the next start still looks at.
    bool entryOpen() const {
        JournalEntry e;
        bool settled = false;
        bool closed = false;
        return Journal(FileSystem::system(), backupsFolder()).read(e, settled, closed) && !closed;
    }

    // The bytes of a backup a write names, once the write is settled (a
    // Save leaves the copy of the bytes it replaced to be made right after).
    std::vector<uint8_t> backupBytes(const std::string& backupPath) {
        EXPECT_TRUE(SafeWriter(FileSystem::system(), data.path().string()).settle().ok);
        return readFile(backupPath);
    }

    // The backup files' names, sorted (the journal left out).
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backupsFolder(), ec)) {
            if (e.path().filename() != "journal") names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The next save stops after 800 bytes, between the two edited fields (the
    // floor at 536, the second amount at 918), and putting the old bytes back
    // fails at its first byte: the file is left torn.
    void tearOnce() {
        faulty.writeChunk = 400;
        faulty.failWriteAfter = 800;
        faulty.onStrike = [](FaultyFs& f) { f.failWriteAfter = 0; };
    }
    void healthy() { faulty.failWriteAfter = -1; }

    // A loaded save with two edits waiting to be saved; returns its path.
    std::string openEdited(const std::string& name = "S.QVX", uint32_t seed = 1) {
        ImageBuilder b({}, seed);
        b.plausible();
        const std::string path = put(name, b);
        EXPECT_TRUE(editor.open(path).ok);
        editor.form().userEdited(tag::Unit, std::to_string(100 + seed % 50));
        editor.form().userEdited(tag::Floor, "8");
        return path;
    }
};

}  // namespace murkova::test

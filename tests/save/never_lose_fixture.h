// The fixture of the never-lose tests: a loaded, edited save, the backups
// folder and the write record, and a write that tears the file.
#pragma once

#include "save/safe_write.h"
#include "save_fixtures.h"

#include <algorithm>
#include <string>
#include <vector>

namespace murkova::test {

class NeverLoseTest : public EditorTest {
protected:
    std::string backupsFolder() const { return (data.path() / "backups").string(); }
    std::string recordPath() const { return (data.path() / "backups" / "write-record").string(); }

    // The backup files' names, sorted.
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backupsFolder(), ec)) names.push_back(e.path().filename().string());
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

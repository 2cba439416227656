// Undo and redo through the editor: one step at a time, on whichever
// character it changed, with Save's state following the point.
#include "save_fixtures.h"

#include <gtest/gtest.h>

namespace murkova::test {
namespace {

class HistoryTest : public EditorTest {
protected:
    void SetUp() override {
        ImageBuilder b;
        b.plausible();
        ASSERT_TRUE(editor.open(put("S1.QVX", b)).ok);
        hero = {text(tag::Level), text(tag::Exp), text(9), text(tag::Floor)};
    }
    std::vector<std::string> hero;
};

TEST_F(HistoryTest, UndoTakesBackOneStepOnItsCharacterAndRedoPutsItBack) {
    EXPECT_FALSE(editor.canUndo());
    EXPECT_FALSE(editor.hasUnsavedEdits());
    editor.form().userEdited(tag::Level, "5");  // one step of two keystrokes
    editor.form().userEdited(tag::Level, "50");
    EXPECT_TRUE(editor.canUndo());
    EXPECT_TRUE(editor.hasUnsavedEdits());
    editor.form().userEdited(tag::Floor, "9", Act::Paste);  // game-wide
    editor.comboBoxChange(3);
    editor.form().clickSpinner(9, +1);
    const std::string strength3 = text(9);

    ASSERT_TRUE(editor.undo());  // the click on character 3
    EXPECT_EQ(editor.currentChar(), 3);
    EXPECT_NE(text(9), strength3);
    ASSERT_TRUE(editor.undo());  // the floor: no character of its own, 3 stays shown
    EXPECT_EQ(editor.currentChar(), 3);
    EXPECT_EQ(text(tag::Floor), hero[3]);
    ASSERT_TRUE(editor.undo());  // the level: the protagonist comes back, EXP and all
    EXPECT_EQ(editor.currentChar(), 0);
    EXPECT_EQ(editor.selectedChar(), 0);
    EXPECT_EQ(text(tag::Level), hero[0]);
    EXPECT_EQ(text(tag::Exp), hero[1]);
    EXPECT_FALSE(editor.undo());
    EXPECT_FALSE(editor.hasUnsavedEdits());
    EXPECT_TRUE(editor.form().saveEnabled());  // as right after the open

    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(text(tag::Level), "50");
    ASSERT_TRUE(editor.redo());
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(editor.currentChar(), 3);
    EXPECT_EQ(text(9), strength3);
    EXPECT_FALSE(editor.redo());

    // A new step after an undo clears what could be redone.
    editor.undo();
    editor.form().userEdited(10, "7");
    EXPECT_FALSE(editor.canRedo());
    EXPECT_FALSE(editor.redo());
}

TEST_F(HistoryTest, SaveStateFollowsThePoint) {
    editor.form().userEdited(tag::Unit, "500");
    ASSERT_TRUE(editor.save(false));
    EXPECT_FALSE(editor.form().saveEnabled());
    EXPECT_FALSE(editor.hasUnsavedEdits());
    EXPECT_TRUE(editor.canUndo());  // a Save keeps the history

    editor.undo();
    EXPECT_TRUE(editor.form().saveEnabled());
    EXPECT_TRUE(editor.hasUnsavedEdits());
    editor.redo();
    EXPECT_FALSE(editor.form().saveEnabled());
    EXPECT_FALSE(editor.hasUnsavedEdits());

    // The saved point is gone once a new step replaces the one after it.
    editor.undo();
    editor.form().userEdited(tag::Unit, "501");
    editor.undo();
    EXPECT_TRUE(editor.form().saveEnabled());
    EXPECT_TRUE(editor.hasUnsavedEdits());

    // A step still being typed counts: leaving now would lose it.
    editor.redo();
    editor.save(false);
    editor.form().userEdited(tag::Unit, "5");
    EXPECT_TRUE(editor.hasUnsavedEdits());
    EXPECT_FALSE(editor.canRedo());

    // An open starts a new history.
    ASSERT_TRUE(editor.open(editor.loadedPath()).ok);
    EXPECT_FALSE(editor.canUndo());
    EXPECT_FALSE(editor.hasUnsavedEdits());
}

TEST(History, KeepsTheLastStepsAndForgetsAnUnreachableBase) {
    History h(100);
    const auto entry = [] { return HistoryEntry{-1, StepRecord{Step{Act::Click, 9}, {PairChange{0, {}, {}}}}}; };
    for (int i = 0; i < 150; ++i) h.push(entry());
    EXPECT_EQ(h.size(), 100u);
    EXPECT_FALSE(h.atBase());  // the open lies beyond the oldest step kept
    int undone = 0;
    while (h.undo()) ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_FALSE(h.atBase());
    h.markSaved();
    EXPECT_TRUE(h.atSave());
    h.redo();
    EXPECT_FALSE(h.atBase());
}

}  // namespace
}  // namespace murkova::test

// The two halves of a field pair as widgets. Neither keeps a value: the
// spinner reports single clicks and the edit box reports what the user typed;
// the window writes back whatever the core decided.
#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QValidator>

#include <functional>

class QAction;

namespace murkova {

// An up/down arrow control with no text of its own. Only clicks on its arrows
// (and their press-and-hold repeats) count; each is one step of +1 or -1.
class UpDown : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked(int direction);

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// Limits typing only: text written by the program is taken whole, the user
// may always shorten a text that is already longer than the limit, and a paste
// keeps as much of its head as fits.
class TypingLimit : public QValidator {
    Q_OBJECT
public:
    TypingLimit(QLineEdit* edit, int maxLength);

    State validate(QString& input, int& pos) const override;
    void setWriting(bool on) { m_writing = on; }
    void noteText(const QString& text) { m_before = text; }

private:
    QString m_before;  // the text before the change being validated
    int m_maxLength;
    bool m_writing = false;
};

// Shows its widest value whole in the layout's narrow box: digits half an em
// wide, left-aligned, starting one pixel inside the frame. It keeps no undo
// of its own: undo and redo are the window's, for every box at once.
class PairEdit : public QLineEdit {
    Q_OBJECT
public:
    PairEdit(int maxLength, QWidget* parent = nullptr);

    // A write from the program: never cut, never reported as typing.
    void showText(const QString& text);
    void setReadOnlyKeepingInputOff(bool readOnly);
    // The window's undo and redo, offered in the box's context menu too.
    void setHistoryActions(QAction* undo, QAction* redo);

Q_SIGNALS:
    // The user changed the text: typed, deleted, cut, or pasted (`paste`).
    void edited(const QString& text, bool paste);
    // The keyboard left the box for somewhere else in the program.
    void left();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void pasteAsOne();

    TypingLimit* m_limit;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    bool m_pasting = false;
};

}  // namespace murkova

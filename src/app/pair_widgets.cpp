#include "app/pair_widgets.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace murkova {

namespace {

// The keys of the window's undo and redo, which the box must not take for
// its own undo.
bool isHistoryKey(const QKeyEvent* event) {
    const QKeyCombination key = event->keyCombination();
    return event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
           key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           key == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

}  // namespace

UpDown::UpDown(QWidget* parent) : QAbstractSpinBox(parent) {
    // The arrows are the whole control; the spinner is never a Tab stop.
    lineEdit()->hide();
    setFocusPolicy(Qt::NoFocus);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setWrapping(false);
    // Its context menu would offer steps of its own and edit actions for the
    // hidden text.
    setContextMenuPolicy(Qt::NoContextMenu);
}

QSize UpDown::sizeHint() const { return {16, 20}; }
QSize UpDown::minimumSizeHint() const { return {16, 20}; }

QAbstractSpinBox::StepEnabled UpDown::stepEnabled() const {
    // The core knows the bounds; a click at a bound simply moves nothing.
    return StepUpEnabled | StepDownEnabled;
}

void UpDown::stepBy(int steps) {
    if (steps == 0) return;
    Q_EMIT clicked(steps > 0 ? 1 : -1);
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    // Keyboard steps would arrive as 1 or 10 at once; the control has none.
    event->ignore();
}

void UpDown::wheelEvent(QWheelEvent* event) { event->ignore(); }

TypingLimit::TypingLimit(QLineEdit* edit, int maxLength) : QValidator(edit), m_maxLength(maxLength) {
    connect(edit, &QLineEdit::textChanged, this, &TypingLimit::noteText);
}

QValidator::State TypingLimit::validate(QString& input, int& pos) const {
    if (m_writing || m_maxLength == 0) return Acceptable;
    if (input.size() <= m_maxLength || input.size() <= m_before.size()) return Acceptable;
    // More went in at once than fits (a paste): keep the head of what was
    // inserted, as much as the limit leaves room for, like a limited edit box
    // does. The insertion ends at the cursor; what follows it is the old tail,
    // and what precedes the insertion is old text that must not be cut.
    const qsizetype tail = input.size() - pos;
    const qsizetype keep = m_maxLength - tail;
    qsizetype oldHead = 0;
    const qsizetype headBound = std::min<qsizetype>(pos, m_before.size() - tail);
    while (oldHead < headBound && input[oldHead] == m_before[oldHead]) ++oldHead;
    if (keep < oldHead) return Invalid;
    QString kept = input.left(keep) + input.mid(pos);
    if (kept == m_before) return Invalid;  // nothing fitted: not a change at all
    input = std::move(kept);
    pos = static_cast<int>(keep);
    return Acceptable;
}

PairEdit::PairEdit(int maxLength, QWidget* parent) : QLineEdit(parent), m_limit(new TypingLimit(this, maxLength)) {
    setValidator(m_limit);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // For the platforms whose input methods read it: the box takes a number.
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { Q_EMIT edited(text, m_pasting); });
    setFrame(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The window's serif, but where the Windows font is missing, IPA's
    // fixed-pitch Mincho rather than its proportional one: that one draws
    // digits 0.62 em wide, so five of them (65535, 14850) cannot fit a
    // 37-pixel box at any frame width; this one draws them half an em wide,
    // as the Windows font does.
    QFont digits = font();
    digits.setFamilies({QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAMincho")});
    digits.setPixelSize(12);
    setFont(digits);
    // QLineEdit keeps 2 pixels free on each side of its text inside the
    // style's text area, and 1 more on the right for the cursor; a text wider
    // than what remains scrolls so that its first digit is cut. Margins that
    // reach back over that reserve start the text one pixel inside the frame
    // and let it run up to the frame's other side (the cursor after the last
    // digit may then stand on the frame).
    constexpr int kLineEditMargin = 2;
    setTextMargins(1 - kLineEditMargin, 0, -(kLineEditMargin + 1), 0);
}

void PairEdit::showText(const QString& text) {
    if (text == this->text()) return;  // keeps the cursor where the user left it
    const QSignalBlocker blocker(this);
    m_limit->setWriting(true);
    setText(text);
    m_limit->setWriting(false);
    m_limit->noteText(text);  // the blocker kept textChanged from telling it
}

void PairEdit::setReadOnlyKeepingInputOff(bool readOnly) {
    if (isReadOnly() != readOnly) setReadOnly(readOnly);
    // QLineEdit switches input methods back on with its read-only state.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

}  // namespace murkova

namespace murkova {

void PairEdit::setHistoryActions(QAction* undo, QAction* redo) {
    m_undo = undo;
    m_redo = redo;
}

void PairEdit::pasteAsOne() {
    m_pasting = true;
    paste();
    m_pasting = false;
}

bool PairEdit::event(QEvent* event) {
    // Left unaccepted, the key goes to the window's shortcut.
    if (event->type() == QEvent::ShortcutOverride && isHistoryKey(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void PairEdit::keyPressEvent(QKeyEvent* event) {
    if (isHistoryKey(event)) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        m_pasting = true;
        QLineEdit::keyPressEvent(event);
        m_pasting = false;
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PairEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection on X11.
    m_pasting = event->button() == Qt::MiddleButton;
    QLineEdit::mouseReleaseEvent(event);
    m_pasting = false;
}

void PairEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // Qt's entries carry no names; their texts come from the same catalogue
    // as these.
    const auto is = [](const QAction* action, const char* text) {
        return action->text().startsWith(QLineEdit::tr(text));
    };
    for (QAction* action : menu->actions()) {
        const bool undo = is(action, "&Undo");
        if (undo || is(action, "&Redo")) {
            if (QAction* ours = undo ? m_undo : m_redo) menu->insertAction(action, ours);
            menu->removeAction(action);
        } else if (is(action, "&Paste")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &PairEdit::pasteAsOne);
        }
    }
    menu->exec(event->globalPos());
}

void PairEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The box's own context menu takes the focus for a moment; that is no
    // leaving.
    if (event->reason() != Qt::PopupFocusReason) Q_EMIT left();
}

}  // namespace murkova

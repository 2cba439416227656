// A push button that Enter presses while it has the focus, as on Windows.
// QPushButton takes Enter only as a dialog's default button, and making the
// buttons default ones would let Enter anywhere in a dialog press the first.
#pragma once

#include <QKeyEvent>
#include <QPushButton>

namespace murkova {

class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace murkova

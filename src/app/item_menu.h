// The item dialog behind the hidden "その他" button: a list, a combo box and
// three buttons, of which only OK does anything.
#pragma once

#include <QDialog>

namespace murkova {

class TItemMenu : public QDialog {
    Q_OBJECT
public:
    explicit TItemMenu(QWidget* parent = nullptr);
};

}  // namespace murkova

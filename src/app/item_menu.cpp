#include "app/item_menu.h"

#include "app/push_button.h"
#include "app/texts.h"

#include <QComboBox>
#include <QFont>
#include <QListWidget>

namespace murkova {

TItemMenu::TItemMenu(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ItemMenu"));
    setWindowTitle(text::kAppTitle);
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(329, 175);

    // Created in keyboard order, so the Tab key follows it.
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("ListBox"));
    list->setGeometry(0, 0, 217, 175);

    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("ComboBox"));
    combo->setEditable(true);
    combo->setGeometry(224, 12, 101, 20);

    auto* add = new PushButton(QStringLiteral("追加"), this);
    add->setObjectName(QStringLiteral("Button1"));
    add->setGeometry(236, 48, 75, 21);
    add->setAutoDefault(false);

    auto* remove = new PushButton(QStringLiteral("削除"), this);
    remove->setObjectName(QStringLiteral("Button2"));
    remove->setGeometry(236, 84, 73, 21);
    remove->setAutoDefault(false);

    auto* ok = new PushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK_Btn"));
    ok->setGeometry(236, 140, 73, 21);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

}  // namespace murkova

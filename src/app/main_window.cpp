#include "app/main_window.h"

#include "app/application.h"
#include "app/data_folder.h"
#include "app/icon.h"
#include "app/item_menu.h"
#include "app/layout.h"
#include "app/pair_widgets.h"
#include "app/path_text.h"
#include "app/push_button.h"
#include "app/settings.h"
#include "app/texts.h"
#include "app/window_look.h"
#include "save/file_io.h"
#include "save/file_system.h"
#include "save/safe_write.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace murkova {

namespace {

using layout_ui::Font;

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, Font font, int width = 0,
                  int height = 0) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Only fonts that differ from the window's are set, so the rest follow it.
    if (font != Font::Window) label->setFont(fontOf(font));
    label->adjustSize();
    label->setGeometry(x, y, width > 0 ? width : label->width(), height > 0 ? height : label->height());
    return label;
}

// A menu title's hint belongs to its open menu: the bar sends it on hover as
// well, with no menu open, and then it is held back. Once the menu is up the
// title's hint shows until an entry is highlighted.
class MenuTitleHints : public QObject {
public:
    MenuTitleHints(QMenuBar* bar, QStatusBar* status) : QObject(bar), m_bar(bar), m_status(status) {
        bar->installEventFilter(this);
    }

    void follow(QMenu* menu) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // After the menu's own show, which empties the bar.
            QTimer::singleShot(0, this, [this, menu] {
                if (menu->isVisible() && !menu->activeAction()) m_status->showMessage(menu->menuAction()->statusTip());
            });
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_bar && event->type() == QEvent::StatusTip &&
            !static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
            const QAction* title = m_bar->activeAction();
            return !title || !title->menu() || !title->menu()->isVisible();
        }
        return false;
    }

private:
    QMenuBar* m_bar;
    QStatusBar* m_status;
};

// Rows of a dropped-down list as high as the font plus two pixels above and
// below: at the font's own height the tall kana (ガ, ド) touch the row edges.
class ListRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 4);
    }
};

// The character list's rows get their height when the list first drops
// down: a delegate set at the start would build the whole drop-down (a
// window of its own with a list view) before the window's first frame.
class CharacterList : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override {
        if (!m_rowsSet) {
            m_rowsSet = true;
            setItemDelegate(new ListRows(this));
        }
        QComboBox::showPopup();
    }

private:
    bool m_rowsSet = false;
};

// The first local file among what is dragged over the window, if any.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return QDir::toNativeSeparators(url.toLocalFile());
    }
    return std::nullopt;
}

// A drop is taken only as a copy, whatever the source proposes: a file
// manager that saw its "move" accepted could remove the player's save.
bool takeAsCopy(QDropEvent* event) {
    if (!droppedFile(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

// A slot for a command: its errors stop at its own edge (see runHandler).
template <typename F>
auto guarded(F handler) {
    return [handler] { runHandler(handler); };
}

}  // namespace

TMURKAN::TMURKAN(std::unique_ptr<Dialogs> dialogs, std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()),
      m_settings(settings ? std::move(settings) : openUserSettings()),
      m_editor(std::make_unique<Editor>()) {
    // The editor's style is the application's, so that the menu bar has it
    // while it is built (see EditorStyle); every window and box shares it.
    if (QApplication::style() != editorStyle()) QApplication::setStyle(editorStyle());
#ifndef Q_OS_WIN
    // The menus' Gothic is the application's font here: a line edit lays
    // out its first (empty) text in the application's font before it takes
    // its own, so any other font is one more font file read at every start.
    // Qt's own boxes and dialogs then draw their Latin letters in the font
    // that draws their Japanese. Windows keeps its system font.
    if (QApplication::font() != fontOf(Font::Gothic12)) QApplication::setFont(fontOf(Font::Gothic12));
#endif
    setObjectName(QStringLiteral("MURKAN"));
    setWindowTitle(text::kAppTitle);
    // The program sets its icon on the application before the window, for
    // every window and box at once; a window made without it (the tests)
    // sets it there itself.
    if (QGuiApplication::windowIcon().isNull()) QGuiApplication::setWindowIcon(editorIcon());
    setFont(fontOf(Font::Window));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    m_openDialog.filter = text::kSaveFilter;

    buildMenu();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    buildControls(client);
    buildPairs(client);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(layout_ui::kStatusBarHeight);

    // A file dropped anywhere on the window opens; an edit box must not take
    // its name as text, so drops pass through the boxes to the window.
    setAcceptDrops(true);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);

    // Tab stops follow the layout's keyboard order.
    QWidget* previous = nullptr;
    for (std::string_view name : layout_ui::kTabOrder) {
        auto* w = findChild<QWidget*>(utf8(name));
        if (!w) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }

    try {
        formCreate();
    } catch (...) {
        // The window is shown all the same.
        MurkovaApplication::showCurrentError();
    }
    refresh();

#ifndef QT_NO_SESSIONMANAGER
    // Logging out or shutting down: the session asks before it closes us.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager& manager) { runHandler([&] { answerSessionEnd(manager); }); });
#endif

    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TMURKAN::~TMURKAN() {
    // QWidget's own teardown, which runs after the editor is gone, moves the
    // focus out of a box: its end of a step must not reach the editor then.
    for (PairWidgets& w : m_pairs) {
        if (w.edit != nullptr) w.edit->disconnect(this);
    }
}

void TMURKAN::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // In the window even where the desktop offers a global menu: the hints
    // go to this window's status bar.
    bar->setNativeMenuBar(false);
    bar->setFont(fontOf(Font::Gothic12));
    bar->setStyle(editorStyle());

    auto* hints = new MenuTitleHints(bar, statusBar());
    auto submenu = [bar, hints](const char* name, const QString& caption, const QString& tip) {
        QMenu* menu = bar->addMenu(caption);
        hints->follow(menu);
        menu->setStyle(editorStyle());
        // A drop-down is a window of its own and takes no font from the bar.
        menu->setFont(bar->font());
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setStatusTip(tip);
        return menu;
    };
    auto entry = [](QMenu* menu, const char* name, const QString& caption, const QString& tip) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setStatusTip(tip);
        return action;
    };

    QMenu* file = submenu("F1", text::kFileMenu, QString());
    // One history for the whole window; the boxes pass these keys on to it.
    // At the top of the File menu: a sixth title on the bar would not fit
    // the small mode's width in one row.
    m_undo = entry(file, "KU1", text::kUndoEntry, text::kUndoHint);
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(m_undo, &QAction::triggered, this, guarded([this] { KU1Click(); }));
    m_redo = entry(file, "KY1", text::kRedoEntry, text::kRedoHint);
    m_redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(m_redo, &QAction::triggered, this, guarded([this] { KY1Click(); }));
    file->addSeparator()->setObjectName(QStringLiteral("N2"));
    connect(entry(file, "KO1", QStringLiteral("開く(&O)..."), QStringLiteral("セーブデータファイルを開きます")),
            &QAction::triggered, this, guarded([this] { KO1Click(); }));
    m_k1 = entry(file, "K1", QStringLiteral("上書き保存(&S)"), QStringLiteral("現在のデータを上書き保存します"));
    connect(m_k1, &QAction::triggered, this, guarded([this] { K1Click(); }));
    m_ks1 = entry(file, "KS1", QStringLiteral("名前を付けて保存(&A)..."),
                  QStringLiteral("現在のデータに名前を付けて保存します"));
    connect(m_ks1, &QAction::triggered, this, guarded([this] { KS1Click(); }));
    m_kr1 = entry(file, "KR1", text::kRestoreEntry, text::kRestoreHint);
    connect(m_kr1, &QAction::triggered, this, guarded([this] { KR1Click(); }));
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    connect(entry(file, "KX1", QStringLiteral("終了(&X)"), QStringLiteral("プログラムを終了します")),
            &QAction::triggered, this, guarded([this] { KX1Click(); }));

    QMenu* size = submenu("KS2", text::kSizeMenu, QStringLiteral("画面プロパティでのフォントサイズを指定します"));
    // Check marks, not radio marks: the handlers keep exactly one checked.
    m_smallFont = entry(size, "SmallFont", QStringLiteral("Small Font(&S)"),
                        QStringLiteral("フォントサイズが小さいフォントの時に指定します"));
    m_smallFont->setCheckable(true);
    m_smallFont->setChecked(true);
    connect(m_smallFont, &QAction::triggered, this, guarded([this] { SmallFontClick(); }));
    m_largeFont = entry(size, "LargeFont", QStringLiteral("Large Font(&L)"),
                        QStringLiteral("フォントサイズが大きいフォントの時に指定します"));
    m_largeFont->setCheckable(true);
    connect(m_largeFont, &QAction::triggered, this, guarded([this] { LargeFontClick(); }));

    QMenu* cg = submenu("KM1", text::kCgMenu, QStringLiteral("ＣＧもーどの指定をします"));
    connect(entry(cg, "KONN1", QStringLiteral("オールON(&N)..."), QStringLiteral("すべてのＣＧを見られるようにします")),
            &QAction::triggered, this, guarded([this] { KONN1Click(); }));
    QAction* clear = entry(cg, "KC1", QStringLiteral("クリア(&C)..."), QStringLiteral("データをクリアします"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, guarded([this] { KC1Click(); }));

    QMenu* options = submenu("KO2", text::kOptionsMenu, QStringLiteral("オプションの設定"));
    // ItemCheckClick and SkillCheckClick are the toggle a checkable entry does
    // by itself; the item check mark is read when a save is written.
    m_itemCheck = entry(options, "ItemCheck", QStringLiteral("アイテムチェック(&C)"),
                        QStringLiteral("セーブ時に所持アイテムを調べた状態にします"));
    m_itemCheck->setCheckable(true);
    m_itemCheck->setChecked(true);
    QAction* skill = entry(options, "SkillCheck", QStringLiteral("スキルチェック解除(&S)"),
                           QStringLiteral("スキル合計の上限を解除します"));
    skill->setCheckable(true);
    skill->setChecked(true);
    skill->setVisible(false);

    QAction* about = bar->addAction(text::kAboutTitle);
    about->setObjectName(QStringLiteral("KA1"));
    connect(about, &QAction::triggered, this, guarded([this] { KA1Click(); }));

    // F10 takes the keyboard to the menu bar, as on Windows: the first title
    // opens, arrows move along the bar, Escape leaves its title highlighted.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("MenuKey"));
    connect(f10, &QShortcut::activated, bar, [bar] { bar->setActiveAction(bar->actions().constFirst()); });
}

void TMURKAN::buildControls(QWidget* client) {
    using namespace layout_ui;
    for (const LabelPlace& l : kLoneLabels) {
        QLabel* label = makeLabel(client, utf8(l.name), utf8(l.text), l.x, l.y, l.font);
        if (l.name == "Label09") m_weekday = label;
    }

    auto place = [](QWidget* w, const Box& box) {
        w->setObjectName(utf8(box.name));
        w->setGeometry(box.x, box.y, box.width, box.height);
    };

    m_combo = new CharacterList(client);
    place(m_combo, kComboBox);
    m_combo->addItems(text::kCharacterNames);
    m_combo->setStyle(editorStyle());
    m_combo->setMaxVisibleItems(5);
    m_combo->setCurrentIndex(-1);
    m_combo->setFocusPolicy(Qt::StrongFocus);
    connect(m_combo, &QComboBox::activated, this, [this](int i) { runHandler([this, i] { ComboBoxChange(i); }); });

    auto* auto_ = new PushButton(QStringLiteral("Auto"), client);
    place(auto_, kButton1);
    connect(auto_, &QPushButton::clicked, this, guarded([this] {
                m_editor->form().button1Click();
                refresh();
            }));
    auto* full = new PushButton(QStringLiteral("Full"), client);
    place(full, kButton2);
    connect(full, &QPushButton::clicked, this, guarded([this] {
                m_editor->form().button2Click();
                refresh();
            }));
    auto* others = new PushButton(QStringLiteral("その他"), client);
    place(others, kButton3);
    others->hide();
    connect(others, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    for (QPushButton* b : {auto_, full, others}) b->setAutoDefault(false);

    for (const Box& box : {kShape1, kShape2}) {
        auto* rule = new QFrame(client);
        place(rule, box);
        rule->setFrameShape(QFrame::NoFrame);
        rule->setAutoFillBackground(true);
        QPalette pal = rule->palette();
        pal.setColor(QPalette::Window, Qt::black);
        rule->setPalette(pal);
    }
}

void TMURKAN::buildPairs(QWidget* client) {
    for (size_t i = 0; i < kPairTable.size(); ++i) {
        const PairSpec& pairInfo = kPairTable[i];
        const layout_ui::PairPlace& at = layout_ui::placeOfTag(pairInfo.tag);
        PairWidgets& w = m_pairs[i];
        const int tag = pairInfo.tag;

        w.edit = new PairEdit(pairInfo.maxLength, client);
        w.edit->setObjectName(utf8(pairInfo.editName));
        w.edit->setGeometry(at.edit.x, at.edit.y, at.edit.width, layout_ui::kEditHeight);
        w.edit->setHistoryActions(m_undo, m_redo);
        connect(w.edit, &PairEdit::edited, this, [this, tag](const QString& text, bool paste) {
            runHandler([&] {
                m_editor->form().userEdited(tag, text.toStdString(), paste ? Act::Paste : Act::Keystroke);
                refresh();
            });
        });
        connect(w.edit, &PairEdit::left, this, [this] {
            runHandler([this] {
                m_editor->form().endStep();
                refresh();
            });
        });

        w.spinner = new UpDown(client);
        w.spinner->setObjectName(utf8(pairInfo.spinnerName));
        w.spinner->setGeometry(at.spinner.x, at.spinner.y, at.spinner.width, layout_ui::kSpinnerHeight);
        connect(w.spinner, &UpDown::clicked, this, [this, tag](int direction) {
            runHandler([&] {
                m_editor->form().clickSpinner(tag, direction);
                refresh();
            });
        });

        const QString caption = at.caption.empty() ? utf8(pairInfo.caption) : utf8(at.caption);
        const QString labelName = QStringLiteral("Label") + utf8(pairInfo.spinnerName.substr(6));
        w.caption = makeLabel(client, labelName, caption, at.captionX, at.captionY, at.captionFont, at.captionWidth,
                              at.captionHeight);
    }
}

void TMURKAN::formCreate() {
    const Preferences prefs = readPreferences(*m_settings);
    if (prefs.smallFont) {
        SmallFontClick();
    } else {
        LargeFontClick();
    }
    m_itemCheck->setChecked(prefs.itemCheck);
    m_editor->setFolder(toBytes(prefs.folder));
    m_editor->setDataFolder(toBytes(userDataFolder()));
}

void TMURKAN::closeEvent(QCloseEvent* event) {
    // The close button, the system menu's Close and Exit all come here.
    bool mayClose = true;
    runHandler([&] { mayClose = mayDropEdits(Dropping::Exit); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    if (m_editor->loaded()) m_editor->release();
    writePreferences(*m_settings,
                     Preferences{m_smallFont->isChecked(), m_itemCheck->isChecked(), fromBytes(m_editor->folder())});
    event->accept();
}

QSize TMURKAN::modeSize() const {
    const QSize client = !m_smallFont || m_smallFont->isChecked() ? smallClient() : largeClient();
    return {client.width(), menuBar()->heightForWidth(client.width()) + client.height()};
}

void TMURKAN::holdModeSize() {
    const QSize size = modeSize();
    // setFixedSize() returns early when the limits are already these, even
    // if something (a window manager, another program) changed the size
    // itself; the explicit resize puts it back then too.
    setFixedSize(size);
    if (this->size() != size) resize(size);
}

void TMURKAN::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Whatever tried to change the size, the mode's size comes back.
    if (size() != modeSize()) holdModeSize();
}

void TMURKAN::SmallFontClick() {
    m_smallFont->setChecked(true);
    m_largeFont->setChecked(false);
    holdModeSize();
}

void TMURKAN::LargeFontClick() {
    m_smallFont->setChecked(false);
    m_largeFont->setChecked(true);
    holdModeSize();
}

void TMURKAN::refresh() {
    const FormChanges changes = m_editor->form().takeChanges();
    for (size_t i = 0; i < m_pairs.size(); ++i) syncPair(i);

    const Form& form = m_editor->form();
    m_weekday->setText(utf8(form.weekdayLabel()));
    m_weekday->adjustSize();
    m_k1->setEnabled(form.saveEnabled());
    m_ks1->setEnabled(form.saveAsEnabled());
    m_kr1->setEnabled(form.saveAsEnabled() || !m_systemPath.isEmpty());
    m_undo->setEnabled(m_editor->canUndo());
    m_redo->setEnabled(m_editor->canRedo());
    if (const auto selected = m_editor->selectedChar(); selected && *selected != m_combo->currentIndex()) {
        const QSignalBlocker blocker(m_combo);
        m_combo->setCurrentIndex(*selected);
    }
    const QString caption =
        m_editor->loaded() ? text::kAppTitle + QLatin1Char(' ') + fromBytes(m_editor->loadedPath()) : text::kAppTitle;
    setWindowTitle(caption);

    if (changes.focusTag) {
        if (const int i = pairIndexOfTag(*changes.focusTag); i >= 0) m_pairs[static_cast<size_t>(i)].edit->setFocus();
    }
}

void TMURKAN::syncPair(size_t index) {
    const PairSpec& pairInfo = kPairTable[index];
    const Form& form = m_editor->form();
    const EditBox& box = form.edit(pairInfo.tag);
    const Spinner& spinner = form.spinner(pairInfo.tag);
    const bool shown = !pairInfo.experienceControl || form.experienceVisible();
    PairWidgets& w = m_pairs[index];

    w.edit->showText(QString::fromStdString(box.text));
    w.edit->setReadOnlyKeepingInputOff(box.readOnly);
    w.edit->setFocusPolicy(box.tabStop && !box.readOnly ? Qt::StrongFocus : Qt::NoFocus);
    w.edit->setVisible(box.visible && shown);
    w.spinner->setVisible(spinner.visible && pairInfo.spinnerVisible && shown);
    w.caption->setVisible(shown);
}

void TMURKAN::dragEnterEvent(QDragEnterEvent* event) { takeAsCopy(event); }

void TMURKAN::dragMoveEvent(QDragMoveEvent* event) { takeAsCopy(event); }

void TMURKAN::dropEvent(QDropEvent* event) {
    if (!takeAsCopy(event)) return;
    const std::optional<QString> path = droppedFile(event->mimeData());
    // The source waits for the drop to end; the open, and any error box it
    // shows, comes after.
    QTimer::singleShot(0, this, [this, p = *path] {
        runHandler([&] {
            if (mayDropEdits(Dropping::Open)) openFile(p);
        });
    });
}

// The question and the release of the image come with the close (closeEvent).
void TMURKAN::KX1Click() { close(); }

void TMURKAN::KU1Click() {
    m_editor->undo();
    refresh();
}

void TMURKAN::KY1Click() {
    m_editor->redo();
    refresh();
}

void TMURKAN::KA1Click() { m_dialogs->info(this, text::kAppTitle, text::kAbout); }

void TMURKAN::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_checkedInterruptedWrite) return;
    m_checkedInterruptedWrite = true;
    // Once the window stands, so that the question appears over it.
    QTimer::singleShot(0, this, [this] { runHandler([this] { checkInterruptedWrite(); }); });
}

void TMURKAN::ComboBoxChange(int index) {
    m_editor->comboBoxChange(index);
    refresh();
}

void TMURKAN::Button3Click() {
    TItemMenu dialog(this);
    dialog.exec();
    giveFocusBack(this);
}

}  // namespace murkova

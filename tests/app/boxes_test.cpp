// Every message box, the restore dialog and the file dialog as the player sees
// them, with Qt's own words in Japanese: each is shown, a picture of the
// screen around it (with the window manager's frame, where one runs) is left
// in the build folder to be looked at, and what can be checked is: a box at
// least as wide as its caption needs, a type column without an English word.
// Beside them, the menus' font and the window's icon.
// boxes_look.sh runs the same binary on a real X server under twm.
#include "app/application.h"
#include "app/backup_names.h"
#include "app/dialogs.h"
#include "app/icon.h"
#include "app/restore_dialog.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "save/editor.h"
#include "save/reasons.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QFileSystemModel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

using namespace murkova;
using namespace murkova::test;

namespace {

// Waits until the window is on the screen and, under a window manager, has
// its frame; then leaves a picture of that part of the screen.
void picture(QWidget& w, const QString& name) {
    QVERIFY(QTest::qWaitForWindowExposed(&w, 20000));
    const bool managed = qEnvironmentVariableIsSet("MURKOVA_UNDER_WM");
    // Qt learns of the frame from the manager's reparenting, which a busy
    // machine may deliver late; the picture is taken either way.
    if (managed && !QTest::qWaitFor([&] { return w.frameGeometry() != w.geometry(); }, 10000))
        qWarning("%s: no frame seen", qPrintable(name));
    QTest::qWait(managed ? 400 : 50);
    QScreen* screen = w.screen();
    const QRect around = w.frameGeometry().adjusted(-8, managed ? -40 : -4, 8, 8).intersected(screen->geometry());
    const QPixmap shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height());
    const QString file =
        QDir(QStringLiteral(MURKOVA_PICTURE_DIR))
            .filePath(QStringLiteral("box_%1%2.png").arg(name, managed ? QStringLiteral("_wm") : QString()));
    QVERIFY(shot.save(file));
}

struct BoxCase {
    const char* name;
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QString detail;
    QStringList buttons;  // empty: OK
};

}  // namespace

class BoxesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        installQtTranslations(*QCoreApplication::instance());
    }

    void messageBoxes_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < static_cast<int>(cases().size()); ++i)
            QTest::newRow(cases()[static_cast<size_t>(i)].name) << i;
    }
    void messageBoxes() {
        QFETCH(int, index);
        const BoxCase& c = cases()[static_cast<size_t>(index)];
        QWidget parent;
        parent.setWindowTitle(text::kAppTitle);
        parent.resize(380, 300);
        parent.show();
        const std::unique_ptr<QMessageBox> box = makeMessageBox(c.icon, c.caption, c.text, c.detail, &parent);
        if (c.buttons.isEmpty()) box->setStandardButtons(QMessageBox::Ok);
        for (const QString& b : c.buttons) box->addButton(b, QMessageBox::ActionRole);
        box->setWindowModality(Qt::NonModal);
        box->show();
        picture(*box, QString::fromLatin1(c.name));
        // The caption fits beside a title bar's buttons: a box never narrower
        // than its caption in the application's font and three buttons.
        const int caption = QFontMetrics(QApplication::font()).horizontalAdvance(c.caption) + 3 * 20;
        QVERIFY2(box->width() >= caption, qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(caption)));
        // Qt's own button says its word in Japanese.
        if (c.buttons.isEmpty()) QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
        box->close();
    }

    void restoreDialog() {
        const std::string data = m_dir.filePath(QStringLiteral("data")).toStdString();
        const QString path = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        SaveBytes bytes;
        for (int c = 0; c < 12; ++c)
            for (int p = 1; p <= 3; ++p) bytes.param(c, p, 1);
        QVERIFY(bytes.writeTo(path));
        Editor editor;
        editor.setDataFolder(data);
        QVERIFY(editor.open(path.toStdString()).ok);
        for (const char* level : {"50", "60", "99"}) {
            editor.form().userEdited(tag::Level, level);
            QVERIFY(editor.save(false).ok);
        }
        editor.form().userEdited(tag::Money, "65535");
        QVERIFY(editor.save(false).ok);
        // One backup broken since.
        const std::vector<BackupInfo> made = SafeWriter(FileSystem::system(), data).listBackups(path.toStdString());
        QVERIFY(QFile::resize(QString::fromStdString(made.front().path), 100));

        QtDialogs dialogs;
        RestoreDialog dialog(FileSystem::system(), data, path.toStdString(), std::string(), dialogs, false, nullptr);
        dialog.show();
        picture(dialog, QStringLiteral("restore"));
        auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("BackupList"));
        QCOMPARE(list->topLevelItemCount(), 4);
        // The newest row's text is not cut by the dialog's own width.
        QVERIFY(list->columnWidth(0) + QFontMetrics(list->font()).horizontalAdvance(list->topLevelItem(0)->text(1)) <
                list->viewport()->width());
        // The file no longer holds what the window loaded.
        dialog.setSaveChangedSinceLoaded(true);
        picture(dialog, QStringLiteral("restore_changed"));
        dialog.close();

        // Right after the CG pass: the system save's list.
        const QString system = m_dir.filePath(QStringLiteral("むるかのSZ.QVX"));
        QVERIFY(SaveBytes().writeTo(system));
        QVERIFY(editor.setCgFlags(system.toStdString(), 1).ok);
        RestoreDialog cg(FileSystem::system(), data, path.toStdString(), system.toStdString(), dialogs, false, nullptr);
        cg.showTarget(RestoreDialog::Target::System);
        cg.show();
        picture(cg, QStringLiteral("restore_system"));
    }

    // The CG pass's dialog: its own title and the system save named as what
    // it is.
    void cgPassFileDialog() {
        const QString folder = m_dir.filePath(QStringLiteral("cg"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(SaveBytes().writeTo(QDir(folder).filePath(text::kSystemFileName)));
        const FileDialogState state{text::kSystemFilter, text::kSystemFileName, folder, text::kSystemOpenCaption};
        const std::unique_ptr<QFileDialog> dialog = makeFileDialog(nullptr, state, QFileDialog::AcceptOpen);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->resize(640, 360);
        dialog->show();
        auto* model = dialog->findChild<QFileSystemModel*>();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(model->index(folder)), 1, 20000);
        picture(*dialog, QStringLiteral("file_dialog_cg"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("システムデータを開く（ＣＧモード）"));
        QCOMPARE(dialog->nameFilters(), QStringList{"システムデータ (むるかのSZ.QVX)"});
        const std::unique_ptr<QFileDialog> open = makeFileDialog(nullptr, {}, QFileDialog::AcceptOpen);
        QCOMPARE(open->windowTitle(), QStringLiteral("開く"));
        const std::unique_ptr<QFileDialog> saveAs = makeFileDialog(nullptr, {}, QFileDialog::AcceptSave);
        QCOMPARE(saveAs->windowTitle(), QStringLiteral("名前を付けて保存"));
    }

    // The type column in Japanese, for the game's files, other files,
    // folders and the drive.
    void fileDialog() {
        const QString folder = m_dir.filePath(QStringLiteral("game"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/サブフォルダー")));
        for (const char* name : {"むるかのS1.QVX", "むるかのSZ.QVX", "readme.txt", "LICENSE"}) {
            QFile f(QDir(folder).filePath(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const FileDialogState state{QStringLiteral("すべて (*)"), QString(), folder};
        const std::unique_ptr<QFileDialog> dialog = makeFileDialog(nullptr, state, QFileDialog::AcceptOpen);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->resize(640, 360);
        dialog->show();
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model);
        const QModelIndex root = model->index(folder);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 5, 20000);
        // Every column but the name as wide as what it shows: no date, size
        // or type ends in "…".
        // (The column's wanted width is public on the item view only.)
        QAbstractItemView* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QTRY_VERIFY(details->isVisible());
        for (int column = 1; column < 4; ++column) {
            QTRY_VERIFY2(static_cast<QTreeView*>(details)->columnWidth(column) >= details->sizeHintForColumn(column),
                         qPrintable(QString::number(column)));
        }
        picture(*dialog, QStringLiteral("file_dialog"));
        // What the dialog's views show: the rows through its proxy.
        QAbstractProxyModel* shown = dialog->proxyModel();
        QVERIFY(shown);
        const auto typeOf = [&](const QModelIndex& i) {
            return shown->mapFromSource(i).siblingAtColumn(2).data().toString();
        };
        QStringList types;
        for (int r = 0; r < model->rowCount(root); ++r) types << typeOf(model->index(r, 0, root));
        types << typeOf(model->index(QDir::rootPath()));
        types.sort();
        QCOMPARE(types,
                 (QStringList{"TXT ファイル", "システムデータ", "セーブデータ", "ドライブ", "ファイル", "フォルダー"}));
        const QRegularExpression english(QStringLiteral("Folder|Drive|File|Alias|document|unknown"),
                                         QRegularExpression::CaseInsensitiveOption);
        for (const QString& t : types) QVERIFY2(!english.match(t).hasMatch(), qPrintable(t));
    }

    // The window's drop-down menus in the menu bar's proportional font, and
    // the editor's own icon on the window, built in (no file beside it).
    void menusAndIcon() {
        WindowUnderTest ui(m_dir.filePath(QStringLiteral("settings.ini")));
        const QFont bar = ui.window->menuBar()->font();
        QList<QMenu*> menus;
        for (QAction* title : ui.window->menuBar()->actions())
            if (title->menu()) menus << title->menu();
        QCOMPARE(menus.size(), 4);
        for (const QMenu* menu : menus) {
            QCOMPARE(menu->font().family(), bar.family());
            QCOMPARE(menu->font().pixelSize(), bar.pixelSize());
        }
        const QIcon icon = ui.window->windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256}) QCOMPARE(icon.pixmap(size, size).width(), size);
        QCOMPARE(icon.availableSizes().size(), 7);
        // The icon's own reading of its PNGs gives the pixels Qt's reader
        // gives.
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString path = QStringLiteral(":/icons/murkova-%1.png").arg(size);
            const QImage own = iconImage(path);
            QCOMPARE(own.format(), QImage::Format_RGBA8888);
            QCOMPARE(own, QImage(path, "PNG").convertToFormat(QImage::Format_RGBA8888));
        }
        // Its pictures are decoded as sizes are asked for; every size and mode
        // still comes out as from an icon that holds them all. The icon a
        // window has before its first frame lists only the small sizes.
        QIcon eager;
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
            eager.addPixmap(QPixmap::fromImage(iconImage(QStringLiteral(":/icons/murkova-%1.png").arg(size))));
        const QIcon first = firstFrameIcon(editorIcon());
        QCOMPARE(first.availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
        for (const int size : {300, 20, 256, 100, 16, 40}) {
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                const QImage want = eager.pixmap(QSize(size, size), mode).toImage();
                QCOMPARE(editorIcon().pixmap(QSize(size, size), mode).toImage(), want);
                QCOMPARE(icon.pixmap(QSize(size, size), mode).toImage(), want);
                QCOMPARE(first.pixmap(QSize(size, size), mode).toImage(), want);
            }
        }
    }

private:
    static const std::vector<BoxCase>& cases() {
        static const std::vector<BoxCase> all = [] {
            const QString backup =
                describeBackup(QStringLiteral("/home/player/.local/share/Orvane/MURKOVA/backups/"
                                              "むるかのS1.QVX.1a2b3c4d.12.20261213-031500.bak"));
            return std::vector<BoxCase>{
                {"open_error",
                 QMessageBox::Warning,
                 text::kErrorCaption,
                 text::kCannotOpen,
                 QString::fromStdString(notASaveReason(
                     "むるかのS9.QVX",
                     "キャラクターの領域がファイルの外にあります（1,314,034,118 バイト目まで必要ですが、ファイルは "
                     "3,708 バイトです）",
                     "/home/player/.local/share/Orvane/MURKOVA/backups")),
                 {}},
                {"system_file",
                 QMessageBox::Question,
                 text::kShortTitle,
                 text::kSystemFileText.arg(text::kSystemFileName),
                 text::kSystemFileDetail,
                 {text::kUnlockAll, text::kCancel}},
                {"unsaved",
                 QMessageBox::Question,
                 text::kShortTitle,
                 text::kUnsavedText.arg("むるかのS1.QVX"),
                 text::kUnsavedDetail,
                 {text::kSaveThem, text::kDropThem, text::kCancel}},
                {"rewritten", QMessageBox::NoIcon, text::kShortTitle, text::kRewritten, QString(), {}},
                {"restored", QMessageBox::NoIcon, text::kShortTitle, text::kRestoredFromBackup, QString(), {}},
                {"restore_question",
                 QMessageBox::Question,
                 text::kRestoreCaption,
                 text::kRestoreQuestion.arg("むるかのS1.QVX"),
                 text::kRestoreDetail.arg("2026/12/13 12:15:00") + QLatin1Char('\n') + text::kRestoreDropsEdits,
                 {text::kYesKey, text::kNoKey}},
                {"changed",
                 QMessageBox::Question,
                 text::kChangedCaption,
                 text::kChangedText.arg("むるかのS1.QVX"),
                 text::kChangedDetail,
                 {text::kReopen, text::kOverwrite, text::kCancel}},
                {"interrupted",
                 QMessageBox::Question,
                 text::kShortTitle,
                 text::kInterruptedText.arg("むるかのS1.QVX"),
                 text::kInterruptedDetail.arg("/home/player/game/むるかのS1.QVX", backup),
                 {text::kYesKey, text::kNoKey}},
                {"not_restored",
                 QMessageBox::Warning,
                 text::kErrorCaption,
                 text::kCannotSave,
                 QStringLiteral(
                     "「むるかのS1.QVX」への書き込みが途中で失敗しました: ディスクの空き容量が足りません\n") +
                     text::kFileNotRestored.arg(backup),
                 {}},
                {"about", QMessageBox::NoIcon, text::kAppTitle, text::kAbout, QString(), {}},
                {"unexpected",
                 QMessageBox::Critical,
                 text::kAppTitle,
                 text::kUnexpectedError + QLatin1Char('\n') + text::kOutOfMemory,
                 QString(),
                 {}},
            };
        }();
        return all;
    }
};

MURKOVA_APP_TEST_MAIN(BoxesTest)
#include "boxes_test.moc"

// Restoring a backup from the File menu, against real backups that Save and
// the CG pass made: the list (newest first and chosen, its local time, what
// restoring would change by the window's labels, a broken backup greyed), the
// one question before anything is written, the write itself (the backup's
// bytes, the replaced bytes kept as a backup, the window reloaded) and
// Escape, which changes nothing.
#include "app/restore_dialog.h"
#include "app_fixture.h"
#include "save/safe_write.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace murkova;
using namespace murkova::test;

class RestoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;
    QString m_file;
    QString m_data;
    QByteArray m_original;    // as the file was first opened
    QByteArray m_afterLevel;  // after the first save (a level changed)
    QByteArray m_afterMoney;  // after the second (money changed too)

    QAction* action(const char* name) const { return m_ui->find<QAction>(QString::fromLatin1(name)); }
    QLineEdit* box(const char* name) const { return m_ui->find<QLineEdit>(QString::fromLatin1(name)); }

    void type(const char* name, const QString& value) {
        QLineEdit* edit = box(name);
        edit->selectAll();
        edit->insert(value);
    }

    std::vector<BackupInfo> backups(const QString& path) const {
        return SafeWriter(FileSystem::system(), m_data.toStdString()).listBackups(path.toStdString());
    }

    static QStringList rows(const QTreeWidget* list, int column) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
        return out;
    }

    // Opens the dialog from the menu; `inside` runs while it is shown.
    void inRestoreDialog(const std::function<void(RestoreDialog&, QTreeWidget*)>& inside) {
        bool ran = false;
        m_ui->dialogs->duringDialog = [&](QDialog& d) {
            auto* dialog = qobject_cast<RestoreDialog*>(&d);
            QVERIFY(dialog);
            inside(*dialog, dialog->findChild<QTreeWidget*>(QStringLiteral("BackupList")));
            ran = true;
        };
        action("KR1")->trigger();
        QVERIFY(ran);
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        // Backups of their own for each test.
        m_data = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                QString::fromLatin1(QTest::currentDataTag() ? QTest::currentDataTag() : ""));
        m_ui->window->editor().setDataFolder(m_data.toStdString());
        m_file = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        // Every value within its pair's range, so that a save changes only
        // what the test edits.
        SaveBytes bytes;
        for (int c = 0; c < 12; ++c) {
            for (int p = 1; p <= 3; ++p) bytes.param(c, p, 1);  // heart, technique, body
        }
        QVERIFY(bytes.writeTo(m_file));
        QVERIFY(!action("KR1")->isEnabled());  // nothing loaded yet

        m_ui->window->openFile(m_file);
        m_original = readAll(m_file);
        QVERIFY(action("KR1")->isEnabled());
        // Two saves: Lisette's level, then the money.
        m_ui->window->ComboBoxChange(1);
        type("MaskEdit1", QStringLiteral("50"));
        action("K1")->trigger();
        m_afterLevel = readAll(m_file);
        type("MaskEdit24", QStringLiteral("65535"));
        action("K1")->trigger();
        m_afterMoney = readAll(m_file);
        QVERIFY(m_ui->dialogs->messages.empty());
        QCOMPARE(backups(m_file).size(), size_t(2));
    }
    void cleanup() { m_ui.reset(); }

    void theEntrySitsAfterSaveAs() {
        const QList<QAction*> entries = m_ui->find<QMenu>(QStringLiteral("F1"))->actions();
        const auto at = [&](const char* name) { return entries.indexOf(action(name)); };
        QCOMPARE(at("KR1"), at("KS1") + 1);
        QCOMPARE(action("KR1")->text(), QStringLiteral("バックアップから復元(&R)..."));
        QCOMPARE(action("KR1")->statusTip(), QStringLiteral("保存前のデータに戻します"));
    }

    // Newest first and chosen; each with its local time and what restoring
    // it would change, "now → then", by the window's own labels.
    void theListSaysWhatEachBackupWouldChange() {
        inRestoreDialog([&](RestoreDialog& dialog, QTreeWidget* list) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("バックアップから復元"));
            QCOMPARE(rows(list, 1), (QStringList{"金貨 65535 → 1234", "ＬＶ 50 → 11（リゼット）、金貨 65535 → 1234"}));
            QCOMPARE(list->currentItem(), list->topLevelItem(0));
            const QRegularExpression time(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$)"));
            for (const QString& made : rows(list, 0)) QVERIFY2(time.match(made).hasMatch(), qPrintable(made));
            // No CG pass yet: only the save's own list, the file named above
            // it, and "now" is that file as it is on the disk.
            QVERIFY(!dialog.findChild<QComboBox*>(QStringLiteral("RestoreTarget"))->isVisible());
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("RestoreFile"))->text(),
                     QStringLiteral("ファイル: ") + QDir::toNativeSeparators(m_file));
            const QString note = dialog.findChild<QLabel*>(QStringLiteral("RestoreNote"))->text();
            QVERIFY2(note.contains(QStringLiteral("ディスクにあるこのファイルの中身")), qPrintable(note));
            QVERIFY2(!note.contains(QStringLiteral("書き換えています")), qPrintable(note));
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
        });
        QVERIFY(m_ui->dialogs->asked.empty());
        QCOMPARE(readAll(m_file), m_afterMoney);
        QCOMPARE(backups(m_file).size(), size_t(2));
        QCOMPARE(box("MaskEdit24")->text(), QStringLiteral("65535"));
    }

    // Enter asks once (いいえ the default); はい writes the backup's bytes
    // through the guarded write, keeps the replaced bytes as a backup and
    // reloads the window; いいえ leaves the dialog open and nothing written.
    void enterAsksThenRestores_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("yes");
        QTest::newRow("newest, はい") << 0 << true;
        QTest::newRow("oldest, はい") << 1 << true;
        QTest::newRow("いいえ") << 0 << false;
    }
    void enterAsksThenRestores() {
        QFETCH(int, row);
        QFETCH(bool, yes);
        m_ui->dialogs->askAnswers.push_back(yes ? 0 : 1);
        inRestoreDialog([&](RestoreDialog& dialog, QTreeWidget* list) {
            list->setCurrentItem(list->topLevelItem(row));
            QTest::keyClick(list, Qt::Key_Return);
            QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
            QCOMPARE(dialog.isVisible(), !yes);
        });
        const Dialogs::Question& q = m_ui->dialogs->asked.front();
        QCOMPARE(q.caption, QStringLiteral("バックアップから復元"));
        QCOMPARE(q.text, QStringLiteral("「むるかのS1.QVX」をバックアップの内容に戻しますか？"));
        QCOMPARE(q.buttons, (QStringList{"はい(&Y)", "いいえ(&N)"}));
        QCOMPARE(q.defaultButton, 1);
        QCOMPARE(q.escapeButton, 1);
        if (!yes) {
            QCOMPARE(readAll(m_file), m_afterMoney);
            QCOMPARE(backups(m_file).size(), size_t(2));
            return;
        }
        const QByteArray want = row == 0 ? m_afterLevel : m_original;
        QCOMPARE(readAll(m_file), want);
        const std::vector<BackupInfo> now = backups(m_file);
        QCOMPARE(now.size(), size_t(3));
        QCOMPARE(readAll(QString::fromStdString(now.back().path)), m_afterMoney);
        QCOMPARE(box("MaskEdit24")->text(), QStringLiteral("1234"));
        QCOMPARE(m_ui->window->editor().image().bytes(), std::vector<uint8_t>(want.begin(), want.end()));
        QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
        QCOMPARE(m_ui->dialogs->messages.front().text, QStringLiteral("バックアップから復元しました"));
    }

    // The game saved after the editor read the file: the player is asked
    // before that save is overwritten, and it becomes a backup if so.
    void aGameSaveSinceAsksFirst_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("overwrite") << true;
        QTest::newRow("cancel") << false;
    }
    void aGameSaveSinceAsksFirst() {
        QFETCH(bool, overwrite);
        SaveBytes game;
        game.u16(SaveBytes::S + 816, 4321);  // the game's own money
        QVERIFY(game.writeTo(m_file));
        const QByteArray gameSave = readAll(m_file);
        m_ui->dialogs->askAnswers = {0, overwrite ? 0 : 1};  // はい, then the answer
        inRestoreDialog([&](RestoreDialog& dialog, QTreeWidget* list) {
            // The rows compare with the game's save, not with the window:
            // the dialog says that the two differ.
            const QString note = dialog.findChild<QLabel*>(QStringLiteral("RestoreNote"))->text();
            QVERIFY2(
                note.contains(QStringLiteral("読み込んだあとで、ほかのプログラム（ゲームなど）が書き換えています")),
                qPrintable(note));
            QTest::keyClick(list, Qt::Key_Return);
        });
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(2));
        const Dialogs::Question& q = m_ui->dialogs->asked.back();
        QCOMPARE(q.buttons, (QStringList{"上書きする(&O)", "キャンセル"}));
        QCOMPARE(q.defaultButton, 1);
        QCOMPARE(readAll(m_file), overwrite ? m_afterLevel : gameSave);
        if (overwrite) QCOMPARE(readAll(QString::fromStdString(backups(m_file).back().path)), gameSave);
    }

    // A backup that is no whole save is listed as such and cannot be chosen.
    void aBrokenBackupIsShownButNotChosen() {
        const std::vector<BackupInfo> made = backups(m_file);
        {
            QFile newest(QString::fromStdString(made.back().path));
            QVERIFY(newest.resize(3000));
        }
        inRestoreDialog([&](RestoreDialog& dialog, QTreeWidget* list) {
            QTreeWidgetItem* broken = list->topLevelItem(0);
            QVERIFY2(broken->text(1).startsWith(QStringLiteral("壊れていて使えません（")), qPrintable(broken->text(1)));
            QCOMPARE(broken->flags(), Qt::NoItemFlags);
            QCOMPARE(list->currentItem(), list->topLevelItem(1));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(m_ui->dialogs->asked.empty());
        {
            QFile oldest(QString::fromStdString(made.front().path));
            QVERIFY(oldest.resize(10));
        }
        inRestoreDialog([&](RestoreDialog& dialog, QTreeWidget*) {
            QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("RestoreButton"))->isEnabled());
            dialog.accept();
            QVERIFY(dialog.isVisible());
        });
        QVERIFY(m_ui->dialogs->asked.empty());
        QCOMPARE(readAll(m_file), m_afterMoney);
    }

    // Right after the CG pass the dialog opens on the system save's list,
    // and restoring there puts the system file back as it was.
    void theSystemSavesListAfterTheCgPass() {
        const QString system = m_dir.filePath(QStringLiteral("むるかのSZ.QVX"));
        QVERIFY(SaveBytes().writeTo(system));
        const QByteArray before = readAll(system);
        m_ui->dialogs->openAnswers.push_back(system);
        action("KONN1")->trigger();
        QVERIFY(readAll(system) != before);
        m_ui->dialogs->messages.clear();

        m_ui->dialogs->askAnswers.push_back(0);
        inRestoreDialog([&](RestoreDialog& dialog, QTreeWidget* list) {
            auto* which = dialog.findChild<QComboBox*>(QStringLiteral("RestoreTarget"));
            QVERIFY(which->isVisibleTo(&dialog));
            // Open on the system save's list, which names its file and says
            // that restoring locks the CGs again.
            QCOMPARE(dialog.target(), RestoreDialog::Target::System);
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("RestoreFile"))->text(),
                     QStringLiteral("ファイル: ") + QDir::toNativeSeparators(system));
            QCOMPARE(rows(list, 1),
                     QStringList{"見られるＣＧ 46 → 0（復元すると 46 枚のＣＧがまた見られなくなります）"});
            QTest::keyClick(list, Qt::Key_Return);
        });
        QCOMPARE(readAll(system), before);
        QCOMPARE(readAll(m_file), m_afterMoney);
        QCOMPARE(m_ui->dialogs->asked.front().text,
                 QStringLiteral("「むるかのSZ.QVX」をバックアップの内容に戻しますか？"));
    }
};

MURKOVA_APP_TEST_MAIN(RestoreTest)
#include "restore_test.moc"

// The real dialogs the commands use: the file dialog lists exactly the files
// its Japanese pattern matches and hands back the chosen path, or any typed
// name for the editor to judge; the message boxes carry their caption, icon,
// button and the reason beneath the text; Qt's own words are Japanese
// whatever the user's language.
#include "app_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

using namespace murkova;
using namespace murkova::test;

namespace {

// Runs `inspect` on the modal widget of type T once it is shown (it may come
// up behind another), then makes sure it closes, so that a failed check cannot
// leave the test waiting.
template <typename T, typename F>
void whenShown(F inspect) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect, deadline = QDeadlineTimer(10000)] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w && !deadline.hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        if (!w) {
            qWarning("no modal dialog of the expected kind");
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        inspect(w);
        if (w->isVisible()) w->close();
    });
    poll->start(0);
}

// Text in the Japanese scripts (kana or kanji), not just Latin letters.
bool isJapanese(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x3040 && c.unicode() <= 0x9fff; });
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (const char* name : {"むるかのS1.QVX", "むるかのSZ.QVX", "むるかのS10.QVX", "memo.txt"}) {
            QFile f(m_dir.filePath(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    void openDialogListsWhatItsPatternMatches_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("save files") << QStringLiteral("セーブデータ (むるかのS?.QVX)")
                                    << QStringList{QStringLiteral("むるかのS1.QVX"), QStringLiteral("むるかのSZ.QVX")};
        QTest::newRow("system save file")
            << QStringLiteral("セーブデータ (むるかのSZ.QVX)") << QStringList{QStringLiteral("むるかのSZ.QVX")};
    }
    void openDialogListsWhatItsPatternMatches() {
        QFETCH(QString, filter);
        QFETCH(QStringList, listed);
        QStringList seen;
        QString shownFilter;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            shownFilter = dialog->selectedNameFilter();
            auto* model = dialog->findChild<QFileSystemModel*>();
            const QModelIndex folder = model->index(m_dir.path());
            if (!QTest::qWaitFor([&] { return model->rowCount(folder) >= listed.size(); }, 5000))
                qWarning("the folder did not load");
            QTest::qWait(100);  // anything that should not be there has arrived too
            // The user picks the one entry of the file-type box again.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            Q_EMIT types->activated(0);
            Q_EMIT types->textActivated(types->itemText(0));
            QTest::qWait(100);
            for (int r = 0; r < model->rowCount(folder); ++r) seen << model->index(r, 0, folder).data().toString();
            // As the user types it into the name field.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(listed.front());
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept checks the name
        });
        QtDialogs dialogs;
        FileDialogState state{filter, QString(), m_dir.path()};
        const std::optional<QString> path = dialogs.getOpenPath(nullptr, state);

        seen.sort();
        QCOMPARE(seen, listed);
        QCOMPARE(shownFilter, filter);
        QVERIFY(path);
        QCOMPARE(*path, QDir::toNativeSeparators(m_dir.filePath(listed.front())));
        QCOMPARE(state.fileName, *path);  // the dialog remembers the pick
    }

    // The system's dialog (Windows) and Qt's are told the same: the one
    // filter, the default extension, the starting folder and name, any name
    // handed back, and the question before an existing file only in Save As.
    // The system's type box shows the description alone, as Windows programs do.
    void bothDialogsAreToldTheSame_data() {
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("save");
        QTest::newRow("Qt's, open") << false << false;
        QTest::newRow("Qt's, save as") << false << true;
        QTest::newRow("system's, open") << true << false;
        QTest::newRow("system's, save as") << true << true;
    }
    void bothDialogsAreToldTheSame() {
        QFETCH(bool, system);
        QFETCH(bool, save);
        const FileDialogState state{QStringLiteral("セーブデータ (むるかのSZ.QVX)"), QStringLiteral("むるかのSZ.QVX"),
                                    m_dir.path()};
        QFileDialog dialog;
        configureFileDialog(dialog, state, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen, system);

        QCOMPARE(dialog.testOption(QFileDialog::DontUseNativeDialog), !system);
        QCOMPARE(dialog.testOption(QFileDialog::HideNameFilterDetails), system);
        QCOMPARE(dialog.nameFilters(), QStringList{state.filter});
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("QVX"));
        QCOMPARE(QDir(dialog.directory()), QDir(m_dir.path()));
        QCOMPARE(dialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
        QCOMPARE(dialog.testOption(QFileDialog::DontConfirmOverwrite), !save);
        QCOMPARE(dialog.testOption(QFileDialog::ReadOnly), false);
    }

    // Where the remembered folder is gone (the first run's default), Qt's
    // dialog stays where it was (the current folder at first) and the
    // system's starts among the user's documents rather than in the
    // program's own folder.
    void missingFolderStartsWhereTheUserIs_data() {
        QTest::addColumn<bool>("system");
        QTest::newRow("Qt's") << false;
        QTest::newRow("system's") << true;
    }
    void missingFolderStartsWhereTheUserIs() {
        QFETCH(bool, system);
#ifndef Q_OS_WIN
        // The user's documents in a home of the test's own.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
#endif
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        const FileDialogState state{QStringLiteral("セーブデータ (むるかのS?.QVX)"), QString(),
                                    QStringLiteral("C:Quorrinむるかの\\")};
        QFileDialog dialog;
        configureFileDialog(dialog, state, QFileDialog::AcceptOpen, system);
        if (system) {
            QCOMPARE(QDir(dialog.directory()), QDir(documents));
        } else {
            QVERIFY(QDir(dialog.directory()) != QDir(documents));
        }
    }

    void cancelledOpenReturnsNothing() {
        whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        QtDialogs dialogs;
        FileDialogState state{QStringLiteral("セーブデータ (むるかのS?.QVX)"), QStringLiteral("before"), m_dir.path()};
        QVERIFY(!dialogs.getOpenPath(nullptr, state));
        QCOMPARE(state.fileName, QStringLiteral("before"));
    }

    void saveDialogProposesNameAndFolder() {
        QString proposed;
        bool asksBeforeOverwrite = false;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            proposed = dialog->selectedFiles().value(0);
            asksBeforeOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->reject();
        });
        QtDialogs dialogs;
        const FileDialogState state{QStringLiteral("セーブデータ (むるかのS?.QVX)"), QStringLiteral("むるかのS1.QVX"),
                                    m_dir.path()};
        QVERIFY(!dialogs.getSavePath(nullptr, state));
        QCOMPARE(proposed, m_dir.filePath(QStringLiteral("むるかのS1.QVX")));
        QVERIFY(asksBeforeOverwrite);
    }

    // A name that is not there goes back to the editor, which gives its own
    // message: Qt's dialog neither refuses it nor creates anything. The same
    // for the CG pass, which borrows the dialog.
    void typedMissingNameReachesTheEditor_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("open") << "KO1";
        QTest::newRow("CG pass") << "KONN1";
    }
    void typedMissingNameReachesTheEditor() {
        QFETCH(QString, command);
        const QString missing = m_dir.filePath(QStringLiteral("むるかのS5.QVX"));
        TMURKAN window(
            nullptr, std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        window.show();
        QString caption;
        QString text;
        QMessageBox::Icon icon{};
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            whenShown<QMessageBox>([&](QMessageBox* box) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            });
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(missing);
            QTest::keyClick(name, Qt::Key_Return);  // the dialog's own check of the name
        });
        window.findChild<QAction*>(command)->trigger();

        QCOMPARE(caption, QStringLiteral("エラー"));
        QCOMPARE(text, QStringLiteral("ファイルが開けません"));
        QCOMPARE(icon, QMessageBox::Warning);
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!window.editor().loaded());
    }

    // On a desktop of another language (CTest runs this under LANG=C) Qt's
    // own words are Japanese all the same: the file dialog's title, buttons
    // and labels, its question before a file is replaced, the buttons of a
    // message box, and the edit boxes' context menu.
    void qtTextsAreJapaneseWhateverTheLanguage() {
        QVERIFY2(QLocale::system().language() != QLocale::Japanese, "run under LANG=C");
        QVERIFY(installQtTranslations(*qApp));

        QStringList shown;
        QString replaceQuestion;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            shown << dialog->windowTitle();
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                shown << dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
            for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) shown << b->text();
            whenShown<QMessageBox>([&](QMessageBox* box) {
                replaceQuestion = box->text();
                box->button(QMessageBox::No)->click();
            });
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(QStringLiteral("むるかのS1.QVX"));
            QTest::keyClick(name, Qt::Key_Return);  // asks before replacing the file
            dialog->reject();
        });
        QtDialogs dialogs;
        const FileDialogState state{QStringLiteral("セーブデータ (むるかのS?.QVX)"), QString(), m_dir.path()};
        QVERIFY(!dialogs.getSavePath(nullptr, state));

        QMessageBox question(QMessageBox::Question, QStringLiteral("確認"), QStringLiteral("よろしいですか？"),
                             QMessageBox::Yes | QMessageBox::No);
        const QStringList yesNo = {question.button(QMessageBox::Yes)->text(), question.button(QMessageBox::No)->text()};

        QLineEdit edit;
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        for (const QAction* a : menu->actions()) {
            if (!a->isSeparator()) shown << a->text();
        }

        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        QCOMPARE(shown.size(), 1 + 3 + 2 + 7);
        shown << replaceQuestion;
        QCOMPARE(yesNo, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
        for (const QString& text : shown) QVERIFY2(isJapanese(text), qPrintable(shown.join(QLatin1String(" | "))));
    }

    void messageBoxes_data() {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("error") << true << "エラー"
                               << "ファイルが開けません"
                               << "cannot open x: No such file";
        QTest::newRow("rewritten") << false << "むるかのリンテ"
                                   << "書き換えました"
                                   << "";
    }
    void messageBoxes() {
        QFETCH(bool, warning);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QMessageBox::Icon icon{};
        QString shown[3];
        QMessageBox::StandardButtons buttons{};
        whenShown<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            shown[0] = box->windowTitle();
            shown[1] = box->text();
            shown[2] = box->informativeText();
            buttons = box->standardButtons();
            box->accept();
        });
        QtDialogs dialogs;
        if (warning) {
            dialogs.warn(nullptr, caption, text, reason);
        } else {
            dialogs.info(nullptr, caption, text);
        }
        QCOMPARE(icon, warning ? QMessageBox::Warning : QMessageBox::NoIcon);
        QCOMPARE(shown[0], caption);
        QCOMPARE(shown[1], text);
        QCOMPARE(shown[2], reason);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
};

MURKOVA_APP_TEST_MAIN(DialogsTest)
#include "dialogs_test.moc"

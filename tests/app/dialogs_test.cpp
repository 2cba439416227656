// The real dialogs the commands use: the file dialog lists exactly the files
// its Japanese pattern matches and hands back the chosen path, and the message
// boxes carry their caption, icon, button and the reason beneath the text.
#include "app_fixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

using namespace murkova;
using namespace murkova::test;

namespace {

// Runs `inspect` on the modal widget of type T once it is shown, then makes
// sure it closes, so that a failed check cannot leave the test waiting.
template <typename T, typename F>
void whenShown(F inspect) {
    QTimer::singleShot(0, [inspect] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w) {
            qWarning("no modal dialog of the expected kind");
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        inspect(w);
        if (w->isVisible()) w->close();
    });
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
        QCOMPARE(*path, m_dir.filePath(listed.front()));
        QCOMPARE(state.fileName, *path);  // the dialog remembers the pick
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

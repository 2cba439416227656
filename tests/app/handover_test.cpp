// What a later start hands to the running window, and the system save file
// opened as if it were a save. The channel's messages are untrusted input:
// anything but one well-formed message is dropped. The window asks before a
// handed file replaces edits that were not saved, and the system file, opened
// any way, is explained and offered the CG pass, which writes what the CG menu
// writes.
#include "app/instance_channel.h"
#include "app_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

using namespace murkova;
using namespace murkova::test;

namespace {

const QString kSystemName = QStringLiteral("むるかのSZ.QVX");

// A system save file with the CG flags off: the system layout, and no save's
// (the character section runs past its end).
QByteArray systemFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("system.bytes"));
    SaveBytes().truncate(3500).writeTo(path);
    return readAll(path);
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class HandoverTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;
    QString m_fileA;
    QString m_fileB;

    QString text(const char* name) const { return m_ui->find<QLineEdit>(QString::fromLatin1(name))->text(); }

    void openA() {
        m_ui->window->openFile(m_fileA);
        QVERIFY(m_ui->window->editor().loaded());
        QCOMPARE(m_ui->window->windowTitle(), QStringLiteral("むるかのリンテ パラメータエディタ ") + m_fileA);
    }

    // Types into the level box as the player would.
    void editLevel(const QString& value) {
        auto* box = m_ui->find<QLineEdit>(QStringLiteral("MaskEdit1"));
        box->selectAll();
        box->insert(value);
        QVERIFY(m_ui->window->hasUnsavedChanges());
    }

    void waitForTitle(const QString& path) const {
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->window->windowTitle(),
                                  QStringLiteral("むるかのリンテ パラメータエディタ ") + path, 10000);
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_fileA = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        m_fileB = m_dir.filePath(QStringLiteral("むるかのS2.QVX"));
        QVERIFY(SaveBytes().writeTo(m_fileA));
        SaveBytes b;
        b.param(0, 0, 33);
        QVERIFY(b.writeTo(m_fileB));
        m_ui->window->editor().setDataFolder(m_dir.filePath(QStringLiteral("data")).toStdString());
    }
    void cleanup() { m_ui.reset(); }

    void messagesOnTheChannel_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("path");
        const QByteArray longPath = "OPEN /" + QByteArray(kMaxHandedPathBytes, 'a') + "\n";
        QTest::newRow("a save") << QByteArray("OPEN /home/p/むるかのS1.QVX\n") << true
                                << QStringLiteral("/home/p/むるかのS1.QVX");
        QTest::newRow("come forward only") << QByteArray("RAISE\n") << true << QString();
        QTest::newRow("no end of line") << QByteArray("OPEN /a.QVX") << false << QString();
        QTest::newRow("two messages") << QByteArray("OPEN /a.QVX\nOPEN /b.QVX\n") << false << QString();
        QTest::newRow("a relative path") << QByteArray("OPEN a.QVX\n") << false << QString();
        QTest::newRow("an empty path") << QByteArray("OPEN \n") << false << QString();
        QTest::newRow("not UTF-8") << QByteArray("OPEN /\xff\xfe.QVX\n") << false << QString();
        QTest::newRow("a NUL inside") << QByteArray("OPEN /a\0b.QVX\n", 15) << false << QString();
        QTest::newRow("an unknown word") << QByteArray("DELETE /a.QVX\n") << false << QString();
        QTest::newRow("longer than any path") << longPath << false << QString();
    }
    void messagesOnTheChannel() {
        QFETCH(QByteArray, line);
        QFETCH(bool, taken);
        QFETCH(QString, path);
        const std::optional<InstanceChannel::Message> m = InstanceChannel::decode(line);
        QCOMPARE(m.has_value(), taken);
        if (!taken) return;
        QCOMPARE(m->path.value_or(QString()), path);
        // What a later start sends is read back as it was sent.
        const std::optional<QString> sent = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        QCOMPARE(InstanceChannel::encode(sent), line);
    }

    // A later start still holds Qt's options: their values are no file.
    void theSaveOnARawCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("save");
        QTest::newRow("nothing") << QStringList{"murkova"} << QString();
        QTest::newRow("a save") << QStringList{"murkova", "/p/むるかのS1.QVX"} << "/p/むるかのS1.QVX";
        QTest::newRow("after a platform") << QStringList{"murkova", "-platform", "offscreen", "/p/a.QVX"} << "/p/a.QVX";
        QTest::newRow("only a platform") << QStringList{"murkova", "--platform", "xcb"} << QString();
        QTest::newRow("a style and a flag")
            << QStringList{"murkova", "-style", "fusion", "-reverse", "/p/b.QVX"} << "/p/b.QVX";
    }
    void theSaveOnARawCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, save);
        const std::optional<QString> got = saveFromRawArguments(arguments);
        QCOMPARE(got.has_value(), !save.isEmpty());
        // Absolute on the system it runs on ("/p" is "Z:/p" on Windows).
        if (got) QCOMPARE(QDir::fromNativeSeparators(*got), QFileInfo(save).absoluteFilePath());
    }

    // A handed file replaces a save with unsaved edits only when the player
    // says so; saving first writes the edits to the loaded file.
    void aHandedFileAsksAboutUnsavedEdits_data() {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer");  // 0 save, 1 do not save, 2 cancel; -1 closes the box
        QTest::addColumn<bool>("opensB");
        QTest::addColumn<int>("levelInA");
        QTest::newRow("no edits: no question") << false << 2 << true << 10;
        QTest::newRow("save first") << true << 0 << true << 77;
        QTest::newRow("do not save") << true << 1 << true << 10;
        QTest::newRow("cancel") << true << 2 << false << 10;
        QTest::newRow("box closed") << true << -1 << false << 10;
    }
    void aHandedFileAsksAboutUnsavedEdits() {
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(bool, opensB);
        QFETCH(int, levelInA);
        openA();
        if (edited) editLevel(QStringLiteral("77"));
        if (answer >= 0) m_ui->dialogs->askAnswers.push_back(answer);

        m_ui->window->takeHandedFile(m_fileB);
        if (opensB) {
            waitForTitle(m_fileB);
            QCOMPARE(text("MaskEdit1"), QStringLiteral("33"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_ui->dialogs->asked.size(), size_t(1), 10000);
            QTest::qWait(50);
            QCOMPARE(m_ui->window->windowTitle(), QStringLiteral("むるかのリンテ パラメータエディタ ") + m_fileA);
            QCOMPARE(text("MaskEdit1"), QStringLiteral("77"));
        }
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(edited ? 1 : 0));
        if (edited) {
            const Dialogs::Question& q = m_ui->dialogs->asked.front();
            QCOMPARE(q.caption, QStringLiteral("むるかのリンテ"));
            QVERIFY2(q.text.contains(QStringLiteral("「むるかのS1.QVX」")), qPrintable(q.text));
            QCOMPARE(q.buttons, (QStringList{"保存する(&S)", "保存しない(&N)", "キャンセル"}));
            QCOMPARE(q.defaultButton, 2);
            QCOMPARE(q.escapeButton, 2);
        }
        QCOMPARE(static_cast<int>(readAll(m_fileA).at(SaveBytes::C + 16)), levelInA);
        QVERIFY(m_ui->dialogs->messages.empty());
    }

    // A later start with nothing to open brings the window forward and
    // leaves the save alone.
    void aStartWithNoFileOnlyBringsTheWindowForward() {
        openA();
        editLevel(QStringLiteral("55"));
        m_ui->window->takeHandedFile(std::nullopt);
        QTest::qWait(50);
        QVERIFY(m_ui->dialogs->asked.empty());
        QCOMPARE(text("MaskEdit1"), QStringLiteral("55"));
    }

    // However the system file arrives, the player reads what it is and may
    // run the CG pass on it; nothing of the loaded save changes.
    void theSystemSaveExplainsItself_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("unlock");
        for (const char* how : {"dialog", "command line", "drop", "later start"}) {
            QTest::addRow("%s, cancelled", how) << QString::fromLatin1(how) << false;
            QTest::addRow("%s, CG pass", how) << QString::fromLatin1(how) << true;
        }
    }
    void theSystemSaveExplainsItself() {
        QFETCH(QString, how);
        QFETCH(bool, unlock);
        const QString system = m_dir.filePath(kSystemName);
        const QByteArray before = systemFile(m_dir);
        QVERIFY(writeBytes(system, before));
        // What the CG menu writes into the same bytes.
        const QString reference = m_dir.filePath(QStringLiteral("reference/") + kSystemName);
        QVERIFY(QDir().mkpath(QFileInfo(reference).path()));
        QVERIFY(writeBytes(reference, before));
        Editor menu;
        menu.setDataFolder(m_dir.filePath(QStringLiteral("data2")).toStdString());
        QVERIFY(menu.setCgFlags(reference.toStdString(), 1).ok);
        QVERIFY(readAll(reference) != before);

        openA();
        editLevel(QStringLiteral("44"));
        // Every open but the start's own asks about the edits first; "do not
        // save" lets the open go on, and the refused open keeps them all the
        // same.
        const bool asksFirst = how != QLatin1String("command line");
        if (asksFirst) m_ui->dialogs->askAnswers.push_back(1);
        m_ui->dialogs->askAnswers.push_back(unlock ? 0 : 1);
        if (how == QLatin1String("dialog")) {
            m_ui->dialogs->openAnswers.push_back(system);
            m_ui->window->KO1Click();
        } else if (how == QLatin1String("command line")) {
            m_ui->window->openAtStart(system);
        } else if (how == QLatin1String("drop")) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(system)});
            // Where Qt delivers a drag: the window, which takes drops.
            QWidget* receiver = m_ui->window.get();
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(receiver, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(receiver, &drop);
            QVERIFY(drop.isAccepted());
        } else {
            m_ui->window->takeHandedFile(system);
        }
        const size_t questions = asksFirst ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->dialogs->asked.size(), questions, 10000);
        if (asksFirst) QCOMPARE(m_ui->dialogs->asked.front().buttons.front(), QStringLiteral("保存する(&S)"));
        const Dialogs::Question& q = m_ui->dialogs->asked.back();
        QCOMPARE(q.caption, QStringLiteral("むるかのリンテ"));
        QVERIFY2(q.text.contains(QStringLiteral("「むるかのSZ.QVX」はゲームのシステムファイルです")),
                 qPrintable(q.text));
        QVERIFY2(q.detail.contains(QStringLiteral("「ＣＧもーどﾞ」")), qPrintable(q.detail));
        QCOMPARE(q.buttons, (QStringList{"ＣＧをすべて見られるようにする(&U)", "キャンセル"}));
        QCOMPARE(q.defaultButton, 1);
        QCOMPARE(q.escapeButton, 1);

        QCOMPARE(readAll(system), unlock ? readAll(reference) : before);
        const auto& messages = m_ui->dialogs->messages;
        QCOMPARE(messages.size(), size_t(unlock ? 1 : 0));
        if (unlock) QCOMPARE(messages.front().text, QStringLiteral("書き換えました"));
        // The loaded save, its edit and the next dialog's file are as before.
        QCOMPARE(m_ui->window->windowTitle(), QStringLiteral("むるかのリンテ パラメータエディタ ") + m_fileA);
        QCOMPARE(text("MaskEdit1"), QStringLiteral("44"));
        QVERIFY(m_ui->window->hasUnsavedChanges());
        // The dialog's own pick stays its next file name, as after any open.
        QCOMPARE(m_ui->window->openDialogState().fileName, how == QLatin1String("dialog") ? system : m_fileA);
    }
};

MURKOVA_APP_TEST_MAIN(HandoverTest)
#include "handover_test.moc"

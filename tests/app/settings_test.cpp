// The three per-user values: what a stored value (or its absence) starts the
// window with, and what the window stores when it closes; and the two size
// modes that hold the window's outer size.
#include "app/settings.h"
#include "app_fixture.h"

#include <QAction>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace murkova;
using namespace murkova::test;

namespace {

const QString kDefaultFolder = QStringLiteral("C:Quorrinむるかの\\");

// The window in each mode: the layout's client area below the menu bar.
QSize smallWindow(const TMURKAN& w) { return {380, w.menuBar()->height() + 277}; }
QSize largeWindow(const TMURKAN& w) { return {485, w.menuBar()->height() + 369}; }

// Stands for whatever changes a window's size behind the program's back
// without it hearing of the change.
class SwallowResize : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Resize; }
};

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString iniPath() const { return m_dir.filePath(QStringLiteral("settings.ini")); }

private Q_SLOTS:
    void init() { QFile::remove(iniPath()); }

    void storedToStartToStored_data() {
        QTest::addColumn<QVariant>("fontSize");  // invalid: not stored
        QTest::addColumn<QVariant>("itemCheck");
        QTest::addColumn<QVariant>("folder");
        QTest::addColumn<bool>("small");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("startFolder");
        QTest::addColumn<int>("storedFontSize");
        QTest::addColumn<int>("storedItemCheck");

        const QVariant none;
        QTest::newRow("first run") << none << none << none << true << true << kDefaultFolder << 1 << 1;
        QTest::newRow("small") << QVariant(1) << QVariant(1) << QVariant("/saves/") << true << true << "/saves/" << 1
                               << 1;
        QTest::newRow("font size 0 is large")
            << QVariant(0) << none << none << false << true << kDefaultFolder << 0 << 1;
        QTest::newRow("font size 2 is large")
            << QVariant(2) << none << none << false << true << kDefaultFolder << 0 << 1;
        QTest::newRow("item check 5 is on") << none << QVariant(5) << none << true << true << kDefaultFolder << 1 << 1;
        QTest::newRow("item check 0 is off")
            << none << QVariant(0) << none << true << false << kDefaultFolder << 1 << 0;
        QTest::newRow("empty folder stays empty") << none << none << QVariant("") << true << true << "" << 1 << 1;
        QTest::newRow("font size not a number")
            << QVariant("large") << QVariant(0) << none << true << false << kDefaultFolder << 1 << 0;
        QTest::newRow("font size beyond 32 bits")
            << QVariant("5000000000") << none << none << true << true << kDefaultFolder << 1 << 1;
        QTest::newRow("item check not a number")
            << QVariant(0) << QVariant("yes") << none << false << true << kDefaultFolder << 0 << 1;
        QTest::newRow("folder longer than its buffer")
            << none << none << QVariant(QStringLiteral("/") + QString(300, QLatin1Char('a')) + QStringLiteral("/"))
            << true << true << kDefaultFolder << 1 << 1;
        QTest::newRow("folder not a string")
            << none << none << QVariant(QStringList{"a", "b"}) << true << true << kDefaultFolder << 1 << 1;
    }
    void storedToStartToStored() {
        QFETCH(QVariant, fontSize);
        QFETCH(QVariant, itemCheck);
        QFETCH(QVariant, folder);
        QFETCH(bool, small);
        QFETCH(bool, checked);
        QFETCH(QString, startFolder);
        QFETCH(int, storedFontSize);
        QFETCH(int, storedItemCheck);
        {
            QSettings store(iniPath(), QSettings::IniFormat);
            if (fontSize.isValid()) store.setValue(QStringLiteral("FontSize"), fontSize);
            if (itemCheck.isValid()) store.setValue(QStringLiteral("ItemCheck"), itemCheck);
            if (folder.isValid()) store.setValue(QStringLiteral("Folder"), folder);
        }

        WindowUnderTest ui(iniPath());
        ui.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
        QCOMPARE(ui.find<QAction>(QStringLiteral("SmallFont"))->isChecked(), small);
        QCOMPARE(ui.find<QAction>(QStringLiteral("LargeFont"))->isChecked(), !small);
        // Offscreen draws no frame of its own but reports a made-up one; the real
        // window test checks the size under an X server.
        QCOMPARE(ui.window->size(), small ? smallWindow(*ui.window) : largeWindow(*ui.window));
        QCOMPARE(ui.find<QAction>(QStringLiteral("ItemCheck"))->isChecked(), checked);
        // The first file dialog starts in the folder read.
        ui.find<QAction>(QStringLiteral("KO1"))->trigger();
        QCOMPARE(ui.dialogs->openSeen.front().folder, startFolder);

        ui.window->close();
        QSettings stored(iniPath(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("FontSize")).toString(), QString::number(storedFontSize));
        QCOMPARE(stored.value(QStringLiteral("ItemCheck")).toString(), QString::number(storedItemCheck));
        QCOMPARE(stored.value(QStringLiteral("Folder")).toString(), startFolder);
    }

    // A close that changed nothing leaves the file as it was (a rewrite
    // would drop the comment); a changed value is written.
    void writesOnlyWhatChanged() {
        {
            WindowUnderTest ui(iniPath());
            ui.window->close();
        }
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("; untouched\n");
        file.close();
        const auto ini = [this] {
            QFile f(iniPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = ini();
        {
            WindowUnderTest ui(iniPath());
            ui.window->close();
        }
        QCOMPARE(ini(), before);
        {
            WindowUnderTest ui(iniPath());
            ui.find<QAction>(QStringLiteral("LargeFont"))->trigger();
            ui.window->close();
        }
        QVERIFY(!ini().contains("untouched"));
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("FontSize")).toString(),
                 QStringLiteral("0"));
    }

    // The window stores ints, so the registry gets DWORDs where it is used.
    void storesGenuineInts() {
        WindowUnderTest ui(iniPath());
        ui.window->close();
        QSettings stored(iniPath(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("FontSize")).toString(), QStringLiteral("1"));
        // Written as plain numbers, not as a bool or a typed variant; the
        // line ends are the system's.
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ini = file.readAll();
        QList<QByteArray> lines = ini.split('\n');
        for (QByteArray& line : lines) line = line.trimmed();
        QVERIFY2(lines.contains("FontSize=1") && lines.contains("ItemCheck=1"), ini.constData());
    }

    // The system's own store, as the program opens it (here under a name of
    // the test's own): on Windows the registry holds the two numbers as
    // DWORDs and the folder as a string, the types the values always had;
    // elsewhere the file holds them as plain lines.
    void systemStoreKeepsTheTypes() {
        const QString name = QStringLiteral("MURKOVA settings test");
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvane"), name);
            store.clear();
            writePreferences(store, Preferences{false, true, QStringLiteral("C:\\ゲーム\\")});
        }
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvane"), name);
        const auto clear = qScopeGuard([&] {
            store.clear();
            store.sync();
        });
        QCOMPARE(readPreferences(store).folder, QStringLiteral("C:\\ゲーム\\"));
#ifdef Q_OS_WIN
        const std::wstring key = (QStringLiteral("Software\\Orvane\\") + name).toStdWString();
        const auto type = [&](const wchar_t* value) {
            DWORD found = REG_NONE;
            return ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_ANY, &found, nullptr, nullptr) ==
                           ERROR_SUCCESS
                       ? found
                       : DWORD{REG_NONE};
        };
        QCOMPARE(type(L"FontSize"), DWORD{REG_DWORD});
        QCOMPARE(type(L"ItemCheck"), DWORD{REG_DWORD});
        QCOMPARE(type(L"Folder"), DWORD{REG_SZ});
#else
        QFile file(store.fileName());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(store.fileName()));
        QList<QByteArray> lines = file.readAll().split('\n');
        for (QByteArray& line : lines) line = line.trimmed();
        QVERIFY(lines.contains("FontSize=0") && lines.contains("ItemCheck=1"));
#endif
    }

    void sizeModes() {
        WindowUnderTest ui(iniPath());
        TMURKAN& w = *ui.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAction* small = ui.find<QAction>(QStringLiteral("SmallFont"));
        QAction* large = ui.find<QAction>(QStringLiteral("LargeFont"));

        large->trigger();
        QCOMPARE(w.size(), largeWindow(w));
        QVERIFY(large->isChecked() && !small->isChecked());
        large->trigger();  // choosing the checked entry again keeps it checked
        QVERIFY(large->isChecked() && !small->isChecked());

        small->trigger();
        small->trigger();
        QCOMPARE(w.size(), smallWindow(w));
        QVERIFY(small->isChecked() && !large->isChecked());

        // Any other size goes back at once, from the program or from outside
        // (a window manager, another program).
        w.resize(600, 500);
        QCOMPARE(w.size(), smallWindow(w));
        w.setGeometry(10, 10, 200, 100);
        QCOMPARE(w.size(), smallWindow(w));
        w.windowHandle()->resize(600, 500);
        QTRY_COMPARE(w.size(), smallWindow(w));
        QTRY_COMPARE(w.windowHandle()->size(), smallWindow(w));
    }

    // A size changed without the window hearing of it comes back when the
    // checked entry is chosen again.
    void checkedSizeEntryRestoresTheSize_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("small") << QStringLiteral("SmallFont");
        QTest::newRow("large") << QStringLiteral("LargeFont");
    }
    void checkedSizeEntryRestoresTheSize() {
        QFETCH(QString, entry);
        WindowUnderTest ui(iniPath());
        TMURKAN& w = *ui.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAction* action = ui.find<QAction>(entry);
        action->trigger();
        const QSize modeSize = w.size();
        {
            SwallowResize swallow;
            w.installEventFilter(&swallow);
            w.windowHandle()->resize(600, 500);
            QTRY_COMPARE(w.size(), QSize(600, 500));
            w.removeEventFilter(&swallow);
        }
        action->trigger();
        QVERIFY(action->isChecked());
        QCOMPARE(w.size(), modeSize);
        QTRY_COMPARE(w.windowHandle()->size(), modeSize);
    }
};

MURKOVA_APP_TEST_MAIN(SettingsTest)
#include "settings_test.moc"

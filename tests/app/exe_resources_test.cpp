// What Windows shows of murkova.exe beside its code: the icon in every size
// Explorer and the task bar ask for, and in the file's properties the
// program's Japanese name, its maker (as the About box names it) and the
// project's version.
#include "app/texts.h"

#include <QTest>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

const wchar_t* exePath() {
    static const std::wstring path = QStringLiteral(MURKOVA_EXE).toStdWString();
    return path.c_str();
}

// The version resource's bytes, or none.
QByteArray versionInfo() {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exePath(), &ignored);
    QByteArray info(static_cast<qsizetype>(size), '\0');
    if (size == 0 || !::GetFileVersionInfoW(exePath(), 0, size, info.data())) return {};
    return info;
}

QString stringValue(QByteArray& info, const QString& name) {
    const std::wstring key = (QStringLiteral("\\StringFileInfo\\041104b0\\") + name).toStdWString();
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value)).left(static_cast<qsizetype>(length));
}

}  // namespace

class ExeResourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionStrings_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString version = QStringLiteral(MURKOVA_VERSION);
        // The About box's year and maker.
        const QString& copyright = murkova::text::kCopyright;
        QTest::newRow("product") << "ProductName" << murkova::text::kAppTitle;
        QTest::newRow("description") << "FileDescription" << murkova::text::kAppTitle;
        QTest::newRow("product version") << "ProductVersion" << version;
        QTest::newRow("file version") << "FileVersion" << version;
        QTest::newRow("maker") << "CompanyName" << copyright.section(QLatin1Char(' '), 1);
        QTest::newRow("copyright") << "LegalCopyright" << copyright;
        QTest::newRow("file name") << "OriginalFilename"
                                   << "murkova.exe";
    }
    void versionStrings() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QByteArray info = versionInfo();
        QVERIFY2(!info.isEmpty(), "murkova.exe carries version information");
        QCOMPARE(stringValue(info, name), expected);
    }

    // The numbers Explorer sorts and compares by, and the language the
    // strings are in.
    void versionNumbers() {
        QByteArray info = versionInfo();
        QVERIFY(!info.isEmpty());
        void* value = nullptr;
        UINT length = 0;
        QVERIFY(::VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        const QStringList parts = QStringLiteral(MURKOVA_VERSION).split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        const DWORD high = (parts[0].toUInt() << 16) | parts[1].toUInt();
        const DWORD low = parts[2].toUInt() << 16;
        QCOMPARE(fixed->dwFileVersionMS, high);
        QCOMPARE(fixed->dwFileVersionLS, low);
        QCOMPARE(fixed->dwProductVersionMS, high);
        QCOMPARE(fixed->dwProductVersionLS, low);
        QVERIFY(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4);
        const auto* language = static_cast<const WORD*>(value);
        QCOMPARE(language[0], WORD(0x0411));  // Japanese
        QCOMPARE(language[1], WORD(1200));    // Unicode
    }

    // One icon with every size the system asks for, under the name Qt gives
    // the program's windows.
    void iconInEverySize() {
        HMODULE exe = ::LoadLibraryExW(exePath(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY(exe);
        HRSRC found = ::FindResourceW(exe, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
        QVERIFY2(found, "the icon IDI_ICON1");
        const auto* group = static_cast<const BYTE*>(::LockResource(::LoadResource(exe, found)));
        QVERIFY(group && ::SizeofResource(exe, found) >= 6);
        // The group's header, then 14 bytes an entry: width first, 0 for 256.
        const int count = group[4] | (group[5] << 8);
        std::vector<int> sizes;
        for (int i = 0; i < count; ++i) {
            const int width = group[6 + 14 * i];
            sizes.push_back(width == 0 ? 256 : width);
        }
        ::FreeLibrary(exe);
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    }
};

QTEST_GUILESS_MAIN(ExeResourcesTest)
#include "exe_resources_test.moc"

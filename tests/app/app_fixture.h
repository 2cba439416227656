// Shared pieces of the window tests: scripted dialogs, a window on a settings
// file of its own, and small save files written byte by byte.
#pragma once

#include "app/application.h"
#include "app/dialogs.h"
#include "app/main_window.h"

#include <QDialog>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTest>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murkova::test {

// Answers the window's dialogs from a script and records what it was asked.
class FakeDialogs : public Dialogs {
public:
    struct Message {
        QString kind;  // "warn" or "info"
        QString caption;
        QString text;
        QString reason;
    };

    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::vector<FileDialogState> openSeen;
    std::vector<FileDialogState> saveSeen;
    std::vector<Message> messages;
    std::function<void()> duringOpen;  // runs while the open dialog is "shown"

    std::optional<QString> getOpenPath(QWidget*, FileDialogState& state) override {
        openSeen.push_back(state);
        if (duringOpen) duringOpen();
        std::optional<QString> answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        if (answer) state.fileName = *answer;
        return answer;
    }
    std::optional<QString> getSavePath(QWidget*, const FileDialogState& state) override {
        saveSeen.push_back(state);
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        return answer;
    }
    void warn(QWidget*, const QString& caption, const QString& text, const QString& reason) override {
        messages.push_back({QStringLiteral("warn"), caption, text, reason});
    }
    void info(QWidget*, const QString& caption, const QString& text) override {
        messages.push_back({QStringLiteral("info"), caption, text, {}});
    }
    // Questions are answered from `askAnswers`, then with their escape button.
    std::deque<int> askAnswers;
    std::vector<Question> asked;
    // Dialogs of the window's own run this while "shown"; without it they
    // close as if Escape was pressed.
    std::function<void(QDialog&)> duringDialog;
    int run(QDialog& dialog) override {
        if (duringDialog) {
            dialog.show();
            duringDialog(dialog);
        }
        if (dialog.isVisible()) dialog.reject();
        return dialog.result();
    }
    int ask(QWidget*, const Question& question) override {
        asked.push_back(question);
        if (askAnswers.empty()) return question.escapeButton;
        const int answer = askAnswers.front();
        askAnswers.pop_front();
        return answer;
    }
};

// A window whose dialogs are scripted and whose settings live in `iniPath`.
struct WindowUnderTest {
    FakeDialogs* dialogs = nullptr;  // owned by the window
    std::unique_ptr<TMURKAN> window;

    explicit WindowUnderTest(const QString& iniPath) {
        auto fake = std::make_unique<FakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<TMURKAN>(std::move(fake), std::make_unique<QSettings>(iniPath, QSettings::IniFormat));
    }

    template <typename W>
    W* find(const QString& name) const {
        return window->findChild<W*>(name);
    }
};

// A save file small enough to read in a hex dump: header offsets at their
// fixed places and the sections apart from each other and from the header.
class SaveBytes {
public:
    static constexpr uint32_t kSize = 4200;
    static constexpr uint32_t S = 100;
    static constexpr uint32_t I = 1000;
    static constexpr uint32_t H = 1100;
    static constexpr uint32_t V = 20;
    static constexpr uint32_t C = 2300;
    static constexpr uint32_t G = 2300;  // system save files only

    SaveBytes() : m_bytes(kSize, 0) {
        u32(2160, S);
        u32(2180, C);
        u32(2224, I);
        u32(2228, H);
        u32(2240, G);
        u32(H + 4, V);
        u8(S + 594, 4);      // month
        u8(S + 596, 15);     // day
        u8(S + 602, 3);      // hour
        u8(S + 604, 30);     // minute
        u16(S + 816, 1234);  // money
        u16(S + 436, 7);     // deepest floor
        for (int c = 0; c < 12; ++c) {
            param(c, 0, static_cast<uint16_t>(10 + c));    // level
            param(c, 5, static_cast<uint16_t>(200 + c));   // HP maximum
            param(c, 4, static_cast<uint16_t>(150 + c));   // HP
            param(c, 13, static_cast<uint16_t>(20 + c));   // EXP
            param(c, 30, static_cast<uint16_t>(100 + c));  // strength
        }
    }

    SaveBytes& u8(uint32_t at, uint8_t v) {
        m_bytes.at(at) = v;
        return *this;
    }
    SaveBytes& u16(uint32_t at, uint16_t v) {
        u8(at, static_cast<uint8_t>(v));
        return u8(at + 1, static_cast<uint8_t>(v >> 8));
    }
    SaveBytes& u32(uint32_t at, uint32_t v) {
        u16(at, static_cast<uint16_t>(v));
        return u16(at + 2, static_cast<uint16_t>(v >> 16));
    }
    SaveBytes& param(int c, int p, uint16_t v) { return u16(C + 16 + 40 * p + 2 * c, v); }
    SaveBytes& truncate(uint32_t size) {
        m_bytes.resize(size);
        return *this;
    }

    bool writeTo(const QString& path) const {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        const auto n = static_cast<qint64>(m_bytes.size());
        return f.write(reinterpret_cast<const char*>(m_bytes.data()), n) == n;
    }

private:
    std::vector<uint8_t> m_bytes;
};

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace murkova::test

// The tests run under the editor's own application object, so that an error
// escaping a handler goes where it goes in use.
#define MURKOVA_APP_TEST_MAIN(TestClass)             \
    int main(int argc, char** argv) {                \
        murkova::MurkovaApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true);     \
        TestClass test;                              \
        return QTest::qExec(&test, argc, argv);      \
    }

// The main window. It builds its controls from the pair table and the layout
// table, hands every user action to the editor core and then shows what the
// core holds. It keeps no value of its own beyond the check marks of its menu
// (the size mode and the options), which are that state.
#pragma once

#include "app/dialogs.h"
#include "save/editor.h"

#include <QMainWindow>
#include <QSettings>

#include <array>
#include <memory>

class QAction;
class QComboBox;
class QLabel;

namespace murkova {

class PairEdit;
class UpDown;

class TMURKAN : public QMainWindow {
    Q_OBJECT
public:
    // Null arguments mean the real dialogs and the user's own settings.
    explicit TMURKAN(std::unique_ptr<Dialogs> dialogs = nullptr, std::unique_ptr<QSettings> settings = nullptr,
                     QWidget* parent = nullptr);
    ~TMURKAN() override;

    Editor& editor() { return *m_editor; }
    const FileDialogState& openDialogState() const { return m_openDialog; }

    // Command handlers, named after the entries and controls that raise them.
    void KO1Click();
    void K1Click();
    void KS1Click();
    void KX1Click();
    void KA1Click();
    void KONN1Click();
    void KC1Click();
    void SmallFontClick();
    void LargeFontClick();
    void ComboBoxChange(int index);
    void Button3Click();

    // At start: a save that a crash cut short is offered for restoring from
    // its backup. Runs once, after the window is first shown.
    void checkInterruptedWrite();

    static QSize smallSize() { return {390, 318}; }
    static QSize largeSize() { return {495, 410}; }

protected:
    void closeEvent(QCloseEvent* event) override;    // FormClose
    void resizeEvent(QResizeEvent* event) override;  // FormResize
    void showEvent(QShowEvent* event) override;

private:
    struct PairWidgets {
        UpDown* spinner = nullptr;
        PairEdit* edit = nullptr;
        QLabel* caption = nullptr;
    };

    void buildMenu();
    void buildControls(QWidget* client);
    void buildPairs(QWidget* client);
    void formCreate();
    void setCgFlags(uint8_t mode);
    // After every action: copy what the core holds into the widgets.
    void refresh();
    void syncPair(size_t index);
    void showOpenError(const Status& status);
    // A write that did not happen or did not finish: `message`, the reason
    // and what became of the file.
    void showWriteFailure(const QString& message, const WriteResult& result);
    QSize modeSize() const;

    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Editor> m_editor;
    FileDialogState m_openDialog;

    std::array<PairWidgets, kPairCount> m_pairs{};
    QComboBox* m_combo = nullptr;
    QLabel* m_weekday = nullptr;
    QAction* m_k1 = nullptr;
    QAction* m_ks1 = nullptr;
    QAction* m_smallFont = nullptr;
    QAction* m_largeFont = nullptr;
    QAction* m_itemCheck = nullptr;
    bool m_checkedInterruptedWrite = false;
};

}  // namespace murkova

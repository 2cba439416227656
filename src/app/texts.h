// The window's own words: captions, messages and the names the save file does
// not carry (companions; items and currency sit with their pairs' places). Pair captions come from the pair
// table; everything else the user reads is here.
#pragma once

#include <QString>
#include <QStringList>

namespace murkova::text {

inline const QString kAppTitle = QStringLiteral("むるかのリンテ パラメータエディタ");
inline const QString kShortTitle = QStringLiteral("むるかのリンテ");

// The year and the maker, as the Windows program's version information
// gives them too.
inline const QString kCopyright = QStringLiteral("2026 Orvane");
// The licences, and where their texts and the libraries' notices are: beside
// the program in the Windows folder, with the package's documents on Linux.
// Short lines: the box is as wide as its caption and its longest line.
#ifdef Q_OS_WIN
inline const QString kNoticesPlace =
    QStringLiteral("THIRD-PARTY-NOTICES.txt\n（プログラムと同じフォルダーにあります）");
#else
inline const QString kNoticesPlace = QStringLiteral("/usr/share/doc/murkova");
#endif
inline const QString kAbout = QStringLiteral("むるかのリンテ パラメータエディタ\n  Version " MURKOVA_VERSION "\n  ") +
                              kCopyright +
                              QStringLiteral(
                                  "\n\nGPL-3.0-or-later のフリーソフトウェアです。\n"
                                  "Qt 6 を LGPL-3.0 のもとで使っています。\nライセンスと告知: ") +
                              kNoticesPlace;

// Open, Save and the CG pass share one error box; its detail is the reason.
inline const QString kErrorCaption = QStringLiteral("エラー");
// An error that escaped a command: this line, and beneath it the reason.
inline const QString kUnexpectedError = QStringLiteral("処理の途中でエラーが起きました");
inline const QString kOutOfMemory = QStringLiteral("メモリが足りません");
inline const QString kUnknownError = QStringLiteral("原因の分からないエラーです");
inline const QString kCannotOpen = QStringLiteral("ファイルが開けません");
inline const QString kRewritten = QStringLiteral("書き換えました");

// A start with no screen to show the window on: one line on the terminal,
// the program's name, then the reason. The English twin follows for users of
// another language.
inline const QString kCannotStart = QStringLiteral("むるかのリンテ パラメータエディタを起動できません: ");
inline const QString kNoDisplayVariable =
    QStringLiteral("表示先の画面がありません (DISPLAY も WAYLAND_DISPLAY も設定されていません)");
inline const QString kCannotConnect = QStringLiteral("画面 %1 に接続できません");
inline const QString kNoPlatform = QStringLiteral("画面を扱う Qt のプラットフォームプラグインを開始できません");
inline const QString kCannotStartEn = QStringLiteral("murkova cannot start: ");
inline const QString kNoDisplayVariableEn = QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
inline const QString kCannotConnectEn = QStringLiteral("cannot connect to display %1");
inline const QString kNoPlatformEn = QStringLiteral("no Qt platform plugin could be started");
// Windows: a folder copied without its platforms\ folder. %1 is the plugin's
// file, %2 the folders it was looked for in.
inline const QString kMissingPlugin =
    QStringLiteral("画面を扱う Qt のプラグイン %1 が見つかりません。\n探した場所: %2");
inline const QString kUnpackWhole =
    QStringLiteral("zip ファイルの中身はフォルダごと展開して、そのフォルダの murkova.exe を起動してください。");

// Reasons left in the start log for an end that shows nothing.
inline const QString kAlreadyRunning =
    QStringLiteral("むるかのリンテ パラメータエディタはもう動いています。この起動は終わります。");
inline const QString kEndedByError = QStringLiteral("エラーのため終了します: ");
inline const QString kQtFatal = QStringLiteral("Qt が続けられないエラーを報告しました: ");

// A later start whose file the running copy did not take.
inline const QString kNoAnswer = QStringLiteral(
    "むるかのリンテ "
    "パラメータエディタはすでに起動していますが、応答がありません。起動中のウィンドウを使ってください。");

// Where the guard against a second copy lives. %1 is the temporary place,
// %2 the private folder used instead.
inline const QString kGuardMoved =
    QStringLiteral("「%1」が自分専用のフォルダではないため、二重起動を防ぐ印を代わりに「%2」に置きます。");
// No guard could be had: the copy runs all the same, and says so.
inline const QString kNoGuardFolder = QStringLiteral(
    "二重起動を防ぐ印を置ける自分専用のフォルダがありません（「%1」もデータフォルダも使えません）。"
    "この起動はほかのウィンドウを確かめずに続けます。同じセーブを二つのウィンドウで編集しないでください。");
inline const QString kNoGuardFile = QStringLiteral(
    "二重起動を防ぐ印「%1」を置けません。"
    "この起動はほかのウィンドウを確かめずに続けます。同じセーブを二つのウィンドウで編集しないでください。");
// The running copy could not open its ear for later starts; %1 is the
// system's reason.
inline const QString kNoChannel =
    QStringLiteral("後から起動したときにファイルをこのウィンドウへ渡す窓口を開けません: %1");

// A later start handed over a save while the loaded one has edits that were
// not saved.
inline const QString kUnsavedText = QStringLiteral("「%1」の変更は保存されていません。");
inline const QString kUnsavedDetail = QStringLiteral("ほかのファイルを開く前に、変更を保存しますか？");
inline const QString kUnsavedBeforeExit = QStringLiteral("終了する前に、変更を保存しますか？");
inline const QString kUnsavedBeforeRestore = QStringLiteral("バックアップから復元する前に、変更を保存しますか？");
inline const QString kSaveThem = QStringLiteral("保存する(&S)");
inline const QString kDropThem = QStringLiteral("保存しない(&N)");

// The menu bar's titles, left to right; the last opens the About box.
inline const QString kFileMenu = QStringLiteral("ファイル(&F)");
inline const QString kSizeMenu = QStringLiteral("サイズ(&W)");
inline const QString kCgMenu = QStringLiteral("ＣＧもーどﾞ(&M)");
inline const QString kOptionsMenu = QStringLiteral("オプション(&O)");
inline const QString kAboutTitle = QStringLiteral("バージョン(&A)...");

// Undo and redo: one history of the player's steps for the whole window. In
// the File menu, where R is already the restore's key, redo takes Y, the key
// of its shortcut.
inline const QString kUndoEntry = QStringLiteral("元に戻す(&U)");
inline const QString kUndoHint = QStringLiteral("直前の変更を取り消します");
inline const QString kRedoEntry = QStringLiteral("やり直し(&Y)");
inline const QString kRedoHint = QStringLiteral("取り消した変更をやり直します");

// The system save file opened as if it were a save.
inline const QString kSystemFileText =
    QStringLiteral("「%1」はゲームのシステムファイルです。セーブデータではないので、編集できません。");
inline const QString kSystemFileDetail = QStringLiteral(
    "このファイルには、ＣＧモードで見られるＣＧの記録が入っています。\n"
    "すべてのＣＧを見られるようにするには、メニューの「ＣＧもーどﾞ」→「オールON」を使います。\n"
    "いま、このファイルのＣＧをすべて見られるようにしますか？（書き換える前にバックアップを作ります）");
inline const QString kUnlockAll = QStringLiteral("ＣＧをすべて見られるようにする(&U)");

// A write that failed after its file opened has a message of its own, and
// beneath its reason what became of the file.
inline const QString kCannotSave = QStringLiteral("保存できませんでした");
inline const QString kCannotRewrite = QStringLiteral("書き換えられませんでした");
inline const QString kFileUntouched = QStringLiteral("ファイルは変更していません。");
inline const QString kFileRestored = QStringLiteral("ファイルはバックアップから元に戻しました。");
inline const QString kFileNotRestored =
    QStringLiteral("ファイルを元に戻せませんでした。保存前の内容は次のバックアップにあります:\n%1");
inline const QString kMixKept = QStringLiteral(
    "保存前の内容と、今の混ざった内容の両方をバックアップに残しました。\n保存前の内容:\n%1\n混ざった内容:\n%2");
inline const QString kNoMixBackup = QStringLiteral("（作れませんでした）");
inline const QString kGameSaveKept =
    QStringLiteral("ゲームなどが保存した内容はそのまま残しました。編集した内容は書き込まれていません。");

// Save over a file that another program changed after it was read.
inline const QString kChangedCaption = QStringLiteral("確認");
inline const QString kChangedText =
    QStringLiteral("「%1」は、開いたあとにほかのプログラム（ゲームなど）によって書き換えられています。");
inline const QString kChangedDetail = QStringLiteral(
    "開き直す: 編集した内容を捨てて、今のファイルを読み込みます。\n"
    "上書きする: 今のファイルの内容をバックアップしてから、編集した内容で上書きします。\n"
    "キャンセル: 何もしません。");
inline const QString kReopen = QStringLiteral("開き直す(&R)");
// A write over a file that another program (the game) keeps open.
inline const QString kHeldOpenText =
    QStringLiteral("「%1」は、ほかのプログラム（ゲームなど）が開いたままのため、書き込んでいません。");
inline const QString kHeldOpenDetail = QStringLiteral(
    "ゲームを閉じるか、ゲームで先に保存してから、もう一度お試しください。\n"
    "上書きする: 今のファイルの内容をバックアップしてから、そのまま書き込みます（ゲームがあとで保存すると、"
    "書き込んだ内容は失われます）。\n"
    "キャンセル: 何もしません。");
inline const QString kOverwrite = QStringLiteral("上書きする(&O)");
inline const QString kCancel = QStringLiteral("キャンセル");

// At start, a write that a crash or a power loss cut short.
inline const QString kInterruptedText = QStringLiteral("前回、「%1」への保存が途中で終わっています。");
inline const QString kInterruptedDetail =
    QStringLiteral("保存前の内容をバックアップから元に戻しますか？\nファイル: %1\n戻す内容: %2");
inline const QString kRestored = QStringLiteral("元に戻しました");
inline const QString kCannotRestore = QStringLiteral("元に戻せませんでした");
inline const QString kRestoreKept =
    QStringLiteral("保存前の内容は次のバックアップにあります（次の起動時にもう一度たずねます）:\n%1");
inline const QString kLeftAlone = QStringLiteral(
    "前回途中で終わった「%1」への保存のあとで、ほかのプログラム（ゲームなど）が保存したため、そのままにしました");
// After a write, when the copy of the bytes it replaced could not be named yet.
inline const QString kBackupPending = QStringLiteral(
    "保存前の内容のバックアップをまだ作れていません（内容は残してあり、次の保存の前か次の起動時に作ります）: %1");

// Restoring a backup from the File menu.
inline const QString kRestoreEntry = QStringLiteral("バックアップから復元(&R)...");
inline const QString kRestoreHint = QStringLiteral("保存前のデータに戻します");
inline const QString kRestoreCaption = QStringLiteral("バックアップから復元");
inline const QString kSaveBackups = QStringLiteral("セーブデータ「%1」のバックアップ");
inline const QString kSystemBackups = QStringLiteral("システムデータ「%1」のバックアップ（ＣＧモード）");
inline const QString kMadeAt = QStringLiteral("作成日時");
inline const QString kWhatChanges = QStringLiteral("復元すると変わる値（ファイルの今の内容 → 復元後）");
// Above the list: the file whose backups it lists, and what "now" is.
inline const QString kListedFile = QStringLiteral("ファイル: %1");
inline const QString kComparedWithFile = QStringLiteral(
    "「ファイルの今の内容」は、ディスクにあるこのファイルの中身です（ウィンドウの表示ではありません）。");
inline const QString kFileChangedSinceLoaded = QStringLiteral(
    "このファイルは、ウィンドウに読み込んだあとで、ほかのプログラム（ゲームなど）が書き換えています。\n"
    "ウィンドウに表示している値は、このファイルの今の内容とは違います。");
inline const QString kSystemRestoreNote = QStringLiteral(
    "復元すると、ＣＧモードで見られるＣＧはバックアップを作ったときの状態に戻ります"
    "（オールONで見られるようにしたＣＧは、また見られなくなります）。");
inline const QString kViewableCgs = QStringLiteral("見られるＣＧ %1 → %2");
inline const QString kCgsLockedAgain = QStringLiteral("（復元すると %1 枚のＣＧがまた見られなくなります）");
inline const QString kNoBackups = QStringLiteral("このファイルのバックアップはまだありません。");
inline const QString kRestoreButton = QStringLiteral("復元(&R)");
inline const QString kCloseButton = QStringLiteral("閉じる");
inline const QString kSameContent = QStringLiteral("同じ内容");
inline const QString kSameValues = QStringLiteral("同じ内容（編集できない部分だけが違います）");
inline const QString kCgRecordsDiffer = QStringLiteral("ＣＧの記録が違います");
inline const QString kMaximum = QStringLiteral("最大");
inline const QString kMoreChanges = QStringLiteral("、ほか %1 件");
inline const QString kBrokenBackup = QStringLiteral("壊れていて使えません（%1）");
inline const QString kTornBackup = QStringLiteral("保存が途中で止まったときの内容で、使えません");
inline const QString kRestoreQuestion = QStringLiteral("「%1」をバックアップの内容に戻しますか？");
inline const QString kRestoreDetail =
    QStringLiteral("%1 に作ったバックアップで上書きします。今の内容もバックアップしてから書き込みます。");
inline const QString kRestoreDropsEdits = QStringLiteral("保存していない編集内容は失われます。");
inline const QString kYesKey = QStringLiteral("はい(&Y)");
inline const QString kNoKey = QStringLiteral("いいえ(&N)");
inline const QString kRestoredFromBackup = QStringLiteral("バックアップから復元しました");
inline const QString kRestoreChangedDetail = QStringLiteral(
    "上書きする: 今のファイルの内容をバックアップしてから、選んだバックアップの内容で上書きします。\n"
    "キャンセル: 何もしません。");

// The file dialogs' titles, on every system (Windows' own dialogs have none
// unless the program gives one).
inline const QString kOpenCaption = QStringLiteral("開く");
inline const QString kSaveAsCaption = QStringLiteral("名前を付けて保存");
inline const QString kSystemOpenCaption = QStringLiteral("システムデータを開く（ＣＧモード）");

inline const QString kSaveFilter = QStringLiteral("セーブデータ (むるかのS?.QVX)");
inline const QString kSystemFilter = QStringLiteral("システムデータ (むるかのSZ.QVX)");
inline const QString kSystemFileName = QStringLiteral("むるかのSZ.QVX");
inline const QString kDefaultSuffix = QStringLiteral("QVX");

// Entry i is character i of the save: the protagonist, ten companions and an
// unnamed last member.
inline const QStringList kCharacterNames = {
    QStringLiteral("主人公"), QStringLiteral("リゼット"), QStringLiteral("ガルド"),   QStringLiteral("ミナ"),
    QStringLiteral("ソーマ"), QStringLiteral("エルク"),   QStringLiteral("ナディア"), QStringLiteral("トウマ"),
    QStringLiteral("シェラ"), QStringLiteral("バルト"),   QStringLiteral("ユイ"),     QStringLiteral("？？？"),
};

}  // namespace murkova::text

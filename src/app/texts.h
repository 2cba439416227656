// The window's own words: captions, messages and the names the save file does
// not carry (companions; items and currency sit with their pairs' places). Pair captions come from the pair
// table; everything else the user reads is here.
#pragma once

#include <QString>
#include <QStringList>

namespace murkova::text {

inline const QString kAppTitle = QStringLiteral("むるかのリンテ パラメータエディタ");
inline const QString kShortTitle = QStringLiteral("むるかのリンテ");

inline const QString kAbout =
    QStringLiteral("むるかのリンテ パラメータエディタ\n  Version " MURKOVA_VERSION "\n  2026 Orvane");

// Open, Save and the CG pass share one error box; its detail is the reason.
inline const QString kErrorCaption = QStringLiteral("エラー");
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

inline const QString kSaveFilter = QStringLiteral("セーブデータ (むるかのS?.QVX)");
inline const QString kSystemFilter = QStringLiteral("セーブデータ (むるかのSZ.QVX)");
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

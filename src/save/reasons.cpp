#include "save/reasons.h"

#include <cerrno>
#include <cstring>

namespace murkova {

namespace {

struct ErrnoReason {
    int err;
    const char* text;
};

// The common failures of opening, reading and writing a file the player picked.
const ErrnoReason kErrnoReasons[] = {
    {ENOENT, "ファイルが見つかりません"},
    {EACCES, "アクセスが許可されていません"},
    {EPERM, "この操作は許可されていません"},
    {EROFS, "読み取り専用のドライブです"},
    {ENOSPC, "ディスクの空き容量が足りません"},
#ifdef EDQUOT
    {EDQUOT, "ディスクの使用量の上限に達しました"},
#endif
    {EISDIR, "ファイルではなくフォルダーです"},
    {ENOTDIR, "途中の名前がフォルダーではありません"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    {EIO, "読み書きの途中でエラーが起きました（ディスクの故障や取り外しの可能性があります）"},
    {EEXIST, "同じ名前のファイルがすでにあります"},
    {EBUSY, "ほかのプログラムが使用中です"},
    {EFBIG, "ファイルが大きすぎます"},
    {ENOMEM, "メモリが足りません"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "開いているファイルが多すぎます"},
    {ELOOP, "リンクが多すぎるか循環しています"},
};

std::string digits(uint64_t n) {
    std::string plain = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
        out += plain[i];
    }
    return out;
}

}  // namespace

std::string systemReason(int err) {
    for (const ErrnoReason& r : kErrnoReasons) {
        if (r.err == err) return r.text;
    }
    // Not one of the common cases: the system's own words, with the number to
    // look up.
    return "システムエラー " + std::to_string(err) + "（" + std::strerror(err) + "）";
}

std::string withSystemReason(const std::string& what, int err) { return what + ": " + systemReason(err); }

std::string byteCount(uint64_t n) { return digits(n) + " バイト"; }

namespace {

std::string refusal(const std::string& fileName, const char* meaning, const char* choose,
                    const std::string& backupsFolder, const std::string& detail) {
    std::string text = "「" + fileName + "」は、" + meaning + "\n" + choose;
    if (!backupsFolder.empty()) {
        text +=
            "\nこのエディターで書き込んだことのあるファイルなら、書き込む前のバックアップから戻せます。\n"
            "ゲームとエディターを閉じて、次のフォルダーにあるバックアップをこのファイルの名前でコピーしてください:\n" +
            backupsFolder;
    }
    return text + "\n詳細: " + detail;
}

}  // namespace

std::string notASaveReason(const std::string& fileName, const std::string& detail, const std::string& backupsFolder) {
    return refusal(fileName, "このゲームのセーブデータではないか、壊れています。",
                   "ゲームのセーブデータ（むるかのS1.QVX など）を選び直してください。", backupsFolder, detail);
}

std::string notASystemSaveReason(const std::string& fileName, const std::string& detail,
                                 const std::string& backupsFolder) {
    return refusal(fileName, "このゲームのシステムデータではないか、壊れています。",
                   "ゲームのフォルダーにあるシステムデータ「むるかのSZ.QVX」を選び直してください。", backupsFolder,
                   detail);
}

}  // namespace murkova

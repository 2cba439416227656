// One running copy per user.
#pragma once

#include <QString>

#include <cstdint>

namespace murkova {

// Windows: the named mutex "AppMutex", held for the whole run; a copy that
// finds it ends. Elsewhere a guard named after it: an exclusive lock on a file
// in a folder of the user's own that nobody else can enter, held open for the
// whole run. Either belongs to the open handle, so the system drops it however
// the holder ends, crash and kill included. What the file holds (the holder's
// process id, for people and tests, and whether its channel failed) counts
// only while its writer holds the lock: an empty or garbled file left behind
// is just a file.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False only when another copy holds the guard. A guard that cannot be
    // had for any other reason lets this copy run unguarded rather than
    // never, and it says so on the terminal and in the start log.
    bool acquire();

    // Where the guard lives, this copy's or the running copy's when acquire()
    // said false; the channel between them lives there too. Empty on Windows
    // and where no private folder exists.
    QString folder() const { return m_folder; }

#ifndef Q_OS_WIN
    // <temporary folder>/murkova-<uid> ($TMPDIR, else /tmp): named after the
    // user's id alone, so that a start without XDG_RUNTIME_DIR (a "su -"
    // shell) finds the same guard as one with it.
    static QString temporaryPlace();
    // "instance" in the user's data folder: where the guard goes when the
    // temporary place is not a private folder of the user's own (anyone may
    // take a name in the shared temporary folder first).
    static QString fallbackPlace();
    // Makes `folder` (mode 0700) where it is missing; true only for a real
    // folder, not a link, owned by the user, that nobody else may enter.
    // What it finds is never changed.
    static bool makePrivate(const QString& folder);
    static QString lockFileIn(const QString& folder);
    // Whether some process holds the guard in `folder`: the system's own
    // record of the lock, which ends with its holder.
    static bool isHeld(const QString& folder);
    // Whether the holder in `folder` noted that its channel could not be
    // opened: nobody will ever answer a later start there.
    static bool holderHasNoChannel(const QString& folder);
#endif
    // The running copy's channel could not be opened: later starts are told
    // so rather than left waiting for it. Nothing on Windows.
    void noteNoChannel();

private:
    // A file descriptor, or a Windows HANDLE; -1 is "none" for both.
    std::intptr_t m_native = -1;
    QString m_folder;
};

// Keeps Qt's English warning about a missing XDG_RUNTIME_DIR off the
// terminal; every other message goes on as before.
void quietRuntimeFolderWarning();

}  // namespace murkova

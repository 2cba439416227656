// For the start-up benchmark only: prints the wall clock once a watched
// window's first frame is painted, then quits. The editor installs it only
// behind an environment variable; the benchmark's bare window uses the same
// probe so that both are timed alike. Installed last, it sees the paint
// first; the quit comes one turn later, after what the program queued at
// that paint (its work after the first frame), so that the peak memory of
// the run includes that work and the time does not.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace murkova {

class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After this paint pass has been flushed to the screen.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("first-paint-ns %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace murkova

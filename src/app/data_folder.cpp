#include "app/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace murkova {

QString userDataFolder() {
    // Qt names the folder after the organization and the application. The
    // application name itself must stay the program's file name: the
    // single-instance lock records it and takes a lock whose name differs from
    // its holder's for a stale one. So the names are lent for this one look-up.
    struct Lend {
        QString organization = QCoreApplication::organizationName();
        QString application = QCoreApplication::applicationName();
        Lend() {
            QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
            QCoreApplication::setApplicationName(QStringLiteral("MURKOVA"));
        }
        ~Lend() {
            QCoreApplication::setOrganizationName(organization);
            QCoreApplication::setApplicationName(application);
        }
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;
    };
    QString folder;
    {
        const Lend lend;
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    return folder.isEmpty() ? folder : QDir::toNativeSeparators(folder);
}

}  // namespace murkova

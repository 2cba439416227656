#include "app/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace murkova {

QString userDataFolder() {
    // Qt names the folder after the organization and the application, which
    // here must be the settings' names. Everywhere else the program goes by
    // its file name (the window class the desktop matches it by), so the
    // names are lent for this one look-up.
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

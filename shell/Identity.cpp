#include "shell/Identity.h"

#include <QGuiApplication>

namespace quillo::shell {

void applyIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(Identity::productName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Identity::version));
    QCoreApplication::setOrganizationName(QString::fromLatin1(Identity::authors));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillo.chat"));
    // Desktops match windows and notifications to com.quillo.chat.desktop by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Identity::identifier));
}

} // namespace quillo::shell

/*
 * Chooses the translated sentence shown for a failed sign-in, registration or added account.
 */
#include "app/auth/SignInErrors.h"

#include <QCoreApplication>

namespace quillo::app {

QString signInErrorText(const QString &errcode)
{
    // The context "LoginView" and the source text together form the translation key, so changing
    // either one loses the existing translations.
    if (errcode == QLatin1String("M_USER_IN_USE"))
        return QCoreApplication::translate("LoginView", "That username’s taken. Try another one.");
    if (errcode == QLatin1String("M_INVALID_USERNAME"))
        return QCoreApplication::translate(
            "LoginView", "That username isn’t allowed — letters, numbers, and ._=-/ only.");
    if (errcode == QLatin1String("M_WEAK_PASSWORD"))
        return QCoreApplication::translate("LoginView", "That password’s too weak — beef it up a bit.");
    if (errcode == QLatin1String("M_LIMIT_EXCEEDED"))
        return QCoreApplication::translate(
            "LoginView", "Whoa, slow down — too many tries. Give it a minute.");
    // Codes not listed above end here, among them M_FORBIDDEN, the usual answer to a wrong
    // password.
    return QCoreApplication::translate(
        "LoginView", "Nope — that didn’t work. You sure you’ve got the right details?");
}

QString addAccountErrorText()
{
    // Has its own context, so it is translated separately from the sign-in view's texts.
    return QCoreApplication::translate(
        "AddAccountModal", "That didn’t work — check the server, username and password.");
}

} // namespace quillo::app

/*
 * Drives a sign-in form on top of AuthStore. submit() checks the input, clears the old error,
 * turns busy on and calls login or registerAccount depending on the mode; the answer turns busy
 * off and ends in succeeded or failed. The setters emit their change signal only when a value
 * really changes.
 */
#include "app/auth/SignInForm.h"

#include "app/auth/AuthStore.h"
#include "app/auth/SignInErrors.h"
#include "core/AppSettings.h"

namespace quillo::app {

SignInForm::SignInForm(QObject *parent)
    : QObject(parent)
{
}

void SignInForm::setAuth(AuthStore *auth)
{
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
}

void SignInForm::setMode(const QString &mode)
{
    // Anything but "register" becomes "login" before the comparison, so an unknown mode set while
    // in login mode emits nothing.
    const QString value = mode == QLatin1String("register") ? mode : QStringLiteral("login");
    if (m_mode == value)
        return;
    m_mode = value;
    emit modeChanged();
}

bool SignInForm::canSubmit(const QString &server, const QString &username, const QString &password) const
{
    // The password is not trimmed, since spaces can be part of it.
    return !m_busy && !server.trimmed().isEmpty() && !username.trimmed().isEmpty() && !password.isEmpty();
}

void SignInForm::submit(const QString &server, const QString &username, const QString &password)
{
    if (!m_auth || !canSubmit(server, username, password))
        return;
    setError({}, {});
    // Set before the request goes out, so a second submit() is turned away by canSubmit().
    setBusy(true);
    AuthStore::Done done(this, [this](std::optional<matrix::MatrixError> error) {
        // Busy ends and the error is in place before the closing signal, so a handler can read the
        // message or submit again.
        setBusy(false);
        if (error) {
            setError(error->errcode, signInErrorText(error->errcode));
            emit failed();
        } else {
            emit succeeded();
        }
    });
    if (m_mode == QLatin1String("register"))
        m_auth->registerAccount(server, username.trimmed(), password, done);
    else
        m_auth->login(server, username.trimmed(), password, done);
}

QString SignInForm::appVersion() const
{
    return core::AppSettings::get().version;
}

QString SignInForm::websiteUrl() const
{
    return core::AppSettings::get().websiteUrl;
}

void SignInForm::clearError()
{
    setError({}, {});
}

void SignInForm::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SignInForm::setError(const QString &code, const QString &text)
{
    // The code is compared as well as the text, because different codes can share the general
    // message.
    if (m_errorCode == code && m_errorText == text)
        return;
    m_errorCode = code;
    m_errorText = text;
    emit errorChanged();
}

} // namespace quillo::app

#pragma once

#include "app/auth/AuthStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo::app {

// The state behind a sign-in form: one request at a time, busy while it runs, and the message
// of its failure. Lives as long as its view, so an answer that arrives after the view closed
// is dropped.
class SignInForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::app::AuthStore *auth READ auth WRITE setAuth NOTIFY authChanged)
    // "login" or "register"
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorCode READ errorCode NOTIFY errorChanged)
    // The sign-in view's text for the failure, or "" when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    // For the view's footer.
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
public:
    explicit SignInForm(QObject *parent = nullptr);

    AuthStore *auth() const { return m_auth; }
    void setAuth(AuthStore *auth);
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    bool busy() const { return m_busy; }
    QString errorCode() const { return m_errorCode; }
    QString errorText() const { return m_errorText; }
    QString appVersion() const;
    QString websiteUrl() const;

    Q_INVOKABLE bool canSubmit(const QString &server, const QString &username, const QString &password) const;
    // Sends the sign-in or registration; ends in succeeded() or failed().
    Q_INVOKABLE void submit(const QString &server, const QString &username, const QString &password);
    Q_INVOKABLE void clearError();

signals:
    void authChanged();
    void modeChanged();
    void busyChanged();
    void errorChanged();
    void succeeded();
    void failed();

private:
    void setBusy(bool busy);
    void setError(const QString &code, const QString &text);

    QPointer<AuthStore> m_auth;
    QString m_mode = QStringLiteral("login");
    bool m_busy = false;
    QString m_errorCode;
    QString m_errorText;
};

} // namespace quillo::app

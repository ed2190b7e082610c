#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace quillo::app {

class SignInState;

using QueryItems = QList<QPair<QString, QString>>;

// Where the application is: one of the routes "login" ("/login"), "home" ("/") and
// "settings" ("/settings") with a query and a fragment.
struct RouteTarget {
    QString path = QStringLiteral("/");
    QueryItems query;
    QString fragment;

    static RouteTarget parse(const QString &address);
    QString address() const;
    QString name() const;
    bool hasQueryKey(const QString &key) const;
    // The first value of a repeated key; null when absent.
    QString queryValue(const QString &key) const;
    bool operator==(const RouteTarget &) const = default;
};

// The three routes and the guard that runs before every navigation.
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    // First value of each key.
    Q_PROPERTY(QVariantMap query READ query NOTIFY changed)
public:
    // `signIn` may be null: nobody is signed in.
    explicit Router(SignInState *signIn = nullptr, QObject *parent = nullptr);

    QString name() const { return m_current.name(); }
    QString path() const { return m_current.path; }
    QString address() const { return m_current.address(); }
    QVariantMap query() const;
    const RouteTarget &current() const { return m_current; }

    void setSignInState(SignInState *signIn);
    bool isSignedIn() const;

    // Goes to an address ("/settings", "/login?hs=acme&add=1", ...) through the guard.
    Q_INVOKABLE void navigate(const QString &address);
    // Goes to a route by name ("login", "home", "settings") with the given query.
    Q_INVOKABLE void go(const QString &name, const QVariantMap &query = {});
    Q_INVOKABLE QString queryValue(const QString &key) const { return m_current.queryValue(key); }
    // The view that shows a route.
    Q_INVOKABLE QUrl viewSource(const QString &name) const;

    // The guard's answer for a navigation: where it really ends up.
    static RouteTarget guard(RouteTarget target, bool signedIn);

signals:
    void changed();

private:
    void apply(const RouteTarget &target);

    QPointer<SignInState> m_signIn;
    RouteTarget m_current;
};

} // namespace quillo::app

/*
 * Holds the current route and decides where an address leads, depending on sign-in. navigate and
 * go build a RouteTarget, and apply passes it through guard, stores it and emits changed only if
 * it differs from the current one. A change of sign-in state sends the current route down the same
 * path, so the guard's rules hold then as well.
 */
#include "app/router/Router.h"

#include "app/router/RouteViews.h"
#include "app/router/SignInState.h"

#include <QUrl>
#include <QUrlQuery>

namespace quillo::app {

namespace {
const QString LOGIN_PATH = QStringLiteral("/login");
const QString HOME_PATH = QStringLiteral("/");
const QString SETTINGS_PATH = QStringLiteral("/settings");

bool isPrefillKey(const QString &key)
{
    return key == QLatin1String("hs") || key == QLatin1String("server") || key == QLatin1String("homeserver")
        || key == QLatin1String("user") || key == QLatin1String("username");
}

QString pathForName(const QString &name)
{
    if (name == QLatin1String("login"))
        return LOGIN_PATH;
    if (name == QLatin1String("settings"))
        return SETTINGS_PATH;
    return HOME_PATH;
}
} // namespace

RouteTarget RouteTarget::parse(const QString &address)
{
    RouteTarget t;
    // The added slash lets settings?x=1 be read as the path /settings with a query.
    const QUrl url(address.startsWith(u'/') ? address : u'/' + address, QUrl::TolerantMode);
    t.path = url.path(QUrl::FullyDecoded);
    // Any other path lands at home.
    if (t.path != LOGIN_PATH && t.path != SETTINGS_PATH)
        t.path = HOME_PATH;
    // Query and fragment survive even when the path was replaced by home.
    if (url.hasQuery())
        t.query = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    t.fragment = url.fragment(QUrl::FullyDecoded);
    return t;
}

QString RouteTarget::address() const
{
    QUrl url;
    url.setPath(path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        q.setQueryItems(query);
        url.setQuery(q);
    }
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url.toString(QUrl::FullyEncoded);
}

QString RouteTarget::name() const
{
    if (path == LOGIN_PATH)
        return QStringLiteral("login");
    if (path == SETTINGS_PATH)
        return QStringLiteral("settings");
    return QStringLiteral("home");
}

bool RouteTarget::hasQueryKey(const QString &key) const
{
    for (const auto &item : query) {
        if (item.first == key)
            return true;
    }
    return false;
}

// The first of several equal keys wins. A null result means the key is absent, as a null value is
// replaced here.
QString RouteTarget::queryValue(const QString &key) const
{
    for (const auto &item : query) {
        if (item.first == key)
            return item.second.isNull() ? QStringLiteral("") : item.second;
    }
    return {};
}

Router::Router(SignInState *signIn, QObject *parent)
    : QObject(parent)
{
    setSignInState(signIn);
    m_current = guard(m_current, isSignedIn());
}

QVariantMap Router::query() const
{
    QVariantMap map;
    for (const auto &item : m_current.query) {
        // Keeps the first value as queryValue does: a=1&a=2 gives 1.
        if (!map.contains(item.first))
            map.insert(item.first, item.second);
    }
    return map;
}

void Router::setSignInState(SignInState *signIn)
{
    // Without this a replaced state object would go on triggering the guard.
    if (m_signIn)
        disconnect(m_signIn, nullptr, this, nullptr);
    m_signIn = signIn;
    if (signIn) {
        // Signing out (or a session ended by the server) anywhere but the sign-in view
        // brings the sign-in view back; the guard decides.
        connect(signIn, &SignInState::signedInChanged, this, [this] { apply(m_current); });
        connect(signIn, &QObject::destroyed, this, [this] { apply(m_current); });
    }
    // The new object may answer differently from the old one, so the current route is judged
    // again.
    apply(m_current);
}

bool Router::isSignedIn() const
{
    // No state object counts as signed out.
    return m_signIn && m_signIn->isSignedIn();
}

void Router::navigate(const QString &address)
{
    apply(RouteTarget::parse(address));
}

void Router::go(const QString &name, const QVariantMap &query)
{
    RouteTarget t;
    t.path = pathForName(name);
    // The map iterates in key order, so the query items come out sorted by key.
    for (auto it = query.constBegin(); it != query.constEnd(); ++it)
        t.query.append({ it.key(), it.value().toString() });
    apply(t);
}

// Signed out, /settings?x=1 becomes /login?x=1. Signed in, /login?user=u&x=1 becomes /?x=1, while
// /login?add=1&user=u stays as it is.
RouteTarget Router::guard(RouteTarget target, bool signedIn)
{
    const bool login = target.name() == QLatin1String("login");
    if (!signedIn) {
        if (!login)
            target.path = LOGIN_PATH; // keeps query and fragment
        return target;
    }
    if (login && !target.hasQueryKey(QStringLiteral("add"))) {
        target.path = HOME_PATH;
    }
    // Asked again because the path may just have changed to home, and a redirected sign-in link
    // must lose its prefill keys too.
    const bool addingAccount = target.name() == QLatin1String("login");
    if (!addingAccount)
        target.query.removeIf([](const QPair<QString, QString> &item) { return isPrefillKey(item.first); });
    return target;
}

QUrl Router::viewSource(const QString &name) const
{
    return routeViewSource(name);
}

void Router::apply(const RouteTarget &target)
{
    const RouteTarget next = guard(target, isSignedIn());
    // Compared after the guard, so a redirect back to the present route sends no signal.
    if (next == m_current)
        return;
    m_current = next;
    emit changed();
}

} // namespace quillo::app

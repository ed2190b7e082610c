#include "client/media/BadgePoller.h"

#include "client/media/AccountBadges.h"
#include "core/Logging.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/HttpClient.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

// One timeline event per room, only the create event of the state (to tell spaces apart), no
// receipts or typing, no presence, and of the account data only the direct-chat map.
QString syncFilter()
{
    static const QString filter = QString::fromUtf8(
        QJsonDocument(QJsonObject {
                          { u"room"_s,
                              QJsonObject {
                                  { u"timeline"_s, QJsonObject { { u"limit"_s, 1 } } },
                                  { u"state"_s,
                                      QJsonObject { { u"types"_s, QJsonArray { u"m.room.create"_s } },
                                          { u"lazy_load_members"_s, true } } },
                                  { u"ephemeral"_s, QJsonObject { { u"types"_s, QJsonArray {} } } },
                              } },
                          { u"presence"_s, QJsonObject { { u"types"_s, QJsonArray {} } } },
                          { u"account_data"_s, QJsonObject { { u"types"_s, QJsonArray { u"m.direct"_s } } } },
                      })
            .toJson(QJsonDocument::Compact));
    return filter;
}

bool success(const matrix::HttpResponse &r)
{
    return r.ok() && r.status >= 200 && r.status < 300;
}

bool isSpace(const QJsonObject &room)
{
    for (const QLatin1StringView section : { "state"_L1, "timeline"_L1 }) {
        const QJsonArray events = room.value(section).toObject().value("events"_L1).toArray();
        for (const auto &e : events) {
            const QJsonObject ev = e.toObject();
            if (ev.value("type"_L1).toString() == "m.room.create"_L1)
                return ev.value("content"_L1).toObject().value("type"_L1).toString() == "m.space"_L1;
        }
    }
    return false;
}

AccountBadge countsOf(const QJsonObject &sync)
{
    AccountBadge badge;
    const QJsonObject joined = sync.value("rooms"_L1).toObject().value("join"_L1).toObject();
    for (auto it = joined.begin(); it != joined.end(); ++it) {
        const QJsonObject room = it->toObject();
        if (isSpace(room))
            continue;
        const QJsonObject unread = room.value("unread_notifications"_L1).toObject();
        badge.total += qMax(0, unread.value("notification_count"_L1).toInt());
        badge.mentions += qMax(0, unread.value("highlight_count"_L1).toInt());
    }
    return badge;
}

} // namespace

struct BadgePoller::Poll {
    BadgeSession session;
    matrix::HttpClient *http = nullptr;
    bool refreshed = false;
};

BadgePoller::BadgePoller(AccountBadges &badges, QObject *parent)
    : QObject(parent)
    , m_badges(badges)
{
    connect(&m_timer, &QTimer::timeout, this, &BadgePoller::tick);
}

BadgePoller::~BadgePoller()
{
    stop();
}

qint64 BadgePoller::now() const
{
    return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch();
}

void BadgePoller::start(ListSessions listSessions, StoreTokens storeTokens, int periodMs)
{
    stop();
    m_list = std::move(listSessions);
    m_store = std::move(storeTokens);
    m_timer.start(qMax(1, periodMs));
    tick();
}

void BadgePoller::stop()
{
    m_timer.stop();
    const auto polls = std::move(m_polls);
    m_polls.clear();
    for (const auto &p : polls)
        p->http->deleteLater();
}

void BadgePoller::removeEntry(const QString &userId)
{
    m_badges.remove(userId);
}

void BadgePoller::tick()
{
    if (!m_list)
        return;
    const qint64 t = now();
    for (const BadgeSession &s : m_list()) {
        if (s.userId.isEmpty() || m_polls.contains(s.userId) || m_backoffUntil.value(s.userId) > t)
            continue;
        poll(s);
    }
}

void BadgePoller::poll(const BadgeSession &session)
{
    auto p = std::make_shared<Poll>();
    p->session = session;
    p->http = new matrix::HttpClient(QUrl(session.homeserver), this);
    p->http->setAccessToken(session.accessToken);
    m_polls.insert(session.userId, p);
    sendSync(p);
}

bool BadgePoller::current(const std::shared_ptr<Poll> &p) const
{
    return m_polls.value(p->session.userId) == p;
}

void BadgePoller::sendSync(const std::shared_ptr<Poll> &p)
{
    QUrlQuery query;
    query.addQueryItem(u"timeout"_s, u"0"_s);
    query.addQueryItem(u"filter"_s, syncFilter());
    matrix::HttpRequest request = matrix::HttpRequest::get(u"/_matrix/client/v3/sync"_s, query);
    request.max429Retries = 0;
    p->http->send(std::move(request),
        matrix::Callback<matrix::HttpResponse>(p->http, [this, p](matrix::HttpResponse r) { onSync(p, r); }));
}

void BadgePoller::onSync(const std::shared_ptr<Poll> &p, const matrix::HttpResponse &r)
{
    if (!current(p))
        return;
    const QString &userId = p->session.userId;
    if (r.status == 429) {
        backOff(userId, r.retryAfter);
        return end(p);
    }
    if (r.status == 401 && !p->refreshed)
        return refresh(p);
    if (!success(r))
        return end(p);
    m_dead.remove(userId);
    m_backoffUntil.remove(userId);
    m_badges.set(userId, countsOf(r.json));
    end(p);
}

void BadgePoller::refresh(const std::shared_ptr<Poll> &p)
{
    if (p->session.refreshToken.isEmpty()) {
        onDead(p->session.userId);
        return end(p);
    }
    // No client here to have read /versions: the v1.3 path, and MSC2918's where it is unknown.
    matrix::api::refresh(*p->http, p->session.refreshToken, u"/_matrix/client/v3/refresh"_s,
        matrix::api::JsonDone(p->http, [this, p](matrix::Result<QJsonObject> r) { onRefresh(p, r); }), 0);
}

void BadgePoller::onRefresh(const std::shared_ptr<Poll> &p, const matrix::Result<QJsonObject> &r)
{
    if (!current(p))
        return;
    const QString &userId = p->session.userId;
    const int status = r.error ? r.error->httpStatus : 200;
    if (status == 401 || status == 403) {
        onDead(userId);
        return end(p);
    }
    const QString access = r.ok() ? r.value.value("access_token"_L1).toString() : QString();
    if (access.isEmpty()) {
        // No answer, another failure, or a reply without a token: try again next time.
        return end(p);
    }
    const QString refreshToken = r.value.value("refresh_token"_L1).toString();
    if (!refreshToken.isEmpty())
        p->session.refreshToken = refreshToken;
    p->session.accessToken = access;
    m_dead.remove(userId);
    if (m_store)
        m_store(userId, access, p->session.refreshToken);
    if (!current(p)) // storing the tokens may have restarted the poller
        return;
    p->refreshed = true;
    p->http->setAccessToken(access);
    sendSync(p);
}

void BadgePoller::onDead(const QString &userId)
{
    const int dead = ++m_dead[userId];
    qCDebug(lcChat) << "badge poll: refresh refused for an inactive account" << dead << "time(s)";
    if (dead > kDeadAllowed)
        m_badges.set(userId, AccountBadge { 0, 0, true });
}

void BadgePoller::backOff(const QString &userId, const QByteArray &retryAfter)
{
    bool ok = false;
    const double seconds = retryAfter.trimmed().toDouble(&ok);
    const qint64 wait
        = ok && seconds > 0 ? qint64(qMin(seconds * 1000, double(kMaxBackoffMs))) : kDefaultBackoffMs;
    m_backoffUntil.insert(userId, now() + wait);
}

void BadgePoller::end(const std::shared_ptr<Poll> &p)
{
    const QString userId = p->session.userId;
    if (!current(p))
        return;
    m_polls.remove(userId);
    p->http->deleteLater();
    emit pollEnded(userId);
}

} // namespace quillo::client

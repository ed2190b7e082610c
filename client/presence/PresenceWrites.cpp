/*
 * Serialises the own presence requests of a client: write appends to a queue and next sends the
 * front entry, whose answer starts the following one. The queue is a named direct child of the
 * client, so later calls find the same object and it is destroyed together with the client.
 */
#include "client/presence/PresenceWrites.h"

#include "client/profiles/StatusMessage.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

namespace quillo::client {

namespace {
constexpr char kName[] = "quillo.presenceWrites";
}

PresenceWrites *PresenceWrites::of(matrix::Client *client)
{
    if (!client)
        return nullptr;
    if (auto *w = client->findChild<PresenceWrites *>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        return w;
    auto *w = new PresenceWrites(client);
    w->setObjectName(QLatin1String(kName));
    return w;
}

void PresenceWrites::write(const QString &presence, matrix::Callback<matrix::Result<QJsonObject>> done,
    std::optional<int> max429Retries)
{
    m_pending.push_back({ presence, std::move(done), max429Retries });
    if (!m_busy)
        next();
}

void PresenceWrites::next()
{
    auto *client = qobject_cast<matrix::Client *>(parent());
    if (m_pending.empty() || !client) {
        m_busy = false;
        return;
    }
    m_busy = true;
    Pending p = std::move(m_pending.front());
    m_pending.pop_front();
    matrix::api::setPresence(client->http(), client->userId(), p.presence, getMyStatusMessage(client),
        matrix::Callback<matrix::Result<QJsonObject>>(this, [this, done = p.done](matrix::Result<QJsonObject> r) {
            // m_busy is still true while done runs, so a write made from inside it only queues,
            // and the next call below sends it.
            done(std::move(r));
            next();
        }),
        p.max429Retries);
}

} // namespace quillo::client

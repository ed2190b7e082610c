// What the profile card reads of a user through the chat store.
#include "client/ChatClient.h"
#include "client/profiles/UserCard.h"
#include "state/ChatStore.h"

#include <QPointer>

namespace quillo::state {

using namespace Qt::StringLiterals;

void ChatStore::getUserCard(const QString &userId, const QJSValue &callback)
{
    // The guard turns null once the store is destroyed, so a late reply is dropped before it
    // touches a member.
    QPointer<ChatStore> self(this);
    // The active room is taken at the moment of the call; switching rooms before the reply does
    // not change which room the card was asked for.
    client::getUserCard(client(), userId, m_activeRoomId,
        matrix::Callback<std::optional<client::UserCard>>(
            this, [self, callback](std::optional<client::UserCard> c) {
                if (!self)
                    return;
                // An absent card is answered as an error, never as an empty map.
                if (!c)
                    return self->answer(callback, u"Not connected"_s);
                self->answer(callback, QString(),
                    QVariantMap { { u"userId"_s, c->userId }, { u"displayName"_s, c->displayName },
                        { u"avatarUrl"_s, c->avatarUrl }, { u"presence"_s, c->presence },
                        { u"statusMsg"_s, c->statusMsg }, { u"role"_s, c->role }, { u"isMe"_s, c->isMe },
                        { u"isIgnored"_s, c->isIgnored } });
            }));
}

void ChatStore::getUserCardExtras(const QString &userId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::getUserCardExtras(client(), userId,
        matrix::Callback<client::UserCardExtras>(this, [self, callback](client::UserCardExtras e) {
            if (!self)
                return;
            // Only known values get a key. The tests ask whether a value is present, not whether
            // it is true: `verified` holding false is inserted as false, an unset one leaves no
            // key. The error stays empty even if the map does.
            QVariantMap extras;
            if (e.verified)
                extras.insert(u"verified"_s, *e.verified);
            if (e.sharedRooms)
                extras.insert(u"sharedRooms"_s, *e.sharedRooms);
            if (e.bio)
                extras.insert(u"bio"_s, *e.bio);
            if (e.timezone)
                extras.insert(u"timezone"_s, *e.timezone);
            self->answer(callback, QString(), extras);
        }));
}

} // namespace quillo::state

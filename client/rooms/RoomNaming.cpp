/*
 * Works out what a room is called, whether it counts as a direct conversation and which server
 * label it gets, from the room's state, summary and membership. A name comes from the name state,
 * else from the two-person case, else from a list of the other members, else from the computed
 * name. The direct-conversation test joins a given set of room ids with dmInviter (through
 * isDirectInvite) and isImplicitDirect. Results are not stored, so an answer holds only for the
 * state at the time of the call.
 */
#include "client/rooms/RoomNaming.h"

#include "core/AppSettings.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QRegularExpression>

#include <algorithm>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

const QString kMember = u"m.room.member"_s;

bool hasNameState(const matrix::Room &room)
{
    // A name that was cleared leaves an empty event behind; that room has no name any more.
    return !room.state().name().isEmpty();
}

// Joined and invited members other than me, ordered by user id.
QStringList otherMembers(const matrix::Room &room)
{
    QStringList out;
    const QString me = room.ownUserId();
    // The state key of a member event is the user it is about, who may differ from its sender. The
    // type is tested first, so the optional key is read only on member events.
    room.state().forEach([&](const matrix::RoomEvent &e) {
        if (e.type != kMember || *e.stateKey == me)
            return;
        const QString m = json::str(e.content, "membership"_L1);
        if (m == "join"_L1 || m == "invite"_L1)
            out.append(*e.stateKey);
    });
    // Sorting keeps a name built from this list the same whatever order the state is visited in.
    std::sort(out.begin(), out.end());
    return out;
}

int joinedOrInvitedInState(const matrix::Room &room)
{
    // My own membership is not left out here, unlike in otherMembers, so a two-person room gives
    // 2.
    return room.state().count(u"join"_s) + room.state().count(u"invite"_s);
}

QString localpart(const QString &userId)
{
    // "@ann:example.org" gives "ann"; an id without a colon only loses its "@".
    QString s = userId.startsWith(u'@') ? userId.mid(1) : userId;
    const qsizetype colon = s.indexOf(u':');
    return colon < 0 ? s : s.left(colon);
}

} // namespace

QString roomDisplayName(const matrix::Room &room)
{
    if (hasNameState(room))
        return room.displayName();
    if (isImplicitDirect(room)) {
        // The partner's name, without the "(@user:server)" that tells equal names apart.
        static const QRegularExpression disambiguation(u"\\s*\\(@[^)]*\\)\\s*$"_s);
        // The pattern is tied to the end and needs the "@": "Ann (@ann:example.org)" becomes
        // "Ann", while "Ann (work)" stays whole.
        QString name = room.displayName();
        name.remove(disambiguation);
        return name;
    }
    const QStringList others = otherMembers(room);
    if (!others.isEmpty()) {
        QStringList names;
        // Up to three others are all named. From four on, two are named and the rest counted: five
        // others give 5 - 2, so "& 3 more".
        const qsizetype shown = others.size() > 3 ? 2 : others.size();
        for (qsizetype i = 0; i < shown; ++i) {
            const QString display = room.state().member(others[i]).displayName;
            names.append(display.isEmpty() ? localpart(others[i]) : display);
        }
        if (others.size() > 3)
            return names.join(", "_L1) + " & "_L1 + QString::number(others.size() - 2) + " more"_L1;
        return names.join(", "_L1);
    }
    const QString computed = room.displayName();
    return computed.isEmpty() ? u"New group"_s : computed;
}

bool isImplicitDirect(const matrix::Room &room)
{
    // The membership test keeps a pending invitation out, even when it shows two members; those go
    // through isDirectInvite.
    return room.membership() == "join"_L1 && !hasNameState(room) && joinedOrInvitedInState(room) == 2;
}

QString dmInviter(const matrix::Room &room)
{
    const matrix::RoomEvent *own = room.state().get(kMember, room.ownUserId());
    if (!own) {
        // Some servers send no member event of mine with an invite; two members and the
        // summary's first hero then stand for the inviter.
        if (room.membership() != "invite"_L1)
            return {};
        const matrix::RoomSummary &summary = room.summary();
        // One of the two counts is enough to use the summary, the other then being 0; the state is
        // counted only when both are absent.
        const int members = summary.joinedCount || summary.invitedCount
                                ? summary.joinedCount.value_or(0) + summary.invitedCount.value_or(0)
                                : joinedOrInvitedInState(room);
        if (members == 2 && summary.heroes && !summary.heroes->isEmpty())
            return summary.heroes->first();
        return {};
    }
    const QString membership = json::str(own->content, "membership"_L1);
    if (membership == "invite"_L1)
        return json::boolean(own->content, "is_direct"_L1) ? own->sender : QString();
    if (membership == "join"_L1) {
        const QJsonObject unsignedData = json::obj(own->json, "unsigned"_L1);
        QJsonObject prev = json::obj(unsignedData, "prev_content"_L1);
        if (prev.isEmpty())
            prev = json::obj(own->json, "prev_content"_L1);
        if (json::str(prev, "membership"_L1) != "invite"_L1 || !json::boolean(prev, "is_direct"_L1))
            return {};
        QString sender = json::str(unsignedData, "prev_sender"_L1);
        if (sender.isEmpty())
            sender = json::str(own->json, "prev_sender"_L1);
        return sender;
    }
    return {};
}

bool isDirectInvite(const matrix::Room &room)
{
    return room.membership() == "invite"_L1 && !dmInviter(room).isEmpty();
}

QString dmPartner(const matrix::Room &room)
{
    const QStringList others = otherMembers(room);
    return others.size() == 1 ? others.first() : QString();
}

QString otherDmMember(const matrix::Client *client, const QString &roomId)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    return room ? dmPartner(*room) : QString();
}

bool isDirectRoom(const QSet<QString> &directSet, const matrix::Room &room)
{
    return directSet.contains(room.id()) || isDirectInvite(room) || isImplicitDirect(room);
}

bool isDirectRoom(const matrix::Client *client, const matrix::Room &room)
{
    // Without a client the set is empty, but the invitation and two-person tests still apply.
    return isDirectRoom(client ? client->directRoomIds() : QSet<QString>(), room);
}

QString serverPart(const QString &id)
{
    const qsizetype first = id.indexOf(u':');
    if (first < 0)
        return {};
    const qsizetype next = id.indexOf(u':', first + 1);
    return next < 0 ? id.mid(first + 1) : id.mid(first + 1, next - first - 1);
}

QString myServerName(const matrix::Client *client)
{
    if (!client)
        return {};
    const QString me = client->userId();
    const qsizetype colon = me.indexOf(u':');
    return colon < 0 ? QString() : me.mid(colon + 1);
}

QString serverLabel(const QString &server)
{
    const QString domain = core::AppSettings::get().workspaceDomain;
    // Requires at least one character before the dot, which also keeps the index below from going
    // negative.
    if (domain.isEmpty() || server.size() <= domain.size() + 1)
        return server;
    // For "acme.example.org" and the domain "example.org" this is 16 - 11 - 1 = 4, the dot after
    // "acme".
    const qsizetype dot = server.size() - domain.size() - 1;
    if (server.at(dot) != u'.' || server.mid(dot + 1).compare(domain, Qt::CaseInsensitive) != 0)
        return server;
    // The pattern allows no dot, so "a.b.example.org" keeps its full name instead of becoming
    // "a.b".
    static const QRegularExpression label(u"^[A-Za-z0-9-]+$"_s);
    const QString shortname = server.left(dot);
    return label.match(shortname).hasMatch() ? shortname : server;
}

QString foreignServerLabel(const QString &myUserId, const matrix::Room &room, bool isDirect, const QString &partner)
{
    const QString mine = serverPart(myUserId);
    QString theirs;
    // In a DM the partner's server counts, not the one in the room id, so a DM with an unknown
    // partner has no label.
    if (isDirect) {
        if (partner.isEmpty())
            return {};
        theirs = serverPart(partner);
    } else {
        theirs = serverPart(room.id());
    }
    if (theirs.isEmpty() || mine.isEmpty() || theirs == mine)
        return {};
    return serverLabel(theirs);
}

} // namespace quillo::client

#pragma once

#include <QSet>
#include <QString>

namespace quillo::matrix {
class Client;
class Room;
} // namespace quillo::matrix

// Naming and direct-conversation rules shared by the room list, the messages and the
// administration views. All of them are plain reads: a missing room or state gives "" or false.
namespace quillo::client {

// The name a room is shown under: its name state, the partner of an implicit DM without the
// "(@user:server)" disambiguation, the other members ("Ann, Bob & 3 more"), or the computed name.
QString roomDisplayName(const matrix::Room &room);

// Joined, no name state, exactly two members joined or invited.
bool isImplicitDirect(const matrix::Room &room);

// Who invited me into a DM: the sender of my member event when it is a direct invite (for a
// join, its previous content and sender); "" when the room is not a direct invitation.
QString dmInviter(const matrix::Room &room);
// My membership is `invite` and the invite names a DM inviter.
bool isDirectInvite(const matrix::Room &room);

// The one member other than me who is joined or invited; "" when there is not exactly one.
QString dmPartner(const matrix::Room &room);
// The same for a room id; "" (null) without a client or for an unknown room.
QString otherDmMember(const matrix::Client *client, const QString &roomId);

// In the m.direct set, a direct invitation, or an implicit DM. The first form is for callers
// that test many rooms and read the m.direct set once.
bool isDirectRoom(const matrix::Client *client, const matrix::Room &room);
bool isDirectRoom(const QSet<QString> &directSet, const matrix::Room &room);

// "example.org" from "@a:example.org:8448" or "!r:example.org": between the first ":" and the
// next one; "" when the id has no ":".
QString serverPart(const QString &id);
// Everything after the first ":" of my user id, a port included; "" without a client.
QString myServerName(const matrix::Client *client);

// A server name as shown to the user: a direct subdomain of the workspace domain is shown as
// its shortname, anything else as it is.
QString serverLabel(const QString &server);
// The foreign server label of a room ("" when the room is on my server or nothing is known).
// `isDirect` and `partner` are the room's DM flag and partner, already worked out by the caller.
QString foreignServerLabel(const QString &myUserId, const matrix::Room &room, bool isDirect, const QString &partner);

} // namespace quillo::client

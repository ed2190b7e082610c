// Rooms and spaces from the command line: the lists with their records, direct messages,
// creating channels, groups and spaces, the directory, joining, favourites and muting.
#include "CliCommands.h"
#include "client/rooms/DirectMessages.h"
#include "client/rooms/Directory.h"
#include "client/rooms/Membership.h"
#include "client/rooms/RoomCreation.h"
#include "client/rooms/RoomList.h"
#include "client/rooms/RoomMuting.h"
#include "client/rooms/SpaceLinks.h"

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {

// A flag that is off prints `-` rather than nothing, so its column is never blank.
QString flag(bool on, const QString &word)
{
    return on ? word : u"-"_s;
}

// The unnamed namespace keeps this helper local, so the function of the same name in the profile
// commands does not clash with it.
matrix::Callback<matrix::VoidResult> finished(CliContext &cx, const QString &what)
{
    return matrix::Callback<matrix::VoidResult>(cx.owner, [&cx, what](matrix::VoidResult r) {
        if (!r.ok())
            return cx.fail(what + u" failed: "_s + r.error->message());
        cx.finish(0);
    });
}

// Completion for operations that yield a room id. On success the id stands alone on its line, with
// no record word before it, so a script can take the output as it is.
client::RoomIdDone printRoomId(CliContext &cx, const QString &what)
{
    return client::RoomIdDone(cx.owner, [&cx, what](matrix::Result<QString> r) {
        if (!r.ok())
            return cx.fail(what + u" failed: "_s + r.error->message());
        cx.out << r.value << Qt::endl;
        cx.finish(0);
    });
}

// Has three outcomes: true, false, or nothing for any other word. In the last case `fail` has
// already been called, so the caller must simply stop and not report again. The comparison is
// exact, so `On` is refused.
std::optional<bool> onOff(CliContext &cx, const QString &word)
{
    if (word == "on"_L1)
        return true;
    if (word == "off"_L1)
        return false;
    cx.fail(u"expected on or off, not "_s + word);
    return std::nullopt;
}

// ROOM id name direct lastTs unread highlights members invite encrypted favourite dmUser
// external parent partnerPending retention preview
void listRooms(CliContext &cx, const QStringList &)
{
    // The list is returned directly rather than through a callback, so the command prints and
    // finishes within this one call.
    for (const client::RoomItem &r : client::listRooms(cx.chat.client())) {
        // The order of the columns is the output format and must stay in step with the ROOM
        // comment above. An unset retention prints an empty column, while a retention of 0 prints
        // `0`, so the two can be told apart.
        cx.out << "ROOM\t" << r.id << '\t' << cliField(r.name) << '\t' << flag(r.isDirect, u"direct"_s) << '\t' << r.lastTs
               << '\t' << r.unread << '\t' << r.mentionHighlight << '\t' << r.memberCount << '\t'
               << flag(r.pendingInvite, u"invite"_s) << '\t' << flag(r.isEncrypted, u"encrypted"_s) << '\t'
               << flag(r.isFavourite, u"favourite"_s) << '\t' << r.dmUserId << '\t' << r.external << '\t' << r.parentSpaceId
               << '\t' << flag(r.dmPartnerPending, u"pending"_s) << '\t'
               << (r.retentionMs ? QString::number(*r.retentionMs) : QString()) << '\t' << cliField(r.preview) << Qt::endl;
    }
    cx.finish(0);
}

// SPACE id name children(comma) manage invite public members
void listSpaces(CliContext &cx, const QStringList &)
{
    for (const client::SpaceItem &s : client::listSpaces(cx.chat.client())) {
        // The child ids share one column, joined by commas, because tabs separate the columns. An
        // unknown member count is left empty instead of being shown as 0.
        cx.out << "SPACE\t" << s.id << '\t' << cliField(s.name) << '\t' << s.childRoomIds.join(u',') << '\t'
               << flag(s.canManage, u"manage"_s) << '\t' << flag(s.pendingInvite, u"invite"_s) << '\t'
               << flag(s.isPublic, u"public"_s) << '\t' << (s.memberCount ? QString::number(*s.memberCount) : QString())
               << Qt::endl;
    }
    cx.finish(0);
}

void createChannel(CliContext &cx, const QStringList &a)
{
    // The first argument must be one of two exact words. Anything else ends the command before a
    // request is made, so a typing mistake cannot pick a visibility by default.
    const bool isPublic = a[0] == "public"_L1;
    if (!isPublic && a[0] != "private"_L1)
        return cx.fail(u"expected public or private, not "_s + a[0]);
    // The flag passed here is true for a private channel, the reverse of what `createSpace` is
    // given below. The words after the first form the name: `public Tea Room` gives "Tea Room".
    client::createChannel(cx.chat.client(), a.mid(1).join(u' '), !isPublic, printRoomId(cx, u"create-channel"_s));
}

void createSpace(CliContext &cx, const QStringList &a)
{
    const bool isPublic = a[0] == "public"_L1;
    if (!isPublic && a[0] != "private"_L1)
        return cx.fail(u"expected public or private, not "_s + a[0]);
    // Takes `isPublic` itself, not its negation as for channels; copying the call from one to the
    // other would swap public and private.
    client::createSpace(cx.chat.client(), a.mid(1).join(u' '), isPublic, printRoomId(cx, u"create-space"_s));
}

// Sorts the arguments by form, not by position: `ann name=Trip bob` gives the name "Trip" and the
// users ann and bob. If `name=` occurs twice the last one wins, and without it the name stays
// empty. A name with spaces must be quoted in the shell, since only its own argument is read.
void createGroup(CliContext &cx, const QStringList &a)
{
    QString name;
    QStringList users;
    for (const QString &arg : a) {
        if (arg.startsWith("name="_L1))
            name = arg.mid(5);
        else
            users << arg;
    }
    client::createGroup(cx.chat.client(), users, name, printRoomId(cx, u"create-group"_s));
}

void directory(CliContext &cx, const QStringList &a)
{
    // The terms are joined into one search text, which is empty when none are given.
    client::searchPublicRooms(
        cx.chat.client(), a.join(u' '),
        matrix::Callback<matrix::Result<QList<client::PublicRoomItem>>>(cx.owner, [&cx](matrix::Result<QList<client::PublicRoomItem>> r) {
            if (!r.ok())
                return cx.fail(u"directory failed: "_s + r.error->message());
            // Reached only after the error check, because `r.value` is meaningful only for a
            // successful result.
            for (const client::PublicRoomItem &p : r.value)
                cx.out << "PUBLIC\t" << p.id << '\t' << cliField(p.name) << '\t' << p.alias << '\t' << p.memberCount << '\t'
                       << flag(p.joined, u"joined"_s) << '\t' << flag(p.isSpace, u"space"_s) << '\t' << cliField(p.topic) << Qt::endl;
            cx.finish(0);
        }));
}

void favourite(CliContext &cx, const QStringList &a)
{
    // The condition tests whether the optional holds a value, not the value itself: `off` gives an
    // optional holding false, which still enters the branch. For a wrong word `onOff` has already
    // failed the command, so no else is needed.
    if (const auto on = onOff(cx, a[1]))
        client::setFavourite(cx.chat.client(), a[0], *on, finished(cx, u"favourite"_s));
}

void mute(CliContext &cx, const QStringList &a)
{
    // Follows the same pattern as `favourite`: `*on` is the wanted state, so repeating the command
    // asks for the same state instead of flipping it.
    if (const auto on = onOff(cx, a[1]))
        client::setRoomMuted(cx.chat.client(), a[0], *on, finished(cx, u"mute"_s));
}

const CliCommandRegistration listRoomsCommand{
    {u"list-rooms"_s, 0, true, u"list-rooms                the room list, one ROOM line per room"_s, listRooms}};
const CliCommandRegistration listSpacesCommand{
    {u"list-spaces"_s, 0, true, u"list-spaces               the spaces, one SPACE line each"_s, listSpaces}};
// The handler is a lambda without captures, since all it needs comes in through `cx` and `a`.
const CliCommandRegistration dmCommand{{u"dm"_s, 1, true, u"dm USER                   start (or find) the DM with a user; prints its room id"_s,
                                        [](CliContext &cx, const QStringList &a) {
                                            client::startDirectMessage(cx.chat.client(), a[0], printRoomId(cx, u"dm"_s));
                                        }}};
const CliCommandRegistration channelCommand{
    {u"create-channel"_s, 2, true, u"create-channel public|private NAME...  a public or an encrypted private channel"_s, createChannel}};
const CliCommandRegistration groupCommand{
    {u"create-group"_s, 1, true, u"create-group [name=NAME] USER...  an encrypted group with these people"_s, createGroup}};
const CliCommandRegistration spaceCommand{
    {u"create-space"_s, 2, true, u"create-space public|private NAME...    a space"_s, createSpace}};
const CliCommandRegistration directoryCommand{
    {u"directory"_s, 0, true, u"directory [TERM...]       my server's public rooms, one PUBLIC line each"_s, directory}};
// Prints the id because the argument may be an alias, which leaves the caller without the real
// room id.
const CliCommandRegistration joinPublicCommand{
    {u"join-public"_s, 1, true, u"join-public ID_OR_ALIAS   join a room from the directory; prints its id"_s,
     [](CliContext &cx, const QStringList &a) { client::joinPublicRoom(cx.chat.client(), a[0], printRoomId(cx, u"join-public"_s)); }}};
// Uses `finished` rather than `printRoomId`, so success prints nothing; the caller named the room
// already.
const CliCommandRegistration acceptCommand{
    {u"accept-invite"_s, 1, true, u"accept-invite ROOM        join a room I am invited to"_s,
     [](CliContext &cx, const QStringList &a) { client::acceptInvite(cx.chat.client(), a[0], finished(cx, u"accept-invite"_s)); }}};
const CliCommandRegistration favouriteCommand{
    {u"favourite"_s, 2, true, u"favourite ROOM on|off     mark or unmark a favourite"_s, favourite}};
const CliCommandRegistration muteCommand{{u"mute"_s, 2, true, u"mute ROOM on|off          mute or unmute a room"_s, mute}};

} // namespace

} // namespace quillo::tools

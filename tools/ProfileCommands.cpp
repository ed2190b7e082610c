// Profiles from the command line: reading one's own or another user's profile, setting the
// display name and status message, searching the user directory.
#include "CliCommands.h"
#include "client/profiles/OwnProfile.h"
#include "client/profiles/Presence.h"
#include "client/profiles/StatusMessage.h"
#include "client/profiles/UserCard.h"
#include "client/profiles/UserSearch.h"

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {

// Builds the completion for commands that end in plain success or failure. `what` is copied into
// the lambda because the reply comes after this function has returned; `cx` is held by reference
// and so must outlive the request. Returning straight from the failure branch keeps `finish(0)`
// from following a `fail`.
matrix::Callback<matrix::VoidResult> finished(CliContext &cx, const QString &what)
{
    return matrix::Callback<matrix::VoidResult>(cx.owner, [&cx, what](matrix::VoidResult r) {
        if (!r.ok())
            return cx.fail(what + u" failed: "_s + r.error->message());
        cx.finish(0);
    });
}

// ME userId name avatarUrl status        (own profile, read from the server first)
// USER userId name avatarUrl presence status role ignored external
void profile(CliContext &cx, const QStringList &a)
{
    matrix::Client *client = cx.chat.client();
    // Naming one's own id gives the same ME line as giving no argument, and a ROOM argument is
    // then ignored.
    if (a.isEmpty() || a.first() == client->userId()) {
        client::loadMyProfileFromServer(
            client, matrix::Callback<matrix::VoidResult>(cx.owner, [&cx](matrix::VoidResult) {
                // The result of the load is not looked at: whatever `getMyProfile` holds
                // afterwards is printed, and only its absence ends in a failure.
                matrix::Client *c = cx.chat.client();
                const auto me = client::getMyProfile(c);
                if (!me)
                    return cx.fail(u"Not connected"_s);
                cx.out << "ME\t" << me->userId << '\t' << cliField(me->displayName) << '\t' << me->avatarUrl
                       << '\t' << cliField(client::getMyStatusMessage(c)) << Qt::endl;
                cx.finish(0);
            }));
        return;
    }
    // The room is optional; without it the card is asked for with an empty room id.
    const QString room = a.size() > 1 ? a.at(1) : QString();
    client::getUserCard(client, a.first(), room,
        matrix::Callback<std::optional<client::UserCard>>(
            cx.owner, [&cx](std::optional<client::UserCard> card) {
                if (!card)
                    return cx.fail(u"Not connected"_s);
                // Names and status text pass through `cliField`, while ids and addresses are
                // written as they are. An empty role becomes `-`, so that column is never blank.
                cx.out << "USER\t" << card->userId << '\t' << cliField(card->displayName) << '\t'
                       << card->avatarUrl << '\t' << card->presence << '\t' << cliField(card->statusMsg)
                       << '\t' << (card->role.isEmpty() ? u"-"_s : card->role) << '\t'
                       << (card->isIgnored ? u"ignored"_s : u"-"_s) << '\t' << card->external << Qt::endl;
                cx.finish(0);
            }));
}

void setName(CliContext &cx, const QStringList &a)
{
    // The words are joined again with single spaces: `set-name Ada Smith` arrives as two arguments
    // and sets the one name "Ada Smith".
    client::setDisplayName(cx.chat.client(), a.join(u' '), finished(cx, u"set-name"_s));
}

void setStatus(CliContext &cx, const QStringList &a)
{
    // With no arguments the join gives an empty string, which is how the status is cleared.
    client::setMyStatusMessage(cx.chat.client(), a.join(u' '), finished(cx, u"set-status"_s));
}

// FOUND userId name avatarUrl
void searchUsers(CliContext &cx, const QStringList &a)
{
    client::searchUsers(cx.chat.client(), a.join(u' '),
        matrix::Callback<QList<client::UserSearchResult>>(
            cx.owner, [&cx](QList<client::UserSearchResult> found) {
                // A search without hits prints no line and still ends with 0, so a script has to
                // count the FOUND lines.
                for (const client::UserSearchResult &u : found)
                    cx.out << "FOUND\t" << u.userId << '\t' << cliField(u.displayName) << '\t' << u.avatarUrl
                           << Qt::endl;
                cx.finish(0);
            }));
}

// The registrations are namespace-scope objects, so their constructors run without a call from
// this code; a handler is reachable only through its entry here.
const CliCommandRegistration profileCmd({ u"profile"_s, 0, true,
    u"profile [USER [ROOM]]    own profile (ME line) or a user's card (USER line)"_s, profile });
const CliCommandRegistration setNameCmd(
    { u"set-name"_s, 1, false, u"set-name NAME    set the own display name"_s, setName });
const CliCommandRegistration setStatusCmd({ u"set-status"_s, 0, false,
    u"set-status [TEXT]    set (or with no text clear) the status message"_s, setStatus });
const CliCommandRegistration searchUsersCmd({ u"search-users"_s, 1, false,
    u"search-users TERM    search the user directory (FOUND lines)"_s, searchUsers });

} // namespace

} // namespace quillo::tools

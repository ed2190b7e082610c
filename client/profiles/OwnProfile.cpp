/*
 * Reads, loads and changes the signed-in user's name and avatar. Loads and accepted changes put
 * their values into the client's AccountProfileState, which getMyProfile prefers over what
 * presence and room memberships say. Changing the avatar takes two requests in a fixed order: the
 * upload yields the address that the profile field is then set to.
 */
#include "client/profiles/OwnProfile.h"

#include "client/media/MediaUpload.h"
#include "client/media/MediaUrls.h"
#include "client/profiles/AccountProfileState.h"
#include "client/profiles/KnownUsers.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::VoidResult;

namespace {

// An empty value counts as none.
std::optional<QString> nonEmpty(const QString &s)
{
    // With nullopt in the state, getMyProfile moves on to its next source; an empty string there
    // would be taken as the name to show.
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

void putProfileField(
    matrix::Client *client, const QString &field, const QString &value, matrix::Callback<VoidResult> done)
{
    QPointer<matrix::Client> guard(client);
    client->http().put(matrix::api::v3({ u"profile"_s, client->userId(), field }), { { field, value } },
        matrix::Callback<matrix::HttpResponse>(client, [guard, field, value, done](matrix::HttpResponse r) {
            if (!r.ok()) {
                done(VoidResult::failure(*r.error));
                return;
            }
            // An empty guard makes of answer null, so the state is skipped when the client is
            // gone, and done still runs.
            if (auto *state = AccountProfileState::of(guard.data())) {
                // The callers pass only displayname or avatar_url, so everything else lands in the
                // avatar. A further field would need its own branch here.
                if (field == "displayname"_L1)
                    state->displayName = nonEmpty(value);
                else
                    state->avatarMxc = nonEmpty(value);
            }
            done(VoidResult {});
        }));
}

} // namespace

std::optional<MyProfile> getMyProfile(const matrix::Client *client)
{
    if (!client || client->userId().isEmpty())
        return std::nullopt;
    const QString me = client->userId();
    const AccountProfileState *state = AccountProfileState::find(client);
    const std::optional<KnownUser> known = knownUser(client, me);

    MyProfile p;
    p.userId = me;
    // For "@alice:example.org", a stored name wins outright. Without one, a known name equal to
    // that whole id is passed over and "alice" is shown.
    if (state && state->displayName)
        p.displayName = *state->displayName;
    else if (known && !known->displayName.isEmpty() && known->displayName != me)
        p.displayName = known->displayName;
    else
        p.displayName = localPart(me);

    QString avatar;
    // The stored address and the known one are both unconverted media addresses; the thumbnail
    // address is made once, below, from whichever was chosen.
    if (state && state->avatarMxc)
        avatar = *state->avatarMxc;
    else if (known)
        avatar = known->avatarMxc;
    p.avatarUrl = avatarThumbnailUrl(client, avatar, 96);
    return p;
}

void loadMyProfileFromServer(matrix::Client *client, matrix::Callback<VoidResult> done)
{
    if (!client || client->userId().isEmpty()) {
        done(VoidResult {});
        return;
    }
    QPointer<matrix::Client> guard(client);
    client->http().get(matrix::api::v3({ u"profile"_s, client->userId() }), {},
        matrix::Callback<matrix::HttpResponse>(client, [guard, done](matrix::HttpResponse r) {
            // A failed read leaves the state as it was. A successful one overwrites both values,
            // so a field missing from the answer is cleared.
            if (r.ok()) {
                if (auto *state = AccountProfileState::of(guard.data())) {
                    state->avatarMxc = nonEmpty(matrix::json::str(r.json, "avatar_url"_L1));
                    state->displayName = nonEmpty(matrix::json::str(r.json, "displayname"_L1));
                }
            }
            done(VoidResult {});
        }));
}

void setDisplayName(matrix::Client *client, const QString &name, matrix::Callback<VoidResult> done)
{
    if (!client || client->userId().isEmpty()) {
        done(VoidResult {});
        return;
    }
    putProfileField(client, u"displayname"_s, name, std::move(done));
}

void setMyAvatar(matrix::Client *client, const QByteArray &bytes, const QString &fileName,
    const QString &mimeType, matrix::Callback<VoidResult> done)
{
    if (!client || client->userId().isEmpty()) {
        done(VoidResult {});
        return;
    }
    QPointer<matrix::Client> guard(client);
    uploadMedia(client, bytes, fileName, mimeType,
        matrix::Callback<matrix::Result<QString>>(client, [guard, done](matrix::Result<QString> r) {
            // The profile field is written only after a successful upload, so a failed one leaves
            // the current avatar in place.
            if (!r.ok()) {
                done(VoidResult::failure(*r.error));
                return;
            }
            if (!guard)
                return;
            putProfileField(guard.data(), u"avatar_url"_s, r.value, done);
        }));
}

} // namespace quillo::client

/*
 * Reads and writes the m.bio and m.tz profile fields over HTTP. Each request first fetches what
 * the server supports, because the path prefix depends on it, and only then sends the GET, PUT or
 * DELETE. Both setters share setField, and reading the own profile is the general read with the
 * own user id.
 */
#include "client/profiles/ExtendedProfile.h"

#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/api/ServerSupport.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::VoidResult;

namespace {

// Read afresh for each call: the server may have been upgraded since the client started.
void readVersions(matrix::Client *client, matrix::Callback<matrix::Result<matrix::ServerSupport>> done)
{
    matrix::fetchServerSupport(client->http(), std::move(done));
}

QString fieldPath(const QString &prefix, const QString &userId, const QString &key)
{
    return prefix + matrix::path({ u"profile"_s, userId, key });
}

void setField(
    matrix::Client *client, const QString &key, const QString &text, matrix::Callback<VoidResult> done)
{
    // Without a client or a user id this reports success, so the result does not tell the caller
    // that nothing was sent.
    if (!client || client->userId().isEmpty()) {
        done(VoidResult {});
        return;
    }
    const QString value = text.trimmed();
    // The client can be destroyed while the versions are being fetched, so the answer works
    // through this guard and not the raw pointer.
    QPointer<matrix::Client> guard(client);
    readVersions(client,
        matrix::Callback<
            matrix::Result<matrix::ServerSupport>>(client, [=](matrix::Result<matrix::ServerSupport> v) {
            if (!v.ok()) {
                done(VoidResult::failure(*v.error));
                return;
            }
            if (!guard)
                return;
            const QString p = fieldPath(v.value.extendedProfilePrefix(), guard->userId(), key);
            // The trimmed text picks the method. For m.tz, " Europe/Paris " sends a PUT with
            // "Europe/Paris", while a text of spaces only becomes empty and sends a DELETE to the
            // same path.
            matrix::HttpRequest req = value.isEmpty()
                ? matrix::HttpRequest::json("DELETE", p, {})
                : matrix::HttpRequest::json("PUT", p, { { key, value } });
            guard->http().send(std::move(req),
                matrix::Callback<matrix::HttpResponse>(guard.data(), [done](matrix::HttpResponse r) {
                    done(r.ok() ? VoidResult {} : VoidResult::failure(*r.error));
                }));
        }));
}

} // namespace

bool versionsSupportExtendedProfiles(const QJsonObject &versions)
{
    // Works on an answer the caller already holds, so no request is made here.
    return matrix::ServerSupport::fromVersions(versions).extendedProfiles();
}

QString extendedProfilePrefix(const QJsonObject &versions)
{
    return matrix::ServerSupport::fromVersions(versions).extendedProfilePrefix();
}

void supportsExtendedProfiles(matrix::Client *client, matrix::Callback<bool> done)
{
    if (!client) {
        done(false);
        return;
    }
    readVersions(client,
        matrix::Callback<matrix::Result<matrix::ServerSupport>>(client,
            [done](matrix::Result<matrix::ServerSupport> v) { done(v.ok() && v.value.extendedProfiles()); }));
}

void getExtendedProfile(matrix::Client *client, const QString &userId, matrix::Callback<ExtendedProfile> done)
{
    if (!client || userId.isEmpty()) {
        done(ExtendedProfile {});
        return;
    }
    QPointer<matrix::Client> guard(client);
    readVersions(client,
        matrix::Callback<matrix::Result<matrix::ServerSupport>>(
            client, [=](matrix::Result<matrix::ServerSupport> v) {
                // ok is tested first, since the value means nothing after a failed fetch. Unlike
                // setField, this path still calls done when the client is gone.
                if (!v.ok() || !guard) {
                    done(ExtendedProfile {});
                    return;
                }
                const QString p = v.value.extendedProfilePrefix() + matrix::path({ u"profile"_s, userId });
                guard->http().get(p, {},
                    matrix::Callback<matrix::HttpResponse>(guard.data(), [done](matrix::HttpResponse r) {
                        // Both fields start absent, so a failed request and a profile without
                        // these fields look the same to the caller.
                        ExtendedProfile out;
                        if (r.ok()) {
                            out.bio = matrix::json::optStr(r.json, "m.bio"_L1);
                            out.timezone = matrix::json::optStr(r.json, "m.tz"_L1);
                        }
                        done(out);
                    }));
            }));
}

void getMyExtendedProfile(matrix::Client *client, matrix::Callback<ExtendedProfile> done)
{
    // A null client gives an empty user id, which getExtendedProfile answers at once with an empty
    // profile.
    getExtendedProfile(client, client ? client->userId() : QString(), std::move(done));
}

void setMyBio(matrix::Client *client, const QString &text, matrix::Callback<VoidResult> done)
{
    setField(client, u"m.bio"_s, text, std::move(done));
}

void setMyTimezone(matrix::Client *client, const QString &text, matrix::Callback<VoidResult> done)
{
    setField(client, u"m.tz"_s, text, std::move(done));
}

} // namespace quillo::client

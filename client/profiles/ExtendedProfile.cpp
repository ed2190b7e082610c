#include "client/profiles/ExtendedProfile.h"

#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::VoidResult;

namespace {

constexpr auto kStableFeature = "uk.tcpip.msc4133.stable"_L1;
constexpr auto kUnstableFeature = "uk.tcpip.msc4133"_L1;

bool feature(const QJsonObject &versions, QLatin1String name)
{
    return matrix::json::boolean(matrix::json::obj(versions, "unstable_features"_L1), name);
}

// "v1.16" or any later version.
bool hasStableVersion(const QJsonObject &versions)
{
    static const QRegularExpression re(uR"(^v(\d+)\.(\d+)$)"_s);
    for (const QString &v : matrix::json::strings(matrix::json::arr(versions, "versions"_L1))) {
        const auto m = re.match(v);
        if (!m.hasMatch())
            continue;
        const int major = m.captured(1).toInt(), minor = m.captured(2).toInt();
        if (major > 1 || (major == 1 && minor >= 16))
            return true;
    }
    return false;
}

void readVersions(matrix::Client *client, matrix::Callback<matrix::Result<QJsonObject>> done)
{
    matrix::HttpRequest req = matrix::HttpRequest::get(u"/_matrix/client/versions"_s);
    req.authenticated = false;
    client->http().send(
        std::move(req), matrix::Callback<matrix::HttpResponse>(client, [done](matrix::HttpResponse r) {
            if (!r.ok())
                done(matrix::Result<QJsonObject>::failure(*r.error));
            else
                done(matrix::Result<QJsonObject> { r.json, {} });
        }));
}

QString fieldPath(const QString &prefix, const QString &userId, const QString &key)
{
    return prefix + matrix::path({ u"profile"_s, userId, key });
}

void setField(
    matrix::Client *client, const QString &key, const QString &text, matrix::Callback<VoidResult> done)
{
    if (!client || client->userId().isEmpty()) {
        done(VoidResult {});
        return;
    }
    const QString value = text.trimmed();
    QPointer<matrix::Client> guard(client);
    readVersions(
        client, matrix::Callback<matrix::Result<QJsonObject>>(client, [=](matrix::Result<QJsonObject> v) {
            if (!v.ok()) {
                done(VoidResult::failure(*v.error));
                return;
            }
            if (!guard)
                return;
            const QString p = fieldPath(extendedProfilePrefix(v.value), guard->userId(), key);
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
    return hasStableVersion(versions) || feature(versions, kUnstableFeature)
        || feature(versions, kStableFeature);
}

QString extendedProfilePrefix(const QJsonObject &versions)
{
    if (hasStableVersion(versions) || feature(versions, kStableFeature))
        return u"/_matrix/client/v3"_s;
    return u"/_matrix/client/unstable/uk.tcpip.msc4133"_s;
}

void supportsExtendedProfiles(matrix::Client *client, matrix::Callback<bool> done)
{
    if (!client) {
        done(false);
        return;
    }
    readVersions(
        client, matrix::Callback<matrix::Result<QJsonObject>>(client, [done](matrix::Result<QJsonObject> v) {
            done(v.ok() && versionsSupportExtendedProfiles(v.value));
        }));
}

void getExtendedProfile(matrix::Client *client, const QString &userId, matrix::Callback<ExtendedProfile> done)
{
    if (!client || userId.isEmpty()) {
        done(ExtendedProfile {});
        return;
    }
    QPointer<matrix::Client> guard(client);
    readVersions(
        client, matrix::Callback<matrix::Result<QJsonObject>>(client, [=](matrix::Result<QJsonObject> v) {
            if (!v.ok() || !guard) {
                done(ExtendedProfile {});
                return;
            }
            const QString p = extendedProfilePrefix(v.value) + matrix::path({ u"profile"_s, userId });
            guard->http().get(
                p, {}, matrix::Callback<matrix::HttpResponse>(guard.data(), [done](matrix::HttpResponse r) {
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

#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The own biography and time zone; each absent when not set (or not text).
struct ExtendedProfile {
    Q_GADGET
    Q_PROPERTY(QVariant bio READ bioValue)
    Q_PROPERTY(QVariant timezone READ timezoneValue)
public:
    std::optional<QString> bio;
    std::optional<QString> timezone;

    QVariant bioValue() const { return bio ? QVariant(*bio) : QVariant(); }
    QVariant timezoneValue() const { return timezone ? QVariant(*timezone) : QVariant(); }
};

// From a /versions answer: whether the server has extended profiles, and under which prefix
// ("/_matrix/client/v3" once stable, else the unstable one).
bool versionsSupportExtendedProfiles(const QJsonObject &versions);
QString extendedProfilePrefix(const QJsonObject &versions);

// False without a client or when /versions fails.
void supportsExtendedProfiles(matrix::Client *client, matrix::Callback<bool> done);

// Another user's extended profile fields (used by the profile card); empty on any failure.
void getExtendedProfile(
    matrix::Client *client, const QString &userId, matrix::Callback<ExtendedProfile> done);
void getMyExtendedProfile(matrix::Client *client, matrix::Callback<ExtendedProfile> done);

// Trimmed; an empty text deletes the field. Server failures reach the caller; without a client
// they do nothing.
void setMyBio(matrix::Client *client, const QString &text, matrix::Callback<matrix::VoidResult> done);
void setMyTimezone(matrix::Client *client, const QString &text, matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client

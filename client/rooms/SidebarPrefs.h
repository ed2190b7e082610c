#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Account data that orders, hides and folds the sections of the home list on every device.
inline constexpr const char *SIDEBAR_PREFS_TYPE = "io.quillo.sidebar";
// "fav", "convo", "dm".
QStringList sidebarDefaultOrder();

struct SidebarPrefs {
    QStringList order;
    QStringList hidden;
    QStringList folded;

    // {v: 1, order, hidden, folded}: what is written as account data.
    QJsonObject toJson() const;
    bool operator==(const SidebarPrefs &) const = default;
};

// Any content (missing, not an object, fields of the wrong type) becomes a usable record: each
// list keeps its strings, and the default keys missing from `order` are appended in default
// order. Other keys and duplicates stay.
SidebarPrefs normalizeSidebarPrefs(const QJsonValue &content);
QJsonObject normalizeSidebarPrefsJson(const QJsonObject &content);

// The account's record, normalised; the defaults without a client.
SidebarPrefs getSidebarPrefs(const matrix::Client *client);
// Writes the record as account data; does nothing (and succeeds) without a client.
void setSidebarPrefs(
    matrix::Client *client, const SidebarPrefs &prefs, matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client

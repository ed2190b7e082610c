#pragma once

#include "matrix/events/RoomEvent.h"

#include <QByteArray>

#include <QString>

#include <memory>
#include <optional>

namespace quillo::matrix {

// Reads events from their JSON bytes (the cache's rows), keeping the bytes as the event's JSON.
// One reader shares repeated texts (types, senders) between the events it reads.
class EventReader
{
public:
    EventReader();
    ~EventReader();
    EventReader(const EventReader &) = delete;
    EventReader &operator=(const EventReader &) = delete;

    // An invalid event (isValid() false) when the bytes are not an event object.
    RoomEvent read(const QByteArray &bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// "membership" and "displayname" of a member event's content (absent or not a string: empty),
// read from the event's bytes without building its content. None when the bytes are not one
// JSON object.
struct MemberNames
{
    QString membership;
    QString displayName;
};
std::optional<MemberNames> readMemberNames(const QByteArray &eventBytes);

} // namespace quillo::matrix

"""What the server says it speaks (/versions), and the older behaviour it shows when told to
advertise less: an older server refuses newer filter fields and has no newer endpoints."""

from .errors import MatrixError

VERSIONS = ["r0.6.1", "v1.1", "v1.2", "v1.3", "v1.4", "v1.5", "v1.6", "v1.7", "v1.8", "v1.9",
            "v1.10", "v1.11", "v1.12"]

UNSTABLE_FEATURES = {
    "uk.tcpip.msc4133": True,  # extended profiles
    "uk.tcpip.msc4133.stable": True,
    "uk.half-shot.msc2666.query_mutual_rooms": True,
    "org.matrix.msc3266": True,  # room summaries
    "org.matrix.msc3575": False,
}


def answer(state):
    override = getattr(state, "versions_override", None)
    if override is not None:
        return override
    return {"versions": VERSIONS, "unstable_features": UNSTABLE_FEATURES}


def advertises(state, major, minor, feature=None):
    """Whether /versions lists v{major}.{minor} or later, or sets the unstable feature."""
    body = answer(state)
    features = body.get("unstable_features") if isinstance(body.get("unstable_features"), dict) else {}
    if feature is not None and features.get(feature) is True:
        return True
    for v in body.get("versions") or []:
        if isinstance(v, str) and v.startswith("v"):
            try:
                ma, mi = (int(x) for x in v[1:].split("."))
            except ValueError:
                continue
            if (ma, mi) >= (major, minor):
                return True
    return False


def unrecognized(state):
    """An endpoint this server does not have: 404 today, 400 from older servers (as told)."""
    return MatrixError(getattr(state, "unrecognized_status", 404), "M_UNRECOGNIZED", "Unrecognized request")


# Fields of a room event filter up to v1.3; v1.4 added unread_thread_notifications.
_ROOM_EVENT_FILTER_V1_3 = {"limit", "not_senders", "not_types", "senders", "types", "not_rooms", "rooms",
                           "contains_url", "lazy_load_members", "include_redundant_members",
                           "related_by_senders", "related_by_rel_types"}


def check_filter(state, f):
    """Refuses what an older server's filter schema refuses: fields of later versions."""
    if advertises(state, 1, 4, "org.matrix.msc3773"):
        return
    room = f.get("room") if isinstance(f.get("room"), dict) else {}
    for part in ("timeline", "state", "ephemeral", "account_data"):
        section = room.get(part)
        if not isinstance(section, dict):
            continue
        for key in section:
            if key not in _ROOM_EVENT_FILTER_V1_3:
                raise MatrixError(400, "M_UNKNOWN",
                                  f"Additional properties are not allowed ('{key}' was unexpected)")

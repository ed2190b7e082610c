"""Event filters as clients send them (inline JSON or a stored filter id)."""

import fnmatch
import json

from .errors import MatrixError
from .versions import check_filter


def parse_filter(req, raw):
    """A filter dict from an inline JSON text or a stored id; {} when absent."""
    if raw is None or raw == "":
        return {}
    if raw.lstrip().startswith("{"):
        try:
            value = json.loads(raw)
        except ValueError:
            raise MatrixError(400, "M_NOT_JSON", "filter is not valid JSON")
        if not isinstance(value, dict):
            raise MatrixError(400, "M_BAD_JSON", "filter must be an object")
        check_filter(req.state, value)
        return value
    stored = req.state.users[req.user_id].filters.get(raw)
    if stored is None:
        raise MatrixError(404, "M_NOT_FOUND", "No such filter")
    return stored


def _matches_any(value, patterns):
    return any(fnmatch.fnmatchcase(value, p) for p in patterns if isinstance(p, str))


def event_matches(f, ev):
    """Applies types/not_types (with * wildcards), senders/not_senders and contains_url."""
    if not isinstance(f, dict):
        return True
    types, not_types = f.get("types"), f.get("not_types") or []
    if isinstance(not_types, list) and _matches_any(ev.type, not_types):
        return False
    if isinstance(types, list) and not _matches_any(ev.type, types):
        return False
    senders, not_senders = f.get("senders"), f.get("not_senders") or []
    if isinstance(not_senders, list) and ev.sender in not_senders:
        return False
    if isinstance(senders, list) and ev.sender not in senders:
        return False
    if isinstance(f.get("contains_url"), bool) and f["contains_url"] != ("url" in ev.content):
        return False
    return True


def room_allowed(room_filter, room_id):
    rooms, not_rooms = room_filter.get("rooms"), room_filter.get("not_rooms") or []
    if isinstance(not_rooms, list) and room_id in not_rooms:
        return False
    return not isinstance(rooms, list) or room_id in rooms


def limit_of(f, default, ceiling=1000):
    value = f.get("limit") if isinstance(f, dict) else None
    if isinstance(value, int) and not isinstance(value, bool) and value > 0:
        return min(value, ceiling)
    return default


def section(f, *path):
    for key in path:
        f = f.get(key) if isinstance(f, dict) else None
    return f if isinstance(f, dict) else {}

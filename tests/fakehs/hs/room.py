"""A room: its events as one linear list (the DAG flattened), current state and relations."""

import base64
import secrets

from .state import now_ms

DEFAULT_POWER = {
    "users_default": 0, "events_default": 0, "state_default": 50,
    "ban": 50, "kick": 50, "redact": 50, "invite": 0,
    "events": {}, "users": {}, "notifications": {"room": 50},
}


def new_event_id():
    return "$" + base64.urlsafe_b64encode(secrets.token_bytes(32)).decode().rstrip("=")


class StoredEvent:
    __slots__ = ("pos", "data", "txn_id", "txn_device", "prev", "redacted_because")

    def __init__(self, pos, data):
        self.pos = pos
        self.data = data  # event_id, type, sender, content, origin_server_ts, room_id[, state_key]
        self.txn_id = None
        self.txn_device = None  # (user_id, device_id) that sent it with txn_id
        self.prev = None  # the state event this one replaced
        self.redacted_because = None

    event_id = property(lambda self: self.data["event_id"])
    type = property(lambda self: self.data["type"])
    sender = property(lambda self: self.data["sender"])
    content = property(lambda self: self.data["content"])
    state_key = property(lambda self: self.data.get("state_key"))
    is_state = property(lambda self: "state_key" in self.data)

    def relation(self):
        rel = self.content.get("m.relates_to")
        if isinstance(rel, dict) and isinstance(rel.get("event_id"), str) \
                and isinstance(rel.get("rel_type"), str):
            return rel["rel_type"], rel["event_id"]
        return None, None


class Room:
    def __init__(self, room_id, version="10"):
        self.room_id = room_id
        self.version = version
        self.events = []
        self.by_id = {}
        self.state = {}  # (type, state_key) -> StoredEvent
        self.children = {}  # parent event id -> [StoredEvent] relating to it

    # -- writing -------------------------------------------------------------------
    def append(self, state, sender, etype, content, state_key=None, txn=None, ts=None, redacts=None):
        data = {"event_id": new_event_id(), "type": etype, "sender": sender,
                "content": content, "origin_server_ts": ts if isinstance(ts, int) else now_ms(),
                "room_id": self.room_id}
        if state_key is not None:
            data["state_key"] = state_key
        if redacts is not None:
            data["redacts"] = redacts
        ev = StoredEvent(state.bump(), data)
        if txn is not None:
            ev.txn_device, ev.txn_id = txn
        if state_key is not None:
            ev.prev = self.state.get((etype, state_key))
            self.state[(etype, state_key)] = ev
        self.events.append(ev)
        self.by_id[ev.event_id] = ev
        _, parent = ev.relation()
        if parent:
            self.children.setdefault(parent, []).append(ev)
        return ev

    # -- reading ---------------------------------------------------------------------
    def state_content(self, etype, state_key=""):
        ev = self.state.get((etype, state_key))
        return ev.content if ev is not None else None

    def membership(self, user_id):
        content = self.state_content("m.room.member", user_id)
        return content.get("membership") if content else None

    def members(self, memberships=("join",)):
        return [sk for (t, sk), ev in self.state.items()
                if t == "m.room.member" and ev.content.get("membership") in memberships]

    def state_at(self, pos):
        """State after every event at or before stream position `pos`."""
        out = {}
        for ev in self.events:
            if ev.pos > pos:
                break
            if ev.is_state:
                out[(ev.type, ev.state_key)] = ev
        return out

    def members_at(self, pos=None):
        """user_id -> membership at stream position `pos` (None = now)."""
        source = self.state if pos is None else self.state_at(pos)
        return {sk: ev.content.get("membership") for (t, sk), ev in source.items()
                if t == "m.room.member"}

    def membership_event(self, user_id):
        return self.state.get(("m.room.member", user_id))

    def power_levels(self):
        content = self.state_content("m.room.power_levels")
        if content is None:
            create = self.state_content("m.room.create") or {}
            creator = create.get("creator")
            return dict(DEFAULT_POWER, users={creator: 100} if creator else {})
        return content

    def power_of(self, user_id):
        pl = self.power_levels()
        users = pl.get("users") if isinstance(pl.get("users"), dict) else {}
        return _int(users.get(user_id), _int(pl.get("users_default"), 0))

    def level_for_action(self, action):
        pl = self.power_levels()
        return _int(pl.get(action), DEFAULT_POWER[action])

    def level_for_event(self, etype, is_state):
        pl = self.power_levels()
        events = pl.get("events") if isinstance(pl.get("events"), dict) else {}
        if etype in events:
            return _int(events[etype], 0)
        return _int(pl.get("state_default"), 50) if is_state else _int(pl.get("events_default"), 0)

    def join_rule(self):
        return (self.state_content("m.room.join_rules") or {}).get("join_rule", "invite")

    def history_visibility(self):
        return (self.state_content("m.room.history_visibility") or {}).get("history_visibility", "shared")

    def is_encrypted(self):
        return ("m.room.encryption", "") in self.state


def _int(value, default):
    if isinstance(value, bool):
        return default
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        try:
            return int(value)
        except ValueError:
            return default
    return default

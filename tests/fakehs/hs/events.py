"""Sending, reading and paginating room events; relations, threads and redaction."""

from . import tokens
from .errors import MatrixError, forbidden, not_found
from .filters import event_matches, limit_of, parse_filter
from .redaction import apply_redaction
from .rooms import require_joined
from .router import CLIENT, CLIENT_V1
from .serialize import client_event, live_children
from .visibility import Visibility


def visible_event(req, room, event_id, seen=None):
    seen = seen or Visibility(room, req.user_id)
    ev = room.by_id.get(event_id)
    if ev is None or not seen(ev):
        raise not_found("Event not found.")
    return ev


def send_event(state, req, room, etype, content, txn_id, state_key=None, redacts=None):
    """Stores an event once per (device, transaction id); a retry answers the first event id."""
    key = (req.user_id, req.device_id, "send", room.room_id, txn_id) if txn_id is not None else None
    if key is not None and key in state.txns:
        return state.txns[key]
    ev = room.append(state, req.user_id, etype, content, state_key=state_key,
                     txn=((req.user_id, req.device_id), txn_id) if txn_id is not None else None,
                     redacts=redacts)
    if key is not None:
        state.txns[key] = ev.event_id
    for hook in state.send_hooks:
        hook(room, ev)
    return ev.event_id


def register(router):
    R = CLIENT + r"/rooms/([^/]+)"

    @router.route("PUT", R + r"/send/([^/]+)/([^/]+)")
    def send(req, room_id, etype, txn_id):
        state, room = req.state, req.state.room(room_id)
        content = req.json()
        key = (req.user_id, req.device_id, "send", room.room_id, txn_id)
        if key not in state.txns:
            require_joined(room, req.user_id)
            if room.power_of(req.user_id) < room.level_for_event(etype, False):
                raise forbidden(f"You don't have permission to send {etype}")
        return {"event_id": send_event(state, req, room, etype, content, txn_id)}

    @router.route("PUT", R + r"/state/([^/]+)(?:/(.*))?")
    def put_state(req, room_id, etype, state_key):
        state, room = req.state, req.state.room(room_id)
        state_key = state_key or ""
        content = req.json()
        require_joined(room, req.user_id)
        if room.power_of(req.user_id) < room.level_for_event(etype, True):
            raise forbidden(f"You don't have permission to send {etype}")
        if etype == "m.room.member" and not (state_key == req.user_id and content.get("membership") == "join"):
            # Only a member's own per-room profile goes through here; the rest has its endpoints.
            raise forbidden("Use the membership endpoints to change membership")
        if etype == "m.room.power_levels" and not _power_change_allowed(room, req.user_id, content):
            raise forbidden("You cannot grant or change levels above your own")
        current = room.state.get((etype, state_key))
        if current is not None and current.content == content and current.sender == req.user_id:
            return {"event_id": current.event_id}  # unchanged state is not stored twice
        return {"event_id": send_event(state, req, room, etype, content, None, state_key=state_key)}

    @router.route("PUT", R + r"/redact/([^/]+)/([^/]+)")
    def redact(req, room_id, event_id, txn_id):
        state, room = req.state, req.state.room(room_id)
        key = (req.user_id, req.device_id, "send", room.room_id, txn_id)
        if key in state.txns:
            return {"event_id": state.txns[key]}
        require_joined(room, req.user_id)
        target = room.by_id.get(event_id)
        if target is None:
            raise not_found("Event not found.")
        if target.sender != req.user_id and room.power_of(req.user_id) < room.level_for_action("redact"):
            raise forbidden("You don't have permission to redact this event")
        content = {}
        reason = req.json().get("reason")
        if isinstance(reason, str):
            content["reason"] = reason
        if room.version == "11":
            content["redacts"] = event_id
        redaction_id = send_event(state, req, room, "m.room.redaction", content, txn_id, redacts=event_id)
        apply_redaction(room, target, room.by_id[redaction_id])
        return {"event_id": redaction_id}

    @router.route("GET", R + r"/event/([^/]+)")
    def get_event(req, room_id, event_id):
        room = req.state.room(room_id)
        return client_event(req, room, visible_event(req, room, event_id))

    @router.route("GET", R + r"/messages")
    def messages(req, room_id):
        room = req.state.room(room_id)
        seen = Visibility(room, req.user_id)
        direction = req.arg("dir", "b")
        if direction not in ("b", "f"):
            raise MatrixError(400, "M_INVALID_PARAM", "dir must be b or f")
        f = parse_filter(req, req.arg("filter"))
        limit = min(max(req.int_arg("limit", 10), 0), 1000)
        events = [ev for ev in room.events if seen(ev)]
        raw_from = req.arg("from")
        if direction == "b":
            start = tokens.parse(raw_from) if raw_from else req.state.pos
            stop = tokens.parse(req.arg("to"), "to") if req.arg("to") else -1
            candidates = [ev for ev in reversed(events) if stop < ev.pos <= start and event_matches(f, ev)]
        else:
            start = tokens.parse(raw_from) if raw_from else 0
            stop = tokens.parse(req.arg("to"), "to") if req.arg("to") else float("inf")
            candidates = [ev for ev in events if start < ev.pos <= stop and event_matches(f, ev)]
        chunk = candidates[:limit]
        out = {"start": tokens.make(start), "chunk": [client_event(req, room, ev) for ev in chunk]}
        if len(candidates) > len(chunk) and chunk:
            out["end"] = tokens.make(chunk[-1].pos - 1 if direction == "b" else chunk[-1].pos)
        out["state"] = _lazy_members(req, room, f, chunk)
        return out

    @router.route("GET", R + r"/context/([^/]+)")
    def context(req, room_id, event_id):
        room = req.state.room(room_id)
        seen = Visibility(room, req.user_id)
        ev = visible_event(req, room, event_id, seen)
        f = parse_filter(req, req.arg("filter"))
        limit = min(max(req.int_arg("limit", 10), 0), 100)
        n_before = limit // 2
        before = [e for e in reversed(room.events) if e.pos < ev.pos and seen(e) and event_matches(f, e)][:n_before]
        after = [e for e in room.events if ev.pos < e.pos and seen(e) and event_matches(f, e)][:limit - n_before]
        first = before[-1] if before else ev
        last = after[-1] if after else ev
        return {"event": client_event(req, room, ev),
                "events_before": [client_event(req, room, e) for e in before],
                "events_after": [client_event(req, room, e) for e in after],
                "start": tokens.make(first.pos - 1), "end": tokens.make(last.pos),
                "state": [client_event(req, room, s) for s in room.state_at(last.pos).values()]}

    def relations(req, room_id, event_id, rel_type=None, event_type=None):
        room = req.state.room(room_id)
        seen = Visibility(room, req.user_id)
        parent = visible_event(req, room, event_id, seen)
        children = [c for c in room.children.get(parent.event_id, ())
                    if seen(c) and c.relation()[1] == parent.event_id
                    and (rel_type is None or c.relation()[0] == rel_type)
                    and (event_type is None or c.type == event_type)]
        direction = req.arg("dir", "b")
        limit = min(max(req.int_arg("limit", 50), 1), 1000)
        if direction == "b":
            start = tokens.parse(req.arg("from")) if req.arg("from") else float("inf")
            candidates = [c for c in reversed(children) if c.pos <= start]
        else:
            start = tokens.parse(req.arg("from")) if req.arg("from") else 0
            candidates = [c for c in children if c.pos > start]
        chunk = candidates[:limit]
        out = {"chunk": [client_event(req, room, c) for c in chunk]}
        if len(candidates) > limit:
            out["next_batch"] = tokens.make(chunk[-1].pos - 1 if direction == "b" else chunk[-1].pos)
        if req.arg("from"):
            out["prev_batch"] = req.arg("from")
        return out

    for prefix in (CLIENT, CLIENT_V1):
        base = prefix + r"/rooms/([^/]+)/relations/([^/]+)"
        router.add("GET", base, relations)
        router.add("GET", base + r"/([^/]+)", relations)
        router.add("GET", base + r"/([^/]+)/([^/]+)", relations)

    @router.route("GET", CLIENT_V1 + r"/rooms/([^/]+)/threads")
    def threads(req, room_id):
        room = req.state.room(room_id)
        seen = Visibility(room, req.user_id)
        roots = []
        for ev in room.events:
            if not seen(ev):
                continue
            replies = [c for c in live_children(room, ev, "m.thread") if seen(c)]
            if not replies:
                continue
            if req.arg("include") == "participated" and ev.sender != req.user_id \
                    and all(c.sender != req.user_id for c in replies):
                continue
            roots.append((replies[-1].pos, ev))
        roots.sort(key=lambda item: item[0], reverse=True)
        start = tokens.parse(req.arg("from")) if req.arg("from") else float("inf")
        roots = [r for r in roots if r[0] <= start]
        limit = min(max(req.int_arg("limit", 50), 1), 1000)
        out = {"chunk": [client_event(req, room, ev) for _, ev in roots[:limit]]}
        if len(roots) > limit:
            out["next_batch"] = tokens.make(roots[limit - 1][0] - 1)
        return out


def _lazy_members(req, room, f, chunk):
    if not f.get("lazy_load_members"):
        return []
    senders = {ev.sender for ev in chunk}
    return [client_event(req, room, room.membership_event(s)) for s in sorted(senders)
            if room.membership_event(s) is not None]


LEVEL_KEYS = ("ban", "kick", "redact", "invite", "events_default", "state_default", "users_default")


def _power_change_allowed(room, user_id, new):
    """The room's authorisation rule for power levels: every level that changes must be at
    most the sender's own, before and after; other users at or above the sender's level
    cannot be changed."""
    mine = room.power_of(user_id)
    old = room.power_levels()

    def sub(content, key):
        value = content.get(key)
        return value if isinstance(value, dict) else {}

    changed = [(old.get(k), new.get(k)) for k in LEVEL_KEYS if old.get(k) != new.get(k)]
    for key in ("events", "notifications"):
        before, after = sub(old, key), sub(new, key)
        changed += [(before.get(k), after.get(k)) for k in set(before) | set(after) if before.get(k) != after.get(k)]
    for before, after in changed:
        if any(isinstance(v, int) and v > mine for v in (before, after)):
            return False
    old_users, new_users = sub(old, "users"), sub(new, "users")
    for uid in set(old_users) | set(new_users):
        before, after = old_users.get(uid), new_users.get(uid)
        if before == after:
            continue
        if uid != user_id and isinstance(before, int) and before >= mine:
            return False
        if isinstance(after, int) and after > mine:
            return False
    return True

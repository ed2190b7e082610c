"""GET /sync: initial and incremental syncs, long-polling until something relevant arrives."""

import time

from . import tokens
from .keys import device_lists_between, one_time_key_counts
from .filters import event_matches, limit_of, parse_filter, room_allowed, section
from .notifications import unread_counts
from .presence import presence_event, set_presence
from .pushrules import ensure_push_rules
from .router import CLIENT
from .serialize import client_event
from .visibility import Visibility

DEFAULT_TIMELINE_LIMIT = 10
STRIPPED_TYPES = ("m.room.create", "m.room.join_rules", "m.room.name", "m.room.avatar",
                  "m.room.canonical_alias", "m.room.encryption", "m.room.topic")
MAX_TIMEOUT_MS = 60000


def register(router):
    @router.route("GET", CLIENT + r"/sync")
    def sync(req):
        state = req.state
        f = parse_filter(req, req.arg("filter"))
        since = tokens.parse(req.arg("since"), "since") if req.arg("since") else None
        if since is not None:
            since = min(since, state.pos)
        full_state = req.arg("full_state") == "true"
        timeout = min(max(req.int_arg("timeout", 0), 0), MAX_TIMEOUT_MS) / 1000.0
        user = state.users[req.user_id]
        presence = req.arg("set_presence", "online")
        if presence in ("online", "unavailable"):
            set_presence(state, user, presence, keep_status=True)
        device = user.devices.get(req.device_id)
        if device is not None and since is not None:
            # A later `since` acknowledges the to-device messages delivered before it.
            device.to_device = [(p, m) for p, m in device.to_device if p > since]
        ensure_push_rules(state, user)
        deadline = time.monotonic() + timeout
        while True:
            body, has_news = build(req, user, device, since, f, full_state)
            remaining = deadline - time.monotonic()
            if since is None or has_news or full_state or remaining <= 0:
                return body
            state.cond.wait(remaining)


def build(req, user, device, since, f, full_state):
    state = req.state
    me = user.user_id
    room_filter = section(f, "room")
    joins, invites, leaves = {}, {}, {}
    for room in state.rooms.values():
        mem_ev = room.membership_event(me)
        if mem_ev is None or not room_allowed(room_filter, room.room_id):
            continue
        membership = mem_ev.content.get("membership")
        if membership == "join":
            was_joined = since is not None and room.members_at(since).get(me) == "join"
            entry = _room_entry(req, user, room, since if was_joined else None, f, full_state, float("inf"))
            if since is None or not was_joined or _has_news(entry):
                joins[room.room_id] = entry
        elif membership == "invite":
            if mem_ev.sender in _ignored_users(user):
                continue
            if since is None or mem_ev.pos > since:
                invites[room.room_id] = {"invite_state": {"events": _stripped_state(room, me)}}
        elif membership in ("leave", "ban") and room.room_id not in user.forgotten:
            if since is not None and mem_ev.pos > since or since is None and room_filter.get("include_leave"):
                was_joined = since is not None and room.members_at(since).get(me) == "join"
                saw_room = was_joined or _joined_after(room, me, since)
                leaves[room.room_id] = _room_entry(req, user, room, since if was_joined else None, f,
                                                   full_state, mem_ev.pos, ephemeral=False,
                                                   own_membership_only=not saw_room)

    body = {"next_batch": tokens.make(state.pos),
            "rooms": {"join": joins, "invite": invites, "leave": leaves, "knock": {}}}
    ad_filter = section(f, "account_data")
    body["account_data"] = {"events": [{"type": t, "content": c} for t, c in user.account_data.items()
                                       if (since is None or user.account_data_pos.get((None, t), 0) > since)
                                       and _type_allowed(ad_filter, t)]}
    presence_filter = section(f, "presence")
    body["presence"] = {"events": [e for e in _presence(state, me, since) if _type_allowed(presence_filter, e["type"])]}
    body["to_device"] = {"events": [m for _, m in device.to_device] if device else []}
    body["device_lists"] = device_lists_between(state, me, since) if since is not None \
        else {"changed": [], "left": []}
    body["device_one_time_keys_count"] = one_time_key_counts(device) if device else {"signed_curve25519": 0}
    body["device_unused_fallback_key_types"] = \
        [alg for alg, fk in device.fallback_keys.items() if not fk["used"]] if device else []
    has_news = bool(joins or invites or leaves or body["account_data"]["events"] or body["presence"]["events"]
                    or body["to_device"]["events"] or body["device_lists"]["changed"]
                    or body["device_lists"]["left"])
    return body, has_news


def _has_news(entry):
    return bool(entry["timeline"]["events"] or entry["state"]["events"] or entry["account_data"]["events"]
                or entry.get("ephemeral", {}).get("events"))


def _ignored_users(user):
    content = user.account_data.get("m.ignored_user_list")
    ignored = content.get("ignored_users") if isinstance(content, dict) else None
    return set(ignored) if isinstance(ignored, dict) else set()


def _joined_after(room, user_id, since):
    return any(ev.type == "m.room.member" and ev.state_key == user_id and ev.content.get("membership") == "join"
               and (since is None or ev.pos > since) for ev in room.events)


def _room_entry(req, user, room, since, f, full_state, upto, ephemeral=True, own_membership_only=False):
    """A joined or left room's section; since=None gives the room from its beginning.
    own_membership_only: someone who never joined (a declined invite) sees only their own
    membership changes, not the room's history."""
    state, me = req.state, user.user_id
    tl_filter = section(f, "room", "timeline")
    limit = limit_of(tl_filter, DEFAULT_TIMELINE_LIMIT)
    ignored = _ignored_users(user)
    if own_membership_only:
        seen = lambda ev: ev.type == "m.room.member" and ev.state_key == me  # noqa: E731
    else:
        seen = Visibility(room, me)
    matched = [ev for ev in room.events
               if (since is None or ev.pos > since) and ev.pos <= upto and seen(ev)
               and event_matches(tl_filter, ev) and (ev.is_state or ev.sender not in ignored)]
    timeline = matched[-limit:] if limit else []
    limited = len(matched) > len(timeline)
    start = timeline[0].pos - 1 if timeline else min(upto, state.pos)
    st_filter = section(f, "room", "state")
    at_start = room.state_at(start).values()
    if own_membership_only:
        state_events = []
    elif since is None or full_state:
        state_events = [ev for ev in at_start if event_matches(st_filter, ev)]
    else:
        state_events = [ev for ev in at_start if ev.pos > since and event_matches(st_filter, ev)]

    ad_filter = section(f, "room", "account_data")
    room_ad = user.room_account_data.get(room.room_id, {})
    entry = {
        "timeline": {"events": [client_event(req, room, ev, False) for ev in timeline],
                     "limited": limited, "prev_batch": tokens.make(start)},
        "state": {"events": [client_event(req, room, ev, False) for ev in state_events]},
        "account_data": {"events": [{"type": t, "content": c} for t, c in room_ad.items()
                                    if (since is None or user.account_data_pos.get((room.room_id, t), 0) > since)
                                    and _type_allowed(ad_filter, t)]},
    }
    if ephemeral:
        entry["ephemeral"] = {"events": _ephemeral(state, room, me, since, section(f, "room", "ephemeral"))}
        threaded = tl_filter.get("unread_thread_notifications") is True
        main, threads = unread_counts(state, room, me, threaded)
        entry["unread_notifications"] = main
        if threaded:
            entry["unread_thread_notifications"] = threads
        entry["summary"] = _summary(room, me)
    return entry


def _type_allowed(f, etype):
    class _T:
        type = etype
        sender = ""
        content = {}
    return event_matches({k: v for k, v in f.items() if k in ("types", "not_types")}, _T)


def _summary(room, me):
    joined, invited = room.members(("join",)), room.members(("invite",))
    others = sorted(u for u in joined + invited if u != me)
    if not others:
        others = sorted(u for u in room.members(("leave", "ban")) if u != me)
    return {"m.heroes": others[:5], "m.joined_member_count": len(joined), "m.invited_member_count": len(invited)}


def _ephemeral(state, room, me, since, f):
    out = []
    typing_changed = state.typing_pos.get(room.room_id, 0)
    now = time.time() * 1000
    typers = sorted(u for u, until in state.typing.get(room.room_id, {}).items() if until > now)
    if (since is None and typers) or (since is not None and typing_changed > since):
        out.append({"type": "m.typing", "content": {"user_ids": typers}})
    content = {}
    for (uid, rtype, thread_id), (event_id, ts, pos) in state.receipts.get(room.room_id, {}).items():
        if since is not None and pos <= since:
            continue
        if rtype == "m.read.private" and uid != me:
            continue
        data = {"ts": ts}
        if thread_id is not None:
            data["thread_id"] = thread_id
        content.setdefault(event_id, {}).setdefault(rtype, {})[uid] = data
    if content:
        out.append({"type": "m.receipt", "content": content})
    return [e for e in out if _type_allowed(f, e["type"])]


def _stripped_state(room, me):
    keys = [(t, "") for t in STRIPPED_TYPES] + [("m.room.member", me)]
    invite = room.membership_event(me)
    if invite is not None:
        keys.append(("m.room.member", invite.sender))
    out = []
    for key in keys:
        ev = room.state.get(key)
        if ev is not None:
            out.append({"type": ev.type, "state_key": ev.state_key, "sender": ev.sender, "content": ev.content})
    return out


def _presence(state, me, since):
    out = []
    for uid in sorted(state.shared_users(me)):
        user = state.users.get(uid)
        if user is not None and user.presence_pos > 0 and (since is None or user.presence_pos > since):
            out.append(presence_event(user))
    return out

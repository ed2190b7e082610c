"""Creating rooms, membership changes, room state reads, aliases and the room directory."""

import copy

from .errors import MatrixError, forbidden, missing_param, not_found
from .room import Room
from .router import CLIENT
from .serialize import client_event
from .visibility import Visibility
from .state import random_id

DEFAULT_EVENT_LEVELS = {
    "m.room.name": 50, "m.room.power_levels": 100, "m.room.history_visibility": 100,
    "m.room.canonical_alias": 50, "m.room.avatar": 50, "m.room.tombstone": 100,
    "m.room.server_acl": 100, "m.room.encryption": 100,
}
PRESETS = {
    "private_chat": ("invite", "shared", "can_join"),
    "trusted_private_chat": ("invite", "shared", "can_join"),
    "public_chat": ("public", "shared", "forbidden"),
}
ROOM_VERSIONS = {str(v) for v in range(1, 12)}


def member_content(state, user_id, membership, reason=None):
    content = {"membership": membership}
    user = state.users.get(user_id)
    if membership in ("join", "invite") and user is not None:
        if user.displayname is not None:
            content["displayname"] = user.displayname
        if user.avatar_url is not None:
            content["avatar_url"] = user.avatar_url
    if isinstance(reason, str):
        content["reason"] = reason
    return content


def change_membership(state, room, sender, target, membership, reason=None, extra=None):
    content = member_content(state, target, membership, reason)
    if extra:
        content.update(extra)
    ev = room.append(state, sender, "m.room.member", content, state_key=target)
    if membership == "join":
        user = state.users.get(target)
        if user is not None:
            user.forgotten.discard(room.room_id)
    on_membership_change(state, room, target)
    return ev


def on_membership_change(state, room, user_id):
    # Whoever now shares (or stops sharing) a room with user_id must re-fetch device lists;
    # /sync works that out from membership history, so only the stream needs to move.
    state.bump()


def require_joined(room, user_id):
    if room.membership(user_id) != "join":
        raise forbidden(f"User {user_id} not in room {room.room_id}")


def require_reader(room, user_id):
    """Members and former members may read (former ones up to their departure)."""
    Visibility(room, user_id)  # refuses everyone else


def resolve_room(state, room_id_or_alias):
    if room_id_or_alias.startswith("#"):
        room_id = state.aliases.get(room_id_or_alias)
        if room_id is None:
            raise not_found(f"Room alias {room_id_or_alias} not found")
        return state.room(room_id)
    return state.room(room_id_or_alias)


def join_room(state, room, user_id):
    current = room.membership(user_id)
    if current == "ban":
        raise forbidden("You are banned from this room")
    if current not in ("join", "invite") and room.join_rule() != "public":
        raise forbidden("You are not invited to this room.")
    change_membership(state, room, user_id, user_id, "join")


def create_room(state, creator, body):
    preset = body.get("preset")
    if preset is None:
        preset = "public_chat" if body.get("visibility") == "public" else "private_chat"
    if preset not in PRESETS:
        raise MatrixError(400, "M_INVALID_PARAM", "Unknown preset")
    version = str(body.get("room_version", "10"))
    if version not in ROOM_VERSIONS:
        raise MatrixError(400, "M_UNSUPPORTED_ROOM_VERSION", "Unsupported room version")
    invites = body.get("invite", [])
    if not isinstance(invites, list) or not all(isinstance(u, str) for u in invites):
        raise MatrixError(400, "M_INVALID_PARAM", "invite must be a list of user ids")
    initial_state = body.get("initial_state", [])
    if not isinstance(initial_state, list) or not all(
            isinstance(e, dict) and isinstance(e.get("type"), str) and isinstance(e.get("content"), dict)
            for e in initial_state):
        raise MatrixError(400, "M_INVALID_PARAM", "initial_state must hold events with type and content")
    alias = None
    if body.get("room_alias_name") is not None:
        alias = f"#{body['room_alias_name']}:{state.server_name}"
        if alias in state.aliases:
            raise MatrixError(400, "M_ROOM_IN_USE", "Room alias already taken")

    room = Room(f"!{random_id(18)}:{state.server_name}", version)
    state.rooms[room.room_id] = room
    create = {"room_version": version}
    if version not in ("11",):
        create["creator"] = creator
    if isinstance(body.get("creation_content"), dict):
        create.update(body["creation_content"])
    room.append(state, creator, "m.room.create", create, state_key="")
    change_membership(state, room, creator, creator, "join")

    users = {creator: 100}
    if preset == "trusted_private_chat":
        users.update({u: 100 for u in invites})
    power = {"users": users, "users_default": 0, "events": dict(DEFAULT_EVENT_LEVELS),
             "events_default": 0, "state_default": 50, "ban": 50, "kick": 50, "redact": 50,
             "invite": 0, "historical": 100, "notifications": {"room": 50}}
    if isinstance(body.get("power_level_content_override"), dict):
        power.update(copy.deepcopy(body["power_level_content_override"]))
    room.append(state, creator, "m.room.power_levels", power, state_key="")
    if alias:
        state.aliases[alias] = room.room_id
        room.append(state, creator, "m.room.canonical_alias", {"alias": alias}, state_key="")

    join_rule, visibility, guest = PRESETS[preset]
    room.append(state, creator, "m.room.join_rules", {"join_rule": join_rule}, state_key="")
    room.append(state, creator, "m.room.history_visibility", {"history_visibility": visibility}, state_key="")
    if guest == "can_join":
        room.append(state, creator, "m.room.guest_access", {"guest_access": "can_join"}, state_key="")
    for ev in initial_state:
        room.append(state, creator, ev["type"], copy.deepcopy(ev["content"]), state_key=ev.get("state_key", ""))
    if isinstance(body.get("name"), str):
        room.append(state, creator, "m.room.name", {"name": body["name"]}, state_key="")
    if isinstance(body.get("topic"), str):
        room.append(state, creator, "m.room.topic", {"topic": body["topic"]}, state_key="")
    extra = {"is_direct": True} if body.get("is_direct") is True else None
    for invitee in invites:
        change_membership(state, room, creator, invitee, "invite", extra=extra)
    if body.get("visibility") == "public":
        state.public_rooms.add(room.room_id)
    return room


def public_summary(room):
    name = room.state_content("m.room.name") or {}
    topic = room.state_content("m.room.topic") or {}
    alias = room.state_content("m.room.canonical_alias") or {}
    avatar = room.state_content("m.room.avatar") or {}
    create = room.state_content("m.room.create") or {}
    out = {"room_id": room.room_id, "num_joined_members": len(room.members()),
           "world_readable": room.history_visibility() == "world_readable",
           "guest_can_join": False, "join_rule": room.join_rule()}
    for key, value in (("name", name.get("name")), ("topic", topic.get("topic")),
                       ("canonical_alias", alias.get("alias")), ("avatar_url", avatar.get("url")),
                       ("room_type", create.get("type"))):
        if value is not None:
            out[key] = value
    return out


def register(router):
    R = CLIENT + r"/rooms/([^/]+)"

    @router.route("POST", CLIENT + r"/createRoom")
    def create(req):
        room = create_room(req.state, req.user_id, req.json())
        return {"room_id": room.room_id}

    @router.route("POST", CLIENT + r"/join/([^/]+)")
    def join_any(req, target):
        room = resolve_room(req.state, target)
        join_room(req.state, room, req.user_id)
        return {"room_id": room.room_id}

    @router.route("POST", R + r"/join")
    def join(req, room_id):
        room = req.state.room(room_id)
        join_room(req.state, room, req.user_id)
        return {"room_id": room.room_id}

    @router.route("POST", R + r"/leave")
    def leave(req, room_id):
        state, room = req.state, req.state.room(room_id)
        current = room.membership(req.user_id)
        if current in ("join", "invite"):
            change_membership(state, room, req.user_id, req.user_id, "leave", req.json().get("reason"))
        elif current is None:
            raise forbidden("You are not in this room")
        return {}

    @router.route("POST", R + r"/invite")
    def invite(req, room_id):
        state, room = req.state, req.state.room(room_id)
        target = req.json().get("user_id")
        if not isinstance(target, str):
            raise missing_param("user_id")
        require_joined(room, req.user_id)
        if room.power_of(req.user_id) < room.level_for_action("invite"):
            raise forbidden("You don't have permission to invite users")
        state.user(target)
        if room.membership(target) in ("join", "ban"):
            raise forbidden(f"{target} is already in the room" if room.membership(target) == "join"
                            else f"{target} is banned from the room")
        change_membership(state, room, req.user_id, target, "invite", req.json().get("reason"))
        return {}

    def moderate(req, room_id, action, new_membership, allowed_from):
        state, room = req.state, req.state.room(room_id)
        body = req.json()
        target = body.get("user_id")
        if not isinstance(target, str):
            raise missing_param("user_id")
        require_joined(room, req.user_id)
        mine = room.power_of(req.user_id)
        if mine < room.level_for_action(action) or (target != req.user_id and mine <= room.power_of(target)):
            raise forbidden(f"You don't have permission to {action} this user")
        if allowed_from is not None and room.membership(target) not in allowed_from:
            raise forbidden(f"{target} cannot be {action}ed: not in the right membership")
        change_membership(state, room, req.user_id, target, new_membership, body.get("reason"))
        return {}

    router.add("POST", R + r"/kick", lambda req, rid: moderate(req, rid, "kick", "leave", ("join", "invite")))
    router.add("POST", R + r"/ban", lambda req, rid: moderate(req, rid, "ban", "ban", None))
    router.add("POST", R + r"/unban", lambda req, rid: moderate(req, rid, "ban", "leave", ("ban",)))

    @router.route("POST", R + r"/forget")
    def forget(req, room_id):
        state, room = req.state, req.state.room(room_id)
        if room.membership(req.user_id) in ("join", "invite"):
            raise MatrixError(400, "M_UNKNOWN", "User is still in the room")
        state.users[req.user_id].forgotten.add(room.room_id)
        state.bump()
        return {}

    @router.route("GET", CLIENT + r"/joined_rooms")
    def joined_rooms(req):
        return {"joined_rooms": [r.room_id for r in req.state.rooms_of(req.user_id)]}

    @router.route("GET", R + r"/state")
    def full_state(req, room_id):
        room = req.state.room(room_id)
        require_reader(room, req.user_id)
        return [client_event(req, room, ev) for ev in _visible_state(req, room)]

    @router.route("GET", R + r"/state/([^/]+)(?:/(.*))?")
    def one_state(req, room_id, etype, state_key):
        room = req.state.room(room_id)
        require_reader(room, req.user_id)
        states = {(ev.type, ev.state_key): ev for ev in _visible_state(req, room)}
        ev = states.get((etype, state_key or ""))
        if ev is None:
            raise not_found("Event not found.")
        if req.arg("format") == "event":
            return client_event(req, room, ev)
        return ev.content

    @router.route("GET", R + r"/members")
    def members(req, room_id):
        room = req.state.room(room_id)
        require_reader(room, req.user_id)
        wanted, unwanted = req.arg("membership"), req.arg("not_membership")
        out = []
        for ev in _visible_state(req, room):
            if ev.type != "m.room.member":
                continue
            m = ev.content.get("membership")
            if (wanted and m != wanted) or (unwanted and m == unwanted):
                continue
            out.append(client_event(req, room, ev))
        return {"chunk": out}

    @router.route("GET", R + r"/joined_members")
    def joined_members(req, room_id):
        room = req.state.room(room_id)
        require_joined(room, req.user_id)
        return {"joined": {u: {"display_name": room.membership_event(u).content.get("displayname"),
                               "avatar_url": room.membership_event(u).content.get("avatar_url")}
                           for u in room.members()}}

    @router.route("GET", CLIENT + r"/directory/room/([^/]+)")
    def get_alias(req, alias):
        room_id = req.state.aliases.get(alias)
        if room_id is None:
            raise not_found(f"Room alias {alias} not found")
        return {"room_id": room_id, "servers": [req.state.server_name]}

    @router.route("PUT", CLIENT + r"/directory/room/([^/]+)")
    def put_alias(req, alias):
        room_id = req.json().get("room_id")
        if not isinstance(room_id, str):
            raise missing_param("room_id")
        require_joined(req.state.room(room_id), req.user_id)
        if alias in req.state.aliases:
            raise MatrixError(409, "M_UNKNOWN", "Room alias already exists")
        req.state.aliases[alias] = room_id
        return {}

    @router.route("DELETE", CLIENT + r"/directory/room/([^/]+)")
    def delete_alias(req, alias):
        if req.state.aliases.pop(alias, None) is None:
            raise not_found(f"Room alias {alias} not found")
        return {}

    @router.route("GET", CLIENT + r"/directory/list/room/([^/]+)", auth=False)
    def get_visibility(req, room_id):
        req.state.room(room_id)
        return {"visibility": "public" if room_id in req.state.public_rooms else "private"}

    @router.route("PUT", CLIENT + r"/directory/list/room/([^/]+)")
    def set_visibility(req, room_id):
        state, room = req.state, req.state.room(room_id)
        visibility = req.json().get("visibility")
        if visibility not in ("public", "private"):
            raise MatrixError(400, "M_INVALID_PARAM", "visibility must be public or private")
        require_joined(room, req.user_id)
        if room.power_of(req.user_id) < room.level_for_event("m.room.canonical_alias", True):
            raise forbidden("You don't have permission to change the directory listing")
        (state.public_rooms.add if visibility == "public" else state.public_rooms.discard)(room_id)
        return {}

    @router.route("GET", R + r"/aliases")
    def room_aliases(req, room_id):
        room = req.state.room(room_id)
        require_reader(room, req.user_id)
        return {"aliases": sorted(a for a, r in req.state.aliases.items() if r == room_id)}

    @router.route("GET", CLIENT + r"/publicRooms")
    def public_rooms(req):
        rooms = [public_summary(req.state.rooms[r]) for r in sorted(req.state.public_rooms)]
        limit = req.int_arg("limit", 0)
        return {"chunk": rooms[:limit] if limit > 0 else rooms, "total_room_count_estimate": len(rooms)}

    @router.route("POST", CLIENT + r"/publicRooms")
    def search_public_rooms(req):
        body = req.json()
        f = body.get("filter") if isinstance(body.get("filter"), dict) else {}
        term = f.get("generic_search_term") if isinstance(f.get("generic_search_term"), str) else ""
        term = term.lower()
        rooms = [public_summary(req.state.rooms[r]) for r in sorted(req.state.public_rooms)]
        rooms = [r for r in rooms if term in (r.get("name", "") + r.get("topic", "")
                                              + r.get("canonical_alias", "")).lower()]
        limit = body.get("limit") if isinstance(body.get("limit"), int) and body["limit"] > 0 else len(rooms)
        return {"chunk": rooms[:limit], "total_room_count_estimate": len(rooms)}


def _visible_state(req, room):
    """Current state for members, the state at departure for former members."""
    if room.membership(req.user_id) == "join":
        return list(room.state.values())
    left_at = room.membership_event(req.user_id).pos
    return list(room.state_at(left_at).values())

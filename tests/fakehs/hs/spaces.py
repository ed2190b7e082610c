"""Space hierarchy, room previews (summaries) and rooms shared with another user."""

from .errors import MatrixError, forbidden, missing_param
from .rooms import public_summary, resolve_room
from .router import CLIENT_V1

UNSTABLE_HIERARCHY = r"/_matrix/client/unstable/org.matrix.msc2946"
SUMMARY = r"/_matrix/client/unstable/im.nheko.summary"
MUTUAL = r"/_matrix/client/unstable/uk.half-shot.msc2666/user/mutual_rooms"


def _can_preview(room, user_id):
    return room.membership(user_id) in ("join", "invite") or room.join_rule() == "public" \
        or room.history_visibility() == "world_readable"


def _child_order(ev):
    # Children sort by a valid `order` string first, then by when they were added.
    order = ev.content.get("order")
    valid = isinstance(order, str) and len(order) <= 50 and all(0x20 <= ord(c) <= 0x7E for c in order)
    return (0, order, ev.pos) if valid else (1, "", ev.pos)


def _children_state(room):
    children = [ev for (etype, _), ev in room.state.items() if etype == "m.space.child" and ev.content.get("via")]
    return [{"type": ev.type, "state_key": ev.state_key, "sender": ev.sender, "content": ev.content,
             "origin_server_ts": ev.data["origin_server_ts"]} for ev in sorted(children, key=_child_order)]


def register(router):
    def hierarchy(req, room_id):
        state = req.state
        root = state.room(room_id)
        if not _can_preview(root, req.user_id):
            raise forbidden("You cannot view this space")
        max_depth = req.int_arg("max_depth", 100)
        suggested_only = req.arg("suggested_only") == "true"
        limit = min(max(req.int_arg("limit", 50), 1), 1000)
        start = req.int_arg("from", 0) if (req.arg("from") or "").isdigit() else 0
        entries, seen, queue = [], {root.room_id}, [(root, 0)]
        while queue:
            room, depth = queue.pop(0)
            entry = public_summary(room)
            entry["children_state"] = _children_state(room)
            entries.append(entry)
            if depth >= max_depth:
                continue
            for child in entry["children_state"]:
                if suggested_only and child["content"].get("suggested") is not True:
                    continue
                target = state.rooms.get(child["state_key"])
                if target is not None and target.room_id not in seen and _can_preview(target, req.user_id):
                    seen.add(target.room_id)
                    queue.append((target, depth + 1))
        page = entries[start:start + limit]
        out = {"rooms": page}
        if start + limit < len(entries):
            out["next_batch"] = str(start + limit)
        return out

    def stable_hierarchy(req, room_id):
        if "hierarchy" in req.state.unrecognized:
            raise MatrixError(404, "M_UNRECOGNIZED", "Unrecognized request")
        return hierarchy(req, room_id)

    router.add("GET", CLIENT_V1 + r"/rooms/([^/]+)/hierarchy", stable_hierarchy)
    router.add("GET", UNSTABLE_HIERARCHY + r"/rooms/([^/]+)/hierarchy", hierarchy)

    def summary(req, target):
        room = resolve_room(req.state, target)
        if not _can_preview(room, req.user_id):
            raise forbidden("You cannot preview this room")
        out = public_summary(room)
        membership = room.membership(req.user_id)
        if membership is not None:
            out["membership"] = membership
        out["room_version"] = room.version
        encryption = room.state_content("m.room.encryption")
        if encryption:
            out["encryption"] = encryption.get("algorithm")
        return out

    def first_summary(req, target):
        if "summary" in req.state.unrecognized:
            raise MatrixError(404, "M_UNRECOGNIZED", "Unrecognized request")
        return summary(req, target)

    router.add("GET", SUMMARY + r"/summary/([^/]+)", first_summary)
    router.add("GET", SUMMARY + r"/rooms/([^/]+)/summary", summary)

    @router.route("GET", MUTUAL)
    def mutual_rooms(req):
        other = req.arg("user_id")
        if not other:
            raise missing_param("user_id")
        if other == req.user_id:
            raise MatrixError(422, "M_UNKNOWN", "You cannot request a list of shared rooms with yourself")
        mine = {r.room_id for r in req.state.rooms_of(req.user_id)}
        theirs = {r.room_id for r in req.state.rooms_of(other)}
        return {"joined": sorted(mine & theirs)}


def register_control(control):
    @control.route("POST", r"/_fakehs/unrecognized", auth=False)
    def set_unrecognized(req):
        """{endpoints: [...]}: these stable endpoints ("hierarchy", "summary") answer 404
        M_UNRECOGNIZED, as on older servers."""
        names = req.json().get("endpoints")
        if not isinstance(names, list):
            raise missing_param("endpoints")
        req.state.unrecognized = {str(n) for n in names}
        return {"endpoints": sorted(req.state.unrecognized)}

"""Server-side key backup: versions and the encrypted room keys stored under them."""

import copy

from .errors import MatrixError, missing_param, not_found
from .router import CLIENT

B = CLIENT + r"/room_keys"


def _backup(user, version=None):
    backups = user.key_backups
    if version is None:
        live = [v for v, b in backups.items() if not b["deleted"]]
        version = max(live, key=int) if live else None
    b = backups.get(version) if version is not None else None
    if b is None or b["deleted"]:
        raise not_found("No current backup version" if version is None else "Unknown backup version")
    return version, b


def _count(b):
    return sum(len(sessions) for sessions in b["rooms"].values())


def _describe(version, b):
    return {"version": version, "algorithm": b["algorithm"], "auth_data": b["auth_data"],
            "count": _count(b), "etag": str(b["etag"])}


def _valid_session(data):
    def is_int(v):
        return isinstance(v, int) and not isinstance(v, bool)
    return isinstance(data, dict) and is_int(data.get("first_message_index")) \
        and is_int(data.get("forwarded_count")) and isinstance(data.get("is_verified"), bool) \
        and isinstance(data.get("session_data"), dict)


def _better(old, new):
    """Which of two backed-up copies of a session to keep: verified, then lowest first
    index, then lowest forwarded count."""
    if old is None:
        return True
    key = lambda k: (not k.get("is_verified", False), k.get("first_message_index", 0), k.get("forwarded_count", 0))
    return key(new) < key(old)


def register(router):
    def user_of(req):
        return req.state.users[req.user_id]

    @router.route("POST", B + r"/version")
    def create(req):
        body = req.json()
        if not isinstance(body.get("algorithm"), str) or not isinstance(body.get("auth_data"), dict):
            raise missing_param("algorithm/auth_data")
        user = user_of(req)
        version = str(len(user.key_backups) + 1)
        user.key_backups[version] = {"algorithm": body["algorithm"], "auth_data": copy.deepcopy(body["auth_data"]),
                                     "rooms": {}, "etag": 0, "deleted": False}
        return {"version": version}

    @router.route("GET", B + r"/version(?:/([^/]+))?")
    def get_version(req, version):
        return _describe(*_backup(user_of(req), version))

    @router.route("PUT", B + r"/version/([^/]+)")
    def update_version(req, version):
        version, b = _backup(user_of(req), version)
        body = req.json()
        if body.get("version", version) != version:
            raise MatrixError(400, "M_INVALID_PARAM", "version in body does not match")
        if body.get("algorithm") != b["algorithm"]:
            raise MatrixError(400, "M_INVALID_PARAM", "algorithm cannot change")
        if isinstance(body.get("auth_data"), dict):
            b["auth_data"] = copy.deepcopy(body["auth_data"])
        return {}

    @router.route("DELETE", B + r"/version/([^/]+)")
    def delete_version(req, version):
        _, b = _backup(user_of(req), version)
        b["deleted"] = True
        return {}

    def current_for_write(req):
        version = req.arg("version")
        if version is None:
            raise missing_param("version")
        user = user_of(req)
        live = [v for v, b in user.key_backups.items() if not b["deleted"]]
        current = max(live, key=int) if live else None
        if version != current:
            raise MatrixError(403, "M_WRONG_ROOM_KEYS_VERSION", "Wrong backup version", current_version=current)
        return _backup(user, version)[1]

    def put_keys(req, room_id=None, session_id=None):
        b = current_for_write(req)
        body = req.json()
        if session_id is not None:
            rooms = {room_id: {"sessions": {session_id: body}}}
        elif room_id is not None:
            rooms = {room_id: body}
        else:
            rooms = body.get("rooms")
        if not isinstance(rooms, dict):
            raise MatrixError(400, "M_BAD_JSON", "rooms must be an object")
        for rid, room in rooms.items():
            sessions = room.get("sessions") if isinstance(room, dict) else None
            if not isinstance(sessions, dict):
                raise MatrixError(400, "M_BAD_JSON", "sessions must be an object")
            for sid, data in sessions.items():
                if not _valid_session(data):
                    raise MatrixError(400, "M_BAD_JSON", f"Malformed backup data for session {sid}")
                stored = b["rooms"].setdefault(rid, {})
                if _better(stored.get(sid), data):
                    stored[sid] = copy.deepcopy(data)
                    b["etag"] += 1
        return {"count": _count(b), "etag": str(b["etag"])}

    def get_keys(req, room_id=None, session_id=None):
        _, b = _backup(user_of(req), req.arg("version"))
        if room_id is None:
            return {"rooms": {r: {"sessions": s} for r, s in b["rooms"].items()}}
        sessions = b["rooms"].get(room_id, {})
        if session_id is None:
            return {"sessions": sessions}
        if session_id not in sessions:
            raise not_found("Unknown session")
        return sessions[session_id]

    def delete_keys(req, room_id=None, session_id=None):
        b = current_for_write(req)
        if room_id is None:
            b["rooms"] = {}
        elif session_id is None:
            b["rooms"].pop(room_id, None)
        else:
            b["rooms"].get(room_id, {}).pop(session_id, None)
        b["etag"] += 1
        return {"count": _count(b), "etag": str(b["etag"])}

    for suffix in (r"/keys", r"/keys/([^/]+)", r"/keys/([^/]+)/([^/]+)"):
        router.add("PUT", B + suffix, put_keys)
        router.add("GET", B + suffix, get_keys)
        router.add("DELETE", B + suffix, delete_keys)

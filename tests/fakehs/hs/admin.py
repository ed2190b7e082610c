"""Test control under /_fakehs/: no access token, never subject to injected faults."""

import base64

from .errors import MatrixError, missing_param
from .faults import KINDS, Fault

P = r"/_fakehs"


def register(router, server):
    state = server.state

    @router.route("GET", P + r"/health", auth=False)
    def health(req):
        return {"ok": True, "server_name": state.server_name, "stream": state.pos}

    @router.route("POST", P + r"/reset", auth=False)
    def reset(req):
        state.reset()
        server.faults.clear()
        with server.log_lock:
            server.request_log.clear()
        return {}

    @router.route("POST", P + r"/users", auth=False)
    def create_user(req):
        body = req.json()
        name, password = body.get("username"), body.get("password")
        if not isinstance(name, str) or not isinstance(password, str):
            raise missing_param("username/password")
        user = state.create_user(name, password, body.get("displayname"))
        out = {"user_id": user.user_id}
        if body.get("login", True):
            device = state.create_device(user, body.get("device_id"), body.get("device_display_name"))
            _, tokens = state.issue_tokens(user.user_id, device.device_id, body.get("refresh_token") is True)
            out.update(tokens)
            out["device_id"] = device.device_id
        return out

    @router.route("GET", P + r"/users/([^/]+)", auth=False)
    def user_info(req, user_id):
        user = state.user(user_id)
        return {"user_id": user.user_id, "deactivated": user.deactivated,
                "displayname": user.displayname, "avatar_url": user.avatar_url,
                "devices": {d.device_id: {"display_name": d.display_name,
                                          "has_keys": d.keys is not None,
                                          "one_time_keys": len(d.one_time_keys),
                                          "pending_to_device": len(d.to_device)}
                            for d in user.devices.values()},
                "access_tokens": sum(1 for t in state.tokens.values() if t.user_id == user_id)}

    @router.route("POST", P + r"/users/([^/]+)/expire_tokens", auth=False)
    def expire(req, user_id):
        state.user(user_id)
        state.expire_tokens(user_id)
        return {}

    @router.route("POST", P + r"/config", auth=False)
    def config(req):
        body = req.json()
        if "token_lifetime_ms" in body:
            value = body["token_lifetime_ms"]
            if value is not None and (not isinstance(value, int) or value < 0):
                raise MatrixError(400, "M_INVALID_PARAM", "token_lifetime_ms must be a number or null")
            state.token_lifetime_ms = value
        if isinstance(body.get("well_known"), dict):
            state.well_known_extra = body["well_known"]
        if isinstance(body.get("turn"), dict):
            state.turn_config = body["turn"]
        if isinstance(body.get("url_previews"), dict):
            state.url_previews.update(body["url_previews"])
        if isinstance(body.get("versions"), dict):
            state.versions_override = body["versions"]
        if "unrecognized_status" in body:
            if body["unrecognized_status"] not in (400, 404):
                raise MatrixError(400, "M_INVALID_PARAM", "unrecognized_status must be 400 or 404")
            state.unrecognized_status = body["unrecognized_status"]
        return {"token_lifetime_ms": state.token_lifetime_ms}

    @router.route("POST", P + r"/faults", auth=False)
    def add_fault(req):
        body = req.json()
        kind = str(body.get("kind", ""))
        if kind not in KINDS or not isinstance(body.get("path"), str):
            raise MatrixError(400, "M_INVALID_PARAM", f"need path and kind in {KINDS}")
        try:
            fault = Fault(body["path"], kind, int(body.get("count", 1)), body.get("method"),
                          int(body.get("retry_after_ms", 1000)), int(body.get("hang_ms", 0)),
                          str(body.get("location", "")))
        except Exception as e:  # bad regex or numbers
            raise MatrixError(400, "M_INVALID_PARAM", str(e))
        server.faults.add(fault)
        return {"pending": server.faults.pending()}

    @router.route("DELETE", P + r"/faults", auth=False)
    def clear_faults(req):
        server.faults.clear()
        return {}

    @router.route("GET", P + r"/faults", auth=False)
    def faults(req):
        return {"pending": server.faults.pending()}

    @router.route("GET", P + r"/requests", auth=False)
    def requests(req):
        with server.log_lock:
            return {"requests": list(server.request_log)}

    @router.route("DELETE", P + r"/requests", auth=False)
    def clear_requests(req):
        with server.log_lock:
            server.request_log.clear()
        return {}

    @router.route("GET", P + r"/txn_count", auth=False)
    def txn_count(req):
        txn_id = req.arg("txn_id")
        if txn_id is None:
            raise missing_param("txn_id")
        room_id = req.arg("room_id")
        rooms = [state.room(room_id)] if room_id else state.rooms.values()
        count = sum(1 for r in rooms for ev in r.events if ev.txn_id == txn_id)
        return {"count": count}

    @router.route("GET", P + r"/rooms/([^/]+)/events", auth=False)
    def room_events(req, room_id):
        room = state.room(room_id)
        return {"events": [dict(ev.data, stream_pos=ev.pos) for ev in room.events]}

    @router.route("POST", P + r"/rooms/([^/]+)/inject", auth=False)
    def inject(req, room_id):
        """Stores an event as if `sender` sent it (no access checks); lets tests
        place events with chosen timestamps or contents."""
        room = state.room(room_id)
        body = req.json()
        for key in ("sender", "type", "content"):
            if key not in body:
                raise missing_param(key)
        ev = room.append(state, body["sender"], body["type"], body["content"],
                         state_key=body.get("state_key"), ts=body.get("origin_server_ts"))
        return {"event_id": ev.event_id}

    @router.route("GET", P + r"/media/([^/]+)", auth=False)
    def media_item(req, media_id):
        """An upload as stored: its type, name and bytes (base64)."""
        item = state.media.get(media_id)
        if item is None:
            raise MatrixError(404, "M_NOT_FOUND", "Media not found")
        content_type, name, data, owner = item
        return {"content_type": content_type, "filename": name, "owner": owner,
                "data_b64": base64.b64encode(data).decode("ascii")}

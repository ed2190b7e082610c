"""Read receipts, read markers and typing notifications."""

import threading

from .accountdata import set_account_data
from .account import check_own
from .errors import MatrixError, missing_param, not_found
from .rooms import require_joined
from .router import CLIENT
from .state import now_ms

RECEIPT_TYPES = ("m.read", "m.read.private", "m.fully_read")
MAX_TYPING_MS = 120000


def put_receipt(state, room, user_id, rtype, event_id, thread_id=None):
    target = room.by_id.get(event_id)
    if target is None:
        raise not_found("Event not found.")
    if rtype == "m.fully_read":
        user = state.users[user_id]
        set_account_data(state, user, room.room_id, "m.fully_read", {"event_id": event_id})
        return
    receipts = state.receipts.setdefault(room.room_id, {})
    key = (user_id, rtype, thread_id)
    old = receipts.get(key)
    if old is not None and room.by_id.get(old[0]) is not None and room.by_id[old[0]].pos >= target.pos:
        return  # receipts only move forward
    receipts[key] = (event_id, now_ms(), state.bump())


def register(router):
    R = CLIENT + r"/rooms/([^/]+)"

    @router.route("POST", R + r"/receipt/([^/]+)/([^/]+)")
    def receipt(req, room_id, rtype, event_id):
        room = req.state.room(room_id)
        require_joined(room, req.user_id)
        if rtype not in RECEIPT_TYPES:
            raise MatrixError(400, "M_INVALID_PARAM", f"Unknown receipt type {rtype}")
        thread_id = req.json().get("thread_id")
        if thread_id is not None:
            if not isinstance(thread_id, str) or rtype == "m.fully_read":
                raise MatrixError(400, "M_INVALID_PARAM", "thread_id must be a string on m.read receipts")
            if thread_id != "main" and thread_id not in room.by_id:
                raise MatrixError(400, "M_INVALID_PARAM", "thread_id is not an event of this room")
        put_receipt(req.state, room, req.user_id, rtype, event_id, thread_id)
        return {}

    @router.route("POST", R + r"/read_markers")
    def read_markers(req, room_id):
        room = req.state.room(room_id)
        require_joined(room, req.user_id)
        body = req.json()
        for rtype in RECEIPT_TYPES:
            if isinstance(body.get(rtype), str):
                put_receipt(req.state, room, req.user_id, rtype, body[rtype])
        return {}

    @router.route("PUT", R + r"/typing/([^/]+)")
    def typing(req, room_id, user_id):
        check_own(req, user_id)
        state, room = req.state, req.state.room(room_id)
        require_joined(room, req.user_id)
        body = req.json()
        if not isinstance(body.get("typing"), bool):
            raise missing_param("typing")
        typers = state.typing.setdefault(room.room_id, {})
        if body["typing"]:
            timeout = body.get("timeout", 30000)
            if not isinstance(timeout, int) or isinstance(timeout, bool):
                raise MatrixError(400, "M_INVALID_PARAM", "timeout must be a number")
            timeout = min(max(timeout, 0), MAX_TYPING_MS)
            until = now_ms() + timeout
            typers[req.user_id] = until
            _expire_later(state, room.room_id, req.user_id, until, timeout)
        elif typers.pop(req.user_id, None) is None:
            return {}
        state.typing_pos[room.room_id] = state.bump()
        return {}


def _expire_later(state, room_id, user_id, until, timeout_ms):
    def expire():
        with state.cond:
            typers = state.typing.get(room_id, {})
            if typers.get(user_id) == until:
                del typers[user_id]
                state.typing_pos[room_id] = state.bump()
    timer = threading.Timer(timeout_ms / 1000.0 + 0.01, expire)
    timer.daemon = True
    timer.start()

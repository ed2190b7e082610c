"""Unread and highlight counts: events from others after the user's latest read receipt
that the user's push rules say notify (and highlight)."""

from .pusheval import evaluate
from .pushrules import ensure_push_rules

READ_TYPES = ("m.read", "m.read.private")


def _join_pos(room, user_id):
    """Stream position where the user's current stretch of membership began."""
    start, joined = None, False
    for ev in room.events:
        if ev.type == "m.room.member" and ev.state_key == user_id:
            now_joined = ev.content.get("membership") == "join"
            if now_joined and not joined:
                start = ev.pos
            joined = now_joined
    return start if joined else None


def _thread_of(ev):
    rel_type, parent = ev.relation()
    return parent if rel_type == "m.thread" else "main"


def unread_counts(state, room, user_id, threaded):
    """(unread_notifications, unread_thread_notifications) for a joined room."""
    joined_at = _join_pos(room, user_id)
    if joined_at is None:
        return {"notification_count": 0, "highlight_count": 0}, {}
    read = {}  # thread id (None = unthreaded) -> latest receipted position
    for (uid, rtype, thread_id), (event_id, _ts, _pos) in state.receipts.get(room.room_id, {}).items():
        target = room.by_id.get(event_id)
        if uid == user_id and rtype in READ_TYPES and target is not None:
            read[thread_id] = max(read.get(thread_id, 0), target.pos)
    rules = ensure_push_rules(state, state.users[user_id])
    main = {"notification_count": 0, "highlight_count": 0}
    threads = {}
    for ev in room.events:
        if ev.pos <= joined_at or ev.sender == user_id or ev.redacted_because is not None:
            continue
        thread = _thread_of(ev)
        if ev.pos <= max(read.get(None, 0), read.get(thread, 0)):
            continue
        notify, highlight = evaluate(rules, ev.data, room, user_id)
        if not notify:
            continue
        bucket = main
        if threaded and thread != "main":
            bucket = threads.setdefault(thread, {"notification_count": 0, "highlight_count": 0})
        bucket["notification_count"] += 1
        if highlight:
            bucket["highlight_count"] += 1
    return main, threads

"""Stored events as a given user sees them: unsigned data, transaction ids of their own
device, and bundled aggregations (threads, edits, references)."""

from .state import now_ms


def client_event(viewer, room, ev, with_room_id=True, bundle=True):
    out = dict(ev.data)
    if not with_room_id:
        out.pop("room_id", None)
    unsigned = {"age": max(0, now_ms() - ev.data["origin_server_ts"])}
    if ev.txn_id is not None and ev.txn_device == (viewer.user_id, viewer.device_id):
        unsigned["transaction_id"] = ev.txn_id
    if ev.prev is not None:
        unsigned["prev_content"] = ev.prev.content
        unsigned["prev_sender"] = ev.prev.sender
        unsigned["replaces_state"] = ev.prev.event_id
    if ev.redacted_because is not None:
        unsigned["redacted_because"] = client_event(viewer, room, ev.redacted_because, with_room_id, False)
    if bundle:
        relations = bundled_relations(viewer, room, ev, with_room_id)
        if relations:
            unsigned["m.relations"] = relations
    out["unsigned"] = unsigned
    return out


def live_children(room, ev, rel_type):
    """Events still relating to ev with rel_type (redaction drops a relation)."""
    return [c for c in room.children.get(ev.event_id, ()) if c.relation() == (rel_type, ev.event_id)]


def bundled_relations(viewer, room, ev, with_room_id=True):
    out = {}
    thread = live_children(room, ev, "m.thread")
    if thread:
        participated = ev.sender == viewer.user_id or any(c.sender == viewer.user_id for c in thread)
        out["m.thread"] = {"latest_event": client_event(viewer, room, thread[-1], with_room_id),
                           "count": len(thread), "current_user_participated": participated}
    edits = [c for c in live_children(room, ev, "m.replace") if c.sender == ev.sender and c.type == ev.type]
    if edits:
        out["m.replace"] = client_event(viewer, room, edits[-1], with_room_id, False)
    refs = live_children(room, ev, "m.reference")
    if refs:
        out["m.reference"] = {"chunk": [{"event_id": c.event_id} for c in refs]}
    return out

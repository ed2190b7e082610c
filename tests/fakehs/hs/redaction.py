"""Pruning event content when redacted, keeping the keys the room's authorisation needs."""

KEEP = {
    "m.room.member": ("membership", "join_authorised_via_users_server"),
    "m.room.join_rules": ("join_rule", "allow"),
    "m.room.power_levels": ("ban", "events", "events_default", "kick", "redact", "state_default",
                            "users", "users_default", "invite"),
    "m.room.history_visibility": ("history_visibility",),
    "m.room.redaction": ("redacts",),
}


def pruned_content(etype, content, room_version):
    if etype == "m.room.create":
        return dict(content) if room_version == "11" else {k: v for k, v in content.items() if k == "creator"}
    keep = KEEP.get(etype, ())
    return {k: v for k, v in content.items() if k in keep}


def apply_redaction(room, target, redaction):
    target.data["content"] = pruned_content(target.type, target.content, room.version)
    target.redacted_because = redaction

"""Evaluates a user's push rules against an event: does it notify, does it highlight."""

import re

from .room import _int

ORDER = ("override", "content", "room", "sender", "underride")
COUNT_RE = re.compile(r"^(==|<=|>=|<|>)?(\d+)$")


def _path_value(event, key):
    value = event
    for part in re.split(r"(?<!\\)\.", key):
        part = part.replace("\\.", ".")
        if not isinstance(value, dict) or part not in value:
            return None
        value = value[part]
    return value


def _glob(pattern, word_boundaries):
    body = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern)
    if word_boundaries:
        return re.compile(r"(?:^|\W)" + body + r"(?:\W|$)", re.I | re.S)
    return re.compile("^" + body + "$", re.I | re.S)


def _condition(cond, event, room, user_id):
    kind = cond.get("kind")
    if kind == "event_match":
        value = _path_value(event, cond.get("key", ""))
        pattern = cond.get("pattern")
        if not isinstance(value, str) or not isinstance(pattern, str):
            return False
        return _glob(pattern, cond.get("key") == "content.body").search(value) is not None
    if kind == "event_property_is":
        return _path_value(event, cond.get("key", "")) == cond.get("value")
    if kind == "event_property_contains":
        value = _path_value(event, cond.get("key", ""))
        return isinstance(value, list) and cond.get("value") in value
    if kind == "contains_display_name":
        member = room.state_content("m.room.member", user_id) or {}
        name, body = member.get("displayname"), event.get("content", {}).get("body")
        return isinstance(name, str) and bool(name) and isinstance(body, str) \
            and re.search(r"(?:^|\W)" + re.escape(name) + r"(?:\W|$)", body, re.I) is not None
    if kind == "room_member_count":
        m = COUNT_RE.match(str(cond.get("is", "")))
        if not m:
            return False
        n, op = len(room.members()), m.group(1) or "=="
        target = int(m.group(2))
        return {"==": n == target, "<": n < target, ">": n > target, "<=": n <= target, ">=": n >= target}[op]
    if kind == "sender_notification_permission":
        levels = room.power_levels().get("notifications")
        needed = _int(levels.get(cond.get("key")), 50) if isinstance(levels, dict) else 50
        return room.power_of(event.get("sender")) >= needed
    return False  # unknown conditions never match


def _matches(kind, rule, event, room, user_id):
    if kind == "content":
        body = event.get("content", {}).get("body")
        pattern = rule.get("pattern")
        return isinstance(body, str) and isinstance(pattern, str) and _glob(pattern, True).search(body) is not None
    if kind == "room":
        return rule.get("rule_id") == room.room_id
    if kind == "sender":
        return rule.get("rule_id") == event.get("sender")
    conditions = rule.get("conditions") or []
    return all(isinstance(c, dict) and _condition(c, event, room, user_id) for c in conditions)


def evaluate(rules, event, room, user_id):
    """(notify, highlight) from the first enabled rule that matches."""
    for kind in ORDER:
        for rule in rules.get(kind, []):
            if rule.get("enabled", True) and _matches(kind, rule, event, room, user_id):
                actions = rule.get("actions") or []
                notify = "notify" in actions
                highlight = any(isinstance(a, dict) and a.get("set_tweak") == "highlight"
                                and a.get("value", True) is not False for a in actions)
                return notify, notify and highlight
    return False, False

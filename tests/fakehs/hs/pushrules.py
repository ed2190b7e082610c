"""Push rules: the predefined rule set per user, kept as the m.push_rules account data,
and the endpoints that change user-defined and predefined rules."""

import copy

from .errors import MatrixError, not_found
from .router import CLIENT

KINDS = ("override", "content", "room", "sender", "underride")
NOTIFY_SOUND = ["notify", {"set_tweak": "sound", "value": "default"}]
HIGHLIGHT = {"set_tweak": "highlight"}


def _ev(key, pattern):
    return {"kind": "event_match", "key": key, "pattern": pattern}


def default_rules(user_id, localpart):
    return {
        "override": [
            {"rule_id": ".m.rule.master", "default": True, "enabled": False, "conditions": [], "actions": []},
            {"rule_id": ".m.rule.suppress_notices", "default": True, "enabled": True,
             "conditions": [_ev("content.msgtype", "m.notice")], "actions": []},
            {"rule_id": ".m.rule.invite_for_me", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.room.member"), _ev("content.membership", "invite"),
                            _ev("state_key", user_id)], "actions": NOTIFY_SOUND},
            {"rule_id": ".m.rule.member_event", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.room.member")], "actions": []},
            {"rule_id": ".m.rule.is_user_mention", "default": True, "enabled": True,
             "conditions": [{"kind": "event_property_contains", "key": "content.m\\.mentions.user_ids",
                             "value": user_id}],
             "actions": ["notify", {"set_tweak": "sound", "value": "default"}, HIGHLIGHT]},
            {"rule_id": ".m.rule.contains_display_name", "default": True, "enabled": True,
             "conditions": [{"kind": "contains_display_name"}],
             "actions": ["notify", {"set_tweak": "sound", "value": "default"}, HIGHLIGHT]},
            {"rule_id": ".m.rule.is_room_mention", "default": True, "enabled": True,
             "conditions": [{"kind": "event_property_is", "key": "content.m\\.mentions.room", "value": True},
                            {"kind": "sender_notification_permission", "key": "room"}],
             "actions": ["notify", HIGHLIGHT]},
            {"rule_id": ".m.rule.roomnotif", "default": True, "enabled": True,
             "conditions": [_ev("content.body", "@room"),
                            {"kind": "sender_notification_permission", "key": "room"}],
             "actions": ["notify", HIGHLIGHT]},
            {"rule_id": ".m.rule.tombstone", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.room.tombstone"), _ev("state_key", "")],
             "actions": ["notify", HIGHLIGHT]},
            {"rule_id": ".m.rule.reaction", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.reaction")], "actions": []},
            {"rule_id": ".m.rule.room.server_acl", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.room.server_acl"), _ev("state_key", "")], "actions": []},
            {"rule_id": ".m.rule.suppress_edits", "default": True, "enabled": True,
             "conditions": [{"kind": "event_property_is", "key": "content.m\\.relates_to.rel_type",
                             "value": "m.replace"}], "actions": []},
        ],
        "content": [
            {"rule_id": ".m.rule.contains_user_name", "default": True, "enabled": True, "pattern": localpart,
             "actions": ["notify", {"set_tweak": "sound", "value": "default"}, HIGHLIGHT]},
        ],
        "room": [],
        "sender": [],
        "underride": [
            {"rule_id": ".m.rule.call", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.call.invite")],
             "actions": ["notify", {"set_tweak": "sound", "value": "ring"}]},
            {"rule_id": ".m.rule.encrypted_room_one_to_one", "default": True, "enabled": True,
             "conditions": [{"kind": "room_member_count", "is": "2"}, _ev("type", "m.room.encrypted")],
             "actions": NOTIFY_SOUND},
            {"rule_id": ".m.rule.room_one_to_one", "default": True, "enabled": True,
             "conditions": [{"kind": "room_member_count", "is": "2"}, _ev("type", "m.room.message")],
             "actions": NOTIFY_SOUND},
            {"rule_id": ".m.rule.message", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.room.message")], "actions": ["notify"]},
            {"rule_id": ".m.rule.encrypted", "default": True, "enabled": True,
             "conditions": [_ev("type", "m.room.encrypted")], "actions": ["notify"]},
        ],
    }


def ensure_push_rules(state, user):
    if "m.push_rules" not in user.account_data:
        user.account_data["m.push_rules"] = {"global": default_rules(user.user_id, user.localpart)}
        user.account_data_pos[(None, "m.push_rules")] = 0
    return user.account_data["m.push_rules"]["global"]


def _changed(state, user):
    user.account_data_pos[(None, "m.push_rules")] = state.bump()


def _find(rules, kind, rule_id):
    if kind not in KINDS:
        raise MatrixError(400, "M_INVALID_PARAM", f"Unknown push rule kind {kind}")
    for rule in rules[kind]:
        if rule["rule_id"] == rule_id:
            return rule
    raise not_found("Unknown push rule")


def register(router):
    P = CLIENT + r"/pushrules"

    @router.route("GET", P)
    def all_rules(req):
        user = req.state.users[req.user_id]
        return {"global": copy.deepcopy(ensure_push_rules(req.state, user))}

    @router.route("GET", P + r"/global/([^/]+)/([^/]+)")
    def one_rule(req, kind, rule_id):
        rules = ensure_push_rules(req.state, req.state.users[req.user_id])
        return _find(rules, kind, rule_id)

    @router.route("PUT", P + r"/global/([^/]+)/([^/]+)")
    def put_rule(req, kind, rule_id):
        user = req.state.users[req.user_id]
        rules = ensure_push_rules(req.state, user)
        if kind not in KINDS:
            raise MatrixError(400, "M_INVALID_PARAM", f"Unknown push rule kind {kind}")
        if rule_id.startswith("."):
            raise MatrixError(400, "M_INVALID_PARAM", "Cannot overwrite a predefined rule")
        body = req.json()
        actions = body.get("actions")
        if not isinstance(actions, list):
            raise MatrixError(400, "M_INVALID_PARAM", "actions is required")
        rule = {"rule_id": rule_id, "default": False, "enabled": True, "actions": actions}
        if kind in ("override", "underride"):
            rule["conditions"] = body.get("conditions") if isinstance(body.get("conditions"), list) else []
        elif kind == "content":
            if not isinstance(body.get("pattern"), str):
                raise MatrixError(400, "M_INVALID_PARAM", "pattern is required")
            rule["pattern"] = body["pattern"]
        existing = [r for r in rules[kind] if r["rule_id"] == rule_id]
        if existing:
            rule["enabled"] = existing[0].get("enabled", True)
            rules[kind].remove(existing[0])
        # New rules take the highest priority of their kind, below only the master switch.
        index = 1 if rules[kind] and rules[kind][0]["rule_id"] == ".m.rule.master" else 0
        before, after = req.arg("before"), req.arg("after")
        ids = [r["rule_id"] for r in rules[kind]]
        if before is not None or after is not None:
            anchor = before if before is not None else after
            if anchor not in ids:
                raise MatrixError(404, "M_UNKNOWN", "before/after rule not found")
            index = ids.index(anchor) + (0 if before is not None else 1)
        rules[kind].insert(index, rule)
        _changed(req.state, user)
        return {}

    @router.route("DELETE", P + r"/global/([^/]+)/([^/]+)")
    def delete_rule(req, kind, rule_id):
        user = req.state.users[req.user_id]
        rules = ensure_push_rules(req.state, user)
        rule = _find(rules, kind, rule_id)
        if rule.get("default"):
            raise MatrixError(400, "M_INVALID_PARAM", "Cannot delete a predefined rule")
        rules[kind].remove(rule)
        _changed(req.state, user)
        return {}

    @router.route("GET", P + r"/global/([^/]+)/([^/]+)/(enabled|actions)")
    def get_attr(req, kind, rule_id, attr):
        rule = _find(ensure_push_rules(req.state, req.state.users[req.user_id]), kind, rule_id)
        return {attr: rule.get(attr)}

    @router.route("PUT", P + r"/global/([^/]+)/([^/]+)/(enabled|actions)")
    def put_attr(req, kind, rule_id, attr):
        user = req.state.users[req.user_id]
        rule = _find(ensure_push_rules(req.state, user), kind, rule_id)
        value = req.json().get(attr)
        if (attr == "enabled" and not isinstance(value, bool)) or (attr == "actions" and not isinstance(value, list)):
            raise MatrixError(400, "M_INVALID_PARAM", f"{attr} has the wrong type")
        rule[attr] = value
        _changed(req.state, user)
        return {}

"""Members who answer: a message of the demo user in a direct conversation with one of them,
or one that mentions them where they are a member, gets a short answer a moment later (read
receipt and typing first). The answer follows fixed rules, so tests know what comes."""

import re
import threading

from ..receipts import put_receipt
from ..state import now_ms

GREETING = re.compile(r"^\s*(hi|hello|hey|morning|good morning|hiya)\b", re.IGNORECASE)
THANKS = re.compile(r"\b(thanks|thank you|cheers|ta)\b", re.IGNORECASE)
ANSWERS = {
    "maya": {"question": "Good question — let me check and get back to you this afternoon.",
             "others": ["Love it ✨", "Makes sense to me.", "Noted — I'll add it to the board."]},
    "jonas": {"question": "Short answer: yes. Long answer: let's talk at stand-up 🙂",
              "others": ["👍 On it.", "Sounds good, I'll take a look.", "Ha, fair point."]},
}


def answer_text(localpart, first_name, body, turn):
    """The answer of `localpart` to `body`, the `turn`th answer it gives."""
    if GREETING.search(body):
        return f"Hey {first_name}! 👋 What's up?"
    if THANKS.search(body):
        return "Any time!"
    if body.rstrip().endswith("?"):
        return ANSWERS[localpart]["question"]
    others = ANSWERS[localpart]["others"]
    return others[turn % len(others)]


class Responder:
    def __init__(self, state, me, direct, delay_ms):
        """`direct`: responder localpart -> the room id of its direct conversation with `me`."""
        self.state = state
        self.me = me
        self.direct = direct
        self.delay_s = max(0, delay_ms) / 1000.0
        self.turns = {name: 0 for name in ANSWERS}

    def install(self):
        self.state.send_hooks.append(self.on_sent)

    def on_sent(self, room, ev):
        """Called under the state lock right after a client stored `ev`."""
        if ev.sender != self.me.user_id or ev.type != "m.room.message" or ev.is_state:
            return
        content = ev.content
        rel = content.get("m.relates_to") if isinstance(content.get("m.relates_to"), dict) else {}
        if rel.get("rel_type") == "m.replace" or content.get("msgtype") == "m.notice":
            return
        body = content.get("body") if isinstance(content.get("body"), str) else ""
        for name in ANSWERS:
            user = self.state.users.get(self.state.user_id_for(name))
            if user is None or room.membership(user.user_id) != "join":
                continue
            if self.direct.get(name) == room.room_id or self._mentions(content, body, user):
                turn = self.turns[name]
                self.turns[name] += 1
                text = answer_text(name, self.me.displayname.split(" ")[0], body, turn)
                in_thread = rel.get("rel_type") == "m.thread" and isinstance(rel.get("event_id"), str)
                worker = threading.Thread(target=self._answer, daemon=True,
                                          args=(room, ev, user, text, in_thread and rel["event_id"]))
                worker.start()

    @staticmethod
    def _mentions(content, body, user):
        mentions = content.get("m.mentions")
        if isinstance(mentions, dict) and user.user_id in (mentions.get("user_ids") or []):
            return True
        first = (user.displayname or "").split(" ")[0]
        return bool(first) and re.search(rf"\b{re.escape(first)}\b", body, re.IGNORECASE) is not None

    def _answer(self, room, ev, user, text, thread_root):
        state = self.state
        with state.cond:
            put_receipt(state, room, user.user_id, "m.read", ev.event_id)
            state.typing.setdefault(room.room_id, {})[user.user_id] = now_ms() + 30000
            state.typing_pos[room.room_id] = state.bump()
        if self.delay_s:
            threading.Event().wait(self.delay_s)
        with state.cond:
            state.typing.get(room.room_id, {}).pop(user.user_id, None)
            content = {"msgtype": "m.text", "body": text}
            if thread_root:
                content["m.relates_to"] = {"rel_type": "m.thread", "event_id": thread_root,
                                           "is_falling_back": False,
                                           "m.in_reply_to": {"event_id": ev.event_id}}
            elif room.room_id not in self.direct.values():
                content["m.relates_to"] = {"m.in_reply_to": {"event_id": ev.event_id}}
            room.append(state, user.user_id, "m.room.message", content)
            state.typing_pos[room.room_id] = state.bump()

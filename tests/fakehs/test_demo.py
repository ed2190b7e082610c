import time

from harness import Client, ServerTest, q
from hs import demo

PASSWORD = "demo-test-password"


class DemoTest(ServerTest):
    def setUp(self):
        super().setUp()
        with self.server.state.cond:
            self.ws = demo.seed(self.server.state, demo_password=PASSWORD, reply_delay_ms=50)
        self.me = self.login(demo.DEMO_USER, PASSWORD)
        self.initial = self.me.sync()

    def login(self, user, password):
        client = Client(self.port)
        r = client.c("POST", "/login", {"type": "m.login.password", "password": password,
                                        "identifier": {"type": "m.id.user", "user": user}})
        self.assertEqual(r.status, 200, r)
        client.token, client.user_id = r["access_token"], r["user_id"]
        return client

    def state_of(self, room_id, etype, state_key=""):
        r = self.me.c("GET", f"/rooms/{q(room_id)}/state/{etype}/{q(state_key)}")
        return r.body if r.status == 200 else None

    def event(self, room_id, event_id):
        r = self.me.c("GET", f"/rooms/{q(room_id)}/event/{q(event_id)}")
        self.assertEqual(r.status, 200, r)
        return r.body

    def wait_for(self, room_id, match, since):
        """Syncs until an event in room_id matches; answers it (fails after 20 s)."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            body = self.me.sync(since=since, timeout=2000)
            since = body["next_batch"]
            for ev in body["rooms"]["join"].get(room_id, {}).get("timeline", {}).get("events", []):
                if match(ev):
                    return ev
        self.fail(f"no matching event in {room_id}")

    def test_sign_in_needs_the_seeded_password(self):
        r = Client(self.port).c("POST", "/login", {"type": "m.login.password", "password": demo.DEFAULT_PASSWORD,
                                                   "identifier": {"type": "m.id.user", "user": demo.DEMO_USER}})
        self.assertEqual(r.errcode, "M_FORBIDDEN")

    def test_spaces_channels_directs_and_invitation(self):
        joined, invited = self.initial["rooms"]["join"], self.initial["rooms"]["invite"]
        self.assertEqual(set(self.ws.spaces), {"lumen", "aurora"})
        for key, space_id in self.ws.spaces.items():
            self.assertIn(space_id, joined)
            self.assertEqual(self.state_of(space_id, "m.room.create")["type"], "m.space")
            children = {self.ws.rooms[k] for k in self.ws.children[key]}
            state = self.me.c("GET", f"/rooms/{q(space_id)}/state").body
            self.assertEqual({e["state_key"] for e in state if e["type"] == "m.space.child"}, children)
            for child in children:
                parent = self.server.state.rooms[child].state_content("m.space.parent", space_id)
                self.assertEqual(parent.get("canonical"), True)
        channels = sum(len(c) for c in self.ws.children.values()) + 1  # and the book club
        self.assertGreaterEqual(channels, 10)
        # Channels to discover: in a space, public, not joined.
        for key in ("releases", "aurora-launch"):
            self.assertNotIn(self.ws.rooms[key], joined)
        self.assertIn(self.ws.rooms["group"], joined)

        direct = next(e for e in self.initial["account_data"]["events"] if e["type"] == "m.direct")["content"]
        self.assertEqual(len(direct), 4)
        for partner, rooms in direct.items():
            self.assertEqual(len(rooms), 1)
            members = self.me.c("GET", f"/rooms/{q(rooms[0])}/joined_members").body["joined"]
            self.assertEqual(set(members), {partner, self.me.user_id})

        invite = invited[self.ws.rooms["invitation"]]["invite_state"]["events"]
        mine = next(e for e in invite if e["type"] == "m.room.member" and e["state_key"] == self.me.user_id)
        self.assertEqual(mine["content"]["membership"], "invite")
        self.assertIn("Marketing sync", [e["content"].get("name") for e in invite if e["type"] == "m.room.name"])

        # Members have pictures and presence.
        maya = self.me.c("GET", f"/profile/{q(self.ws.users['maya'])}").body
        self.assertTrue(maya["avatar_url"].startswith("mxc://"))
        presence = {e["sender"]: e["content"]["presence"] for e in self.initial["presence"]["events"]}
        self.assertEqual(presence.get(self.ws.users["maya"]), "online")
        self.assertEqual(presence.get(self.ws.users["priya"]), "unavailable")

    def test_history_with_formatting_and_relations(self):
        messages = [ev for room in self.server.state.rooms.values() for ev in room.events
                    if ev.type == "m.room.message"]
        self.assertGreaterEqual(len(messages), 300)
        self.assertTrue(any(m.content.get("format") == "org.matrix.custom.html" and "<pre><code" in
                            m.content.get("formatted_body", "") for m in messages))
        # Spread over the past days, oldest first in every room.
        now = int(time.time() * 1000)
        for room in self.server.state.rooms.values():
            stamps = [ev.data["origin_server_ts"] for ev in room.events]
            self.assertEqual(stamps, sorted(stamps), room.room_id)
            self.assertLess(stamps[-1], now)
        general = self.ws.rooms["general"]
        first = next(ev for ev in self.server.state.rooms[general].events if ev.type == "m.room.message")
        self.assertLess(first.data["origin_server_ts"], now - 2 * 86400 * 1000)

        self.assertEqual(self.state_of(general, "m.room.pinned_events")["pinned"], [self.ws.events["pinned"]])
        reactions = self.me.call("GET", f"/_matrix/client/v1/rooms/{q(general)}/relations/"
                                        f"{q(self.ws.events['pinned'])}/m.annotation")["chunk"]
        self.assertGreaterEqual(len(reactions), 3)
        edited = self.event(general, self.ws.events["edited"])
        self.assertIn("**Monday**", edited["unsigned"]["m.relations"]["m.replace"]["content"]["m.new_content"]["body"])
        mention = self.event(general, self.ws.events["mention"])
        self.assertEqual(mention["content"]["m.mentions"]["user_ids"], [self.me.user_id])
        self.assertIn(f'href="https://matrix.to/#/{self.me.user_id}"', mention["content"]["formatted_body"])
        self.assertEqual(self.initial["rooms"]["join"][general]["unread_notifications"],
                         {"notification_count": 3, "highlight_count": 1})

        engineering = self.ws.rooms["engineering"]
        thread = self.event(engineering, self.ws.events["thread_root"])["unsigned"]["m.relations"]["m.thread"]
        self.assertEqual(thread["count"], 5)
        self.assertTrue(thread["current_user_participated"])
        self.assertEqual(thread["latest_event"]["event_id"], self.ws.events["thread_unread"])

        image = self.event(self.ws.rooms["design"], self.ws.events["image"])["content"]
        self.assertEqual(image["msgtype"], "m.image")
        for url in (image["url"], image["info"]["thumbnail_url"]):
            media = self.me.call("GET", "/_matrix/client/v1/media/download/" + url[len("mxc://"):])
            self.assertEqual(media.status, 200)
            self.assertTrue(media.body.startswith(b"\x89PNG"))

    def test_members_answer_in_their_direct_conversation_and_when_mentioned(self):
        since = self.initial["next_batch"]
        dm = self.ws.direct["maya"]
        sent = self.me.send(dm, "Hi Maya, got a minute?")
        reply = self.wait_for(dm, lambda ev: ev["sender"] == self.ws.users["maya"]
                              and ev["type"] == "m.room.message" and ev["origin_server_ts"] > 0
                              and ev["event_id"] != sent and ev["content"]["body"].startswith("Hey"), since)
        self.assertEqual(reply["content"]["body"], "Hey Sam! 👋 What's up?")
        receipts = self.server.state.receipts[dm]
        self.assertEqual(receipts[(self.ws.users["maya"], "m.read", None)][0], sent)

        # In a channel only a mention gets an answer, as a reply to it.
        engineering = self.ws.rooms["engineering"]
        since = self.me.sync(since=since)["next_batch"]
        quiet = self.me.send(engineering, "Deploying the hotfix now")
        asked = self.me.send(engineering, content={"msgtype": "m.text", "body": "Jonas, is the build green?",
                                                   "m.mentions": {"user_ids": [self.ws.users["jonas"]]}})
        answer = self.wait_for(engineering, lambda ev: ev["sender"] == self.ws.users["jonas"], since)
        self.assertEqual(answer["content"]["m.relates_to"]["m.in_reply_to"]["event_id"], asked)
        self.assertEqual(answer["content"]["body"], "Short answer: yes. Long answer: let's talk at stand-up 🙂")
        replies_to_quiet = [ev for ev in self.server.state.rooms[engineering].events
                            if ev.content.get("m.relates_to", {}).get("m.in_reply_to", {}).get("event_id") == quiet]
        self.assertEqual(replies_to_quiet, [])

import threading
import time

from harness import ServerTest, q


def timeline(body, room_id, section="join"):
    return body["rooms"][section][room_id]["timeline"]


def bodies(events):
    return [e["content"].get("body") for e in events if e["type"] == "m.room.message"]


class SyncTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")
        self.room = self.alice.create_room(preset="public_chat", name="General")
        self.bob.join(self.room)

    def test_long_poll_wakes_on_a_new_event(self):
        since = self.bob.sync()["next_batch"]
        result = {}

        def poll():
            start = time.monotonic()
            result["body"] = self.bob.sync(since, timeout=20000)
            result["took"] = time.monotonic() - start

        t = threading.Thread(target=poll)
        t.start()
        # Activity bob cannot see does not end his wait.
        elsewhere = self.alice.create_room()
        self.alice.send(elsewhere, "not for bob")
        time.sleep(0.3)
        self.assertTrue(t.is_alive())
        self.alice.send(self.room, "wake up")
        t.join(10)
        self.assertFalse(t.is_alive())
        self.assertLess(result["took"], 5)
        self.assertEqual(bodies(timeline(result["body"], self.room)["events"]), ["wake up"])

    def test_idle_long_poll_returns_after_timeout_with_nothing(self):
        since = self.bob.sync()["next_batch"]
        start = time.monotonic()
        body = self.bob.sync(since, timeout=300)
        self.assertGreaterEqual(time.monotonic() - start, 0.25)
        self.assertEqual(body["rooms"]["join"], {})

    def test_limited_timeline_and_back_pagination(self):
        since = self.bob.sync()["next_batch"]
        sent = [self.alice.send(self.room, f"m{i}") for i in range(7)]
        body = self.bob.sync(since, filter={"room": {"timeline": {"limit": 3}}})
        tl = timeline(body, self.room)
        self.assertTrue(tl["limited"])
        self.assertEqual([e["event_id"] for e in tl["events"]], sent[4:])
        # The gap is exactly what /messages returns from prev_batch, back to `since`.
        r = self.bob.c("GET", f"/rooms/{q(self.room)}/messages?dir=b&limit=10&from={tl['prev_batch']}&to={since}")
        self.assertEqual([e["event_id"] for e in r["chunk"]], list(reversed(sent[:4])))
        self.assertNotIn("end", r.body)
        # Within the limit the timeline is complete.
        since = body["next_batch"]
        self.alice.send(self.room, "one more")
        tl = timeline(self.bob.sync(since, filter={"room": {"timeline": {"limit": 3}}}), self.room)
        self.assertFalse(tl["limited"])
        self.assertEqual(bodies(tl["events"]), ["one more"])

    def test_state_gap_in_limited_sync(self):
        since = self.bob.sync()["next_batch"]
        self.alice.c("PUT", f"/rooms/{q(self.room)}/state/m.room.topic/", {"topic": "news"})
        for i in range(4):
            self.alice.send(self.room, f"m{i}")
        entry = self.bob.sync(since, filter={"room": {"timeline": {"limit": 2}}})["rooms"]["join"][self.room]
        self.assertEqual([(e["type"], e["content"]) for e in entry["state"]["events"]],
                         [("m.room.topic", {"topic": "news"})])

    def test_initial_sync_shape(self):
        self.alice.send(self.room, "hi")
        body = self.bob.sync()
        for key in ("next_batch", "rooms", "presence", "account_data", "to_device", "device_lists",
                    "device_one_time_keys_count", "device_unused_fallback_key_types"):
            self.assertIn(key, body)
        entry = body["rooms"]["join"][self.room]
        state_types = {e["type"] for e in entry["state"]["events"]} | {e["type"] for e in entry["timeline"]["events"]}
        self.assertTrue({"m.room.create", "m.room.power_levels", "m.room.name", "m.room.member"} <= state_types)
        self.assertEqual(entry["summary"]["m.joined_member_count"], 2)
        self.assertEqual(entry["summary"]["m.heroes"], ["@alice:localhost"])
        for ev in entry["timeline"]["events"]:
            self.assertNotIn("room_id", ev)
            self.assertIn("origin_server_ts", ev)
        self.assertIn("m.push_rules", [e["type"] for e in body["account_data"]["events"]])

    def test_membership_sections(self):
        carol = self.user("carol")
        since = carol.sync()["next_batch"]
        self.alice.c("POST", f"/rooms/{q(self.room)}/invite", {"user_id": carol.user_id})
        body = carol.sync(since)
        invite = body["rooms"]["invite"][self.room]["invite_state"]["events"]
        self.assertIn(("m.room.name", "General"), [(e["type"], e["content"].get("name")) for e in invite])
        self.assertIn(("m.room.member", carol.user_id, "invite"),
                      [(e["type"], e["state_key"], e["content"].get("membership")) for e in invite])
        since = body["next_batch"]
        carol.join(self.room)
        body = carol.sync(since)
        self.assertNotIn(self.room, body["rooms"]["invite"])
        entry = body["rooms"]["join"][self.room]
        self.assertIn("m.room.create", [e["type"] for e in entry["state"]["events"] + entry["timeline"]["events"]])
        since = body["next_batch"]
        self.alice.c("POST", f"/rooms/{q(self.room)}/kick", {"user_id": carol.user_id, "reason": "bye"})
        body = carol.sync(since)
        leave = body["rooms"]["leave"][self.room]["timeline"]["events"]
        self.assertEqual(leave[-1]["content"]["membership"], "leave")
        self.assertEqual(leave[-1]["sender"], self.alice.user_id)
        # After leaving, nothing more arrives from the room; forgetting hides it from initial syncs.
        since = body["next_batch"]
        self.alice.send(self.room, "after")
        self.assertNotIn(self.room, carol.sync(since)["rooms"]["join"])
        self.assertIn(self.room, carol.sync(filter={"room": {"include_leave": True}})["rooms"]["leave"])
        self.assertEqual(carol.c("POST", f"/rooms/{q(self.room)}/forget", {}).status, 200)
        self.assertNotIn(self.room, carol.sync(filter={"room": {"include_leave": True}})["rooms"]["leave"])

    def test_filter_by_id_and_full_state(self):
        fid = self.bob.c("POST", f"/user/{q(self.bob.user_id)}/filter",
                         {"room": {"timeline": {"limit": 1, "types": ["m.room.message"]}}})["filter_id"]
        self.assertEqual(self.bob.c("GET", f"/user/{q(self.bob.user_id)}/filter/{fid}")["room"]["timeline"]["limit"], 1)
        self.alice.send(self.room, "a")
        self.alice.send(self.room, "b")
        body = self.bob.sync(filter=fid)
        self.assertEqual(bodies(timeline(body, self.room)["events"]), ["b"])
        since = body["next_batch"]
        self.alice.send(self.room, "c")
        entry = self.bob.sync(since, full_state="true")["rooms"]["join"][self.room]
        self.assertIn("m.room.create", [e["type"] for e in entry["state"]["events"]])
        self.assertEqual(self.bob.c("GET", "/sync?filter=nope").status, 404)
        self.assertEqual(self.bob.c("GET", "/sync?since=garbage").status, 400)

    def test_declined_invite_shows_no_history(self):
        carol = self.user("carol")
        self.alice.send(self.room, "private talk")
        since = carol.sync()["next_batch"]
        self.alice.c("POST", f"/rooms/{q(self.room)}/invite", {"user_id": carol.user_id})
        self.alice.send(self.room, "while carol is invited")
        carol.c("POST", f"/rooms/{q(self.room)}/leave", {})
        leave = carol.sync(since)["rooms"]["leave"][self.room]
        self.assertEqual([(e["type"], e["content"]["membership"]) for e in leave["timeline"]["events"]],
                         [("m.room.member", "invite"), ("m.room.member", "leave")])
        self.assertEqual(leave["state"]["events"], [])

    def test_ignored_users_are_hidden(self):
        since = self.bob.sync()["next_batch"]
        self.bob.c("PUT", f"/user/{q(self.bob.user_id)}/account_data/m.ignored_user_list",
                   {"ignored_users": {self.alice.user_id: {}}})
        self.alice.send(self.room, "you will not see this")
        self.alice.c("PUT", f"/rooms/{q(self.room)}/state/m.room.topic/", {"topic": "state still shows"})
        entry = self.bob.sync(since)["rooms"]["join"][self.room]
        self.assertEqual([e["type"] for e in entry["timeline"]["events"]], ["m.room.topic"])
        other = self.alice.create_room(invite=[self.bob.user_id])
        self.assertNotIn(other, self.bob.sync()["rooms"]["invite"])
        presence_off = {"presence": {"not_types": ["*"]}}
        self.assertNotEqual(self.bob.sync()["presence"]["events"], [])
        self.assertEqual(self.bob.sync(filter=presence_off)["presence"]["events"], [])

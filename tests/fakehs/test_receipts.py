import time

from harness import ServerTest, q


class CountsTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")
        self.room = self.alice.create_room(preset="public_chat")
        self.alice.send(self.room, "before bob joined")
        self.bob.join(self.room)

    def counts(self, client, threaded=False):
        f = {"room": {"timeline": {"unread_thread_notifications": True}}} if threaded else None
        entry = client.sync(filter=f)["rooms"]["join"][self.room]
        return entry["unread_notifications"], entry.get("unread_thread_notifications")

    def receipt(self, client, event_id, rtype="m.read", thread_id=None):
        body = {"thread_id": thread_id} if thread_id else {}
        r = client.c("POST", f"/rooms/{q(self.room)}/receipt/{rtype}/{q(event_id)}", body)
        self.assertEqual(r.status, 200, r)

    def test_counts_follow_receipts_and_mentions(self):
        first = self.alice.send(self.room, "hello")
        self.alice.send(self.room, "hey bob, look")
        self.alice.send(self.room, content={"msgtype": "m.text", "body": "ping",
                                            "m.mentions": {"user_ids": [self.bob.user_id]}})
        self.alice.send(self.room, "bobcat is not a mention")
        self.bob.send(self.room, "my own message never counts")
        edit = {"msgtype": "m.text", "body": "* hello", "m.relates_to": {"rel_type": "m.replace", "event_id": first}}
        self.alice.send(self.room, content=edit)
        self.assertEqual(self.counts(self.bob)[0], {"notification_count": 4, "highlight_count": 2})
        self.receipt(self.bob, first, "m.read.private")
        self.assertEqual(self.counts(self.bob)[0], {"notification_count": 3, "highlight_count": 2})
        last = self.alice.send(self.room, "latest")
        self.receipt(self.bob, last)
        self.assertEqual(self.counts(self.bob)[0], {"notification_count": 0, "highlight_count": 0})
        # An older receipt does not move the marker back.
        self.receipt(self.bob, first)
        self.assertEqual(self.counts(self.bob)[0]["notification_count"], 0)

    def test_thread_counts(self):
        root = self.alice.send(self.room, "root")
        rel = {"rel_type": "m.thread", "event_id": root}
        reply = self.alice.send(self.room, content={"msgtype": "m.text", "body": "in thread", "m.relates_to": rel})
        main, threads = self.counts(self.bob, threaded=True)
        self.assertEqual(main["notification_count"], 1)
        self.assertEqual(threads, {root: {"notification_count": 1, "highlight_count": 0}})
        self.assertEqual(self.counts(self.bob)[0]["notification_count"], 2)
        self.receipt(self.bob, reply, thread_id=root)
        main, threads = self.counts(self.bob, threaded=True)
        self.assertEqual((main["notification_count"], threads), (1, {}))
        self.assertError(self.bob.c("POST", f"/rooms/{q(self.room)}/receipt/m.read/{q(root)}", {"thread_id": 5}),
                         400, "M_INVALID_PARAM")

    def test_receipts_in_sync(self):
        ev = self.alice.send(self.room, "read me")
        since = self.alice.sync()["next_batch"]
        self.receipt(self.bob, ev, "m.read.private")
        self.receipt(self.bob, ev)
        mine = [e for e in self.bob.sync(since)["rooms"]["join"][self.room]["ephemeral"]["events"] if e["type"] == "m.receipt"]
        self.assertEqual(set(mine[0]["content"][ev]), {"m.read", "m.read.private"})
        theirs = self.alice.sync(since)["rooms"]["join"][self.room]["ephemeral"]["events"]
        receipt = [e for e in theirs if e["type"] == "m.receipt"][0]
        self.assertEqual(list(receipt["content"][ev]), ["m.read"])
        self.assertIn(self.bob.user_id, receipt["content"][ev]["m.read"])
        self.bob.c("POST", f"/rooms/{q(self.room)}/read_markers", {"m.fully_read": ev})
        self.assertEqual(self.bob.c("GET", f"/user/{q(self.bob.user_id)}/rooms/{q(self.room)}/account_data/m.fully_read")["event_id"], ev)

    def test_push_rules_decide_what_counts(self):
        cases = [
            ("a notice", {"msgtype": "m.notice", "body": "bot says hi"}, None, (0, 0)),
            ("a reaction", {"m.relates_to": {"rel_type": "m.annotation", "event_id": "$x", "key": "+1"}},
             "m.reaction", (0, 0)),
            ("muted room", {"msgtype": "m.text", "body": "anyone?"}, "mute", (0, 0)),
            # Content rules outrank room rules: a mention still counts in a muted room.
            ("mention in muted room", {"msgtype": "m.text", "body": "bob?"}, "mute", (1, 1)),
            ("sender rule", {"msgtype": "m.text", "body": "hi"}, "sender", (1, 1)),
        ]
        for name, content, special, expected in cases:
            with self.subTest(name):
                last = self.alice.send(self.room, "marker")
                self.receipt(self.bob, last)
                rule = None
                if special == "mute":
                    rule = f"/pushrules/global/room/{q(self.room)}"
                    self.bob.c("PUT", rule, {"actions": ["dont_notify"]})
                elif special == "sender":
                    rule = f"/pushrules/global/sender/{q(self.alice.user_id)}"
                    self.bob.c("PUT", rule, {"actions": ["notify", {"set_tweak": "highlight"}]})
                etype = special if special == "m.reaction" else "m.room.message"
                self.alice.send(self.room, etype=etype, content=content)
                counts = self.counts(self.bob)[0]
                if rule:
                    self.bob.c("DELETE", rule)
                self.assertEqual((counts["notification_count"], counts["highlight_count"]), expected)


class TypingTest(ServerTest):
    def test_typing_starts_stops_and_expires(self):
        alice, bob = self.user("alice"), self.user("bob")
        room = alice.create_room(preset="public_chat")
        bob.join(room)
        since = alice.sync()["next_batch"]

        def typers(body):
            events = body["rooms"]["join"].get(room, {}).get("ephemeral", {}).get("events", [])
            return [e["content"]["user_ids"] for e in events if e["type"] == "m.typing"]

        self.assertError(bob.c("PUT", f"/rooms/{q(room)}/typing/{q(alice.user_id)}", {"typing": True}), 403, "M_FORBIDDEN")
        bob.c("PUT", f"/rooms/{q(room)}/typing/{q(bob.user_id)}", {"typing": True, "timeout": 2000})
        body = alice.sync(since)
        self.assertEqual(typers(body), [[bob.user_id]])
        # Expiry wakes a waiting sync with the empty list.
        start = time.monotonic()
        body = alice.sync(body["next_batch"], timeout=10000)
        self.assertLess(time.monotonic() - start, 6)
        self.assertEqual(typers(body), [[]])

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
        bob.c("PUT", f"/rooms/{q(room)}/typing/{q(bob.user_id)}", {"typing": True, "timeout": 300})
        body = alice.sync(since)
        self.assertEqual(typers(body), [[bob.user_id]])
        # Expiry wakes a waiting sync with the empty list.
        start = time.monotonic()
        body = alice.sync(body["next_batch"], timeout=5000)
        self.assertLess(time.monotonic() - start, 3)
        self.assertEqual(typers(body), [[]])


class AccountTest(ServerTest):
    def test_account_data_tags_and_profile(self):
        alice, bob = self.user("alice"), self.user("bob")
        room = alice.create_room(preset="public_chat")
        bob.join(room)
        since = alice.sync()["next_batch"]
        u = q(alice.user_id)
        self.assertError(alice.c("GET", f"/user/{u}/account_data/io.quillo.sidebar"), 404, "M_NOT_FOUND")
        alice.c("PUT", f"/user/{u}/account_data/io.quillo.sidebar", {"v": 1})
        alice.c("PUT", f"/user/{u}/rooms/{q(room)}/tags/m.favourite", {"order": 0.5})
        self.assertError(bob.c("PUT", f"/user/{u}/account_data/x", {}), 403, "M_FORBIDDEN")
        body = alice.sync(since)
        self.assertIn({"type": "io.quillo.sidebar", "content": {"v": 1}}, body["account_data"]["events"])
        self.assertEqual(body["rooms"]["join"][room]["account_data"]["events"],
                         [{"type": "m.tag", "content": {"tags": {"m.favourite": {"order": 0.5}}}}])
        alice.c("DELETE", f"/user/{u}/rooms/{q(room)}/tags/m.favourite")
        self.assertEqual(alice.c("GET", f"/user/{u}/rooms/{q(room)}/tags")["tags"], {})

        # A new display name shows in the member event of every joined room.
        since = bob.sync()["next_batch"]
        self.assertEqual(alice.c("PUT", f"/profile/{u}/displayname", {"displayname": "Alice A."}).status, 200)
        self.assertEqual(self.anon.c("GET", f"/profile/{u}")["displayname"], "Alice A.")
        member = [e for e in bob.sync(since)["rooms"]["join"][room]["timeline"]["events"] if e["type"] == "m.room.member"]
        self.assertEqual(member[-1]["content"]["displayname"], "Alice A.")
        self.assertEqual(member[-1]["unsigned"]["prev_content"]["displayname"], "alice")
        self.assertError(alice.c("PUT", f"/profile/{u}/avatar_url", {"avatar_url": "https://x/y.png"}), 400, "M_INVALID_PARAM")

    def test_push_rules(self):
        alice = self.user("alice")
        rules = alice.c("GET", "/pushrules/")["global"]
        self.assertEqual(rules["override"][0]["rule_id"], ".m.rule.master")
        self.assertIn(".m.rule.message", [r["rule_id"] for r in rules["underride"]])
        since = alice.sync()["next_batch"]
        room = "!r:localhost"
        self.assertEqual(alice.c("PUT", f"/pushrules/global/room/{q(room)}", {"actions": []}).status, 200)
        self.assertEqual(alice.c("PUT", "/pushrules/global/override/.m.rule.master/enabled", {"enabled": True}).status, 200)
        body = alice.sync(since)
        pushed = [e["content"]["global"] for e in body["account_data"]["events"] if e["type"] == "m.push_rules"]
        self.assertEqual(pushed[0]["room"][0]["rule_id"], room)
        self.assertTrue(pushed[0]["override"][0]["enabled"])
        self.assertEqual(alice.c("DELETE", f"/pushrules/global/room/{q(room)}").status, 200)
        self.assertError(alice.c("DELETE", "/pushrules/global/override/.m.rule.master"), 400, "M_INVALID_PARAM")
        self.assertError(alice.c("GET", f"/pushrules/global/room/{q(room)}"), 404, "M_NOT_FOUND")

    def test_presence(self):
        alice, bob = self.user("alice"), self.user("bob")
        room = alice.create_room(preset="public_chat")
        bob.join(room)
        since = alice.sync()["next_batch"]
        bob.c("PUT", f"/presence/{q(bob.user_id)}/status", {"presence": "unavailable", "status_msg": "lunch"})
        events = alice.sync(since, set_presence="offline")["presence"]["events"]
        self.assertEqual([(e["sender"], e["content"]["presence"], e["content"]["status_msg"]) for e in events],
                         [(bob.user_id, "unavailable", "lunch")])
        self.assertEqual(alice.c("GET", f"/presence/{q(bob.user_id)}/status")["presence"], "unavailable")
        self.assertError(alice.c("PUT", f"/presence/{q(alice.user_id)}/status", {"presence": "away"}), 400, "M_INVALID_PARAM")

from harness import ServerTest, q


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

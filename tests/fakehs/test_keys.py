from harness import PASSWORD, Client, ServerTest, q


def device_keys(client, key="curve"):
    return {"user_id": client.user_id, "device_id": client.device_id,
            "algorithms": ["m.olm.v1.curve25519-aes-sha2", "m.megolm.v1.aes-sha2"],
            "keys": {f"curve25519:{client.device_id}": key, f"ed25519:{client.device_id}": key + "-ed"},
            "signatures": {client.user_id: {f"ed25519:{client.device_id}": "sig"}}}


def otks(n, prefix="k"):
    return {f"signed_curve25519:{prefix}{i}": {"key": f"{prefix}{i}", "signatures": {}} for i in range(n)}


class KeysTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")

    def test_upload_claim_and_fallback(self):
        r = self.bob.c("POST", "/keys/upload", {"device_keys": device_keys(self.bob), "one_time_keys": otks(2),
                                               "fallback_keys": {"signed_curve25519:fb": {"key": "fb"}}})
        self.assertEqual(r["one_time_key_counts"]["signed_curve25519"], 2)
        body = self.bob.sync()
        self.assertEqual(body["device_one_time_keys_count"]["signed_curve25519"], 2)
        self.assertEqual(body["device_unused_fallback_key_types"], ["signed_curve25519"])

        want = {"one_time_keys": {self.bob.user_id: {self.bob.device_id: "signed_curve25519"}}}
        claimed = []
        for _ in range(4):
            keys = self.alice.c("POST", "/keys/claim", want)["one_time_keys"][self.bob.user_id][self.bob.device_id]
            claimed.append(next(iter(keys.items())))
        ids = [k for k, _ in claimed]
        # Each one-time key goes out once; then the fallback key, again and again.
        self.assertEqual(sorted(ids[:2]), ["signed_curve25519:k0", "signed_curve25519:k1"])
        self.assertEqual(ids[2:], ["signed_curve25519:fb"] * 2)
        self.assertTrue(claimed[2][1]["fallback"])
        body = self.bob.sync()
        self.assertEqual(body["device_one_time_keys_count"]["signed_curve25519"], 0)
        self.assertEqual(body["device_unused_fallback_key_types"], [])
        # Unknown devices are simply absent.
        r = self.alice.c("POST", "/keys/claim", {"one_time_keys": {self.bob.user_id: {"NOPE": "signed_curve25519"}}})
        self.assertEqual(r["one_time_keys"], {})

    def test_upload_refusals(self):
        foreign = device_keys(self.bob)
        self.assertError(self.alice.c("POST", "/keys/upload", {"device_keys": foreign}), 400, "M_INVALID_PARAM")
        self.alice.c("POST", "/keys/upload", {"one_time_keys": otks(1)})
        clash = {"signed_curve25519:k0": {"key": "different"}}
        self.assertError(self.alice.c("POST", "/keys/upload", {"one_time_keys": clash}), 400, "M_INVALID_PARAM")

    def test_query_and_cross_signing(self):
        self.bob.c("POST", "/keys/upload", {"device_keys": device_keys(self.bob)})
        master = {"user_id": self.bob.user_id, "usage": ["master"], "keys": {"ed25519:MASTER": "MASTER"}}
        ssk = {"user_id": self.bob.user_id, "usage": ["self_signing"], "keys": {"ed25519:SSK": "SSK"}}
        usk = {"user_id": self.bob.user_id, "usage": ["user_signing"], "keys": {"ed25519:USK": "USK"}}
        upload = {"master_key": master, "self_signing_key": ssk, "user_signing_key": usk}
        self.assertEqual(self.bob.c("POST", "/keys/device_signing/upload", upload).status, 200)
        # Signing a device merges the signature into its stored keys.
        signed = dict(device_keys(self.bob), signatures={self.bob.user_id: {"ed25519:SSK": "cross-sig"}})
        r = self.bob.c("POST", "/keys/signatures/upload", {self.bob.user_id: {self.bob.device_id: signed}})
        self.assertEqual(r["failures"], {})

        query = {"device_keys": {self.bob.user_id: [], "@nobody:localhost": []}}
        seen_by_alice = self.alice.c("POST", "/keys/query", query).body
        keys = seen_by_alice["device_keys"][self.bob.user_id][self.bob.device_id]
        self.assertEqual(keys["signatures"][self.bob.user_id],
                         {f"ed25519:{self.bob.device_id}": "sig", "ed25519:SSK": "cross-sig"})
        self.assertEqual(seen_by_alice["master_keys"][self.bob.user_id]["keys"], master["keys"])
        self.assertIn(self.bob.user_id, seen_by_alice["self_signing_keys"])
        self.assertNotIn(self.bob.user_id, seen_by_alice["user_signing_keys"])
        self.assertEqual(seen_by_alice["device_keys"]["@nobody:localhost"], {})
        self.assertIn(self.bob.user_id, self.bob.c("POST", "/keys/query", query)["user_signing_keys"])

        # Replacing the identity needs the password.
        new_master = dict(master, keys={"ed25519:OTHER": "OTHER"})
        self.assertEqual(self.bob.c("POST", "/keys/device_signing/upload", {"master_key": new_master}).status, 401)
        auth = {"type": "m.login.password", "identifier": {"type": "m.id.user", "user": "bob"}, "password": PASSWORD}
        r = self.bob.c("POST", "/keys/device_signing/upload", {"master_key": new_master, "auth": auth})
        self.assertEqual(r.status, 200, r)

    def test_device_lists_follow_shared_rooms(self):
        room = self.alice.create_room(preset="public_chat")
        since = self.alice.sync()["next_batch"]
        self.bob.join(room)
        body = self.alice.sync(since)
        self.assertIn(self.bob.user_id, body["device_lists"]["changed"])
        since = body["next_batch"]
        self.bob.c("POST", "/keys/upload", {"device_keys": device_keys(self.bob)})
        body = self.alice.sync(since)
        self.assertEqual(body["device_lists"]["changed"], [self.bob.user_id])
        since = body["next_batch"]
        # The same keys again change nothing; new keys for the device (a reset store) do.
        self.bob.c("POST", "/keys/upload", {"device_keys": device_keys(self.bob)})
        self.assertEqual(self.alice.sync(since)["device_lists"]["changed"], [])
        self.bob.c("POST", "/keys/upload", {"device_keys": device_keys(self.bob, "new-curve")})
        body = self.alice.sync(since)
        self.assertEqual(body["device_lists"]["changed"], [self.bob.user_id])
        since = body["next_batch"]
        # A stranger's new keys are none of alice's business.
        carol = self.user("carol")
        carol.c("POST", "/keys/upload", {"device_keys": device_keys(carol)})
        self.assertNotIn(carol.user_id, self.alice.sync(since)["device_lists"]["changed"])
        self.bob.c("POST", f"/rooms/{q(room)}/leave", {})
        body = self.alice.sync(since)
        self.assertEqual(body["device_lists"]["left"], [self.bob.user_id])
        changes = self.alice.c("GET", f"/keys/changes?from={since}&to={body['next_batch']}")
        self.assertEqual(changes["left"], [self.bob.user_id])


class ToDeviceTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.alice = self.user("alice")
        self.bob = self.user("bob")

    def send(self, txn, target_device, content):
        return self.alice.c("PUT", f"/sendToDevice/m.room_key_request/{txn}",
                            {"messages": {self.bob.user_id: {target_device: content}}})

    def test_delivered_until_acknowledged(self):
        since = self.bob.sync()["next_batch"]
        self.send("t1", self.bob.device_id, {"n": 1})
        self.send("t1", self.bob.device_id, {"n": 1})  # a retry of the same transaction
        first = self.bob.sync(since)
        self.assertEqual([(e["sender"], e["content"]) for e in first["to_device"]["events"]],
                         [(self.alice.user_id, {"n": 1})])
        # Repeating the same `since` redelivers (the reply may have been lost)...
        self.assertEqual(len(self.bob.sync(since)["to_device"]["events"]), 1)
        # ...and a later one acknowledges.
        self.assertEqual(self.bob.sync(first["next_batch"])["to_device"]["events"], [])

    def test_star_reaches_every_device(self):
        login = self.anon.c("POST", "/login", {"type": "m.login.password", "user": "bob", "password": PASSWORD})
        other = Client(self.port, login["access_token"])
        self.send("t2", "*", {"all": True})
        self.assertEqual(len(self.bob.sync()["to_device"]["events"]), 1)
        self.assertEqual(len(other.sync()["to_device"]["events"]), 1)

import json
from urllib.parse import quote

from harness import ServerTest

OLD = {"versions": ["r0.6.1", "v1.1", "v1.2"], "unstable_features": {}}


class OlderServerTest(ServerTest):
    """Told to advertise v1.2, the fake behaves as such a server does."""

    def test_older_server_refuses_newer_forms_and_serves_older_ones(self):
        alice = self.user("alice", refreshable=True)
        upload = alice.call("POST", "/_matrix/media/v3/upload", raw=b"\x89PNG", headers={"Content-Type": "image/png"})
        server, media_id = upload["content_uri"][len("mxc://"):].split("/")
        threads = {"room": {"timeline": {"limit": 5, "unread_thread_notifications": True}}}
        v1_media = f"/_matrix/client/v1/media/download/{server}/{media_id}"
        legacy_media = f"/_matrix/media/v3/download/{server}/{media_id}"

        # Today's server: all of it.
        self.assertEqual(alice.call("GET", "/_matrix/client/v3/sync?filter=" + quote(json.dumps(threads))).status, 200)
        self.assertEqual(alice.call("GET", v1_media).status, 200)

        self.assertEqual(self.control("POST", "/config", {"versions": OLD}).status, 200)
        self.assertEqual(self.anon.call("GET", "/_matrix/client/versions").body, OLD)
        refused = alice.call("GET", "/_matrix/client/v3/sync?filter=" + quote(json.dumps(threads)))
        self.assertError(refused, 400, "M_UNKNOWN")
        self.assertIn("unread_thread_notifications", refused["error"])
        self.assertEqual(alice.call("GET", "/_matrix/client/v3/sync?filter=" + quote('{"room":{"timeline":{"limit":5}}}')).status, 200)
        self.assertError(alice.call("GET", v1_media), 404, "M_UNRECOGNIZED")
        legacy = self.anon.call("GET", legacy_media)
        self.assertEqual((legacy.status, legacy.body), (200, b"\x89PNG"))
        self.assertError(self.anon.call("POST", "/_matrix/client/v3/refresh", {"refresh_token": alice.refresh_token}),
                         404, "M_UNRECOGNIZED")
        renewed = self.anon.call("POST", "/_matrix/client/v1/refresh", {"refresh_token": alice.refresh_token})
        self.assertEqual(renewed.status, 200, renewed)
        self.assertTrue(renewed["access_token"])

    def test_an_older_server_can_answer_unknown_endpoints_with_400(self):
        alice = self.user("alice", refreshable=True)
        self.assertError(self.control("POST", "/config", {"unrecognized_status": 418}), 400, "M_INVALID_PARAM")
        self.assertEqual(self.control("POST", "/config", {"versions": OLD, "unrecognized_status": 400}).status, 200)
        self.assertError(self.anon.call("POST", "/_matrix/client/v3/refresh", {"refresh_token": alice.refresh_token}),
                         400, "M_UNRECOGNIZED")
        self.assertError(alice.call("GET", "/_matrix/client/v3/no/such/endpoint"), 400, "M_UNRECOGNIZED")
        renewed = self.anon.call("POST", "/_matrix/client/v1/refresh", {"refresh_token": alice.refresh_token})
        self.assertEqual(renewed.status, 200, renewed)
        self.control("POST", "/reset")
        self.assertError(self.anon.call("GET", "/_matrix/client/v3/no/such/endpoint"), 404, "M_UNRECOGNIZED")

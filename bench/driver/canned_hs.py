#!/usr/bin/env python3
"""A homeserver that answers only what the driver's start (and matrix-js-sdk's) needs, from canned answers.

The first /sync of a run (no `since`) gets the payload file; later ones get an empty batch
after their long-poll timeout. Prints CANNED_URL=http://127.0.0.1:<port> once it listens.
"""
import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

VERSIONS = {"versions": ["v1.1", "v1.2", "v1.3", "v1.4", "v1.5", "v1.6", "v1.7", "v1.8", "v1.9", "v1.10", "v1.11"]}


def make_handler(payload, next_batch):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body):
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def read_body(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)

        def do_GET(self):
            url = urlparse(self.path)
            query = parse_qs(url.query)
            if url.path == "/_matrix/client/versions":
                return self.answer(200, VERSIONS)
            if url.path == "/_matrix/client/v3/sync":
                # The client's side requests (one event per room, after the start) get nothing.
                if '"limit":1' in query.get("filter", [""])[0]:
                    return self.answer(200, {"next_batch": next_batch, "rooms": {}})
                if "since" not in query:
                    return self.answer(200, payload)
                timeout_ms = min(int(query.get("timeout", ["0"])[0] or 0), 30000)
                time.sleep(timeout_ms / 1000)
                return self.answer(200, {"next_batch": next_batch})
            # What matrix-js-sdk asks before its first sync (the JS side of the benchmark).
            if url.path == "/_matrix/client/v3/pushrules/":
                return self.answer(200, {"global": {}})
            if url.path == "/_matrix/client/v3/capabilities":
                return self.answer(200, {"capabilities": {}})
            if url.path.startswith("/_matrix/client/v3/presence/"):
                return self.answer(200, {"presence": "online"})
            # Also matrix-js-sdk's crypto asking for the key backup (/room_keys/version): none, which it takes as is.
            return self.answer(404, {"errcode": "M_NOT_FOUND", "error": "not here"})

        def do_PUT(self):
            self.read_body()
            self.answer(200, {})

        def do_POST(self):
            self.read_body()
            if urlparse(self.path).path.endswith("/filter"):  # matrix-js-sdk's filter upload
                return self.answer(200, {"filter_id": "1"})
            self.answer(200, {})

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("payload")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    with open(args.payload, "rb") as f:
        payload = f.read()
    next_batch = json.loads(payload).get("next_batch", "s1")
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(payload, next_batch))
    server.daemon_threads = True
    print("CANNED_URL=http://127.0.0.1:%d" % server.server_address[1], flush=True)
    # Ends with its parent: the benchmark closes our standard input when it is done.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()

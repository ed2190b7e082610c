#!/usr/bin/env python3
"""Fake Matrix homeserver for tests.

Usage: server.py [--port N] [--host 127.0.0.1] [--server-name localhost] [--verbose] [--demo]
Prints exactly one line "FAKEHS_URL=http://host:port" once it accepts requests, then
serves until killed.
"""

import argparse
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hs import build_server, demo  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--server-name", default="localhost")
    parser.add_argument("--token-lifetime-ms", type=int, default=5 * 60 * 1000,
                        help="lifetime of refreshable access tokens")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the launching test died)")
    parser.add_argument("--demo", action="store_true",
                        help=f"seed the demo workspace (user '{demo.DEMO_USER}', password from "
                             f"${demo.PASSWORD_ENV} or '{demo.DEFAULT_PASSWORD}')")
    parser.add_argument("--demo-reply-delay-ms", type=int, default=demo.REPLY_DELAY_MS,
                        help="how long the demo members take to answer")
    args = parser.parse_args()

    server = build_server(args.host, args.port, args.server_name, args.verbose)
    server.state.default_token_lifetime_ms = server.state.token_lifetime_ms = args.token_lifetime_ms
    if args.demo:
        with server.state.cond:
            demo.seed(server.state, reply_delay_ms=args.demo_reply_delay_ms)
    # Nothing to save: leave at once rather than wait on threads parked in reads.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    if args.exit_on_stdin_eof:
        threading.Thread(target=_exit_on_eof, daemon=True).start()
    print(f"FAKEHS_URL={server.state.base_url}", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


def _exit_on_eof():
    # An orphaned server would keep the test runner's output pipe open; go with the parent.
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()

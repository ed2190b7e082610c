"""A stateful Matrix homeserver for tests: one process, all state in memory."""

from . import (account, accountdata, admin, auth, events, keys, media, presence, profile, pushrules,
               receipts, roomkeys, rooms, spaces, sync, todevice, voip)
from .faults import Faults
from .httpd import Server
from .router import Router
from .state import State

# Handler modules, each adding the routes of one API area.
AREAS = [auth, account, rooms, events, sync, receipts, accountdata, profile, presence, pushrules,
         keys, todevice, roomkeys, media, spaces, voip]


def build_server(host="127.0.0.1", port=0, server_name="localhost", verbose=False):
    state = State(server_name)
    router = Router()
    for area in AREAS:
        area.register(router)
    control = Router()
    server = Server((host, port), state, router, control, Faults(), verbose)
    state.base_url = f"http://{host}:{server.server_address[1]}"
    admin.register(control, server)
    media.register_control(control)
    spaces.register_control(control)
    return server

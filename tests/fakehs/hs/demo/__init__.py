"""The demo workspace: a realistic, fixed set of people, spaces, channels and conversations
for the demo user, and members who answer. `seed` writes it into a server's state."""

import os
import random

from .builder import Builder
from .people import EVERYONE, ME
from .responder import Responder
from .workspace import build

DEMO_USER = ME.localpart
# The demo user's password unless FAKEHS_DEMO_PASSWORD gives another (scripts pass a fresh
# one each run, so nobody else on the machine can sign in to a running demo).
DEFAULT_PASSWORD = "quillo-demo"
PASSWORD_ENV = "FAKEHS_DEMO_PASSWORD"
REPLY_DELAY_MS = 1500


def password():
    return os.environ.get(PASSWORD_ENV) or DEFAULT_PASSWORD


def seed(state, demo_password=None, reply_delay_ms=REPLY_DELAY_MS):
    """Writes the workspace into `state` (call with its lock held, on an empty server) and
    starts the members who answer. Returns the Workspace with the ids of what it made."""
    builder = Builder(state, demo_password or password(), random.Random(20240917))
    for person in EVERYONE:
        builder.set_presence(person)
    workspace = build(builder)
    me = builder.users[DEMO_USER]
    Responder(state, me, workspace.direct, reply_delay_ms).install()
    return workspace

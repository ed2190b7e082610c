"""The demo workspace itself: two spaces with their channels, a channel of no space, a
group, four direct conversations and an invitation, with their history."""

from ..rooms import change_membership
from . import pictures
from .history import chatter
from .people import MEMBERS

EVERYONE = ["demo"] + [p.localpart for p in MEMBERS]


class Workspace:
    """What the seed made, by name: users, rooms and a few events tests look for."""

    def __init__(self):
        self.users = {}  # localpart -> user id
        self.rooms = {}  # key -> room id
        self.spaces = {}  # key -> room id
        self.children = {}  # space key -> [room key]
        self.direct = {}  # localpart -> room id of the demo user's direct conversation
        self.events = {}  # name -> event id
        self.space_scripts = {}  # key -> the space's RoomScript, while building


def build(b):
    ws = Workspace()
    ws.users = {p: b.uid(p) for p in EVERYONE}
    _spaces(b, ws)
    _general(b, ws)
    _announcements(b, ws)
    _engineering(b, ws)
    _design(b, ws)
    _random(b, ws)
    _support(b, ws)
    _releases(b, ws)
    _aurora(b, ws)
    _book_club(b, ws)
    _group(b, ws)
    _directs(b, ws)
    _invitation(b, ws)
    return ws


def _channel(b, ws, key, space, creator, members, name, topic, public=True, alias=None, power=None,
             suggested=False):
    body = {"name": name, "topic": topic, "preset": "public_chat" if public else "private_chat"}
    if public:
        body["visibility"] = "public"
    if alias:
        body["room_alias_name"] = alias
    if power:
        body["power_level_content_override"] = power
    script = b.room(creator, members=[m for m in members if m != creator], **body)
    ws.rooms[key] = script.room_id
    if space:
        parent = ws.spaces[space]
        space_script = ws.space_scripts[space]
        via = [b.state.server_name]
        space_script.state(space_script.creator, "m.space.child", {"via": via, "suggested": suggested},
                           state_key=script.room_id)
        script.state(creator, "m.space.parent", {"via": via, "canonical": True}, state_key=parent)
        ws.children.setdefault(space, []).append(key)
    return script


def _history(script, rng, senders, things, count):
    for sender, text, gap in chatter(rng, senders, things, count):
        script.say(sender, text, gap=gap)


def _spaces(b, ws):
    for key, creator, name, topic, colour, shape, members in (
            ("lumen", "priya", "Lumen Labs", "Everything at Lumen Labs: teams, news and the coffee machine.",
             "#e08a2c", "leaf", EVERYONE),
            ("aurora", "demo", "Project Aurora", "Our new mobile app, from first sketch to launch day.",
             "#4b6fd1", "diamond", ["demo", "maya", "jonas", "priya", "lena", "tomas", "grace"])):
        power = {"users": {b.uid(creator): 100, b.uid("demo"): 50 if creator != "demo" else 100}}
        script = b.room(creator, members=[m for m in members if m != creator], name=name, topic=topic,
                        preset="public_chat", visibility="public", creation_content={"type": "m.space"},
                        power_level_content_override=power)
        script.creator = creator
        script.state(creator, "m.room.avatar", {"url": b.upload(pictures.avatar(colour, shape), "image/png")})
        ws.spaces[key] = script.room_id
        ws.space_scripts[key] = script


def _general(b, ws):
    s = _channel(b, ws, "general", "lumen", "priya", EVERYONE, "General",
                 "Company-wide chat. Be kind, be curious. Office hours: Tue & Thu 10:00–12:00.",
                 alias="general", suggested=True)
    _history(s, b.rng, EVERYONE, ["the all-hands deck", "the offsite survey", "the new coffee beans",
                                  "the Q3 goals doc", "the hiring plan", "the office move",
                                  "the customer newsletter", "the holiday rota"], 48)
    welcome = s.say("priya", "**Welcome to Lumen Labs!** 👋\n"
                    "A few things to know:\n"
                    "> Office hours are Tue & Thu 10:00–12:00\n"
                    "> Ask anything in this channel — no question is too small\n"
                    "The handbook lives at [handbook.lumen.example](https://handbook.lumen.example).", gap="day")
    for who, key in (("maya", "🎉"), ("jonas", "🎉"), ("grace", "❤️"), ("demo", "🎉"), ("lena", "👍")):
        s.react(who, welcome, key)
    s.pin("priya", welcome)
    ws.events["pinned"] = welcome
    lunch = s.say("grace", "Lunch & learn on Thursday: Kenji walks us through the new analytics dashboards 📊",
                  gap="chat")
    s.react("kenji", lunch, "🙌")
    s.react("demo", lunch, "👍")
    s.react("omar", lunch, "👍")
    typo = s.say("tomas", "Reminder that the office is closed on Mondy for the floor works.", gap="chat")
    ws.events["edited"] = typo
    ws.events["edit"] = s.edit("tomas", typo, "Reminder that the office is closed on **Monday** for the floor works.")
    s.say("lena", "Thanks Tomás! Does that include the bike storage?", reply_to=typo, gap="burst")
    s.say("tomas", "Bike storage stays open 🚲", gap="burst")
    s.say("ines", "Has anyone seen a blue umbrella? Left it in the kitchen yesterday ☂️", gap="chat")
    s.say("priya", "@{demo} could you share the Aurora status in the all-hands on Friday? Ten minutes is plenty.",
          gap="chat")
    ws.events["mention"] = s.room.events[-1].event_id
    s.say("omar", "Heads-up: VPN maintenance tonight between 22:00 and 23:00.", gap="burst")
    s.finish(quiet_minutes=12, unread=3, readers=["maya", "jonas"])


def _announcements(b, ws):
    power = {"users": {b.uid("priya"): 100, b.uid("grace"): 50}, "events_default": 50}
    s = _channel(b, ws, "announcements", "lumen", "priya", EVERYONE, "Announcements",
                 "News from the leadership team. Read-only for most of us.", power=power, suggested=True)
    posts = [
        ("priya", "**Q3 goals are out.** Three themes: reliability, onboarding, and Aurora. Details in the wiki."),
        ("grace", "Our customer newsletter went out to 12,400 readers this morning — thanks everyone who wrote for it!"),
        ("priya", "Please welcome **Inês** to the support team 🎉 She joins us from Lisbon."),
        ("grace", "We're hiring: two engineers and a product designer. Referrals very welcome."),
        ("priya", "The offsite is confirmed: *Sept 18–19* in the mountains 🏔️ More in the group chat."),
        ("priya", "Reminder: all-hands on Friday at 16:00. Agenda: Q3 goals, an Aurora walkthrough, Q&A."),
    ]
    for i, (who, text) in enumerate(posts):
        eid = s.say(who, text, gap="day")
        for reactor, key in (("maya", "🎉"), ("jonas", "👍"), ("demo", "🎉"), ("ines", "❤️"))[: 2 + i % 3]:
            s.react(reactor, eid, key)
    s.finish(quiet_minutes=60 * 5, unread=1, readers=["grace"])


def _engineering(b, ws):
    members = ["demo", "jonas", "omar", "kenji", "lena", "tomas", "priya"]
    s = _channel(b, ws, "engineering", "lumen", "jonas", members, "Engineering",
                 "Builds, reviews, incidents and everything in between.", alias="engineering")
    _history(s, b.rng, members, ["the flaky login test", "the sync cache", "the release checklist",
                                 "the CI runners", "the database migration", "the API rate limits",
                                 "the crash reports", "the staging cluster", "the dependency upgrade"], 40)
    root = s.say("jonas", "Proposal: we keep the sync cache in **SQLite with WAL** instead of one big JSON file.\n"
                 "Cold start drops from ~2 s to ~300 ms in my tests. Thoughts? 🧵", gap="day")
    ws.events["thread_root"] = root
    s.say("omar", "Big +1. What happens when two processes open it?", thread=root, gap="burst")
    s.say("jonas", "WAL handles one writer and many readers; we take a lock file for the writer.",
          thread=root, gap="burst")
    s.say("demo", "Love it. Can we keep the old file as a fallback for one release?", thread=root, gap="chat")
    s.say("jonas", "Yes — `migrateLegacyCache()` runs once and keeps the old file for a week.",
          thread=root, gap="burst")
    s.react("demo", root, "🚀")
    s.react("omar", root, "👍")
    s.react("kenji", root, "👀")
    code = s.say("kenji", "For reference, the query behind the slow dashboard:\n"
                 "```sql\nSELECT room_id, count(*) AS unread\nFROM events\nWHERE ts > :since\n"
                 "GROUP BY room_id\nORDER BY unread DESC;\n```\nAn index on `(room_id, ts)` fixes it.", gap="chat")
    s.say("lena", "Nice catch. I'll add it to the migration.", reply_to=code, gap="burst")
    s.file("omar", "q3-roadmap.pdf", b"%PDF-1.4\n% demo roadmap\n" + b"0" * 2048, "application/pdf", gap="chat")
    ws.events["file"] = s.room.events[-1].event_id
    s.say("omar", "Roadmap for the quarter, engineering view. Comments in the doc please 🙏", gap="burst")
    s.finish(quiet_minutes=35, unread=0, readers=["jonas", "lena"])
    # One more thread reply arrived after the demo user last looked.
    late = s.say("lena", "Ran the migration on a copy of prod data: 41 s for 2 GB, no errors ✅", thread=root)
    ev = s.room.by_id[late]
    ev.data["origin_server_ts"] = b.now - 9 * 60 * 1000
    ws.events["thread_unread"] = late


def _design(b, ws):
    members = ["demo", "maya", "grace", "priya", "lena"]
    s = _channel(b, ws, "design", "lumen", "maya", members, "Design",
                 "Critique, inspiration and the design system.", alias="design")
    s.state("maya", "m.room.avatar", {"url": b.upload(pictures.avatar("#c2547a", "stripes"), "image/png")})
    _history(s, b.rng, members, ["the icon set", "the colour tokens", "the empty states", "the onboarding flow",
                                 "the dark theme", "the illustration style", "the type scale"], 26)
    image = s.image("maya", "onboarding-hero.png", 480, 320, gap="day")
    ws.events["image"] = image
    s.say("maya", "New hero for the onboarding screens — evening hills, warm and calm. Too dark?", gap="burst")
    s.react("grace", image, "😍")
    s.react("demo", image, "🔥")
    s.react("priya", image, "🔥")
    s.say("grace", "Not too dark at all. Maybe lift the sun a touch so it reads on small screens?",
          reply_to=image, gap="burst")
    s.say("demo", "Agree with Grace. *Love* the palette though.", gap="burst")
    s.say("maya", "Will try a version with a higher sun tomorrow ☀️", gap="chat")
    s.finish(quiet_minutes=60 * 3, unread=0, readers=["maya", "grace"])
    b.account_data("demo", "m.tag", {"tags": {"m.favourite": {"order": 0.1}}}, room_id=s.room_id)


def _random(b, ws):
    members = [m for m in EVERYONE if m != "noah"]
    s = _channel(b, ws, "random", "lumen", "grace", members, "Random",
                 "Cats, plants, weekend plans. Nothing work-related allowed 🙃", alias="random")
    _history(s, b.rng, members, ["the pub quiz", "the office plants", "the running club", "the football match",
                                 "the new café downstairs", "the book swap shelf", "the team playlist"], 34)
    s.say("tomas", "waves from the airport lounge", msgtype="m.emote", gap="day")
    cat = s.say("lena", "My cat discovered the keyboard. Today's commit message was `jjjjjjjjjjjjjjjj` 🐈",
                gap="chat")
    for who, key in (("maya", "😂"), ("jonas", "😂"), ("demo", "😂"), ("omar", "😂"), ("grace", "🐈")):
        s.react(who, cat, key)
    s.say("jonas", "Honestly an improvement on some of mine.", reply_to=cat, gap="burst")
    s.say("kenji", "Pub quiz team name ideas? Last time we were *Ctrl Alt Defeat*.", gap="chat")
    s.say("grace", "Quizteama Aguilera", gap="burst")
    s.say("ines", "The Syntax Errors!", gap="burst")
    s.say("omar", "Let the Wookiee win", gap="burst")
    s.say("kenji", "Adding all three to the poll 📋", gap="burst")
    s.finish(quiet_minutes=25, unread=5, readers=["kenji"])


def _support(b, ws):
    members = ["demo", "ines", "omar", "lena", "noah"]
    s = _channel(b, ws, "support", "lumen", "ines", members, "Support",
                 "Customer escalations. Private: customer details stay here.", public=False)
    _history(s, b.rng, members, ["ticket #4821", "the refund request", "the login complaints",
                                 "the enterprise trial", "the help-centre article", "the status page"], 18)
    s.say("ines", "Escalation: a customer can't upload files over 20 MB since yesterday. Anyone changed limits?",
          gap="day")
    s.say("omar", "That was me — reverting the proxy config now. Sorry!", gap="burst")
    s.say("ines", "Confirmed fixed, customer is happy 🙏", gap="chat")
    s.finish(quiet_minutes=60 * 20, unread=0, readers=["ines"])


def _releases(b, ws):
    members = ["jonas", "omar", "kenji"]
    s = _channel(b, ws, "releases", "lumen", "omar", members, "Releases",
                 "Release notes and deploy announcements.", suggested=True)
    for version, note in (("2.14.0", "faster search, new emoji picker"), ("2.14.1", "fixes the crash on sign-out"),
                          ("2.15.0", "**threads** for everyone, offline drafts"),
                          ("2.15.1", "smaller download, fixed notification sounds")):
        s.say("omar", f"Released **{version}**: {note}.", gap="day")
        s.say("jonas", "🚢", gap="burst")
    s.finish(quiet_minutes=60 * 26)


def _aurora(b, ws):
    dev_members = ["demo", "jonas", "tomas", "lena"]
    dev = _channel(b, ws, "aurora-dev", "aurora", "demo", dev_members, "aurora-dev",
                   "Building the Aurora app: stand-ups, reviews, builds.", public=False, suggested=True)
    _history(dev, b.rng, dev_members, ["the offline mode", "the push notifications", "the login screen",
                                       "the beta build", "the crash on rotate", "the settings page"], 36)
    dev.say("tomas", "Beta build **0.9.3** is on TestFlight. Changelog:\n"
            "> Offline drafts\n> Faster image loading\n> Fixed the crash on rotate", gap="day")
    dev.say("lena", "Testing it now on the old Android phones 📱", gap="burst")
    dev.say("jonas", "@{demo} the push notification service is ready for review when you have a moment.", gap="chat")
    dev.say("lena", "Found one: the badge count doesn't clear after reading on another device.", gap="chat")
    dev.finish(quiet_minutes=6, unread=2, readers=["tomas"])

    design_members = ["demo", "maya", "grace", "priya"]
    design = _channel(b, ws, "aurora-design", "aurora", "maya", design_members, "aurora-design",
                      "Screens, flows and the Aurora style guide.", public=False)
    _history(design, b.rng, design_members, ["the tab bar", "the onboarding cards", "the app icon",
                                             "the motion specs", "the accessibility review"], 18)
    design.say("maya", "Final app icon options are in Figma — vote with an emoji on the frames!", gap="day")
    design.say("priya", "Option B for me. It still reads at 16 px.", gap="burst")
    design.finish(quiet_minutes=60 * 7, unread=0, readers=["maya"])

    launch = _channel(b, ws, "aurora-launch", "aurora", "priya", ["priya", "grace", "maya"], "aurora-launch",
                      "Launch plan, press and the countdown. Join if you want to help!")
    launch.say("priya", "Launch checklist v1 is up. Press kit next week.", gap="day")
    launch.say("grace", "Press list drafted, 40 outlets so far 📰", gap="chat")
    launch.finish(quiet_minutes=60 * 30)


def _book_club(b, ws):
    members = ["demo", "maya", "kenji", "grace", "noah", "ines"]
    s = _channel(b, ws, "book-club", None, "kenji", members, "Book Club",
                 "One book a month. Spoilers in threads, please.", alias="book-club")
    s.state("kenji", "m.room.avatar", {"url": b.upload(pictures.avatar("#55677d", "square"), "image/png")})
    s.say("kenji", "This month: *The Left Hand of Darkness*. We meet on the 28th ☕", gap="day")
    s.say("noah", "Halfway through. The ice crossing chapters are something else.", gap="chat")
    root = s.say("maya", "Spoiler thread for the ending 👇", gap="chat")
    s.say("grace", "I did not see that coming at all.", thread=root, gap="burst")
    s.say("ines", "The last chapter made me cry on the tram.", thread=root, gap="chat")
    s.say("demo", "Same! Next month's pick: *Piranesi*?", gap="chat")
    s.react("kenji", s.room.events[-1].event_id, "👍")
    s.finish(quiet_minutes=60 * 44, unread=0, readers=["kenji"])


def _group(b, ws):
    members = ["lena", "demo", "maya", "grace", "tomas"]
    s = b.room("lena", members=members[1:], name="Offsite planning 🏔️", preset="private_chat")
    ws.rooms["group"] = s.room_id
    s.say("lena", "Starting a chat for the offsite logistics. Trains or a bus?", gap="day")
    s.say("tomas", "Trains! The view on the last bit is beautiful.", gap="burst")
    s.say("grace", "Trains 🚆", gap="burst")
    s.say("maya", "I can book a carriage if we decide by Friday.", gap="chat")
    vote = s.say("lena", "**Decision:** trains it is. Maya books, I'll sort the hotel.", gap="chat")
    for who in ("demo", "grace", "tomas", "maya"):
        s.react(who, vote, "✅")
    s.say("demo", "Thanks both! I'll bring the board games 🎲", gap="chat")
    s.say("grace", "Dietary requirements go in the sheet please 🥗", gap="day")
    s.finish(quiet_minutes=60 * 2, unread=1, readers=["lena", "maya"])


DIRECTS = [
    ("maya", "demo", [
        ("maya", "Hey! Did you get a chance to look at the onboarding flow?", "day"),
        ("demo", "Yes — it's lovely. Step 3 felt a bit long though.", "chat"),
        ("maya", "Agreed, I'll split it into two screens.", "burst"),
        ("demo", "Perfect. Coffee later?", "chat"),
        ("maya", "Always ☕ 15:30?", "burst"),
        ("demo", "See you then!", "burst"),
    ], 0),
    ("jonas", "jonas", [
        ("jonas", "Can you approve my PR for the push service? It's the one with the retry queue.", "day"),
        ("demo", "On it after lunch.", "chat"),
        ("jonas", "Thanks 🙏 I added tests for the backoff.", "burst"),
        ("demo", "Approved ✅ Nice work on the backoff.", "chat"),
    ], 0),
    ("priya", "priya", [
        ("priya", "Quick one: can we move our 1:1 to Thursday?", "day"),
        ("demo", "Sure, same time works.", "chat"),
        ("priya", "Great. Also — the board loved the Aurora walkthrough 🎉", "day"),
        ("priya", "They want a launch date by the end of the month.", "burst"),
    ], 2),
    ("omar", "demo", [
        ("demo", "Is the staging cluster back up?", "day"),
        ("omar", "Yes, since 09:40. The disk filled up with logs again.", "chat"),
        ("omar", "I've added log rotation so it won't happen again.", "burst"),
    ], 0),
]


def _directs(b, ws):
    direct = {}
    for partner, creator, lines, unread in DIRECTS:
        other = partner if creator == "demo" else "demo"
        s = b.room(creator, members=[other], direct=True)
        ws.direct[partner] = s.room_id
        direct.setdefault(b.uid(partner), []).append(s.room_id)
        b.account_data(partner, "m.direct", {b.uid("demo"): [s.room_id]})
        for who, text, gap in lines:
            s.say(who, text, gap=gap)
        s.finish(quiet_minutes={"maya": 50, "jonas": 60 * 20, "priya": 18, "omar": 60 * 50}[partner],
                 unread=unread, readers=[partner] if unread == 0 else [])
    b.account_data("demo", "m.direct", direct)
    b.account_data("demo", "m.tag", {"tags": {"m.favourite": {"order": 0.2}}}, room_id=ws.direct["maya"])


def _invitation(b, ws):
    s = b.room("grace", members=["priya"], name="Marketing sync", topic="Campaigns, launches and the newsletter.",
               preset="private_chat")
    s.say("grace", "Let's use this room for the Aurora launch campaign.", gap="day")
    s.say("priya", "Good idea — I'll invite Sam, they know the product best.", gap="chat")
    s.finish(quiet_minutes=20)
    invite = change_membership(b.state, s.room, b.uid("grace"), b.uid("demo"), "invite")
    invite.data["origin_server_ts"] = b.now - 15 * 60 * 1000
    ws.rooms["invitation"] = s.room_id

"""Older everyday chatter for the channels: many distinct lines from a few templates and a
channel's own subjects, the same every time for the same random seed."""

TEMPLATES = [
    "Has anyone looked at {thing} yet?",
    "I pushed an update to {thing} — feedback welcome.",
    "@{who}, do you have five minutes for {thing} later?",
    "Quick heads-up: {thing} is going to slip to {day}.",
    "Nice work on {thing} 👏",
    "I'll take {thing}.",
    "Can we move the {thing} check-in to {day}?",
    "Notes from today's call about {thing} are in the shared folder.",
    "Looks good to me.",
    "+1",
    "Thanks!",
    "On it.",
    "I left a few comments on {thing}.",
    "Is {thing} blocked on anything?",
    "Done ✅",
    "Agreed — let's keep it simple.",
    "Morning all ☀️",
    "Back from lunch, catching up now.",
    "{Thing} is live on staging.",
    "Does anyone have the link to {thing}?",
    "Let's pick up {thing} at the next stand-up.",
    "I can pair on {thing} this afternoon if that helps.",
    "Small thing: **{thing}** still needs an owner.",
    "Writing up {thing} now, will share in a bit.",
    "Ha, that's great 😄",
    "Sounds good.",
    "I'm out {day}, ping me if anything comes up.",
    "Would love a second pair of eyes on {thing}.",
    "Took a first pass at {thing}; it's *rough* but it works.",
    "Reminder: {thing} review is {day}.",
]
DAYS = ["on Monday", "on Tuesday", "on Wednesday", "on Thursday", "on Friday", "next week", "tomorrow"]


def chatter(rng, senders, things, count):
    """`count` lines as (sender, text, gap) with day breaks now and then."""
    out, last = [], None
    for i in range(count):
        sender = rng.choice([s for s in senders if s != last] or senders)
        who = rng.choice([s for s in senders if s not in (sender, "demo")] or senders)
        thing = rng.choice(things)
        text = rng.choice(TEMPLATES).format(thing=thing, Thing=thing[:1].upper() + thing[1:],
                                            day=rng.choice(DAYS), who="{" + who + "}")
        gap = "day" if i and rng.random() < 0.14 else rng.choice(("chat", "chat", "burst"))
        out.append((sender, text, gap))
        last = sender
    return out

"""The members of the demo workspace: names, picture, presence and status."""

from collections import namedtuple

Person = namedtuple("Person", "localpart name colour shape presence status idle_minutes")

# The signed-in user of the demo.
ME = Person("demo", "Sam Taylor", "#3f7fbf", "waves", "online", None, 0)

# Everyone else; a person without colour has no picture (the views show initials).
MEMBERS = [
    Person("maya", "Maya Chen", "#c2547a", "circle", "online", "Sketching the new onboarding", 0),
    Person("jonas", "Jonas Weber", "#4d8f5b", "diamond", "online", "Reviewing pull requests", 0),
    Person("priya", "Priya Raman", "#8a5cc2", "triangle", "unavailable", "In meetings until 3", 25),
    Person("omar", "Omar Haddad", "#c27a2c", "square", "offline", None, 60 * 9),
    Person("lena", "Lena Fischer", "#2c8fa3", "ring", "online", None, 0),
    Person("tomas", "Tomás Ortega", "#b0433a", "stripes", "unavailable", "Travelling ✈️", 90),
    Person("grace", "Grace Okafor", "#d1a130", "leaf", "online", None, 0),
    Person("kenji", "Kenji Sato", "#55677d", "circle", "offline", None, 60 * 30),
    Person("ines", "Inês Costa", "#3c9c8a", "triangle", "online", "Support rota this week", 0),
    Person("noah", "Noah Williams", None, None, "offline", None, 60 * 50),
]

EVERYONE = [ME] + MEMBERS


def first_name(person):
    return person.name.split(" ")[0]

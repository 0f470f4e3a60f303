"""The code blocks of the guides in docs/, for the tests that run them as
they stand: a snippet that a reader copies must work."""

import os
import re

DOCS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs"))


def guide(name):
    """The path of docs/`name`."""
    return os.path.join(DOCS, name)


def section(name, heading):
    """The text of docs/`name` from the heading line `heading` (its '#'s
    included) up to the next heading of the same or a higher level."""
    with open(guide(name)) as doc:
        text = doc.read()
    level = len(heading) - len(heading.lstrip("#"))
    match = re.search(r"^%s\n(.*?)(?=^#{1,%d} |\Z)" % (re.escape(heading), level), text, re.M | re.S)
    if match is None:
        raise AssertionError("%s: no section %r" % (guide(name), heading))
    return match.group(1)


def blocks(name, language, heading=None, count=None):
    """The ```language blocks of docs/`name` (of its section `heading`), in
    order; with `count`, exactly that many or AssertionError."""
    if heading is None:
        with open(guide(name)) as doc:
            text = doc.read()
    else:
        text = section(name, heading)
    found = re.findall(r"^```%s\n(.*?)^```$" % re.escape(language), text, re.M | re.S)
    if count is not None and len(found) != count:
        raise AssertionError("%s%s: expected %d ```%s block(s), found %d" % (
            guide(name), " (%s)" % heading if heading else "", count, language, len(found)))
    return found

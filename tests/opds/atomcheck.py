#!/usr/bin/env python3
"""Reads an Atom feed with feedparser, an Atom reader independent of ours, and prints what it
understood as JSON: bozo (1 when the feed is not well-formed), the feed's title and links, and
every entry's id, title, authors, updated and links."""
import json
import sys

import feedparser

d = feedparser.parse(open(sys.argv[1], "rb").read())
links = lambda ls: [{"rel": l.get("rel", ""), "href": l.get("href", ""), "type": l.get("type", "")} for l in ls]
print(json.dumps({
    "bozo": int(bool(d.bozo)),
    "title": d.feed.get("title", ""),
    "links": links(d.feed.get("links", [])),
    "entries": [{
        "id": e.get("id", ""),
        "title": e.get("title", ""),
        "author": e.get("author", ""),
        "updated": e.get("updated", ""),
        "content": (e.get("content") or [{"value": ""}])[0]["value"],
        "links": links(e.get("links", [])),
    } for e in d.entries],
}, ensure_ascii=False))

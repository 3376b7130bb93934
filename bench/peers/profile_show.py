#!/usr/bin/python3
"""profile_show.py PROFILE_DIR

Peer of `kestrova-cli profile show`: json.load of the whole profile, then a few counts."""

import json
import os
import sys

with open(os.path.join(sys.argv[1], "profile.json"), encoding="utf-8") as f:
    profile = json.load(f)
print(profile["business"].get("business_name", ""))
print("%d item(s), %d sale(s), %d source(s)" % (len(profile.get("inventory", [])), len(profile.get("sales", [])),
                                                len(profile.get("sources", []))))

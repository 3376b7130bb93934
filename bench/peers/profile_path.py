#!/usr/bin/python3
"""profile_path.py PROFILE_DIR

Peer of `kestrova-cli profile path`: the interpreter's start-up and one line."""

import os
import sys

print(os.path.join(sys.argv[1], "profile.json"))

#!/usr/bin/python3
"""profile_record.py PROFILE_DIR NAME

Peer of `kestrova-cli sales record --name NAME`: the whole profile is read with json.load,
one sale and its outcome are appended, and the profile is written back with
json.dump(indent=2) into a temporary file beside it that is synced and renamed over it."""

import datetime
import json
import os
import random
import sys


def main():
    folder, name = sys.argv[1], sys.argv[2]
    path = os.path.join(folder, "profile.json")
    with open(path, encoding="utf-8") as f:
        profile = json.load(f)
    now = datetime.datetime.now(datetime.timezone.utc).isoformat()
    profile["sales"].append({
        "id": "sale_%012x" % random.getrandbits(48), "external_id": "", "product_identity": "",
        "product_name": name, "category": "", "category_source": "manual", "quantity": 1,
        "unit_price": "", "gross_sales": "", "sold_at": now, "first_listed_at": "",
        "source_name": "manual", "source_record_hash": "", "imported_at": now,
    })
    profile["outcomes"].append({
        "id": "outcome_%012x" % random.getrandbits(48), "operation": "record_sale", "status": "success",
        "message": "Recorded 1 unit(s) of %s." % name, "created_at": now,
    })
    tmp = path + ".tmp-%d" % os.getpid()
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(profile, f, indent=2, ensure_ascii=False)
        f.write("\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
    print("Recorded 1 unit(s) of %s." % name)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""sales_summary.py PROFILE_DIR YYYY-MM-DD

Peer of `kestrova-cli sales summary --date D`: json.load of the whole profile, then the
units and gross sales of the Monday-to-Sunday week holding D, in total and by category."""

import collections
import datetime
import decimal
import json
import os
import sys


def main():
    with open(os.path.join(sys.argv[1], "profile.json"), encoding="utf-8") as f:
        profile = json.load(f)
    day = datetime.date.fromisoformat(sys.argv[2])
    start = day - datetime.timedelta(days=day.weekday())
    end = start + datetime.timedelta(days=7)
    units, gross = collections.Counter(), collections.defaultdict(decimal.Decimal)
    for sale in profile.get("sales", []):
        sold = datetime.datetime.fromisoformat(sale["sold_at"]).date()
        if start <= sold < end:
            category = sale.get("category") or "Uncategorized"
            units[category] += int(sale.get("quantity", 0))
            gross[category] += decimal.Decimal(sale.get("gross_sales") or "0")
    print("Week of %s: %d unit(s), %s gross" % (start, sum(units.values()), sum(gross.values(), decimal.Decimal(0))))
    for category, n in units.most_common():
        print("  %s: %d unit(s), %s" % (category, n, gross[category]))


if __name__ == "__main__":
    main()

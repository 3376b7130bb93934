#!/usr/bin/python3
"""sales_import.py PROFILE_DIR FILE

Peer of `kestrova-cli sales import FILE` for a POS line-item export: json.load of the
profile, the csv module over the file, money without "$" and thousands separators, date and
time joined, a SHA-256 of each row so that a row imported before is counted as a duplicate,
the sales appended, the profile written back with json.dump(indent=2), synced and renamed."""

import csv
import datetime
import decimal
import hashlib
import json
import os
import random
import sys


def money(text):
    text = text.strip().replace("$", "").replace(",", "")
    try:
        return str(decimal.Decimal(text).quantize(decimal.Decimal("0.01")))
    except decimal.InvalidOperation:
        return ""


def main():
    folder, file = sys.argv[1], sys.argv[2]
    path = os.path.join(folder, "profile.json")
    with open(path, encoding="utf-8") as f:
        profile = json.load(f)
    sales = profile.setdefault("sales", [])
    seen = {s.get("source_record_hash", "") for s in sales}
    now = datetime.datetime.now(datetime.timezone.utc).isoformat()
    imported = duplicates = skipped = 0
    with open(file, newline="", encoding="utf-8-sig") as f:
        for row in csv.DictReader(f):
            row = {k.strip().lower(): (v or "").strip() for k, v in row.items() if k is not None}
            name = row.get("item", "")
            if not name:
                skipped += 1
                continue
            digest = hashlib.sha256("\x1f".join(row.get(k, "") for k in sorted(row)).encode()).hexdigest()
            if digest in seen:
                duplicates += 1
                continue
            seen.add(digest)
            try:
                sold = datetime.datetime.fromisoformat(row.get("date", "") + "T" + row.get("time", "00:00:00"))
            except ValueError:
                skipped += 1
                continue
            quantity = int(row.get("qty") or 1)
            gross = money(row.get("gross sales", ""))
            sales.append({
                "id": "sale_%012x" % random.getrandbits(48), "external_id": row.get("transaction id", ""),
                "product_identity": row.get("sku", ""), "product_name": name, "category": row.get("category", ""),
                "category_source": "pos", "quantity": quantity, "unit_price": gross, "gross_sales": gross,
                "sold_at": sold.replace(tzinfo=datetime.timezone.utc).isoformat(), "first_listed_at": "",
                "source_name": os.path.basename(file), "source_record_hash": digest, "imported_at": now,
            })
            imported += 1
    tmp = path + ".tmp-%d" % os.getpid()
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(profile, f, indent=2, ensure_ascii=False)
        f.write("\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
    print("Imported %d sale(s); %d duplicate(s); %d skipped." % (imported, duplicates, skipped))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""csv_import.py PROFILE_JSON FILE

Peer of `kestrova-cli inventory import FILE` for a CSV source with title simplification
off, written the way a Python tool would do the same work with the standard library: the
csv module reads the file (UTF-8, optional byte-order mark), headings are matched against
the same aliases (trimmed, lower-cased, the later of two equal headings wins, the first
non-empty alias cell wins), cells are trimmed, every item gets an id and time stamps, and
items are routed to new, duplicate (identity already in the profile or earlier in the
file, compared trimmed and lower-cased) or review (no identity). Prints the same lines."""

import csv
import datetime
import json
import random
import sys

ALIASES = {
    "product_name": ["product name", "name", "title", "item name", "description"],
    "identity_key": ["barcode", "sku", "inventory number", "inventory id", "item number", "upc"],
    "price": ["price", "retail price", "sale price"],
    "quantity": ["quantity", "qty", "stock", "count"],
    "image_path": ["image", "image path", "image url", "photo"],
    "category": ["category", "department", "type"],
}
MISSING = "Missing barcode, SKU, or inventory number."


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat()


def plans_for(headings, mapping):
    normalized = [h.strip().lower() for h in headings]
    last = {h: i for i, h in enumerate(normalized)}
    plans = {}
    for field, aliases in ALIASES.items():
        mapped = mapping.get(field, "").strip().lower()
        if mapped and mapped in last:
            plans[field] = (last[mapped], None)
        else:
            plans[field] = (None, [last[a] for a in aliases if a in last])
    return plans


def value(row, plan):
    mapped, columns = plan
    if mapped is not None:
        return row[mapped].strip() if mapped < len(row) else ""
    for i in columns:
        if i < len(row):
            v = row[i].strip()
            if v:
                return v
    return ""


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        profile = json.load(f)
    source = profile["sources"][0]
    seen = {item["identity_key"].strip().lower() for item in profile.get("inventory", [])}
    seen.discard("")
    batch = sys.argv[2].rsplit("/", 1)[-1].rsplit(".", 1)[0]
    new, duplicates, review = [], [], []
    with open(sys.argv[2], newline="", encoding="utf-8-sig") as f:
        reader = csv.reader(f)
        plans = plans_for(next(reader, []), source.get("field_mapping", {}))
        for row in reader:
            if not row:
                continue
            name = value(row, plans["product_name"])
            identity = value(row, plans["identity_key"])
            stamp = now()
            item = {
                "id": "item_%012x" % random.getrandbits(48), "product_name": name,
                "original_product_name": name, "product_description": name,
                "identity_key": identity, "identity_kind": "barcode" if identity else "unknown",
                "price": value(row, plans["price"]), "quantity": value(row, plans["quantity"]),
                "image_path": value(row, plans["image_path"]), "category": value(row, plans["category"]),
                "source_profile_id": source["id"], "source_batch_id": batch,
                "imported_at": stamp, "updated_at": stamp, "pos_synced": False, "website_synced": False,
                "sold_or_removed": False, "needs_review": False, "review_reason": "",
            }
            if not identity:
                item["needs_review"], item["review_reason"] = True, MISSING
                review.append(item)
                continue
            key = identity.lower()
            if key in seen:
                item["needs_review"], item["review_reason"] = True, "Duplicate identity key: " + identity
                duplicates.append(item)
                continue
            seen.add(key)
            new.append(item)
    out = sys.stdout
    for heading, items in (("%d clean item(s) ready to save", new), ("%d item(s) missing barcode/SKU", review),
                           ("%d possible duplicate(s)", duplicates)):
        out.write(heading % len(items) + "\n")
        out.write("".join("  %s | %s\n" % (i["identity_key"], i["product_name"] or "[no product name]")
                          for i in items))


if __name__ == "__main__":
    main()

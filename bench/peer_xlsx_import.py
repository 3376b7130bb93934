#!/usr/bin/python3
"""peer_xlsx_import.py XLSX: the peer of `kestrova-cli inventory import` on a workbook, with
openpyxl in read-only mode (streamed, like Kestrova): the first tab, headings trimmed, rows of
blank cells skipped, the column aliases, the title clean-up of a display title, duplicate
routing by trimmed lower-cased identity, one item record per row, and the same printed lists.
Numbers read as their shortest text, whole numbers without a fraction."""

import datetime
import re
import sys
import uuid

import openpyxl

NAME = ["product name", "name", "title", "item name", "description"]
IDENTITY = ["barcode", "sku", "inventory number", "inventory id", "item number", "upc"]
PRICE = ["price", "retail price", "sale price"]
QUANTITY = ["quantity", "qty", "stock", "count"]
IMAGE = ["image", "image path", "image url", "photo"]
CATEGORY = ["category", "department", "type"]
MARKS = re.compile("[\u2122\u00ae\u00a9]")


def text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return str(int(value)) if value.is_integer() else repr(value)
    return str(value)


def clean_title(title):
    return " ".join(MARKS.sub("", title).split())


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: peer_xlsx_import.py XLSX")
    book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
    rows = book.worksheets[0].iter_rows(values_only=True)
    headings = [text(h).strip().lower() for h in next(rows, ())]

    def column(aliases):
        found = [len(headings) - 1 - headings[::-1].index(a) for a in aliases if a in headings]
        return found

    plans = [column(a) for a in (NAME, IDENTITY, PRICE, QUANTITY, IMAGE, CATEGORY)]
    seen = set()
    new, duplicates, review = [], [], []
    now = datetime.datetime.now(datetime.timezone.utc).isoformat()
    for row in rows:
        cells = [text(v) for v in row]
        if all(not c.strip() for c in cells):
            continue
        values = []
        for plan in plans:
            value = ""
            for i in plan:
                v = cells[i].strip() if i < len(cells) else ""
                if v:
                    value = v
                    break
            values.append(value)
        name, identity, price, quantity, image, category = values
        title = clean_title(name)
        item = {"id": "item_" + uuid.uuid4().hex[:12], "product_name": title, "original_product_name": name,
                "product_description": title if len(title.split()) > 6 else "No Product Information Provided",
                "identity_key": identity, "price": price, "quantity": quantity, "image_path": image,
                "category": category, "imported_at": now, "updated_at": now}
        if not identity:
            item["needs_review"] = True
            review.append(item)
            continue
        key = identity.lower()
        if key in seen:
            item["review_reason"] = "Duplicate identity key: " + key
            duplicates.append(item)
        else:
            seen.add(key)
            new.append(item)
    out = sys.stdout
    for label, items in (("clean item(s) ready to save", new), ("item(s) missing barcode/SKU", review),
                         ("possible duplicate(s)", duplicates)):
        out.write("%d %s\n" % (len(items), label))
        out.write("".join("  %s | %s\n" % (i["identity_key"], i["product_name"]) for i in items))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""write_xlsx.py CSV XLSX: copies an inventory CSV into a workbook written by openpyxl, the
way a spreadsheet program stores it: text as shared strings, prices and quantities as
numbers. Deterministic for the same CSV."""

import csv
import sys

import openpyxl


def cell(text):
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: write_xlsx.py CSV XLSX")
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Inventory")
    with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
        for row in csv.reader(f):
            sheet.append([cell(v) if v else None for v in row])
    book.save(sys.argv[2])


if __name__ == "__main__":
    main()

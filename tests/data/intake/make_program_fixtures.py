#!/usr/bin/python3
"""Writes the workbook fixtures saved by real spreadsheet programs. Run once; the outputs are
committed. Tests never run this script.

Needs LibreOffice (soffice, Debian libreoffice-calc-nogui) and Gnumeric (ssconvert, Debian
gnumeric). One flat OpenDocument spreadsheet is written here and converted by each program.

  libreoffice_inventory.xlsx   LibreOffice Calc; tabs "Stock" (first) and "Archive"
  gnumeric_inventory.xlsx      Gnumeric; the same book, inline strings (one of them rich),
                               numbers written with 21 significant digits
  reordered_inventory.xlsx     LibreOffice, the tabs written as "Archive", "Stock"; then the
                               "Stock" tab moved to the front the way Excel stores a tab move:
                               the sheet list changes order, the part names stay, so the first
                               tab lives in xl/worksheets/sheet2.xml
  strict_inventory.xlsx        the LibreOffice book with every namespace and relationship type
                               rewritten to the ISO Strict form (LibreOffice writes only the
                               transitional form)
  phonetic_inventory.xlsx      the LibreOffice book with phonetic guide runs added to two shared
                               strings, as East Asian workbooks carry them
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

FODS_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""
FODS_TAIL = "</office:spreadsheet></office:body></office:document>\n"


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def s(text):
    return f'<table:table-cell office:value-type="string"><text:p>{esc(text)}</text:p></table:table-cell>'


def rich(plain, bold):
    return (f'<table:table-cell office:value-type="string"><text:p>{esc(plain)}'
            f'<text:span text:style-name="T1">{esc(bold)}</text:span></text:p></table:table-cell>')


def n(value, formula=None):
    f = f' table:formula="of:={formula}"' if formula else ""
    return (f'<table:table-cell{f} office:value-type="float" office:value="{value}">'
            f'<text:p>{value}</text:p></table:table-cell>')


def d(iso):
    return (f'<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="{iso}">'
            f'<text:p>{iso}</text:p></table:table-cell>')


EMPTY = "<table:table-cell/>"


def row(*cells):
    return "<table:table-row>" + "".join(cells) + "</table:table-row>\n"


def stock_tab():
    return ('<table:table table:name="Stock">\n'
            + row(s("Product Name"), s("SKU"), s("Price"), s("Qty"), s("Received"))
            + row(rich("Tea ", "Bowl"), s("TB-1"), n("19.99"), n("4"), d("2024-01-15"))
            + row(s("\U0001F375 Matcha Set"), s("MS-2"), n("0.3", "0.1+0.2"), n("12"), EMPTY)
            + row(s('Cafe\u0301 <b>Mug</b> & "Co"'), n("12345678901"), n("7.5"), n("0"), EMPTY)
            + row(s("\u0643\u0648\u0628 \u0634\u0627\u064a"), s("RTL-4"), n("1234567.125"), n("3"), EMPTY)
            + "</table:table>\n")


def archive_tab():
    return ('<table:table table:name="Archive">\n'
            + row(s("Old Name"), s("Old SKU")) + row(s("Wrong Tab Item"), s("WRONG-1"))
            + "</table:table>\n")


def convert_with_libreoffice(fods, out_dir):
    subprocess.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", out_dir, fods], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(out_dir, os.path.splitext(os.path.basename(fods))[0] + ".xlsx")


def convert_with_gnumeric(fods, out_dir, target):
    # Gnumeric reads zipped OpenDocument, not the flat form: LibreOffice zips it first.
    subprocess.run(["soffice", "--headless", "--convert-to", "ods", "--outdir", out_dir, fods], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ods = os.path.join(out_dir, os.path.splitext(os.path.basename(fods))[0] + ".ods")
    subprocess.run(["ssconvert", ods, target], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rewrite(source, target, edit):
    """Copies the archive `source` to `target`, passing every part through edit(name, bytes)."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            zout.writestr(info.filename, edit(info.filename, zin.read(info.filename)))


def move_stock_tab_first(name, data):
    if name != "xl/workbook.xml":
        return data
    text = data.decode("utf-8")
    sheets = re.search(r"<sheets>(.*?)</sheets>", text).group(1)
    tabs = re.findall(r"<sheet [^>]*/>", sheets)
    assert len(tabs) == 2 and 'name="Archive"' in tabs[0], tabs
    return text.replace(sheets, tabs[1] + tabs[0]).encode("utf-8")


STRICT = [
    ("http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"),
    ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
     "http://purl.oclc.org/ooxml/officeDocument/relationships"),
    ("http://schemas.openxmlformats.org/drawingml/2006/", "http://purl.oclc.org/ooxml/drawingml/"),
]


def to_strict(name, data):
    if not name.endswith(".xml") and not name.endswith(".rels"):
        return data
    text = data.decode("utf-8")
    for old, new in STRICT:
        text = text.replace(old, new)
    if name == "xl/workbook.xml":
        text = text.replace("<workbook ", '<workbook conformance="strict" ', 1)
    return text.encode("utf-8")


def add_phonetic_runs(name, data):
    if name != "xl/sharedStrings.xml":
        return data
    text = data.decode("utf-8")
    # A reading for the plain "TB-1" and one after the rich runs of "Tea Bowl".
    items = re.findall(r"<si>.*?</si>", text)
    for marker, reading in ((">TB-1</t>", "\u30c6\u30a3\u30fc\u30d3\u30fc"), (">Bowl</t>", "\u3061\u3083\u308f\u3093")):
        (item,) = [i for i in items if marker in i]
        text = text.replace(item, item[:-len("</si>")] + f'<rPh sb="0" eb="4"><t>{reading}</t></rPh>'
                                                         '<phoneticPr fontId="1"/></si>')
    return text.encode("utf-8")


def main():
    for tool in ("soffice", "ssconvert"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "inventory.fods")
        with open(book, "w", encoding="utf-8") as f:
            f.write(FODS_HEAD + stock_tab() + archive_tab() + FODS_TAIL)
        lo = convert_with_libreoffice(book, tmp)
        shutil.copy(lo, os.path.join(HERE, "libreoffice_inventory.xlsx"))
        convert_with_gnumeric(book, tmp, os.path.join(HERE, "gnumeric_inventory.xlsx"))
        rewrite(lo, os.path.join(HERE, "strict_inventory.xlsx"), to_strict)
        rewrite(lo, os.path.join(HERE, "phonetic_inventory.xlsx"), add_phonetic_runs)

        swapped_dir = os.path.join(tmp, "swapped")
        os.mkdir(swapped_dir)
        swapped = os.path.join(swapped_dir, "inventory.fods")
        with open(swapped, "w", encoding="utf-8") as f:
            f.write(FODS_HEAD + archive_tab() + stock_tab() + FODS_TAIL)
        rewrite(convert_with_libreoffice(swapped, swapped_dir), os.path.join(HERE, "reordered_inventory.xlsx"),
                move_stock_tab_first)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the workbook fixtures of the intake tests. Run once; the outputs are committed.

Needs python3-openpyxl (Debian). Tests never run this script.
"""
import datetime
import os
import zipfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
WORKBOOK = f"""<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="{MAIN}" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Stock" sheetId="1" r:id="rId1"/></sheets></workbook>"""


def write_zip(name, parts, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(HERE, name), "w", method) as z:
        for part, text in parts.items():
            z.writestr(part, text)


def openpyxl_workbook():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Inventory"
    ws.append(["Product Name", " SKU ", "Price", "Qty", "Category", "Listed", "Active"])
    ws.append(["OtterBox Defender Series Case for iPhone 15 Pro Max, Black, Drop Protection",
               "OB-15PM", 49.99, 3, "Cases", datetime.datetime(2024, 1, 15), True])
    ws.append(["Caf\u00e9 Mug\u2122", 12345678901, "7.50", 0, "Kitchen", None, False])
    ws.append(["   ", "   ", None, None, None, None, None])  # blank after trimming: skipped
    ws.append(["No Identity Lamp", None, 15, 1, "Lighting", None, None])
    ws.append(["Duplicate Of Otter", "ob-15pm", 1, 1, None, None, None])
    wb.save(os.path.join(HERE, "openpyxl_inventory.xlsx"))


def handmade_workbook():
    shared = f"""<?xml version="1.0" encoding="UTF-8"?>
<s:sst xmlns:s="{MAIN}" count="4" uniqueCount="4">
<s:si><s:t>Product Name</s:t></s:si>
<s:si><s:t>Barcode</s:t></s:si>
<s:si><s:r><s:rPr><s:b/></s:rPr><s:t>Otter</s:t></s:r><s:r><s:t xml:space="preserve">Box Case </s:t></s:r><s:r><s:t>&amp; Stand</s:t></s:r></s:si>
<s:si><s:t>Caf&#233;</s:t><s:rPh sb="0" eb="1"><s:t>kafe</s:t></s:rPh></s:si>
</s:sst>"""
    sheet = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="{MAIN}">
<sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>Price</t></is></c><c r="AB1" t="inlineStr"><is><t>Category</t></is></c></row>
<row r="4"><c r="A4" t="s"><v>2</v></c><c r="B4"><v>0012345</v></c><c r="C4"><v>9.5</v></c><c r="AB4" t="inlineStr"><is><t>Far Column</t></is></c></row>
<row r="9"><c r="A9" t="s"><v>3</v></c><c r="B9" t="inlineStr"><is><r><t>rich</t></r></is><v>RICH-1</v></c><c r="C9" t="s"><v>99</v></c></row>
<row r="10"><c r="A10" t="inlineStr"><is><t>  Spaced   Name  </t></is></c><c r="B10" t="s"><v>x</v></c><c r="C10" t="b"><v>1</v></c></row>
<row r="11"><c r="A11" t="inlineStr"><is><t>First</t></is></c><c r="A11" t="inlineStr"><is><t>Replaced</t></is></c><c r="B11"><v>R-2</v></c></row>
<row r="12"><c r="A12"><v>   </v></c></row>
</sheetData>
</worksheet>"""
    write_zip("handmade_inventory.xlsx", {
        "[Content_Types].xml": CONTENT_TYPES,
        "xl/workbook.xml": WORKBOOK,
        "xl/sharedStrings.xml": shared,
        "xl/worksheets/sheet1.xml": sheet,
    })


def dtd_workbook():
    laughs = '<!ENTITY lol "lol">' + "".join(
        f'<!ENTITY lol{i} "{("&lol%s;" % (i - 1 if i > 1 else "")) * 10}">' for i in range(1, 10))
    sheet = (f'<?xml version="1.0"?><!DOCTYPE worksheet [{laughs}]>'
             f'<worksheet xmlns="{MAIN}"><sheetData><row><c t="inlineStr"><is><t>&lol9;</t></is></c></row>'
             f'</sheetData></worksheet>')
    write_zip("dtd_inventory.xlsx", {"[Content_Types].xml": CONTENT_TYPES,
                                     "xl/workbook.xml": WORKBOOK,
                                     "xl/worksheets/sheet1.xml": sheet})


def bomb_workbook():
    # A small file whose sheet inflates to 1.1 GiB of blanks inside sheetData.
    path = os.path.join(HERE, "bomb_inventory.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            block = b" " * (1 << 20)
            for _ in range(1100):
                f.write(block)
            f.write(b"</sheetData></worksheet>")


if __name__ == "__main__":
    openpyxl_workbook()
    handmade_workbook()
    dtd_workbook()
    bomb_workbook()

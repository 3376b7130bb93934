#!/usr/bin/python3
"""Writes the small hostile-input fixtures. Run once; the outputs are committed.

Standard library only, plus /usr/bin/vips for the one real JPEG that gets truncated.
Large cases (a 100 MB field, a million shared strings, 10 000 entries, inflation bombs)
are built by the test itself at run time and never committed.
"""
import os
import struct
import subprocess
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def put(rel, data):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def sheet(rows):
    return f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>{rows}</sheetData></worksheet>'


def xlsx(rel, parts, method=zipfile.ZIP_DEFLATED):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", method) as z:
        for name, text in parts:
            z.writestr(name, text)


def head_row():
    return '<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c><c r="B1" t="inlineStr"><is><t>sku</t></is></c></row>'


# --- inventory CSV ---------------------------------------------------------------------
put("csv/invalid_utf8.csv", b"name,sku\r\nCaf\xe9 mug,1\r\n")
put("csv/overlong_utf8.csv", b"name,sku\nA\xc0\xafB,1\n")
put("csv/surrogate_utf8.csv", b"name,sku\nA\xed\xa0\x80B,1\n")
put("csv/truncated_utf8_at_end.csv", b"name,sku\nMug,\xe2\x82")
put("csv/utf16_with_bom.csv", "\ufeffname,sku\r\nMug,1\r\n".encode("utf-16-le"))
put("csv/nul_byte.csv", b"name,sku\nMug\x00Cup,1\n")
put("csv/unbalanced_quotes.csv", b'name,sku\n"Mug, blue,1\nPlate,2\n')
put("csv/stray_quotes.csv", b'name,sku\nMu"g,"1"x\n"",""""\n')
put("csv/only_bom.csv", b"\xef\xbb\xbf")
put("csv/lone_cr_lines.csv", b"name,sku\rMug,1\rPlate,2")
put("csv/wide_heading.csv", (",".join(f"c{i}" for i in range(5000)) + "\nx\n").encode())
put("csv/quote_run.csv", b"name,sku\n" + b'"' * 50001 + b"\n")

# --- POS sales CSV ---------------------------------------------------------------------
put("sales/empty.csv", b"")
put("sales/invalid_utf8.csv", b"Date,Item,Qty,Gross Sales\n2024-03-04,Caf\xe9,1,2.00\n")
put("sales/nul_byte.csv", b"Date,Item,Qty,Gross Sales\n2024-03-04,Mug\x00,1,2.00\n")
put("sales/unbalanced_quotes.csv", b'Date,Item,Qty,Gross Sales\n2024-03-04,"Mug,1,2.00\n')
put("sales/absurd_values.csv",
    ("Date,Item,Qty,Gross Sales,Price\n"
     "9999-99-99,Mug,1e999999,99999999999999999999999999999999999999999999.999,-\n"
     "0000-00-00T25:61:61+99:99,Plate,-5,1e400,--1..2\n"
     "2024-13-45 99:99 PM,Bowl,999999999999999999999999,.-.-.,\n"
     "2024-02-30,Cup,nan,inf,-0\n"
     "," + "9" * 5000 + "," + "9" * 5000 + "\n").encode())

# --- workbooks -------------------------------------------------------------------------
laughs = '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">' + "".join(
    f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">' for i in range(1, 10)) + "]>"
xlsx("xlsx/billion_laughs.xlsx", [("xl/worksheets/sheet1.xml", laughs + sheet(
    '<row><c t="inlineStr"><is><t>&lol9;</t></is></c></row>').split("?>", 1)[1])])
xlsx("xlsx/external_entity.xlsx", [("xl/worksheets/sheet1.xml",
    '<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]>' +
    sheet('<row><c t="inlineStr"><is><t>&x;</t></is></c></row>').split("?>", 1)[1])])
xlsx("xlsx/dtd_in_shared_strings.xlsx", [("xl/worksheets/sheet1.xml", sheet(head_row())),
    ("xl/sharedStrings.xml", f'<!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><sst xmlns="{MAIN}"><si><t>&b;</t></si></sst>')])
xlsx("xlsx/shared_index_out_of_range.xlsx", [("xl/worksheets/sheet1.xml", sheet(
    head_row() + '<row><c r="A2" t="s"><v>999999999999</v></c><c r="B2" t="s"><v>-1</v></c></row>')),
    ("xl/sharedStrings.xml", f'<sst xmlns="{MAIN}"><si><t>only</t></si></sst>')])
xlsx("xlsx/huge_column_reference.xlsx", [("xl/worksheets/sheet1.xml", sheet(
    '<row><c r="ZZZZZZZZZZZZZZZZZZZZ1" t="inlineStr"><is><t>far</t></is></c></row>'))])
xlsx("xlsx/deep_nesting.xlsx", [("xl/worksheets/sheet1.xml", sheet(
    head_row() + '<row><c r="A2" t="inlineStr"><is><t>deep</t>' + "<x>" * 100000 + "</x>" * 100000 + "</is></c></row>"))])
xlsx("xlsx/unclosed_elements.xlsx", [("xl/worksheets/sheet1.xml", sheet(head_row()).replace("</sheetData></worksheet>", "<row><c><v>1"))])
xlsx("xlsx/no_worksheet.xlsx", [("xl/workbook.xml", "<workbook/>")])
put("xlsx/not_a_zip.xlsx", b"PK\x03\x04 this is not really a ZIP archive")
good = open(os.path.join(HERE, "../intake/handmade_inventory.xlsx"), "rb").read()
put("xlsx/truncated_zip.xlsx", good[: len(good) // 2])

# Two central-directory entries over the same local data: the sheet and the shared strings.
def overlapping():
    data = sheet(head_row() + '<row><c r="A2" t="s"><v>0</v></c></row>').encode()
    name = b"xl/worksheets/sheet1.xml"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0) + name + data
    central = b""
    for entry in (name, b"xl/sharedStrings.xml"):
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(data), len(data),
                               len(entry), 0, 0, 0, 0, 0, 0) + entry
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central), len(local), 0)
    return local + central + end
put("xlsx/overlapping_entries.xlsx", overlapping())

# Central directory says 100 bytes; the entry inflates to about 2 MB.
def lying_size():
    data = sheet(head_row() + "<row/>" * 350000).encode()
    comp = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = comp.compress(data) + comp.flush()
    name = b"xl/worksheets/sheet1.xml"
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), 100, len(name), 0) + name + packed
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed), 100,
                          len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end
put("xlsx/lying_inflated_size.xlsx", lying_size())

def bad_crc():
    path = os.path.join(HERE, "xlsx/bad_crc.xlsx")
    xlsx("xlsx/bad_crc.xlsx", [("xl/worksheets/sheet1.xml", sheet(head_row() + '<row><c r="A2" t="inlineStr"><is><t>Mug</t></is></c></row>'))],
         zipfile.ZIP_STORED)
    raw = bytearray(open(path, "rb").read())
    at = raw.find(b"Mug")
    raw[at] = ord("B")
    open(path, "wb").write(bytes(raw))
bad_crc()

# --- images ----------------------------------------------------------------------------
def png(width, height, depth, colour, idat):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)) +
            chunk(b"IDAT", idat) + chunk(b"IEND", b""))

# 60000 x 60000 one-bit grey, every row a zero filter byte and zeros: compresses to a few KB.
row = b"\x00" * (1 + 60000 // 8)
comp = zlib.compressobj(9)
bomb = b"".join(comp.compress(row) for _ in range(2000)) + comp.flush()  # rows run out early
put("images/pixel_bomb.png", png(60000, 60000, 1, 0, bomb))
put("images/huge_declared_size.png", png(0x7FFFFFFF, 0x7FFFFFFF, 8, 6, zlib.compress(b"\x00" * 64)))
put("images/zero_size.png", png(0, 0, 8, 2, zlib.compress(b"")))
put("images/pixel_bomb.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0, 0, 0) +
    b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x02\x02\x44\x01\x00;")
# A baseline JPEG header declaring 65500 x 65500 and nothing else of use.
sof = b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, 65500, 65500, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00"
put("images/huge_declared_size.jpg", b"\xff\xd8\xff\xe0" + struct.pack(">H", 16) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + sof + b"\xff\xd9")
with tempfile.TemporaryDirectory() as tmp:
    jpg = os.path.join(tmp, "noise.jpg")
    subprocess.run(["vips", "gaussnoise", jpg + "[Q=90]", "96", "64"], check=True)
    real = open(jpg, "rb").read()
put("images/truncated.jpg", real[: len(real) // 2])
put("images/header_only.jpg", real[:20])
put("images/empty.png", b"")
put("images/script.svg", b'<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><rect width="9" height="9"/></svg>')
put("images/text_named.png", b"just some text, not an image\n")

# --- update ZIPs (the installer expected is Kestrova_Public_v9.9.9_Setup.exe) --------------
INSTALLER = "Kestrova_Public_v9.9.9_Setup.exe"
xlsx("updates/dotdot_name.zip", [("../" + INSTALLER, b"MZ installer")])
xlsx("updates/absolute_name.zip", [("/tmp/" + INSTALLER, b"MZ installer")])
xlsx("updates/backslash_dotdot_name.zip", [("..\\" + INSTALLER, b"MZ installer")])
xlsx("updates/folder_then_name.zip", [("sub/" + INSTALLER, b"MZ installer")])
xlsx("updates/drive_letter_name.zip", [("C:" + INSTALLER, b"MZ installer")])
xlsx("updates/two_installers.zip", [(INSTALLER, b"MZ one"), ("other.exe", b"MZ two")])
xlsx("updates/empty.zip", [])
put("updates/not_a_zip.zip", b"MZ this is an installer, not a ZIP")
xlsx("updates/good.zip", [("docs/", b""), (INSTALLER, b"MZ installer bytes")])

# --- update manifests ------------------------------------------------------------------
SHA = "A" * 64
put("manifest/not_json.json", b"<html>maintenance</html>")
put("manifest/array.json", b'["9.9.9"]')
put("manifest/deep_nesting.json", b"[" * 20000 + b"]" * 20000)
put("manifest/invalid_utf8.json", b'{"version":"9.9.9","releaseNotes":"caf\xe9"}')
put("manifest/http_installer.json", ('{"version":"9.9.9","installerUrl":"http://x/a.exe","sha256":"%s"}' % SHA).encode())
put("manifest/bad_sha.json", b'{"version":"9.9.9","installerUrl":"https://x/a.exe","sha256":"../../etc"}')
put("manifest/path_version.json", ('{"version":"../../9","installerUrl":"https://x/a.exe","sha256":"%s"}' % SHA).encode())
put("manifest/huge_version.json", ('{"version":"1.' + "9" * 20000 + '","installerUrl":"https://x/a.exe","sha256":"%s"}' % SHA).encode())
put("manifest/wrong_types.json", b'{"version":9.9,"installerUrl":["https://x"],"sha256":null,"mandatory":"yes"}')
put("manifest/nul_in_version.json", ('{"version":"9.9.9\\u0000","installerUrl":"https://x/a.exe","sha256":"%s"}' % SHA).encode())
put("manifest/long_notes.json", ('{"version":"9.9.9","installerUrl":"https://x/a.exe","sha256":"%s","releaseNotes":"%s"}' % (SHA, "n" * 100000)).encode())

# --- profile files ---------------------------------------------------------------------
put("profile/deep_nesting.json", b'{"business":' + b"[" * 20000 + b"]" * 20000 + b"}")
put("profile/not_an_object.json", b'"profile"')
put("profile/invalid_utf8.json", b'{"business":{"business_name":"Caf\xe9"}}')
put("profile/truncated.json", b'{"business":{"business_name":"Shop"')
put("profile/wrong_types.json", b'{"schema_version":"x","business":{"business_name":7,"created_at":[]},'
    b'"inventory":[{"product_name":{"a":1},"pos_synced":"yes"}],"sources":[{"field_mapping":{"a":1,"b":"ok"}}]}')
put("profile/section_not_an_object.json", b'{"business":"Shop"}')
put("profile/inventory_not_objects.json", b'{"inventory":[1,2,3]}')
put("profile/huge_numbers.json", b'{"schema_version":1e999999,"outcomes":[{"id":-99999999999999999999999}]}')
put("profile/lone_surrogate_escape.json", b'{"business":{"business_name":"\\ud800x"}}')
put("profile/nul_escape.json", b'{"business":{"business_name":"a\\u0000b"}}')
put("profile/with_bom.json", b'\xef\xbb\xbf{"business":{"business_name":"Shop"}}')
put("profile/empty.json", b"")

# --- image registry --------------------------------------------------------------------
put("registry/invalid_json.json", b'{"abc": ')
put("registry/invalid_utf8.json", b'{"caf\xe9":{}}')
put("registry/array.json", b"[1,2,3]")
put("registry/deep_nesting.json", b'{"a":' + b"[" * 20000 + b"]" * 20000 + b"}")
put("registry/wrong_shapes.json", b'{"x":"not an object","y":{"destinations":7}}')

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the test PDFs of the PDF reader: Japanese text through a Type0 font's ToUnicode CMap.
"""Test PDF generator (Python 3 standard library only).

The files look like the drug-information and checkup PDFs the clinic's other software writes:
a Type0 font with Identity-H encoding (two-byte character codes), a ToUnicode CMap that maps
the codes to Unicode, and FlateDecode content streams that show the text with

  * Tj and a hexadecimal string      <30423044> Tj
  * Tj and a literal string          (\\n\\)...) Tj   (code bytes escaped as PDF producers do)
  * TJ arrays of literal strings     [(name) -2000 (date)] TJ
  * TJ arrays of hexadecimal strings [<...> -2000 <...>] TJ

The glyph program of the font is not embedded: the reader under test never looks at glyphs,
and poppler's pdftotext (the cross-check) takes the text from the same ToUnicode CMap.

Usage:
  make_pdf.py fixtures DIR            the fixture files of tests/pdf
  make_pdf.py bench FILE [--pages N]  a large document for the benchmark
"""

import argparse
import os
import random
import sys
import zlib


# ---- PDF objects ------------------------------------------------------------------------------

class PdfWriter:
    """Collects numbered objects and writes a file with a correct cross-reference table."""

    def __init__(self):
        self.objects = []

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, number, body):
        self.objects[number - 1] = body

    def add(self, body):
        number = self.reserve()
        self.set(number, body)
        return number

    def add_stream(self, data, extra=b"", compress=True):
        if compress:
            data = zlib.compress(data, 9)
            extra = b"/Filter /FlateDecode " + extra
        head = b"<< /Length %d %s>>" % (len(data), extra)
        return self.add(head + b"\nstream\r\n" + data + b"\r\nendstream")

    def write(self, root):
        out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, start=1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            out += b"%010d 00000 n \n" % offset
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, root, xref)
        return bytes(out)


class CidFont:
    """A Type0 font with Identity-H encoding: every character is one two-byte code.

    Codes are handed out in order of first use from `first_code` on, as a subsetting producer
    numbers its glyphs; `fixed` assigns chosen codes (for example codes whose bytes must be
    escaped inside a literal string)."""

    def __init__(self, first_code=1, fixed=None):
        self.next_code = first_code
        self.codes = dict(fixed or {})
        self.used = set(self.codes.values())

    def code(self, ch):
        if ch not in self.codes:
            while self.next_code in self.used:
                self.next_code += 1
            self.codes[ch] = self.next_code
            self.used.add(self.next_code)
            self.next_code += 1
        return self.codes[ch]

    def encode(self, text):
        out = bytearray()
        for ch in text:
            if ord(ch) > 0xFFFF:
                raise ValueError("only BMP characters are supported")
            c = self.code(ch)
            out += bytes(((c >> 8) & 0xFF, c & 0xFF))
        return bytes(out)

    def to_unicode_cmap(self, ranges=True):
        """The ToUnicode CMap: runs of consecutive codes and characters as bfrange, the rest
        as bfchar, at most 100 entries per block as the CMap format asks."""
        pairs = sorted((c, ord(ch)) for ch, c in self.codes.items())
        singles, runs = [], []
        i = 0
        while i < len(pairs):
            j = i
            while (ranges and j + 1 < len(pairs) and pairs[j + 1][0] == pairs[j][0] + 1
                   and pairs[j + 1][1] == pairs[j][1] + 1 and (pairs[j + 1][0] & 0xFF) != 0):
                j += 1
            if j > i:
                runs.append((pairs[i][0], pairs[j][0], pairs[i][1]))
            else:
                singles.append(pairs[i])
            i = j + 1
        lines = [
            b"/CIDInit /ProcSet findresource begin",
            b"12 dict begin",
            b"begincmap",
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
            b"/CMapName /Adobe-Identity-UCS def",
            b"/CMapType 2 def",
            b"1 begincodespacerange",
            b"<0000> <FFFF>",
            b"endcodespacerange",
        ]
        for k in range(0, len(singles), 100):
            block = singles[k:k + 100]
            lines.append(b"%d beginbfchar" % len(block))
            lines += [b"<%04X> <%04X>" % p for p in block]
            lines.append(b"endbfchar")
        for k in range(0, len(runs), 100):
            block = runs[k:k + 100]
            lines.append(b"%d beginbfrange" % len(block))
            lines += [b"<%04X> <%04X> <%04X>" % r for r in block]
            lines.append(b"endbfrange")
        lines += [b"endcmap", b"CMapName currentdict /CMap defineresource pop", b"end", b"end"]
        return b"\n".join(lines) + b"\n"


# ---- Strings as producers write them ------------------------------------------------------------

def hex_string(data):
    return b"<" + data.hex().upper().encode() + b">"


_ESCAPES = {0x0A: b"\\n", 0x0D: b"\\r", 0x09: b"\\t", 0x08: b"\\b", 0x0C: b"\\f",
            0x28: b"\\(", 0x29: b"\\)", 0x5C: b"\\\\"}


def literal_string(data, octal=False):
    """A literal string with the escapes iText 5 writes; with `octal`, other control bytes
    are written as three-digit octal escapes."""
    out = bytearray(b"(")
    for b in data:
        if b in _ESCAPES:
            out += _ESCAPES[b]
        elif octal and (b < 0x20 or b >= 0x7F):
            out += b"\\%03o" % b
        else:
            out.append(b)
    return bytes(out) + b")"


def show(font, text, style):
    """One text-showing operation. In TJ styles a "|" in the text splits the array's
    elements, with a spacing number between them."""
    parts = text.split("|")
    if style == "hex":
        return hex_string(font.encode("".join(parts))) + b" Tj"
    if style == "lit":
        return literal_string(font.encode("".join(parts))) + b" Tj"
    if style == "lit-octal":
        return literal_string(font.encode("".join(parts)), octal=True) + b" Tj"
    if style == "tj-lit":
        return b"[" + b" -2000 ".join(literal_string(font.encode(p)) for p in parts) + b"] TJ"
    if style == "tj-hex":
        return b"[" + b" -2000 ".join(hex_string(font.encode(p)) for p in parts) + b"] TJ"
    raise ValueError(style)


# ---- Documents ----------------------------------------------------------------------------------

def build_document(font, pages, ranges=True):
    """pages: list of pages, each a list of (style, text) rows written top to bottom."""
    w = PdfWriter()
    catalog = w.reserve()
    pages_obj = w.reserve()
    descriptor = w.add(b"<< /Type /FontDescriptor /FontName /TolvaneGothic /Flags 4 "
                       b"/FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
                       b"/CapHeight 700 /StemV 80 >>")
    cid_font = w.add(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TolvaneGothic "
                     b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                     b"/FontDescriptor %d 0 R /DW 1000 /CIDToGIDMap /Identity >>" % descriptor)
    # Content streams first: they hand out the codes the CMap must cover.
    contents = []
    for rows in pages:
        ops = []
        y = 800
        for style, text in rows:
            ops.append(b"BT")
            ops.append(b"/F1 10 Tf")
            ops.append(b"1 0 0 1 40 %d Tm" % y)
            ops.append(show(font, text, style))
            ops.append(b"ET")
            y -= 12
            if y < 40:
                y = 800
        contents.append(b"\n".join(ops) + b"\n")
    to_unicode = w.add_stream(font.to_unicode_cmap(ranges))
    type0 = w.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /TolvaneGothic /Encoding /Identity-H "
                  b"/DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (cid_font, to_unicode))
    kids = []
    for content in contents:
        stream = w.add_stream(content)
        kids.append(w.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] "
                          b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
                          % (pages_obj, type0, stream)))
    w.set(pages_obj, b"<< /Type /Pages /Kids [%s] /Count %d >>"
          % (b" ".join(b"%d 0 R" % k for k in kids), len(kids)))
    w.set(catalog, b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj)
    return w.write(catalog)


# Codes whose bytes a literal string must escape: 0x0A (\n), 0x29 (\)), 0x5C (\\), 0x28 (\(),
# 0x0C (\f), 0x08 (\b), 0x0D (\r). They sit in the high byte and in the low byte.
ESCAPED_CODES = {
    "総": 0x000A, "合": 0x0029, "病": 0x0A5C, "院": 0x2829, "く": 0x0C08,
    "ら": 0x0D0A, "山": 0x5C5C, "科": 0x2900,
}


def history_pdf(style):
    """A drug-information PDF whose consultation-history rows are written in `style`."""
    font = CidFont(first_code=0x0100, fixed=ESCAPED_CODES)
    rows = [
        ("hex", "薬剤情報提供書"),
        ("hex", "氏名：山田　花子"),
        ("hex", "受診歴・服薬歴"),
        ("hex", "受診歴"),
        (style, "さくら総合病院|2024年5月、2024年3月"),
        (style, "山田内科クリニック|24年1月"),
        (style, "みどり薬局|2024年2月"),
        (style, "北診療所|2023年12月"),
        ("hex", "診療年月日は調剤日です"),
    ]
    return build_document(font, [rows])


def checkup_pdf():
    font = CidFont()
    rows = [
        ("hex", "特定健康診査結果通知"),
        ("lit", "発行日2024-06-30"),
        ("tj-lit", "実施日|2023.11.02"),
        ("hex", "次回2025/04/01"),
    ]
    return build_document(font, [rows])


def styles_pdf():
    """Every way of showing text, with codes that need escapes; for the pdftotext cross-check."""
    font = CidFont(first_code=0x0001, fixed=ESCAPED_CODES)
    rows = [
        ("hex", "さくら総合病院"),
        ("lit", "山田内科（眼科）"),
        ("lit-octal", "くらら院総"),
        ("tj-lit", "さくら|総合|病院"),
        ("tj-hex", "北診療所|２０２４年"),
        ("lit", "あいうえおかきくけこ"),
    ]
    return build_document(font, [rows, rows[::-1]], ranges=True)


def bench_pdf(pages, seed=1):
    """A long document of realistic table rows, a few hundred characters of the kanji and kana
    such documents use, mixed operators."""
    rng = random.Random(seed)
    pool = ("薬剤情報提供書受診歴服薬歴医療機関名調剤年月日処方内容用法用量錠カプセル散剤"
            "内服外用頓服朝昼夕食後就寝前日分回病院医院診療所クリニックセンター内科外科整形"
            "眼科耳鼻咽喉科皮膚科小児科薬局さくらみどりあおばひかり山田佐藤鈴木高橋田中伊藤"
            "渡辺中村小林加藤吉田山本松本井上木村林清水山口阿部池田橋本石川前田藤田小川岡田"
            "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
            "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
            "０１２３４５６７８９")
    font = CidFont(first_code=0x0001)
    styles = ["hex", "lit", "tj-lit", "tj-hex"]
    doc = []
    for p in range(pages):
        rows = [("hex", "薬剤情報提供書　%d頁" % (p + 1))]
        for _ in range(60):
            name = "".join(rng.choice(pool) for _ in range(rng.randint(6, 14)))
            date = "20%02d年%d月%d日" % (rng.randint(15, 25), rng.randint(1, 12), rng.randint(1, 28))
            rows.append((rng.choice(styles), name + "|" + date))
        doc.append(rows)
    return build_document(font, doc)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    fx = sub.add_parser("fixtures")
    fx.add_argument("dir")
    bn = sub.add_parser("bench")
    bn.add_argument("file")
    bn.add_argument("--pages", type=int, default=600)
    args = parser.parse_args(argv)

    if args.command == "fixtures":
        os.makedirs(args.dir, exist_ok=True)
        files = {
            "history_tj_literal.pdf": history_pdf("tj-lit"),
            "history_tj_hex.pdf": history_pdf("tj-hex"),
            "checkup.pdf": checkup_pdf(),
            "styles.pdf": styles_pdf(),
        }
        for name, data in files.items():
            with open(os.path.join(args.dir, name), "wb") as f:
                f.write(data)
    else:
        with open(args.file, "wb") as f:
            f.write(bench_pdf(args.pages))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

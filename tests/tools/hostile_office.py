"""Writes Word files made to take a reader's memory, for the tests: python3 hostile_office.py FOLDER.

Each is a valid zip package written with Python's own zipfile, streaming its large parts so that
making them costs little memory:
  bomb.docx        a main document that inflates to 300 MB of markup
  liar.docx        a main document whose package declares 2 KB but inflates to 100 MB
  pictures.docx    a short document with 200 MB of pictures (under the package bound)
  gallery.docx     a short document with 400 MB of pictures (over it)
  long.docx        50 MB of paragraphs of text
  small.docx       a short document, the control
"""
import struct
import sys
import zipfile
from pathlib import Path

MB = 1024 * 1024
NS = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="png" ContentType="image/png"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '</Types>')
RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    'officeDocument" Target="word/document.xml"/></Relationships>')
HEAD = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="{NS}"><w:body>'
TAIL = '</w:body></w:document>'


def paragraph(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


def package(path, body_chunks, extra=()):
    """A package whose main document is HEAD, the chunks, TAIL; `extra` are (name, chunk, count)."""
    with zipfile.ZipFile(path, 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr('[Content_Types].xml', CONTENT_TYPES)
        z.writestr('_rels/.rels', RELS)
        with z.open('word/document.xml', 'w', force_zip64=True) as f:
            f.write(HEAD.encode())
            for chunk in body_chunks:
                f.write(chunk)
            f.write(TAIL.encode())
        for name, chunk, count in extra:
            with z.open(name, 'w', force_zip64=True) as f:
                for _ in range(count):
                    f.write(chunk)


def repeated(text, size):
    chunk = (text * (MB // len(text) + 1))[:MB].encode()
    return (chunk for _ in range(size // MB))


def declare_smaller(path, name, declared):
    """Makes the package declare `declared` bytes for the part `name`, in its local header and its
    directory, whatever the part holds."""
    data = bytearray(Path(path).read_bytes())
    encoded = name.encode()
    with zipfile.ZipFile(path) as z:
        local = z.getinfo(name).header_offset
    # The local header: uncompressed size at offset 22.
    struct.pack_into('<I', data, local + 22, declared)
    # The directory entry: signature, then the name at offset 46; uncompressed size at offset 24.
    at = data.find(b'PK\x01\x02')
    while at >= 0:
        length = struct.unpack_from('<H', data, at + 28)[0]
        if data[at + 46:at + 46 + length] == encoded:
            struct.pack_into('<I', data, at + 24, declared)
        at = data.find(b'PK\x01\x02', at + 4)
    Path(path).write_bytes(bytes(data))


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    package(out / 'bomb.docx', repeated(paragraph('x'), 300 * MB))
    package(out / 'liar.docx', repeated(paragraph('y'), 100 * MB))
    declare_smaller(out / 'liar.docx', 'word/document.xml', 2048)
    zeros = bytes(MB)
    package(out / 'pictures.docx', [paragraph('A sermon with pictures.').encode()],
            [('word/media/image1.png', zeros, 200)])
    package(out / 'gallery.docx', [paragraph('A sermon with a gallery.').encode()],
            [('word/media/image1.png', zeros, 400)])
    package(out / 'long.docx', repeated(paragraph('In the beginning was the Word, and the Word was with God.'), 50 * MB))
    package(out / 'small.docx', [paragraph('A short sermon.').encode()])


if __name__ == '__main__':
    main(sys.argv[1])

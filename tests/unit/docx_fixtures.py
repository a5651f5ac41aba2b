#!/usr/bin/python3
"""Writes small Word documents with python-docx, the way another word processor would, for the import
tests. Usage: docx_fixtures.py FOLDER; writes FOLDER/NAME.docx for each fixture below."""
import os
import struct
import sys
import zlib

import docx
from docx.enum.style import WD_STYLE_TYPE
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Pt


def png(width=2, height=2):
    """A tiny red PNG, made here so that no picture file is needed."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    rows = b''.join(b'\x00' + b'\xff\x00\x00' * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def headings_and_formatting(path):
    d = docx.Document()
    d.add_heading('Sermon notes', level=1)
    d.add_heading('First point', level=2)
    p = d.add_paragraph('Plain, ')
    p.add_run('bold').bold = True
    p.add_run(', ')
    p.add_run('italic').italic = True
    p.add_run(', ')
    p.add_run('underlined').underline = True
    p.add_run(' and a break')
    p.add_run().add_break()
    p.add_run('after it.')
    d.add_paragraph('Quoted by a word processor.', style='Quote')
    # A writer's own heading style: known as a heading only by its outline level.
    own = d.styles.add_style('Sermon Point', WD_STYLE_TYPE.PARAGRAPH)
    ppr = own.element.get_or_add_pPr()
    outline = OxmlElement('w:outlineLvl')
    outline.set(qn('w:val'), '1')
    ppr.append(outline)
    own.font.size = Pt(15)
    d.add_paragraph('A point of my own style', style='Sermon Point')
    # An outline level set on the paragraph itself, as a word processor's paragraph dialog does.
    direct = d.add_paragraph('An outlined paragraph')
    level = OxmlElement('w:outlineLvl')
    level.set(qn('w:val'), '2')
    direct._p.get_or_add_pPr().append(level)
    d.add_paragraph('Body text after it.')
    d.save(path)


def lists(path):
    d = docx.Document()
    d.add_paragraph('one', style='List Bullet')
    d.add_paragraph('two', style='List Bullet')
    # Word's classic styles for a nested item: a list of its own, one level in by its name.
    d.add_paragraph('two and a half', style='List Bullet 2')
    d.add_paragraph('three', style='List Bullet')
    d.add_paragraph('between')
    d.add_paragraph('first', style='List Number')
    d.add_paragraph('second', style='List Number')
    d.save(path)


def table_picture_and_unknown_style(path):
    d = docx.Document()
    d.add_paragraph('Before the table.')
    t = d.add_table(rows=2, cols=2)
    for r, row in enumerate(t.rows):
        for c, cell in enumerate(row.cells):
            cell.text = f'r{r}c{c}'
    image = os.path.join(os.path.dirname(path), 'red.png')
    with open(image, 'wb') as f:
        f.write(png())
    d.add_picture(image)
    d.add_paragraph('A caption-like line').add_run().add_picture(image)
    d.styles.add_style('Fancy Margin Note', WD_STYLE_TYPE.PARAGRAPH)
    d.add_paragraph('In a style of its own.', style='Fancy Margin Note')
    d.save(path)


def quotations(path):
    """Quotation styles as another word processor keeps them: Word's own quotes, and this program's
    Scripture styles, with verse numbers as superscripts and a citation after them."""
    d = docx.Document()
    d.add_paragraph('A saying.', style='Quote')
    d.add_paragraph('A louder saying.', style='Intense Quote')
    verses = d.styles.add_style('Scripture Quotation', WD_STYLE_TYPE.PARAGRAPH)
    d.styles.add_style('Scripture Citation', WD_STYLE_TYPE.PARAGRAPH)
    p = d.add_paragraph(style=verses)
    for number, text in (('1', ' The LORD is my shepherd; I shall not want. '), ('2', ' He maketh me to lie down')):
        p.add_run(number).font.superscript = True
        p.add_run(text)
    d.add_paragraph('\u2014 Psalms 23:1-2 (KJV)', style='Scripture Citation')
    # A verse the writer changed, and a citation shortened by hand.
    d.add_paragraph('Jesus laughed.', style='Scripture Quotation')
    d.add_paragraph('John 11:35', style='Scripture Citation')
    # Verses whose citation was deleted are a block quote, as they read.
    d.add_paragraph('Verses without a citation.', style='Scripture Quotation')
    d.add_paragraph('After them.')
    d.save(path)


FIXTURES = {
    'headings': headings_and_formatting,
    'lists': lists,
    'table-picture': table_picture_and_unknown_style,
    'quotations': quotations,
}

if __name__ == '__main__':
    folder = sys.argv[1]
    for name, make in FIXTURES.items():
        make(os.path.join(folder, f'{name}.docx'))

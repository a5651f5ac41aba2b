#!/usr/bin/python3
"""Reads a .docx (python-docx) or an .odt (odfpy) the way a word processor would see it and prints
JSON: the title, the page size in millimetres, every paragraph in document order with its style
name, alignment, list level and kind, and its text as runs of direct formatting; the named paragraph
styles' look; what the pages carry at their head and foot (on the first page and on the others), as
text and fields ("PAGE", "NUMPAGES", "TITLE", "REF name"); and the text each bookmark holds.

Independent of the exporters on purpose: it knows the formats, not the code that wrote them.
Usage: office_reader.py FILE
"""
import json
import sys


def read_docx(path):
    import docx
    from docx.oxml.ns import qn

    document = docx.Document(path)
    part = document.part
    numbering = part.numbering_part.element if _has_numbering(part) else None

    def num_format(num_id, level):
        if numbering is None:
            return None
        for num in numbering.findall(qn('w:num')):
            if num.get(qn('w:numId')) != num_id:
                continue
            abstract_id = num.find(qn('w:abstractNumId')).get(qn('w:val'))
            for abstract in numbering.findall(qn('w:abstractNum')):
                if abstract.get(qn('w:abstractNumId')) != abstract_id:
                    continue
                for lvl in abstract.findall(qn('w:lvl')):
                    if lvl.get(qn('w:ilvl')) == str(level):
                        return lvl.find(qn('w:numFmt')).get(qn('w:val'))
        return None

    def flag(rpr, tag):
        el = rpr.find(qn(tag)) if rpr is not None else None
        return el is not None and el.get(qn('w:val')) not in ('0', 'false', 'none')

    paragraphs = []
    body = document.element.body
    for p in body.iter(qn('w:p')):
        paragraph = docx.text.paragraph.Paragraph(p, document._body)
        ppr = p.find(qn('w:pPr'))
        num_pr = ppr.find(qn('w:numPr')) if ppr is not None else None
        list_level = list_id = list_format = None
        if num_pr is not None:
            list_level = int(num_pr.find(qn('w:ilvl')).get(qn('w:val')))
            list_id = num_pr.find(qn('w:numId')).get(qn('w:val'))
            list_format = num_format(list_id, list_level)
        jc = ppr.find(qn('w:jc')) if ppr is not None else None
        runs = []
        links = []
        for r in p.iter(qn('w:r')):
            rpr = r.find(qn('w:rPr'))
            text = ''
            for child in r:
                if child.tag == qn('w:t'):
                    text += child.text or ''
                elif child.tag == qn('w:br'):
                    text += '\n'
                elif child.tag == qn('w:tab'):
                    text += '\t'
            vert = rpr.find(qn('w:vertAlign')) if rpr is not None else None
            vert = vert.get(qn('w:val')) if vert is not None else None
            size = rpr.find(qn('w:sz')) if rpr is not None else None
            runs.append({
                'text': text,
                'bold': flag(rpr, 'w:b'),
                'italic': flag(rpr, 'w:i'),
                'underline': flag(rpr, 'w:u'),
                'strike': flag(rpr, 'w:strike'),
                'superscript': vert == 'superscript',
                'subscript': vert == 'subscript',
                'sizePt': int(size.get(qn('w:val'))) / 2 if size is not None else None,
            })
        for h in p.iter(qn('w:hyperlink')):
            target = part.rels[h.get(qn('r:id'))].target_ref
            links.append({'text': ''.join(t.text or '' for t in h.iter(qn('w:t'))), 'href': target})
        border = ppr.find(qn('w:pBdr')) if ppr is not None else None
        paragraphs.append({
            'style': paragraph.style.name,
            'align': jc.get(qn('w:val')) if jc is not None else None,
            'listLevel': list_level,
            'listId': list_id,
            'listKind': None if list_format is None else ('bullet' if list_format == 'bullet' else 'number'),
            'rule': border is not None and border.find(qn('w:bottom')) is not None,
            'inTable': any(a.tag == qn('w:tc') for a in p.iterancestors()),
            'runs': runs,
            'links': links,
        })
    section = document.sections[-1]
    emu_per_mm = 36000
    first = section.different_first_page_header_footer
    marks = {
        'firstHeader': _docx_marks(section.first_page_header if first else section.header),
        'header': _docx_marks(section.header),
        'firstFooter': _docx_marks(section.first_page_footer if first else section.footer),
        'footer': _docx_marks(section.footer),
    }
    bookmarks = {}
    for start in body.iter(qn('w:bookmarkStart')):
        # The text from the bookmark's start to its end, within its paragraph.
        text, inside = '', False
        for el in start.getparent().iter():
            if el is start:
                inside = True
            elif el.tag == qn('w:bookmarkEnd') and el.get(qn('w:id')) == start.get(qn('w:id')):
                break
            elif inside and el.tag == qn('w:t'):
                text += el.text or ''
        bookmarks[start.get(qn('w:name'))] = text
    return {
        'marks': marks,
        'bookmarks': bookmarks,
        'title': document.core_properties.title,
        'page': {'widthMm': round(section.page_width / emu_per_mm, 1), 'heightMm': round(section.page_height / emu_per_mm, 1),
                 'marginMm': round(section.left_margin / emu_per_mm, 1)},
        'styles': {s.name: _docx_style(s) for s in document.styles if s.type == 1},
        'paragraphs': paragraphs,
    }


def _has_numbering(part):
    try:
        part.numbering_part
        return True
    except Exception:  # python-docx raises NotImplementedError when there is none
        return False


def _docx_marks(part):
    """A header's or footer's content: text, and fields as {'field': instruction}."""
    from docx.oxml.ns import qn
    out = []
    for el in part._element.iter():
        if el.tag == qn('w:fldSimple'):
            out.append({'field': el.get(qn('w:instr')).strip()})
        elif el.tag == qn('w:instrText'):
            out.append({'field': (el.text or '').strip()})
        elif el.tag == qn('w:t') and not any(a.tag == qn('w:fldSimple') for a in el.iterancestors()):
            out.append(el.text or '')
    return out


def _docx_style(style):
    """A style's own look, and what it takes from the styles it is based on and the document's defaults."""
    from docx.oxml.ns import qn
    ppr = style.element.find(qn('w:pPr'))
    jc = ppr.find(qn('w:jc')) if ppr is not None else None
    border = ppr.find(qn('w:pBdr')) if ppr is not None else None
    ind = ppr.find(qn('w:ind')) if ppr is not None else None
    size = bold = font = color = None
    s = style
    while s is not None:
        size = size if size is not None else (s.font.size.pt if s.font.size is not None else None)
        bold = bold if bold is not None else s.font.bold
        font = font or s.font.name
        color = color or (str(s.font.color.rgb) if s.font.color is not None and s.font.color.rgb is not None else None)
        s = s.base_style
    defaults = style.element.getparent().find(qn('w:docDefaults'))
    rpr = defaults.find(qn('w:rPrDefault')).find(qn('w:rPr')) if defaults is not None else None
    if rpr is not None:
        fonts, sz = rpr.find(qn('w:rFonts')), rpr.find(qn('w:sz'))
        font = font or (fonts.get(qn('w:ascii')) if fonts is not None else None)
        size = size if size is not None else (int(sz.get(qn('w:val'))) / 2 if sz is not None else None)
    return {
        'align': jc.get(qn('w:val')) if jc is not None else None,
        'leftBorder': border is not None and border.find(qn('w:left')) is not None,
        'indentLeft': int(ind.get(qn('w:left')) or 0) if ind is not None else 0,
        'sizePt': size,
        'bold': bool(bold),
        'font': font,
        'color': color,
    }


def read_odt(path):
    from odf.opendocument import load
    from odf.namespaces import TEXTNS, STYLENS, FONS, DCNS, OFFICENS, XLINKNS, SVGNS, TABLENS

    document = load(path)

    def attr(el, ns, name):
        return el.attributes.get((ns, name))

    # Style name -> element, for the named styles and the automatic ones alike.
    styles = {}
    list_styles = {}
    for root in (document.styles, document.automaticstyles, document.masterstyles):
        for el in root.childNodes:
            if el.qname == (STYLENS, 'style'):
                styles[attr(el, STYLENS, 'name')] = el
            elif el.qname == (TEXTNS, 'list-style'):
                list_styles[attr(el, STYLENS, 'name')] = el

    def display_name(name):
        el = styles.get(name)
        if el is None:
            return name
        if attr(el, STYLENS, 'display-name') is None and attr(el, STYLENS, 'parent-style-name') and \
                el.parentNode is document.automaticstyles:
            return display_name(attr(el, STYLENS, 'parent-style-name'))
        return attr(el, STYLENS, 'display-name') or name

    def props(name, kind):
        el = styles.get(name)
        out = {}
        while el is not None:
            for child in el.childNodes:
                if child.qname == (STYLENS, kind):
                    for key, value in child.attributes.items():
                        out.setdefault(key, value)
            parent = attr(el, STYLENS, 'parent-style-name')
            el = styles.get(parent) if parent else None
        return out

    def text_props(style_names):
        p = {}
        for name in style_names:
            p.update(props(name, 'text-properties'))
        position = p.get((STYLENS, 'text-position'), '')
        size = p.get((FONS, 'font-size'))
        return {
            'bold': p.get((FONS, 'font-weight')) == 'bold',
            'italic': p.get((FONS, 'font-style')) == 'italic',
            'underline': p.get((STYLENS, 'text-underline-style'), 'none') != 'none',
            'strike': p.get((STYLENS, 'text-line-through-style'), 'none') != 'none',
            'superscript': position.startswith('super'),
            'subscript': position.startswith('sub'),
            'sizePt': float(size[:-2]) if size and size.endswith('pt') else None,
        }

    paragraphs = []

    def walk_runs(node, span_styles, runs, links):
        for child in node.childNodes:
            if child.nodeType == child.TEXT_NODE:
                runs.append({'text': str(child.data), **text_props(span_styles)})
            elif child.qname == (TEXTNS, 's'):
                runs.append({'text': ' ' * int(attr(child, TEXTNS, 'c') or 1), **text_props(span_styles)})
            elif child.qname == (TEXTNS, 'tab'):
                runs.append({'text': '\t', **text_props(span_styles)})
            elif child.qname == (TEXTNS, 'line-break'):
                runs.append({'text': '\n', **text_props([])})
            elif child.qname == (TEXTNS, 'span'):
                walk_runs(child, span_styles + [attr(child, TEXTNS, 'style-name')], runs, links)
            elif child.qname == (TEXTNS, 'a'):
                start = len(runs)
                walk_runs(child, span_styles, runs, links)
                links.append({'text': ''.join(r['text'] for r in runs[start:]), 'href': attr(child, XLINKNS, 'href')})

    def walk(node, lists, in_table):
        for child in node.childNodes:
            if child.nodeType != child.ELEMENT_NODE:
                continue
            if child.qname == (TEXTNS, 'list'):
                walk(child, lists + [child], in_table)
            elif child.qname in ((TEXTNS, 'p'), (TEXTNS, 'h')):
                name = attr(child, TEXTNS, 'style-name')
                runs, links = [], []
                walk_runs(child, [], runs, links)
                # Direct formatting only (an automatic style's own), as the .docx side reads it.
                own = styles.get(name)
                align = None
                if own is not None and own.parentNode is document.automaticstyles:
                    for c in own.childNodes:
                        if c.qname == (STYLENS, 'paragraph-properties'):
                            align = attr(c, FONS, 'text-align')
                list_kind = None
                top = None
                if lists:
                    style_name = next((attr(l, TEXTNS, 'style-name') for l in reversed(lists)
                                       if attr(l, TEXTNS, 'style-name')), None)
                    level_style = [c for c in list_styles[style_name].childNodes
                                   if attr(c, TEXTNS, 'level') == str(len(lists))][0]
                    list_kind = 'bullet' if level_style.qname[1] == 'list-level-style-bullet' else 'number'
                    top = lists[0]
                paragraphs.append({
                    'style': display_name(name),
                    'outlineLevel': int(attr(child, TEXTNS, 'outline-level')) if child.qname[1] == 'h' else None,
                    'align': align,
                    'listLevel': len(lists) - 1 if lists else None,
                    'listId': str(id(top)) if top is not None else None,
                    'listContinues': attr(top, TEXTNS, 'continue-numbering') == 'true' if top is not None else None,
                    'listKind': list_kind,
                    'inTable': in_table,
                    'runs': runs,
                    'links': links,
                })
            else:
                walk(child, lists, in_table or child.qname[1] == 'table-cell')

    walk(document.text, [], False)

    titles = document.meta.getElementsByType(__import__('odf.dc', fromlist=['Title']).Title)
    master = [m for m in document.masterstyles.childNodes if attr(m, STYLENS, 'name') == 'Standard'][0]
    layout = [l for l in document.automaticstyles.childNodes
              if attr(l, STYLENS, 'name') == attr(master, STYLENS, 'page-layout-name')][0]
    layout_props = layout.childNodes[0]

    def mm(value):
        return float(value[:-2]) if value.endswith('mm') else None

    faces = {attr(f, STYLENS, 'name'): attr(f, SVGNS, 'font-family')
             for decls in (document.fontfacedecls,) for f in decls.childNodes if f.qname == (STYLENS, 'font-face')}
    default_text = {}
    for el in document.styles.childNodes:
        if el.qname == (STYLENS, 'default-style') and attr(el, STYLENS, 'family') == 'paragraph':
            for child in el.childNodes:
                if child.qname == (STYLENS, 'text-properties'):
                    default_text = dict(child.attributes.items())
    named = {}
    for el in document.styles.childNodes:
        if el.qname == (STYLENS, 'style') and attr(el, STYLENS, 'family') == 'paragraph':
            p = props(attr(el, STYLENS, 'name'), 'paragraph-properties')
            t = {**default_text, **props(attr(el, STYLENS, 'name'), 'text-properties')}
            size = t.get((FONS, 'font-size'))
            named[display_name(attr(el, STYLENS, 'name'))] = {
                'align': p.get((FONS, 'text-align')),
                'leftBorder': p.get((FONS, 'border-left'), 'none') != 'none',
                'outline': attr(el, STYLENS, 'default-outline-level'),
                'sizePt': float(size[:-2]) if size and size.endswith('pt') else None,
                'bold': t.get((FONS, 'font-weight')) == 'bold',
                'font': faces.get(t.get((STYLENS, 'font-name'))),
                'color': t.get((FONS, 'color'), '').lstrip('#').upper() or None,
            }

    # What the pages carry: the first page's master page is the one the first paragraph (or table)
    # names, if any; the others go on from it.
    masters = {attr(m, STYLENS, 'name'): m for m in document.masterstyles.childNodes if m.qname == (STYLENS, 'master-page')}
    first_block = next((c for c in document.text.childNodes if c.nodeType == c.ELEMENT_NODE and
                        c.qname[1] in ('p', 'h', 'list', 'table')), None)
    while first_block is not None and first_block.qname[1] == 'list':
        first_block = next(c for c in first_block.getElementsByType(__import__('odf.text', fromlist=['P']).P))
    first_name = None
    if first_block is not None:
        ns = TABLENS if first_block.qname[1] == 'table' else TEXTNS
        own = styles.get(attr(first_block, ns, 'style-name'))
        first_name = attr(own, STYLENS, 'master-page-name') if own is not None else None
    first_master = masters.get(first_name) or masters.get('Standard')
    later_master = masters.get(attr(first_master, STYLENS, 'next-style-name')) or first_master

    def odt_marks(master, kind):
        out = []
        fields = {'page-number': 'PAGE', 'page-count': 'NUMPAGES', 'title': 'TITLE'}

        def walk_marks(node):
            for child in node.childNodes:
                if child.nodeType == child.TEXT_NODE:
                    out.append(str(child.data))
                elif child.qname[1] in fields:
                    out.append({'field': fields[child.qname[1]]})
                elif child.qname[1] == 'bookmark-ref':
                    out.append({'field': 'REF ' + attr(child, TEXTNS, 'ref-name')})
                else:
                    walk_marks(child)
        for child in master.childNodes:
            if child.qname == (STYLENS, kind):
                walk_marks(child)
        return out

    bookmarks = {}
    for start in document.text.getElementsByType(__import__('odf.text', fromlist=['BookmarkStart']).BookmarkStart):
        name, text, inside = attr(start, TEXTNS, 'name'), '', False

        def walk_bookmark(node):
            nonlocal text, inside
            for child in node.childNodes:
                if child is start:
                    inside = True
                elif child.nodeType == child.TEXT_NODE:
                    text += str(child.data) if inside else ''
                elif child.qname == (TEXTNS, 'bookmark-end') and attr(child, TEXTNS, 'name') == name:
                    inside = False
                else:
                    walk_bookmark(child)
        walk_bookmark(start.parentNode)
        bookmarks[name] = text

    return {
        'marks': {
            'firstHeader': odt_marks(first_master, 'header'),
            'header': odt_marks(later_master, 'header'),
            'firstFooter': odt_marks(first_master, 'footer'),
            'footer': odt_marks(later_master, 'footer'),
        },
        'bookmarks': bookmarks,
        'title': ''.join(str(t) for t in titles[0].childNodes) if titles else None,
        'page': {'widthMm': mm(attr(layout_props, FONS, 'page-width')), 'heightMm': mm(attr(layout_props, FONS, 'page-height')),
                 'marginMm': mm(attr(layout_props, FONS, 'margin-left'))},
        'styles': named,
        'paragraphs': paragraphs,
    }


if __name__ == '__main__':
    path = sys.argv[1]
    result = read_docx(path) if path.endswith('.docx') else read_odt(path)
    json.dump(result, sys.stdout, ensure_ascii=False)

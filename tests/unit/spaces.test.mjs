import { test } from 'node:test';
import assert from 'node:assert/strict';

const { ordinarySpaces, ordinaryTextSpaces } = await import('../../src/document/spaces.js');

test('a no-break space between two words becomes a space; one the writer means stays', () => {
  const cases = [
    // [serialized HTML, as saved]
    ['<p><i>seeks</i>&nbsp;them</p>', '<p><i>seeks</i> them</p>'],
    ['<p>seeks&nbsp;<b>them</b></p>', '<p>seeks <b>them</b></p>'],
    ['<p>a&nbsp;b&nbsp;c</p>', '<p>a b c</p>'],
    ['<p>&amp;&nbsp;x</p>', '<p>&amp; x</p>'],
    // At a line's start or end, beside another space, or across a block or line break: kept.
    ['<p>&nbsp;indented</p>', '<p>&nbsp;indented</p>'],
    ['<p>end&nbsp;</p><p>next</p>', '<p>end&nbsp;</p><p>next</p>'],
    ['<p>end&nbsp;<br>next</p>', '<p>end&nbsp;<br>next</p>'],
    ['<p>a &nbsp;b</p>', '<p>a &nbsp;b</p>'],
    ['<p>a&nbsp;&nbsp;b</p>', '<p>a&nbsp;&nbsp;b</p>'],
    ['<p>a</p><p>&nbsp;b</p>', '<p>a</p><p>&nbsp;b</p>'],
    // Inside a tag it is an attribute's, not the text's.
    ['<p><span title="x&nbsp;y > z">a</span>&nbsp;</p>', '<p><span title="x&nbsp;y > z">a</span>&nbsp;</p>'],
    ['<p>a<!-- x -->&nbsp;b</p>', '<p>a<!-- x --> b</p>'],
    ['<p>no such space</p>', '<p>no such space</p>'],
  ];
  for (const [html, saved] of cases) assert.equal(ordinarySpaces(html), saved, html);
});

test('plain text takes the same rule', () => {
  const cases = [
    ['seeks\u00a0them', 'seeks them'],
    ['\u00a0indented\nend\u00a0\na \u00a0b', '\u00a0indented\nend\u00a0\na \u00a0b'],
    ['x\u00a0\u00a0y', 'x\u00a0\u00a0y'],
  ];
  for (const [text, saved] of cases) assert.equal(ordinaryTextSpaces(text), saved, JSON.stringify(text));
});

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { canonicalJson, parseJson } from '../src/trust/canonical_json.mjs';

const canon = (text) => canonicalJson(parseJson(text));

describe('canonical JSON', () => {
  it('sorts members by UTF-16 code units at every depth and drops whitespace', () => {
    assert.equal(
      canon('{ "b": 1, "a": { "z": [ 3, { "y": 1, "x": 2 } ], "_": 0, "A": 0, "1": 0 } }'),
      '{"a":{"1":0,"A":0,"_":0,"z":[3,{"x":2,"y":1}]},"b":1}',
    );
    // Code-unit order, not code-point order: U+FF5E sorts after the surrogate pair of U+1F600.
    assert.equal(canonicalJson({ '\uff5e': 1, '\u{1f600}': 2 }), '{"\u{1f600}":2,"\uff5e":1}');
  });

  it('writes numbers by how they were written', () => {
    const cases = [
      ['7', '7'],
      ['-42', '-42'],
      ['9223372036854775807', '9223372036854775807'],
      ['-9223372036854775808', '-9223372036854775808'],
      ['9223372036854775808', '9223372036854776000.0'], // beyond 64 bits: a double
      ['2.50', '2.5'],
      ['2.0', '2.0'],
      ['1e3', '1000.0'],
      ['1E2', '100.0'],
      ['0.1', '0.1'],
      ['1e-7', '1e-7'],
      ['0.000001', '0.000001'],
      ['1e21', '1e+21'],
      ['1e20', '100000000000000000000.0'],
      ['-0.0', '-0.0'],
      ['-0', '0'],
      ['123456789.125', '123456789.125'],
    ];
    for (const [written, expected] of cases) assert.equal(canon(written), expected, `number ${written}`);
  });

  it('escapes only what must be escaped in strings', () => {
    const cases = [
      ['"quote \\" and backslash \\\\"', '"quote \\" and backslash \\\\"'],
      ['"\\b\\t\\n\\f\\r"', '"\\b\\t\\n\\f\\r"'],
      ['"\\u0001\\u001F"', '"\\u0001\\u001f"'],
      ['"slash / del \\u007f é ✓"', '"slash / del \u007f é ✓"'],
      ['"\\u00e9\\/"', '"é/"'],
      ['"pair \\ud83d\\ude00"', '"pair \u{1f600}"'],
      ['"lone \\uD800 and \\udc00 x"', '"lone \\ud800 and \\udc00 x"'],
      ['"high then high \\ud800\\ud800\\udc00"', '"high then high \\ud800\u{10000}"'],
    ];
    for (const [written, expected] of cases) assert.equal(canon(written), expected, `string ${written}`);
  });

  it('writes literals, empty containers and member names like strings', () => {
    assert.equal(canon('[true, false, null, {}, [], ""]'), '[true,false,null,{},[],""]');
    assert.equal(canon('{"a\\nb": 1, "__proto__": {"x": 1}}'), '{"__proto__":{"x":1},"a\\nb":1}');
  });

  it('gives the same text for the same document however it was laid out', () => {
    const compact = '{"k":[1,2.5,{"b":"x","a":null}],"s":"t"}';
    const pretty = '{\n  "s" : "t",\n  "k" : [ 1, 2.50, { "a": null, "b": "x" } ]\n}\n';
    assert.equal(canon(pretty), canon(compact));
  });

  it('refuses text that is not JSON', () => {
    for (const bad of ['{"a":1,}', '[1 2]', '01', '"\u0001"', '{"a" 1}', 'tru', '1 2']) {
      assert.throws(() => parseJson(bad), SyntaxError, bad);
    }
  });
});

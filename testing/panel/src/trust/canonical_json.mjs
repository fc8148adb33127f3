// Canonical JSON: the exact byte form that bootstrap signatures cover. Written independently of
// the client's implementation so each checks the other.
//
// Numbers need their written form: 2 and 2.0 are different canonical texts. parseJson() keeps
// that distinction (a number written with a fraction or an exponent becomes a JsonDouble, a big
// integer a BigInt); plain JS numbers given to canonicalJson() count as integers when they are
// whole and as doubles otherwise.

export class JsonDouble {
  constructor(value) {
    this.value = value;
  }
}

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

export function canonicalJson(value) {
  if (value === null) return 'null';
  if (value === true) return 'true';
  if (value === false) return 'false';
  if (typeof value === 'string') return canonicalString(value);
  if (typeof value === 'bigint') {
    return value >= INT64_MIN && value <= INT64_MAX ? value.toString() : doubleText(Number(value));
  }
  if (typeof value === 'number') {
    return Number.isSafeInteger(value) && !Object.is(value, -0) ? String(value) : doubleText(value);
  }
  if (value instanceof JsonDouble) return doubleText(value.value);
  if (Array.isArray(value)) return '[' + value.map(canonicalJson).join(',') + ']';
  if (typeof value === 'object') {
    // Default sort compares UTF-16 code units, which is the order wanted.
    const names = Object.keys(value).sort();
    return '{' + names.map((n) => canonicalString(n) + ':' + canonicalJson(value[n])).join(',') + '}';
  }
  throw new TypeError(`canonicalJson: unsupported value of type ${typeof value}`);
}

function doubleText(d) {
  if (!Number.isFinite(d)) throw new TypeError('canonicalJson: numbers must be finite');
  if (Object.is(d, -0)) return '-0.0';
  // JS already gives the shortest round-trip form, in exponent form below 1e-6 and from 1e21.
  const text = String(d);
  return /[.e]/.test(text) ? text : text + '.0';
}

const SHORT_ESCAPES = { 0x22: '\\"', 0x5c: '\\\\', 0x08: '\\b', 0x09: '\\t', 0x0a: '\\n', 0x0c: '\\f', 0x0d: '\\r' };

function canonicalString(s) {
  let out = '"';
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (SHORT_ESCAPES[c]) {
      out += SHORT_ESCAPES[c];
    } else if (c < 0x20) {
      out += unicodeEscape(c);
    } else if (c >= 0xd800 && c <= 0xdbff) {
      const next = i + 1 < s.length ? s.charCodeAt(i + 1) : 0;
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += s[i] + s[i + 1];
        i++;
      } else {
        out += unicodeEscape(c);
      }
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      out += unicodeEscape(c);
    } else {
      out += s[i];
    }
  }
  return out + '"';
}

function unicodeEscape(c) {
  return '\\u' + c.toString(16).padStart(4, '0');
}

// JSON.parse, except that numbers keep the distinction canonicalJson needs: integers written
// without fraction or exponent stay numbers (BigInt beyond 2^53), anything else is a JsonDouble.
export function parseJson(text) {
  let pos = 0;
  const fail = (what) => {
    throw new SyntaxError(`parseJson: ${what} at offset ${pos}`);
  };
  const skipSpace = () => {
    while (pos < text.length && ' \t\n\r'.includes(text[pos])) pos++;
  };
  const expect = (word) => {
    if (text.startsWith(word, pos)) {
      pos += word.length;
    } else {
      fail(`expected ${word}`);
    }
  };
  const stringToken = () => {
    const m = /^"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/.exec(text.slice(pos));
    if (!m) fail('bad string');
    pos += m[0].length;
    return JSON.parse(m[0]);
  };
  const numberToken = () => {
    const m = /^-?(?:0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(text.slice(pos));
    if (!m) fail('bad number');
    pos += m[0].length;
    const written = m[0];
    if (m[1] !== undefined || m[2] !== undefined) return new JsonDouble(Number(written));
    const big = BigInt(written);
    if (big < INT64_MIN || big > INT64_MAX) return new JsonDouble(Number(written));
    return Number.isSafeInteger(Number(big)) ? Number(big) : big;
  };
  const value = () => {
    skipSpace();
    const ch = text[pos];
    if (ch === '{') {
      pos++;
      const obj = {};
      skipSpace();
      if (text[pos] === '}') {
        pos++;
        return obj;
      }
      for (;;) {
        skipSpace();
        const name = stringToken();
        skipSpace();
        expect(':');
        Object.defineProperty(obj, name, { value: value(), enumerable: true, writable: true, configurable: true });
        skipSpace();
        if (text[pos] === ',') {
          pos++;
        } else if (text[pos] === '}') {
          pos++;
          return obj;
        } else {
          fail('expected , or }');
        }
      }
    }
    if (ch === '[') {
      pos++;
      const list = [];
      skipSpace();
      if (text[pos] === ']') {
        pos++;
        return list;
      }
      for (;;) {
        list.push(value());
        skipSpace();
        if (text[pos] === ',') {
          pos++;
        } else if (text[pos] === ']') {
          pos++;
          return list;
        } else {
          fail('expected , or ]');
        }
      }
    }
    if (ch === '"') return stringToken();
    if (ch === 't') return expect('true'), true;
    if (ch === 'f') return expect('false'), false;
    if (ch === 'n') return expect('null'), null;
    return numberToken();
  };
  const result = value();
  skipSpace();
  if (pos !== text.length) fail('trailing text');
  return result;
}

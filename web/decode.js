// What the bytes of a record mean, told exactly: the average's 32 bits
// as the number they are (its kind, its exact value, the formula that
// makes it, and the text the listing prints for it), and the name's bytes
// as the UTF-8 characters they are.  Nothing here rounds through a
// JavaScript number: a float's exact value is a sum of powers of two,
// which BigInt spells out digit by digit.

// The 32 bits of a single-precision float, as the file stores them in
// the record's bytes 60 to 63.
export function fields(bits) {
	return { sign: bits >>> 31, exponent: (bits >>> 23) & 0xff, mantissa: bits & 0x7fffff };
}

// The value as an integer times a power of two, |v| = m × 2^e, or null
// for infinity and NaN.  A subnormal has no leading 1, and the exponent of
// the smallest normal numbers.
function scaled({ exponent, mantissa }) {
	if (exponent === 0xff)
		return null;
	if (exponent === 0)
		return { m: BigInt(mantissa), e: -149 };
	return { m: BigInt(mantissa | 0x800000), e: exponent - 150 };
}

// m × 2^e, e < 0, in decimal: m × 5^-e has the digits of m / 2^-e.
function decimal(m, e) {
	if (e >= 0)
		return (m << BigInt(e)).toString();
	const digits = (m * 5n ** BigInt(-e)).toString().padStart(-e + 1, '0');
	const whole = digits.slice(0, digits.length + e);
	const part = digits.slice(digits.length + e).replace(/0+$/, '');
	return part === '' ? whole : `${whole}.${part}`;
}

// m × 2^e with two decimals, as printf's "%.2f" gives it: the exact value
// rounded, a tie to the even last digit (0.125 gives 0.12), where
// Number.prototype.toFixed takes the larger (0.13).
function twoDecimals(m, e) {
	let q;
	if (e >= 0) {
		q = (m << BigInt(e)) * 100n;
	} else {
		const d = 1n << BigInt(-e);
		q = (m * 100n) / d;
		const r2 = ((m * 100n) % d) * 2n;
		if (r2 > d || (r2 === d && q % 2n === 1n))
			q++;
	}
	const s = q.toString().padStart(3, '0');
	return `${s.slice(0, -2)}.${s.slice(-2)}`;
}

// The hex digits of n, at least width of them.
export function hex(n, width) {
	return n.toString(16).padStart(width, '0');
}

// The average of bits told whole:
//   kind     zero, subnormal, normal, infinity or NaN, as a phrase;
//   listed   what the listing's "%7.2f" prints, without its padding
//            (the C library's inf, nan and their signs among them);
//   exact    the exact value stored, or null for infinity and NaN;
//   formula  (−1)^s × 1.m × 2^(e−127) with its numbers, or the reason
//            there is none.
export function average(bits) {
	const f = fields(bits);
	const { sign, exponent, mantissa } = f;
	const minus = sign ? '-' : '';
	const v = scaled(f);
	if (v === null) {
		if (mantissa === 0)
			return { ...f, kind: `${sign ? 'minus' : 'plus'} infinity`, listed: `${minus}inf`, exact: null,
				formula: 'exponent 255 with a mantissa of 0 is infinity: no power of two' };
		const quiet = (mantissa & 0x400000) !== 0;
		return { ...f, kind: `NaN (not a number), ${quiet ? 'quiet' : 'signalling'}, payload 0x${hex(mantissa & 0x3fffff, 6)}`,
			listed: `${minus}nan`, exact: null,
			formula: 'exponent 255 with a mantissa that is not 0 is NaN: no power of two' };
	}
	const exact = `${minus}${decimal(v.m, v.e)}`;
	const listed = `${minus}${twoDecimals(v.m, v.e)}`;
	const s = `(−1)^${sign}`;
	if (exponent === 0 && mantissa === 0)
		return { ...f, kind: sign ? 'negative zero' : 'zero', listed, exact, formula: `${s} × 0 = ${exact}` };
	if (exponent === 0) {
		return { ...f, kind: 'subnormal', listed, exact,
			formula: `${s} × 0.m × 2^(1−127) = ${s} × ${decimal(BigInt(mantissa), -23)} × 2^−126 = ${exact}` };
	}
	return { ...f, kind: 'normal', listed, exact,
		formula: `${s} × 1.m × 2^(e−127) = ${s} × ${decimal(BigInt(mantissa | 0x800000), -23)} × ` +
			`2^(${exponent}−127) = ${exact}` };
}

// The length of the UTF-8 sequence that lead begins, and the range of its
// second byte (the others are 0x80 to 0xbf), or null for a byte that
// begins none: the table of RFC 3629, which leaves out overlong forms and
// surrogates.
function sequence(lead) {
	if (lead >= 0xc2 && lead <= 0xdf)
		return [2, 0x80, 0xbf];
	if (lead === 0xe0)
		return [3, 0xa0, 0xbf];
	if (lead === 0xed)
		return [3, 0x80, 0x9f];
	if (lead >= 0xe1 && lead <= 0xef)
		return [3, 0x80, 0xbf];
	if (lead === 0xf0)
		return [4, 0x90, 0xbf];
	if (lead >= 0xf1 && lead <= 0xf3)
		return [4, 0x80, 0xbf];
	if (lead === 0xf4)
		return [4, 0x80, 0x8f];
	return null;
}

// A character as the character column shows it: printable as itself; a
// control, a format character or an unassigned one as a dot, as xxd shows
// a byte it cannot print; a combining mark on a dotted circle.
function shown(text) {
	if (/^[\p{Cc}\p{Cf}\p{Cn}\p{Co}\p{Cs}\p{Zl}\p{Zp}]$/u.test(text))
		return '.';
	return /^\p{M}$/u.test(text) ? `◌${text}` : text;
}

// The name's bytes (those before its zero byte) as characters: a list of
// { at, length, text, kind }, where kind is "ascii" or "utf8" for a whole
// character, "cut" for the first bytes of one that the name ends before
// (the program cuts a long name at byte 59, wherever a character is), and
// "invalid" for a byte that is no part of a UTF-8 character.
export function characters(name) {
	const list = [];
	for (let at = 0; at < name.length;) {
		const b = name[at];
		if (b < 0x80) {
			list.push({ at, length: 1, text: b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.', kind: 'ascii' });
			at++;
			continue;
		}
		const seq = sequence(b);
		let n = 1;
		if (seq !== null) {
			const [length, low, high] = seq;
			while (n < length && at + n < name.length) {
				const c = name[at + n];
				const [lo, hi] = n === 1 ? [low, high] : [0x80, 0xbf];
				if (c < lo || c > hi)
					break;
				n++;
			}
			if (n === length) {
				const text = new TextDecoder().decode(name.subarray(at, at + n));
				list.push({ at, length: n, text: shown(text), kind: 'utf8' });
				at += n;
				continue;
			}
			if (at + n === name.length) {
				list.push({ at, length: n, text: '✂', kind: 'cut', needs: length });
				at += n;
				continue;
			}
		}
		list.push({ at, length: 1, text: '.', kind: 'invalid' });
		at++;
	}
	return list;
}

#!/usr/bin/env python3
"""Independent model of PostScript calculator functions (FunctionType 4); writes the cases used by
tests/graphics/PostScriptFunctionTest.cc.

Run:  python3 tests/data/graphics/pscalcmodel.py > tests/data/graphics/PsCalcExpected.inc

The model reads a program into a tree of nested lists and evaluates it with Python's integers,
narrowing each integer result to 32-bit two's complement, and with Python floats for reals (IEEE
doubles; the maths functions are the C library's). It follows the operator definitions of the
calculator subset and this project's choices for what they leave open:
  - idiv and mod by 0 report "Division by zero in PostScript function" and give 0;
  - index, copy, roll and exch beyond the stack (or copy of a negative count) report "Stack
    underflow in PostScript function" and do nothing;
  - cvi saturates to the 32-bit range, NaN giving 0;
  - blocks nest at most 100 deep inside the outermost one.
Every case lists the inputs with the outputs and the messages of that one evaluation.
"""
import math

STACK_SIZE = 100
MAX_DEPTH = 100
OPERATORS = ["abs", "add", "and", "atan", "bitshift", "ceiling", "copy", "cos", "cvi", "cvr",
             "div", "dup", "eq", "exch", "exp", "false", "floor", "ge", "gt", "idiv", "index",
             "le", "ln", "log", "lt", "mod", "mul", "ne", "neg", "not", "or", "pop", "roll",
             "round", "sin", "sqrt", "sub", "true", "truncate", "xor"]
INT_MIN, INT_MAX = -2**31, 2**31 - 1

UNDERFLOW = "Stack underflow in PostScript function"
OVERFLOW = "Stack overflow in PostScript function"
MISMATCH = "Type mismatch in PostScript function"
DIVZERO = "Division by zero in PostScript function"
END = "Unexpected end of PostScript function stream"


def i32(v):
    """Two's complement narrowing."""
    v &= 0xffffffff
    return v - 2**32 if v & 0x80000000 else v


class CompileError(Exception):
    pass


# ---------------------------------------------------------------- reading

def tokens(text):
    i, n = 0, len(text)
    while True:
        while i < n and text[i] in " \t\n\v\f\r":
            i += 1
        if i == n:
            return
        c = text[i]
        if c in "{}":
            yield c
            i += 1
            continue
        j = i + 1
        if c.isdigit() or c in ".-":
            while j < n and (text[j].isdigit() or text[j] in ".-"):
                j += 1
        else:
            while j < n and text[j].isascii() and text[j].isalnum():
                j += 1
        yield text[i:j]
        i = j


def number(tok):
    if "." in tok:
        best = 0.0
        for end in range(1, len(tok) + 1):
            try:
                best = float(tok[:end])
            except ValueError:
                pass
        return ("real", best)
    k = 1 if tok.startswith("-") else 0
    while k < len(tok) and tok[k].isdigit():
        k += 1
    digits = tok[:k]
    v = int(digits) if digits not in ("", "-") else 0
    return ("int", max(INT_MIN, min(INT_MAX, v)))


def read_block(toks, depth):
    """Items up to the matching '}'; an item is a number, an operator name or a conditional."""
    if depth >= MAX_DEPTH:
        raise CompileError(END)
    items = []
    while True:
        tok = next(toks, None)
        if tok is None:
            raise CompileError(END)
        if tok[0].isdigit() or tok[0] in ".-":
            items.append(number(tok))
        elif tok == "{":
            first = read_block(toks, depth + 1)
            tok = next(toks, None)
            second = None
            if tok == "{":
                second = read_block(toks, depth + 1)
                tok = next(toks, None)
            if tok is None:
                raise CompileError(END)
            if tok == "if":
                if second is not None:
                    raise CompileError("Got 'if' operator with two blocks in PostScript function")
                items.append(("if", first))
            elif tok == "ifelse":
                if second is None:
                    raise CompileError(
                        "Got 'ifelse' operator with one blocks in PostScript function")
                items.append(("ifelse", first, second))
            else:
                raise CompileError("Expected if/ifelse operator in PostScript function")
        elif tok == "}":
            return items
        elif tok in OPERATORS:
            items.append(("op", tok))
        else:
            raise CompileError("Unknown operator '%s' in PostScript function" % tok)


def compile_program(text):
    toks = tokens(text)
    if next(toks, None) != "{":
        raise CompileError("Expected '{' at start of PostScript function")
    return read_block(toks, 0)


# ---------------------------------------------------------------- running

class Machine:
    def __init__(self):
        self.stack = []  # (kind, value), top last
        self.messages = []

    def say(self, text):
        self.messages.append(text)

    def push(self, kind, value):
        if len(self.stack) >= STACK_SIZE:
            self.say(OVERFLOW)
        else:
            self.stack.append((kind, value))

    def pop_kind(self, kinds, default):
        if not self.stack:
            self.say(UNDERFLOW)
            return default
        if self.stack[-1][0] not in kinds:
            self.say(MISMATCH)
            return default
        return self.stack.pop()[1]

    def pop_bool(self):
        return self.pop_kind(("bool",), False)

    def pop_int(self):
        return self.pop_kind(("int",), 0)

    def pop_num(self):
        return float(self.pop_kind(("int", "real"), 0))

    def top_is(self, kind):
        return bool(self.stack) and self.stack[-1][0] == kind

    def two_are(self, kinds):
        return len(self.stack) >= 2 and all(k in kinds for k, _ in self.stack[-2:])

    def run(self, items):
        for item in items:
            if item[0] in ("int", "real"):
                self.push(*item)
            elif item[0] == "if":
                if self.pop_bool():
                    self.run(item[1])
            elif item[0] == "ifelse":
                self.run(item[1] if self.pop_bool() else item[2])
            else:
                self.op(item[1])

    def op(self, name):
        s = self.stack
        ints = self.two_are(("int",))
        if name in ("add", "sub", "mul"):
            if ints:
                a, b = self.pop_int(), self.pop_int()
                self.push("int", i32({"add": b + a, "sub": b - a, "mul": b * a}[name]))
            else:
                a, b = self.pop_num(), self.pop_num()
                self.push("real", {"add": b + a, "sub": b - a, "mul": b * a}[name])
        elif name in ("and", "or", "xor"):
            if ints:
                a, b = self.pop_int(), self.pop_int()
                self.push("int", i32({"and": b & a, "or": b | a, "xor": b ^ a}[name]))
            else:
                a, b = self.pop_bool(), self.pop_bool()
                self.push("bool", {"and": a and b, "or": a or b, "xor": a != b}[name])
        elif name in ("abs", "neg"):
            if self.top_is("int"):
                a = self.pop_int()
                self.push("int", i32(abs(a) if name == "abs" else -a))
            else:
                a = self.pop_num()
                self.push("real", abs(a) if name == "abs" else -a)
        elif name == "not":
            if self.top_is("int"):
                self.push("int", i32(~self.pop_int()))
            else:
                self.push("bool", not self.pop_bool())
        elif name in ("ceiling", "floor", "round", "truncate"):
            if not self.top_is("int"):
                x = self.pop_num()
                if name == "ceiling":
                    r = float(math.ceil(x)) if math.isfinite(x) else x
                elif name == "floor":
                    r = float(math.floor(x)) if math.isfinite(x) else x
                elif name == "round":
                    if not math.isfinite(x):
                        r = x
                    else:
                        r = float(math.floor(x + 0.5)) if x >= 0 else float(math.ceil(x - 0.5))
                else:
                    r = float(math.trunc(x)) if math.isfinite(x) else x
                self.push("real", r)
        elif name == "cvi":
            if not self.top_is("int"):
                x = self.pop_num()
                if math.isnan(x):
                    v = 0
                elif x >= INT_MAX:
                    v = INT_MAX
                elif x <= INT_MIN:
                    v = INT_MIN
                else:
                    v = math.trunc(x)
                self.push("int", v)
        elif name == "cvr":
            if not self.top_is("real"):
                self.push("real", self.pop_num())
        elif name in ("div", "exp", "atan"):
            a, b = self.pop_num(), self.pop_num()
            if name == "div":
                if a == 0:
                    r = math.nan if b == 0 or math.isnan(b) else math.copysign(math.inf, a) * \
                        math.copysign(1, b)
                else:
                    r = b / a
            elif name == "exp":
                try:
                    r = math.pow(b, a)
                except (ValueError, OverflowError):
                    r = math.nan if b < 0 else math.inf
            else:
                r = math.atan2(b, a) * 180 / math.pi
                if r < 0:
                    r += 360
            self.push("real", r)
        elif name in ("sin", "cos"):
            x = self.pop_num() * math.pi / 180
            self.push("real", math.sin(x) if name == "sin" else math.cos(x))
        elif name in ("ln", "log", "sqrt"):
            x = self.pop_num()
            if name == "sqrt":
                r = math.sqrt(x) if x >= 0 else math.nan
            elif x < 0 or math.isnan(x):
                r = math.nan
            elif x == 0:
                r = -math.inf
            else:
                r = math.log(x) if name == "ln" else math.log10(x)
            self.push("real", r)
        elif name in ("idiv", "mod"):
            a, b = self.pop_int(), self.pop_int()
            if a == 0:
                self.say(DIVZERO)
                self.push("int", 0)
            else:
                q = abs(b) // abs(a) * (1 if (a < 0) == (b < 0) else -1)
                self.push("int", i32(q if name == "idiv" else b - q * a))
        elif name == "bitshift":
            shift, v = self.pop_int(), self.pop_int() & 0xffffffff
            if shift >= 32 or shift <= -32:
                v = 0
            elif shift > 0:
                v = v << shift
            elif shift < 0:
                v = v >> -shift
            self.push("int", i32(v))
        elif name in ("eq", "ne"):
            if ints:
                a, b = self.pop_int(), self.pop_int()
            elif self.two_are(("int", "real")):
                a, b = self.pop_num(), self.pop_num()
            else:
                a, b = self.pop_bool(), self.pop_bool()
            self.push("bool", (a == b) if name == "eq" else not (a == b))
        elif name in ("ge", "gt", "le", "lt"):
            if ints:
                a, b = self.pop_int(), self.pop_int()
            else:
                a, b = self.pop_num(), self.pop_num()
            self.push("bool", {"ge": b >= a, "gt": b > a, "le": b <= a, "lt": b < a}[name])
        elif name in ("true", "false"):
            self.push("bool", name == "true")
        elif name == "pop":
            if not s:
                self.say(UNDERFLOW)
            else:
                s.pop()
        elif name == "dup":
            self.copy(1)
        elif name == "copy":
            self.copy(self.pop_int())
        elif name == "exch":
            self.roll(2, 1)
        elif name == "roll":
            j, n = self.pop_int(), self.pop_int()
            self.roll(n, j)
        elif name == "index":
            i = self.pop_int()
            if len(s) >= STACK_SIZE:
                self.say(OVERFLOW)
            elif i < 0 or i >= len(s):
                self.say(UNDERFLOW)
            else:
                s.append(s[-1 - i])
        else:
            raise AssertionError(name)

    def copy(self, n):
        s = self.stack
        if n < 0 or n > len(s):
            self.say(UNDERFLOW)
        elif len(s) + n > STACK_SIZE:
            self.say(OVERFLOW)
        elif n:
            s.extend(s[-n:])

    def roll(self, n, j):
        s = self.stack
        if n < 1:
            return
        if n > len(s):
            self.say(UNDERFLOW)
            return
        j %= n  # Python's modulo is never negative for a positive n
        if j:
            part = s[-n:]
            s[-n:] = part[-j:] + part[:-j]


def evaluate(program, rng, inputs):
    m = Machine()
    for x in inputs:
        m.push("real", float(x))
    m.run(program)
    outs = [0.0] * (len(rng) // 2)
    for j in reversed(range(len(outs))):
        v = m.pop_num()
        if v < rng[2 * j]:
            v = rng[2 * j]
        elif v > rng[2 * j + 1]:
            v = rng[2 * j + 1]
        outs[j] = float(v)
    return outs, m.messages


# ---------------------------------------------------------------- cases

BIG = [-1e12, 1e12]
cases = [
    # (program, domain, range, list of inputs)
    ("{ 2 mul }", [0, 1], [0, 2], [[0.3], [1], [5]]),
    ("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", [0, 1], [0, 1], [[0.7], [0.2], [0.5]]),
    ("{ pop .5 -.5 5 -5 1.2.3 - -- 5-3 }", [0, 1], BIG * 8, [[0]]),
    ("{ pop 99999999999 -99999999999 2147483648 -2147483648 }", [0, 1], BIG * 4, [[0]]),
    ("{ pop 90 sin 0 cos -1 -1 atan 1 0 atan 0 -1 atan 30 sin }", [0, 1], BIG * 6, [[0]]),
    ("{ pop 1 -1 bitshift -8 -1 bitshift 1 31 bitshift 1 32 bitshift -1 -32 bitshift "
     "-1 -31 bitshift 3 0 bitshift 5 -2147483648 bitshift 5 2147483647 bitshift }",
     [0, 1], BIG * 9, [[0]]),
    ("{ pop 2147483647 1 add 2147483647 1.0 add -2147483648 1 sub 65536 65536 mul "
     "2147483647 2 mul 3 4.5 mul 10 0.25 sub }", [0, 1], BIG * 7, [[0]]),
    ("{ pop -2147483648 abs -2147483648 neg -7 abs -7.5 abs 3 neg 2.5 neg }", [0, 1], BIG * 6,
     [[0]]),
    ("{ pop 2.5 round -2.5 round 0.49 round 7 round -2.7 truncate 2.7 truncate -3 truncate "
     "3.7 cvi -3.7 cvi 10000000000.0 cvi -10000000000.0 cvi -1 sqrt cvi 12 cvi }",
     [0, 1], BIG * 13, [[0]]),
    ("{ pop 1.5 ceiling -1.5 ceiling 1.5 floor -1.5 floor 4 ceiling 4 floor 7 cvr 7.5 cvr }",
     [0, 1], BIG * 8, [[0]]),
    ("{ pop 7 2 idiv -7 2 idiv 7 -2 mod -7 2 mod -2147483648 -1 idiv -2147483648 -1 mod }",
     [0, 1], BIG * 6, [[0]]),
    # Division by zero, integer and real.
    ("{ pop 5 0 idiv 5 0 mod 1 0 div -1 0.0 div }", [0, 1], BIG * 4, [[0]]),
    ("{ pop 2 10 exp 2 0.5 exp -8 0.5 exp 100 log 1 ln 0 ln -1 ln 16 sqrt 7 2 div }",
     [0, 1], BIG * 9, [[0]]),
    # Roll and exch, with counts beyond the stack and the most negative j.
    ("{ pop 1 2 3 3 1 roll }", [0, 1], BIG * 3, [[0]]),
    ("{ pop 1 2 3 3 -1 roll }", [0, 1], BIG * 3, [[0]]),
    ("{ pop 1 2 3 3 -2147483648 roll 4 5 2 2147483647 roll 0 5 roll -1 1 roll }",
     [0, 1], BIG * 5, [[0]]),
    ("{ pop 1 2 5 1 roll 3 exch }", [0, 1], BIG * 3, [[0]]),
    ("{ exch pop exch }", [0, 1], BIG, [[0]]),
    # copy, dup, index and pop at and beyond the stack.
    ("{ pop 1 2 3 2 copy 0 copy -1 copy 9 copy }", [0, 1], BIG * 5, [[0]]),
    ("{ pop 4 5 6 2 index 0 index -1 index 5 index }", [0, 1], BIG * 5, [[0]]),
    ("{ pop pop dup 7 }", [0, 1], BIG * 2, [[0]]),
    # Booleans and bits.
    ("{ pop 12 10 and 12 10 or 12 10 xor 0 not }", [0, 1], BIG * 4, [[0]]),
    ("{ pop true false and { 1 } { 2 } ifelse true true xor { 3 } { 4 } ifelse "
     "false not { 5 } if true false or { 6 } { 7 } ifelse }", [0, 1], BIG * 4, [[0]]),
    # Comparisons of integers, mixed numbers, booleans and not-a-number.
    ("{ pop 3 3 eq { 1 } { 0 } ifelse 3 3.0 eq { 1 } { 0 } ifelse true true eq { 1 } { 0 } "
     "ifelse -1 sqrt dup ne { 1 } { 0 } ifelse -1 sqrt 1 ge { 1 } { 0 } ifelse "
     "2 3 lt { 1 } { 0 } ifelse 2.5 2 gt { 1 } { 0 } ifelse 2 2 le { 1 } { 0 } ifelse "
     "true false ne { 1 } { 0 } ifelse }", [0, 1], BIG * 9, [[0]]),
    # Neither two numbers nor two booleans: both pops fail, and false equals false.
    ("{ pop true 1 eq }", [0, 1], BIG * 2, [[0]]),
    ("{ 0.5 ge { 10 } { 20 } ifelse }", [0, 1], BIG, [[0.5], [0.4999]]),
    # Nested conditionals.
    ("{ dup 0.3 lt { pop 0 } { 0.6 lt { 1 } { 2 } ifelse } ifelse }", [0, 1], BIG,
     [[0.1], [0.4], [0.9]]),
    # The Part's layout test program again, and a conditional without a boolean.
    ("{ 1 { 5 } if }", [0, 1], BIG * 2, [[0.2]]),
    ("{ pop { 5 } if }", [0, 1], BIG, [[0.2]]),
    # Wrong kinds: pops of the wrong kind give 0 and leave the entry.
    ("{ pop true 1 add }", [0, 1], BIG, [[0]]),
    ("{ pop true }", [0, 1], [0, 1], [[0]]),
    ("{ pop 1.5 2 and }", [0, 1], BIG * 2, [[0]]),
    ("{ pop 3 2.0 idiv }", [0, 1], BIG * 2, [[0]]),
    ("{ pop true 2 bitshift }", [0, 1], BIG * 2, [[0]]),
    ("{ pop 1 true roll 2 }", [0, 1], BIG * 3, [[0]]),
    # Underflow: two outputs from one number; an empty stack.
    ("{ }", [0, 1], [0, 1, 0, 1], [[0.75]]),
    ("{ pop pop add sin }", [0, 1], BIG, [[0.5]]),
    # 101 pushes: the last is lost.
    ("{ pop " + "1 " * 100 + "2 }", [0, 1], BIG, [[0]]),
    ("{ pop 1 " + "dup " * 100 + "}", [0, 1], BIG, [[0]]),
    # Two inputs (the second on top), inputs outside the Domain, outputs clipped to the Range.
    ("{ sub }", [0, 1, 0, 1], [-10, 10], [[5, 3], [-4, 20]]),
    ("{ 3 mul dup }", [0, 1], [0, 1, -1, 2], [[0.2], [0.5], [-1]]),
    # Tokens: braces end words, other bytes start words of their own.
    ("{add}", [0, 1, 0, 1], BIG, [[1, 2]]),
    ("{1 add{2 add}{3 add}ifelse}", [0, 1], BIG, [[0]]),
]

compile_failures = [
    ("{ 1 add", END),
    ("{ 1 add { 2 }", END),
    ("{ { 1 } { 2 } if }", "Got 'if' operator with two blocks in PostScript function"),
    ("{ { 1 } ifelse }", "Got 'ifelse' operator with one blocks in PostScript function"),
    ("{ { 1 } add }", "Expected if/ifelse operator in PostScript function"),
    ("{ { 1 } { 2 } }", "Expected if/ifelse operator in PostScript function"),
    ("{ 3 4 foo }", "Unknown operator 'foo' in PostScript function"),
    ("{ if }", "Unknown operator 'if' in PostScript function"),
    ("{ 1 (2) }", "Unknown operator '(2' in PostScript function"),
    ("{ 1 +2 }", "Unknown operator '+2' in PostScript function"),
    ("{ 1 1e5 }", "Unknown operator 'e5' in PostScript function"),
    ("", "Expected '{' at start of PostScript function"),
    ("add", "Expected '{' at start of PostScript function"),
    ("{" + "{ " * 99 + "1 " + "} if " * 99 + "}", None),
    ("{" + "{ " * 100 + "1 " + "} if " * 100 + "}", END),
]


def cnum(v):
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "INFINITY" if v > 0 else "-INFINITY"
    return repr(float(v))


def carr(values):
    return "{" + ", ".join(cnum(v) for v in values) + "}"


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    print("// Generated by tests/data/graphics/pscalcmodel.py; do not edit.")
    print("static const PsCase psCases[] = {")
    for program, domain, rng, inputs in cases:
        tree = compile_program(program)
        print("    {%s," % cstr(program))
        print("     %s, %s," % (carr(domain), carr(rng)))
        print("     {")
        for x in inputs:
            outs, messages = evaluate(tree, rng, x)
            print("         {%s, %s, {%s}}," % (carr(x), carr(outs),
                                                 ", ".join(cstr(t) for t in messages)))
        print("     }},")
    print("};")
    print("static const PsCompileCase psCompileCases[] = {")
    for program, message in compile_failures:
        try:
            compile_program(program)
            got = None
        except CompileError as e:
            got = str(e)
        assert got == message, (program, got, message)
        print("    {%s, %s}," % (cstr(program), "nullptr" if got is None else cstr(got)))
    print("};")


if __name__ == "__main__":
    main()

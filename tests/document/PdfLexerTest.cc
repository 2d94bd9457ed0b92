/*
 * Feeds byte sequences to PdfLexer and checks the tokens it yields, mostly as printed text, along
 * with the messages it writes to stderr. lexText wraps a string in a memory stream and hands the
 * lexer to lexAll, which pulls tokens up to eof and returns them with the captured messages. Other
 * tests build the lexer themselves from a stream, a stream object or an array of streams, to check
 * ownership, positions and direct character reads. A token object that holds a string is freed
 * before it is filled again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/PdfLexer.h"
#include "foundation/DynString.h"
#include "stream/Stream.h"
#include "support/ObjectTesting.h"
#include "support/TestFiles.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A token as "kind:text", the text in PDF syntax (strings with their raw bytes).
std::string describe(const PdfObject &obj) {
  return std::string(obj.kindName()) + ":" + testobjects::printed(obj);
}

struct Lexed {
  std::vector<std::string> tokens; // up to, not including, the eof token
  std::string errors;
};

// The capture starts after the lexer has been built, so messages from its constructor are not in
// the result. The bound of 10000 rounds turns a lexer that never reaches eof into a failed
// comparison instead of a hang.
Lexed lexAll(PdfLexer *lexer) {
  Lexed out;
  CaptureStderr();
  for (int i = 0; i < 10000; ++i) {
    PdfObject tok;
    lexer->nextToken(&tok);
    bool eof = tok.isEof();
    if (!eof)
      out.tokens.push_back(describe(tok));
    // Freed in each round, before the break, so the eof token goes the same way as the others.
    tok.free();
    if (eof)
      break;
  }
  out.errors = GetCapturedStderr();
  return out;
}

// The length is passed explicitly, so a NUL byte in the text is input and not its end.
Lexed lexText(const std::string &text) {
  PdfLexer lexer(nullptr,
                 new MemStream(text.data(), 0, static_cast<unsigned>(text.size()), nullptr));
  return lexAll(&lexer);
}

using Tokens = std::vector<std::string>;

} // namespace

TEST(PdfLexer, TokensOfEveryKind) {
  // Rules the numeric rows pin down: integers wrap at 32 bits, so 4294967297 (2^32 + 1) gives 1
  // and 2147483648 gives -2147483648, while reals keep their size. A second dot ends a number, so
  // "1.2.3" is 1.2 and then .3. A lone minus is the integer 0, but a plus starts a keyword.
  struct Case {
    // Inputs with a NUL byte need the length form of std::string. The whitespace row also splits
    // its literal after \0, as the digit 1 would otherwise join the octal escape.
    std::string input;
    // In strings an octal escape takes at most three digits and keeps the low byte: \0616 is "1"
    // followed by "6", and \777 (511) is 0xFF. An odd last hex digit is padded with zero, so "4"
    // becomes 0x40, "@".
    Tokens tokens;
    // The number in parentheses counts the bytes consumed so far. In "<4G>" the G is the third
    // byte, hence 3; in "1.-5" the minus is reported with only two bytes consumed, hence 2.
    std::string errors;
  } cases[] = {
      // Numbers.
      {"0 42 -17 007", {"integer:0", "integer:42", "integer:-17", "integer:7"}, ""},
      {"12. .5 -.5 3.25", {"real:12", "real:0.5", "real:-0.5", "real:3.25"}, ""},
      {"1.-5", {"real:1.5"}, "Error (2): Badly formatted number\n"},
      {"- -x", {"integer:0", "integer:0", "cmd:x"}, ""},
      {"+5 5+", {"cmd:+5", "integer:5", "cmd:+"}, ""},
      {"4294967297 2147483648 -2147483648",
       {"integer:1", "integer:-2147483648", "integer:-2147483648"},
       ""},
      {"3000000000.5 -3000000000.5", {"real:3e+09", "real:-3e+09"}, ""},
      {"1.2.3", {"real:1.2", "real:0.3"}, ""},
      // Literal strings.
      {"(a(b)c)", {"string:(a(b)c)"}, ""},
      {"(a\\)b) (\\\\)", {"string:(a)b)", "string:(\\)"}, ""},
      {"(\\101\\0616) (\\777) (\\0)",
       {"string:(A16)", "string:(\xFF)", std::string("string:(\0)", 10)},
       ""},
      {"(\\n\\r\\t\\b\\f\\q)", {"string:(\n\r\t\b\fq)"}, ""},
      {"(a\\\r\nb\\\nc\\\rd)", {"string:(abcd)"}, ""},
      {"(a\rb)", {"string:(a\rb)"}, ""},
      // At the end of the input the last stream is closed: no position is left.
      {"(abc", {"string:(abc)"}, "Error: Unterminated string\n"},
      {"(abc\\", {"string:(abc)"}, "Error: Unterminated string\n"},
      // Hexadecimal strings.
      {"<41 42 4> <>", {"string:(AB@)", "string:()"}, ""},
      {"<4a4B\n6c>", {"string:(JKl)"}, ""},
      {"<4G>", {"string:(@)"}, "Error (3): Illegal character <47> in hex string\n"},
      {"<41", {"string:(A)"}, "Error: Unterminated hex string\n"},
      // Names.
      {"/Type/Page /", {"name:/Type", "name:/Page", "name:/"}, ""},
      {"/A#42 /#zz", {"name:/AB", "name:/#zz"}, ""},
      // A second byte that is not a digit is dropped, unless it ends the name.
      {"/a#4z /b", {"name:/a@", "name:/b"}, "Error (5): Illegal digit in hex char in name\n"},
      {"/a#4 b", {"name:/a@", "cmd:b"}, "Error (4): Illegal digit in hex char in name\n"},
      {"/a#4/b#4(c)",
       {"name:/a@", "name:/b@", "string:(c)"},
       "Error (4): Illegal digit in hex char in name\nError (8): Illegal digit in hex char in "
       "name\n"},
      {"/a#00b /x#41", {"name:/a", "name:/xA"}, ""},
      // Keywords and delimiters.
      {"true false null obj R",
       {"boolean:true", "boolean:false", "null:null", "cmd:obj", "cmd:R"},
       ""},
      {"<<>>[]<</K[1]>>",
       {"cmd:<<", "cmd:>>", "cmd:[", "cmd:]", "cmd:<<", "name:/K", "cmd:[", "integer:1", "cmd:]",
        "cmd:>>"},
       ""},
      {"BT/F1 12 Tf", {"cmd:BT", "name:/F1", "integer:12", "cmd:Tf"}, ""},
      {") { } >x",
       {"error:<error>", "error:<error>", "error:<error>", "error:<error>", "cmd:x"},
       "Error (1): Illegal character ')'\nError (3): Illegal character '{'\n"
       "Error (5): Illegal character '}'\nError (7): Illegal character '>'\n"},
      // Whitespace and comments.
      {std::string("\t\n\f\r \0"
                   "1%comment\r2%x\n3 %end",
                   26),
       {"integer:1", "integer:2", "integer:3"},
       ""},
      {"", {}, ""},
      {"%only", {}, ""},
  };
  for (const Case &c : cases) {
    Lexed got = lexText(c.input);
    EXPECT_EQ(got.tokens, c.tokens) << c.input;
    EXPECT_EQ(got.errors, c.errors) << c.input;
  }
}

// The printed form rounds 3000000000.5 to 3e+09, so the table cannot show lost digits. Here the
// values themselves are compared, both with whole parts too big for a 32-bit integer.
TEST(PdfLexer, RealsKeepTheirMagnitude) {
  const std::string text = "3000000000.5 99999999999.25";
  PdfLexer lexer(nullptr,
                 new MemStream(text.data(), 0, static_cast<unsigned>(text.size()), nullptr));
  PdfObject tok;
  EXPECT_DOUBLE_EQ(lexer.nextToken(&tok)->getReal(), 3000000000.5);
  EXPECT_DOUBLE_EQ(lexer.nextToken(&tok)->getReal(), 99999999999.25);
}

// A name or keyword holds at most 127 characters. The 128th, the capital letter here, is consumed
// and lost with one error, and what follows is read as a new token, so the 72 x's come out as a
// keyword even after a name.
TEST(PdfLexer, OverlongNamesAndKeywordsAreCut) {
  const std::string rest(72, 'x');
  Lexed name = lexText("/" + std::string(127, 'n') + "N" + rest);
  EXPECT_EQ(name.tokens, (Tokens{"name:/" + std::string(127, 'n'), "cmd:" + rest}));
  EXPECT_EQ(name.errors, "Error (129): Name token too long\n");

  // Without the leading slash the error comes one byte earlier, at 128 instead of 129.
  Lexed keyword = lexText(std::string(127, 'k') + "K" + rest);
  EXPECT_EQ(keyword.tokens, (Tokens{"cmd:" + std::string(127, 'k'), "cmd:" + rest}));
  EXPECT_EQ(keyword.errors, "Error (128): Command token too long\n");
}

TEST(PdfLexer, LongStringsKeepEveryByte) {
  // 3 MiB of text with a digit at every 1000th byte. The digits change from one place to the next,
  // so blocks put together in the wrong order would differ, not just a wrong length.
  std::string body(3 << 20, 'a');
  for (size_t i = 0; i < body.size(); i += 1000)
    body[i] = static_cast<char>('0' + i % 7);
  const std::string text = "(" + body + ")";
  PdfLexer lexer(nullptr,
                 new MemStream(text.data(), 0, static_cast<unsigned>(text.size()), nullptr));
  PdfObject tok;
  lexer.nextToken(&tok);
  // A fatal check, because the next line dereferences getString().
  ASSERT_TRUE(tok.isString());
  EXPECT_EQ(std::string(tok.getString()->text(), tok.getString()->length()), body);
  tok.free();

  // 100000 pairs of "0a" must decode to as many newlines: whitespace is skipped between hex
  // digits, but a decoded byte that happens to be whitespace is kept.
  std::string hexText = "<";
  for (int i = 0; i < 100000; ++i)
    hexText += "0a";
  hexText += ">";
  PdfLexer hexLexer(
      nullptr, new MemStream(hexText.data(), 0, static_cast<unsigned>(hexText.size()), nullptr));
  hexLexer.nextToken(&tok);
  EXPECT_EQ(std::string(tok.getString()->text(), tok.getString()->length()),
            std::string(100000, '\n'));
  tok.free();
}

// The string opened in the first stream is closed in the second, so "(ab" and "c)" give one token
// "abc". Strings run on across a stream boundary, unlike the keywords and numbers tested further
// down.
TEST(PdfLexer, ReadsAnArrayOfStreamsAsOneProgram) {
  const std::string a = "12 (ab", b = "c) 34", c = "/N";
  PdfObject arr;
  arr.initArray(nullptr);
  PdfObject elem;
  for (const std::string *s : {&a, &b}) {
    // arrayAdd moves the element out, so the same object can be filled again in the next round.
    elem.initStream(new MemStream(s->data(), 0, static_cast<unsigned>(s->size()), nullptr));
    arr.arrayAdd(&elem);
  }
  arr.arrayAdd(elem.initInt(5)); // not a stream: skipped
  elem.initStream(new MemStream(c.data(), 0, static_cast<unsigned>(c.size()), nullptr));
  arr.arrayAdd(&elem);
  {
    // The inner scope destroys the lexer before the array is checked and freed.
    PdfLexer lexer(nullptr, &arr);
    Lexed got = lexAll(&lexer);
    EXPECT_EQ(got.tokens, (Tokens{"integer:12", "string:(abc)", "integer:34", "name:/N"}));
    EXPECT_EQ(got.errors, "");
  }
  EXPECT_EQ(arr.arrayGetLength(), 4); // borrowed, not released
  arr.free();

  // A token at the end of one stream ends there: the next stream starts a new one.
  const std::string x = "ab", y = "cd 1", z = "2";
  // If the boundaries were ignored, "ab" and "cd" would merge to "abcd", and 1 and 2 to 12.
  arr.initArray(nullptr);
  for (const std::string *s : {&x, &y, &z}) {
    elem.initStream(new MemStream(s->data(), 0, static_cast<unsigned>(s->size()), nullptr));
    arr.arrayAdd(&elem);
  }
  {
    PdfLexer lexer(nullptr, &arr);
    EXPECT_EQ(lexAll(&lexer).tokens, (Tokens{"cmd:ab", "cmd:cd", "integer:1", "integer:2"}));
  }
  arr.free();

  // With no stream to read, the lexer must still answer every query used here: eof, -1 for
  // characters and position, and a null stream.
  PdfObject empty;
  empty.initArray(nullptr);
  {
    PdfLexer lexer(nullptr, &empty);
    PdfObject tok;
    EXPECT_TRUE(lexer.nextToken(&tok)->isEof());
    EXPECT_EQ(lexer.getChar(), -1);
    EXPECT_EQ(lexer.peekChar(), -1);
    EXPECT_EQ(lexer.getPos(), -1);
    EXPECT_EQ(lexer.getStream(), nullptr);
  }
  empty.free();

  // An object that is neither a stream nor an array behaves like empty input.
  PdfObject num;
  num.initInt(3);
  PdfLexer nothing(nullptr, &num);
  PdfObject tok;
  EXPECT_TRUE(nothing.nextToken(&tok)->isEof());
}

TEST(PdfLexer, StreamObjectsAreCopiedAndCharactersReadDirectly) {
  const std::string text = "ab\r\ncd\rEF\nx";
  PdfObject obj;
  obj.initStream(new MemStream(text.data(), 0, static_cast<unsigned>(text.size()), nullptr));
  PdfLexer *lexer = new PdfLexer(nullptr, &obj);
  obj.free(); // the lexer keeps its own count
  EXPECT_EQ(lexer->peekChar(), 'a');
  EXPECT_EQ(lexer->getChar(), 'a');
  // Drops "b" and then CR LF as one line end, which leaves position 4, at the "c".
  lexer->skipLine();
  EXPECT_EQ(lexer->getPos(), 4);
  // A lone CR ends a line too: "cd" and its CR go, and "E" is next.
  lexer->skipLine();
  EXPECT_EQ(lexer->getChar(), 'E');
  lexer->skipLine();
  PdfObject tok;
  EXPECT_TRUE(lexer->nextToken(&tok)->isCmd("x"));
  tok.free();
  lexer->skipLine(); // at the end
  EXPECT_EQ(lexer->getChar(), -1);
  delete lexer;
}

// The lexer reads bytes 11 to 18, "/Name 42", through a substream while the outer stream is partly
// read. Once the lexer is destroyed, the outer stream must deliver the rest with no byte lost or
// repeated.
TEST(PdfLexer, ClosesItsFileStreamSoTheOuterReaderGoesOn) {
  testfiles::ScratchDir dir;
  std::string data = "0123456789 /Name 42 ";
  for (int i = 0; i < 1000; ++i)
    data += static_cast<char>('a' + i % 26);
  testfiles::writeFile(dir.path("f"), data);
  FILE *file = std::fopen(dir.path("f").c_str(), "rb");
  FileStream outer(file, 0, false, 0, nullptr);
  outer.reset();
  // Reads one character first, so that the outer stream has a place to come back to.
  std::string read(1, static_cast<char>(outer.getChar()));
  {
    PdfLexer lexer(nullptr, outer.makeSubStream(11, true, 8, nullptr));
    Lexed got = lexAll(&lexer);
    EXPECT_EQ(got.tokens, (Tokens{"name:/Name", "integer:42"}));
  }
  for (int c; (c = outer.getChar()) != -1;)
    read += static_cast<char>(c);
  EXPECT_EQ(read, data);
  outer.close();
  std::fclose(file);
}

// Some rejected values have a whitespace code in their low byte: 0x120 ends in 0x20, and 256 and
// INT_MIN end in 0. A test that cut its argument to a byte would accept them. Code 11, the
// vertical tab, is not whitespace here.
TEST(PdfLexer, WhitespaceTestTakesAnyInt) {
  for (int c : {0, 9, 10, 12, 13, 32})
    EXPECT_TRUE(PdfLexer::isWhitespace(c)) << c;
  for (int c :
       {-1, 1, 8, 11, 14, 31, 33, int('%'), int('('), int('a'), 255, 256, 0x120, INT_MIN, INT_MAX})
    EXPECT_FALSE(PdfLexer::isWhitespace(c)) << c;
}

namespace {

// A stream that hands out the given codes as they are, also codes outside 0..255.
class CodeStream : public Stream {
public:
  explicit CodeStream(std::vector<int> codesA) : codes(std::move(codesA)) {}
  StreamType getKind() override { return StreamType::Other; }
  void reset() override { pos = 0; }
  int getChar() override { return pos < codes.size() ? codes[pos++] : -1; }
  int peekChar() override { return pos < codes.size() ? codes[pos] : -1; }
  // Counts codes handed out, which is where the 6 in the expected error comes from.
  int64_t getPos() override { return int64_t(pos); }
  void setPos(unsigned, int) override {}
  bool producesBinary(bool last) override { return last; }
  BaseStream *findBaseStream() override { return nullptr; }
  PdfDict *getDict() override { return nullptr; }

private:
  std::vector<int> codes;
  size_t pos = 0;
};

} // namespace

// Codes outside a byte never index the class table: they count as regular characters.
TEST(PdfLexer, CodesOutsideAByteAreRegular) {
  // The codes are classed as regular but stored as their low byte. 0x130 and 0x131 thus start a
  // keyword "01" and not a number, and 0x13f adds "?" to the name. 0x120 is illegal inside the hex
  // string, though its low byte is a space, and makes a one-character keyword later on.
  PdfLexer lexer(nullptr, new CodeStream({0x130, 0x131, ' ', '<', '4', 0x120, '>', '/', 'N', 0x13f,
                                          ' ', 0x120, '%', 'x'}));
  Lexed got = lexAll(&lexer);
  EXPECT_EQ(got.tokens, (Tokens{"cmd:01", "string:(@)", "name:/N?", "cmd: "}));
  EXPECT_EQ(got.errors, "Error (6): Illegal character <120> in hex string\n");
}

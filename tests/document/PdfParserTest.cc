#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "stream/Stream.h"
#include "support/ObjectTesting.h"
#include "support/TestFiles.h"

namespace {

// Keeps the bytes alive for the MemStream that reads them.
struct ParserOver {
  explicit ParserOver(const std::string &text) : bytes(text) {
    PdfObject noDict;
    MemStream *str =
        new MemStream(bytes.data(), 0, static_cast<unsigned int>(bytes.size()), &noDict);
    parser = new PdfParser(nullptr, new PdfLexer(nullptr, str));
  }
  ~ParserOver() { delete parser; }
  // Every object up to the end of the input, printed.
  std::vector<std::string> all() {
    std::vector<std::string> out;
    for (;;) {
      PdfObject obj;
      parser->parseObject(&obj);
      bool end = obj.isEof();
      if (!end)
        out.push_back(testobjects::printed(obj));
      obj.free();
      if (end)
        return out;
    }
  }
  std::string bytes;
  PdfParser *parser;
};

} // namespace

TEST(PdfParser, BuildsValuesAndReportsDamage) {
  struct Case {
    const char *input;
    std::vector<std::string> objects;
    const char *message; // expected in the error output, or "" for none
  } cases[] = {
      {"1 0 R 1 0 foo", {"1 0 R", "1", "0", "foo"}, ""},
      {"[1 [2 /N] (s)] true", {"[1 [2 /N] (s)]", "true"}, ""},
      {"<< /A 1 /B [2] /C << /D 3 0 R >> >>", {"<< /A 1 /B [2] /C << /D 3 0 R >> >>"}, ""},
      {"[1 2", {"[1 2]"}, "End of file inside array"},
      {"<< 5 /A 1 >>", {"<< /A 1 >>"}, "Dictionary key must be a name object"},
      {"<< /A 1 /B", {"<< /A 1 >>"}, "End of file inside dictionary"},
      {"] >> 7", {"]", ">>", "7"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    testing::internal::CaptureStderr();
    ParserOver p(c.input);
    EXPECT_EQ(p.all(), c.objects);
    std::string errors = testing::internal::GetCapturedStderr();
    if (*c.message)
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    else
      EXPECT_EQ(errors, "");
  }
}

TEST(PdfParser, DeepNestingStopsAtTheLimitAndMakesProgress) {
  // Far past the limit: each level beyond it is one token and one error object, so parsing ends.
  std::string input(3000, '[');
  input += " 5";
  testing::internal::CaptureStderr();
  ParserOver p(input);
  PdfObject obj;
  p.parser->parseObject(&obj);
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(obj.isArray());
  // One nesting message for the object, however many levels lie past the limit (each level
  // within it still reports its own end of file).
  std::vector<std::string> lines = testfiles::messageLines(errors);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Too many nested arrays and dictionaries"), 1);
  int depth = 0;
  PdfObject level;
  obj.copy(&level);
  while (level.isArray() && level.arrayGetLength() > 0) {
    PdfObject inner;
    level.arrayGet(0, &inner);
    level.free();
    level = inner;
    ++depth;
  }
  level.free();
  EXPECT_LE(depth, 257);
  obj.free();
  PdfObject next;
  p.parser->parseObject(&next);
  EXPECT_TRUE(next.isEof());
}

TEST(PdfParser, DeepNestingIsReportedOncePerObject) {
  // 100,000 closed levels, twice: each object reports once; what follows is parsed as before
  // (the closing brackets past the limit's levels come as stray "]" tokens).
  std::string nest = std::string(100000, '[') + "5" + std::string(100000, ']');
  testing::internal::CaptureStderr();
  ParserOver p(nest + " " + nest);
  int objects = 0, strays = 0;
  PdfObject obj;
  while (!p.parser->parseObject(&obj)->isEof()) {
    ++objects;
    strays += obj.isCmd("]");
    obj.free();
  }
  obj.free();
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testfiles::messageLines(errors),
            std::vector<std::string>(2, "Too many nested arrays and dictionaries"));
  EXPECT_EQ(strays, 2 * (100000 - 256));
  EXPECT_EQ(objects, strays + 2);
}

TEST(PdfParser, StreamsFollowTheirLength) {
  testing::internal::CaptureStderr();
  ParserOver p("<< /Length 5 >>\nstream\nhello\nendstream 7");
  PdfObject obj;
  p.parser->parseObject(&obj);
  ASSERT_TRUE(obj.isStream());
  EXPECT_EQ(testobjects::readAll(obj.getStream()), "hello");
  obj.free();
  p.parser->parseObject(&obj);
  EXPECT_EQ(testobjects::printed(obj), "7");
  obj.free();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PdfParser, ShortLengthReadsOnAndReportsMissingEndstream) {
  std::string data = "0123456789abcdefghij";
  testing::internal::CaptureStderr();
  ParserOver p("<< /Length 10 >>\nstream\n" + data + "\nendstream\n");
  PdfObject obj;
  p.parser->parseObject(&obj);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Missing 'endstream'"), std::string::npos);
  ASSERT_TRUE(obj.isStream());
  // Length + 5000 reaches past the end of the input: the stream runs to the end of the data.
  EXPECT_EQ(testobjects::readAll(obj.getStream()), data + "\nendstream\n");
  obj.free();
}

TEST(PdfParser, BadLengthGivesAnErrorObjectAndParsingGoesOn) {
  for (const char *length : {"-20", "(x)", "2.5", "9 0 R"}) {
    SCOPED_TRACE(length);
    testing::internal::CaptureStderr();
    ParserOver p(std::string("<< /Length ") + length + " >>\nstream\nabc\nendstream\n");
    PdfObject obj;
    p.parser->parseObject(&obj);
    EXPECT_TRUE(obj.isError());
    obj.free();
    // The rest of the input still parses (and ends): nothing seeks backwards.
    std::vector<std::string> rest = p.all();
    EXPECT_LT(rest.size(), 8u);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Bad 'Length' attribute in stream"), std::string::npos);
  }
}

TEST(PdfParser, InlineImageDataIsNotLexed) {
  // The bytes after ID would open an unterminated string if they were lexed.
  ParserOver p("BI /W 2 ID ((\nEI Q");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    PdfObject obj;
    p.parser->parseObject(&obj);
    seen.push_back(testobjects::printed(obj));
    obj.free();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"BI", "/W", "2", "ID"}));
  std::string image;
  for (int i = 0; i < 3; ++i)
    image += static_cast<char>(p.parser->getLexer()->getChar());
  EXPECT_EQ(image, "((\n");
  EXPECT_EQ(p.all(), (std::vector<std::string>{"EI", "Q"}));
}

TEST(PdfParser, StreamInsideAnEmbeddedViewFails) {
  // Objects of an object stream are read through an EmbedStream, which cannot make sub-streams.
  std::string bytes = "<< /Length 3 >>\nstream\nabc\nendstream\n";
  PdfObject noDict, viewDict;
  MemStream *mem = new MemStream(bytes.data(), 0, static_cast<unsigned int>(bytes.size()), &noDict);
  mem->reset();
  EmbedStream *view = new EmbedStream(mem, &viewDict, false, 0);
  testing::internal::CaptureStderr();
  {
    PdfParser parser(nullptr, new PdfLexer(nullptr, view));
    PdfObject obj;
    parser.parseObject(&obj);
    EXPECT_TRUE(obj.isError());
    obj.free();
  }
  testing::internal::GetCapturedStderr();
  delete mem;
}

// The object streams kept parsed between fetches: outlines and page trees whose items alternate
// between streams parse each stream once, the least recently used stream leaves first, and
// streams visited in rotation, more than the cache keeps, are built again only within a budget.
#include "document/DocOutline.h"
#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "foundation/Limits.h"
#include "foundation/PtrList.h"
#include "stream/Stream.h"

#include "support/PdfBuilder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testpdf::RawPdf;

namespace {

// Each object stream holds this member, listed nowhere else: it reports a bad token every time
// its stream is parsed, so the messages count the parses.
const char *const parseMarker = "[1 } 2]";
const char *const parseMessage = "Illegal character '}'";
const char *const budgetMessage =
    "Object streams read again too often; objects of the streams not kept are left out";

int occurrences(const std::string &text, const std::string &part) {
  int count = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++count;
  return count;
}

// RunLengthDecode data: `text` as literal runs, then `filler` spaces as repeat runs.
std::string runLength(const std::string &text, size_t filler = 0) {
  std::string out;
  for (size_t at = 0; at < text.size(); at += 128) {
    std::string run = text.substr(at, 128);
    out += static_cast<char>(run.size() - 1) + run;
  }
  for (; filler >= 128; filler -= 128)
    out += "\x81 ";
  if (filler > 0)
    out += std::string(1, static_cast<char>(257 - filler)) + " ";
  return out;
}

// Catalog 1 (with `catalogEntries`) and objects 2, 3, ... (`inFile`) in the file, and objects 10,
// 11, ... (`bodies`) packed in `streams` object streams in rotation: object 10 + i in stream
// i % streams, each stream beginning with its parse marker. A stream's members follow `filler`
// bytes of spaces; with filler the streams are run-length encoded.
std::string rotatedFile(const std::string &catalogEntries, const std::vector<std::string> &inFile,
                        const std::vector<std::string> &bodies, int streams, size_t filler = 0) {
  const int firstItem = 10;
  const int firstStream = firstItem + static_cast<int>(bodies.size());
  const int markerBase = firstStream + streams; // marker of stream s: markerBase + s
  RawPdf pdf;
  std::vector<RawPdf::Entry> entries(markerBase + streams, RawPdf::Entry{0, 0, 0});
  entries[0].field3 = 65535;
  pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>");
  entries[1] = pdf.inFile(1);
  for (size_t i = 0; i < inFile.size(); ++i) {
    pdf.obj(2 + static_cast<int>(i), inFile[i]);
    entries[2 + i] = pdf.inFile(2 + static_cast<int>(i));
  }
  for (int s = 0; s < streams; ++s) {
    std::vector<std::pair<int, std::string>> members = {{markerBase + s, parseMarker}};
    for (size_t i = s; i < bodies.size(); i += streams)
      members.push_back({firstItem + static_cast<int>(i), bodies[i]});
    std::string head, tail;
    for (size_t k = 0; k < members.size(); ++k) {
      head += std::to_string(members[k].first) + " " + std::to_string(filler + tail.size()) + " ";
      tail += members[k].second + "\n";
      entries[members[k].first] = {2, static_cast<uint32_t>(firstStream + s), static_cast<int>(k)};
    }
    std::string dict = "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                       std::to_string(head.size());
    if (filler == 0)
      pdf.obj(firstStream + s, RawPdf::stream(dict, head + tail));
    else
      pdf.obj(firstStream + s, RawPdf::stream(dict + " /Filter /RunLengthDecode",
                                              runLength(head, filler) + runLength(tail)));
    entries[firstStream + s] = pdf.inFile(firstStream + s);
  }
  int xrefNum = static_cast<int>(entries.size());
  entries.push_back({1, static_cast<uint32_t>(pdf.pos()), 0});
  pdf.startxref(pdf.xrefStream(xrefNum, {{0, entries}}, "/Root 1 0 R"));
  return pdf.data;
}

// The page tree of one page, objects 2 and 3.
const std::vector<std::string> onePage = {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R >>"};

// A file whose outline (object 4) is `count` items titled 0, 1, ... (objects 10, 11, ...) in
// `streams` streams in rotation, with one page.
std::string outlineFile(int count, int streams, size_t filler = 0) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    std::string item = "<< /Title (" + std::to_string(i) + ") /Parent 4 0 R";
    if (i > 0)
      item += " /Prev " + std::to_string(10 + i - 1) + " 0 R";
    if (i + 1 < count)
      item += " /Next " + std::to_string(10 + i + 1) + " 0 R";
    items.push_back(item + " >>");
  }
  std::vector<std::string> inFile = onePage;
  inFile.push_back("<< /First 10 0 R /Last " + std::to_string(10 + count - 1) + " 0 R >>");
  return rotatedFile("/Outlines 4 0 R", inFile, items, streams, filler);
}

// A document opened over `bytes` (kept alive here), with what opening it reported.
struct Loaded {
  explicit Loaded(const std::string &bytesIn) : bytes(bytesIn) {
    PdfObject noDict;
    CaptureStderr();
    doc.reset(new PdfDocument(
        new MemStream(bytes.data(), 0, static_cast<unsigned>(bytes.size()), &noDict), nullptr,
        nullptr, nullptr));
    messages = GetCapturedStderr();
  }
  // The titles of the top-level outline items, joined by spaces.
  std::string titles() {
    std::string out;
    PtrList *items = doc->getOutline() ? doc->getOutline()->getItems() : nullptr;
    for (int i = 0; items && i < items->length(); ++i) {
      OutlineEntry *e = static_cast<OutlineEntry *>(items->get(i));
      out += i ? " " : "";
      for (int k = 0; k < e->getTitleLength(); ++k)
        out += static_cast<char>(e->getTitle()[k]);
    }
    return out;
  }
  // Fetches object `num` and tells whether it is there.
  bool fetches(int num) {
    PdfObject obj;
    bool there = !doc->getXref()->fetch(num, 0, &obj)->isNull();
    obj.free();
    return there;
  }

  std::string bytes;
  std::unique_ptr<PdfDocument> doc;
  std::string messages;
};

std::string numbersUpTo(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += (i ? " " : "") + std::to_string(i);
  return out;
}

} // namespace

// Items that alternate between two object streams used to parse a whole stream at every step
// (4000 items, seconds of work); each stream is now parsed once and the results are whole.
TEST(ObjectStreamCache, ItemsAlternatingBetweenTwoStreamsParseEachStreamOnce) {
  const int count = 4000;
  {
    SCOPED_TRACE("outline items");
    Loaded loaded(outlineFile(count, 2));
    ASSERT_TRUE(loaded.doc->isOk());
    EXPECT_EQ(loaded.titles(), numbersUpTo(count));
    EXPECT_EQ(occurrences(loaded.messages, parseMessage), 2);
    EXPECT_EQ(occurrences(loaded.messages, "Error"), 2) << loaded.messages;
  }
  {
    SCOPED_TRACE("page tree kids");
    std::string kids;
    std::vector<std::string> pages;
    for (int i = 0; i < count; ++i) {
      kids += std::to_string(10 + i) + " 0 R ";
      pages.push_back("<< /Type /Page /Parent 2 0 R >>");
    }
    Loaded loaded(rotatedFile(
        "", {"<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>"}, pages,
        2));
    ASSERT_TRUE(loaded.doc->isOk());
    EXPECT_EQ(loaded.doc->getPageCount(), count);
    EXPECT_EQ(occurrences(loaded.messages, parseMessage), 2);
    EXPECT_EQ(occurrences(loaded.messages, "Error"), 2) << loaded.messages;
  }
}

// Two rounds over as many streams as the cache keeps parse each stream once. One stream more,
// with one stream fetched between all others, parses that one once (it stays the most recently
// used) and every other twice.
TEST(ObjectStreamCache, TheLeastRecentlyUsedStreamLeavesFirst) {
  const int slots = limits::maxCachedObjectStreams;
  struct Case {
    const char *name;
    int streams;
    bool hotStream; // stream 0 is fetched before each fetch from another stream
    int parses;
  } cases[] = {
      {"as many streams as slots", slots, false, slots},
      {"one stream more, one of them hot", slots + 1, true, 1 + 2 * slots},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bodies;
    for (int i = 0; i < c.streams; ++i)
      bodies.push_back("(" + std::to_string(i) + ")");
    Loaded loaded(rotatedFile("", onePage, bodies, c.streams));
    CaptureStderr();
    int fetched = 0;
    for (int round = 0; round < 2; ++round) {
      for (int s = c.hotStream ? 1 : 0; s < c.streams; ++s) {
        if (c.hotStream)
          fetched += loaded.fetches(10);
        fetched += loaded.fetches(10 + s);
      }
    }
    std::string messages = GetCapturedStderr();
    EXPECT_EQ(fetched, 2 * (c.hotStream ? 2 * (c.streams - 1) : c.streams));
    EXPECT_EQ(occurrences(messages, parseMessage), c.parses);
  }
}

// Two streams too large to be kept together, fetched in turn: each fetch builds a stream again
// until the budget of bytes is spent; then only the stream still kept gives its objects, and
// the budget is reported once.
TEST(ObjectStreamCache, StreamsInRotationAreBuiltAgainOnlyWithinTheBudget) {
  const size_t filler = limits::maxCachedObjectStreamBytes / 2 + 1;
  const int rebuildsAtMost = static_cast<int>(limits::maxObjectStreamRebuildBytes / filler) + 1;
  const int count = 2 * rebuildsAtMost;
  Loaded loaded(outlineFile(count, 2, filler));
  ASSERT_TRUE(loaded.doc->isOk());
  // The outline's chain ends at the first item refused.
  std::string titles = loaded.titles();
  int loadedItems = occurrences(titles, " ") + 1;
  EXPECT_EQ(titles, numbersUpTo(loadedItems));
  // Two first builds, then one build again per item, as long as the budget lasts.
  EXPECT_GE(loadedItems,
            2 + static_cast<int>(limits::maxObjectStreamRebuildBytes / (filler + 4096)));
  EXPECT_LE(loadedItems, 2 + rebuildsAtMost);
  EXPECT_EQ(occurrences(loaded.messages, parseMessage), loadedItems);
  EXPECT_EQ(occurrences(loaded.messages, budgetMessage), 1) << loaded.messages;
  // The stream kept (the one of the last item loaded) still gives its objects; the other one
  // gives none, without another message.
  int kept = 10 + loadedItems - 1, other = 10 + loadedItems;
  CaptureStderr();
  EXPECT_TRUE(loaded.fetches(kept));
  EXPECT_TRUE(loaded.fetches(kept - 2));
  EXPECT_FALSE(loaded.fetches(other));
  EXPECT_FALSE(loaded.fetches(other - 2));
  EXPECT_EQ(GetCapturedStderr(), "");
}

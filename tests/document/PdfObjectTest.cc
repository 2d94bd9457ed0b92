/*
 * Checks how PdfObject values print, who owns what they hold, and what lookups give for bad
 * indexes, missing keys or the wrong kind. An object is filled by an init call, may be moved into
 * an array or dictionary, and is released with free(). Containers are counted and shared between
 * copies, so the tests watch a stream's deletion to see when the last holder lets go. No reference
 * table is given, so references stay unresolved.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/PdfObject.h"
#include "foundation/DynString.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"
#include "support/ObjectTesting.h"

using testobjects::DeleteWatch;
using testobjects::printed;

namespace {

PdfObject intObj(int i) {
  PdfObject obj;
  obj.initInt(i);
  return obj;
}

} // namespace

TEST(PdfObject, PrintsEveryKindInPdfSyntax) {
  // The three arrays run in parallel: entry i of texts and of kinds belongs to objs[i].
  PdfObject objs[11];
  objs[0].initBool(true);
  objs[1].initBool(false);
  objs[2].initInt(-42);
  objs[3].initReal(0.5);
  objs[4].initName("Type");
  objs[5].initNull();
  objs[6].initRef(12, 3);
  objs[7].initCmd("BT");
  objs[8].initError();
  objs[9].initEof();
  objs[10].initNone();
  const char *texts[] = {"true",   "false", "-42",     "0.5",   "/Type", "null",
                         "12 3 R", "BT",    "<error>", "<EOF>", "<none>"};
  const char *kinds[] = {"boolean", "boolean", "integer", "real", "name", "null",
                         "ref",     "cmd",     "error",   "eof",  "none"};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(printed(objs[i]), texts[i]);
    EXPECT_STREQ(objs[i].kindName(), kinds[i]);
    objs[i].free();
  }
}

TEST(PdfObject, PrintsStringsWithEveryByteAndContainersUnresolved) {
  PdfObject str;
  // The length 4 keeps the bytes after the NUL. Printing adds only the two parentheses, giving 6
  // bytes, and does not escape the ")" inside.
  str.initString(new DynString("a)\0b", 4));
  EXPECT_EQ(printed(str), std::string("(a)\0b)", 6));

  PdfObject dict;
  dict.initDict(nullptr);
  PdfObject three = intObj(3);
  // The key is a heap copy made for the dictionary to take over; the value is moved in.
  dict.dictAdd(dupCString("K"), &three);
  EXPECT_EQ(printed(dict), "<< /K 3 >>");

  PdfObject arr;
  arr.initArray(nullptr);
  PdfObject ref;
  arr.arrayAdd(ref.initRef(7, 0));
  // From here on the array owns the dictionary and the string, so the single arr.free() at the end
  // releases them all.
  arr.arrayAdd(&dict);
  arr.arrayAdd(&str);
  PdfObject empty;
  arr.arrayAdd(empty.initArray(nullptr));
  EXPECT_EQ(printed(arr), std::string("[7 0 R << /K 3 >> (a)\0b) []]", 28));
  bool deleted = false;
  PdfObject stream;
  // DeleteWatch sets the flag when it is deleted, which shows that free() dropped the last count.
  stream.initStream(new DeleteWatch(&deleted));
  EXPECT_EQ(printed(stream), "<stream>");
  EXPECT_STREQ(stream.kindName(), "stream");
  stream.free();
  EXPECT_TRUE(deleted);
  arr.free();
}

TEST(PdfObject, AddingMovesInAndCopiesShareContainers) {
  bool deleted = false;
  PdfObject arr;
  arr.initArray(nullptr);
  PdfObject stream;
  stream.initStream(new DeleteWatch(&deleted));
  arr.arrayAdd(&stream);
  EXPECT_TRUE(stream.isNone()); // moved in: freeing the caller's object is harmless
  stream.free();

  PdfObject second;
  arr.copy(&second);
  EXPECT_EQ(second.getArray(), arr.getArray());
  arr.free();
  EXPECT_TRUE(arr.isNone());
  EXPECT_FALSE(deleted); // the other holder keeps the array and its element alive
  PdfObject elem;
  // The fetched element has its own hold on the stream, so freeing it leaves the array's element
  // intact.
  second.arrayGet(0, &elem);
  EXPECT_TRUE(elem.isStream());
  elem.free();
  EXPECT_FALSE(deleted);
  second.free();
  EXPECT_TRUE(deleted);

  // Names are duplicated on copy, unlike containers: the pointers differ, and the copy outlives
  // the original.
  PdfObject name, nameCopy;
  name.initName("N");
  name.copy(&nameCopy);
  EXPECT_NE(name.getName(), nameCopy.getName());
  name.free();
  EXPECT_TRUE(nameCopy.isName("N"));
  nameCopy.free();

  PdfObject dict, shared;
  dict.initDict(nullptr);
  // Takes a further count on the dictionary, so each of the two objects must be freed.
  shared.initDictShared(dict.getDict());
  dict.free();
  EXPECT_EQ(shared.dictGetLength(), 0); // still alive through the shared count
  shared.free();
}

TEST(PdfObject, ArrayIndexesOutOfRangeGiveNull) {
  PdfObject arr;
  arr.initArray(nullptr);
  for (int i = 0; i < 100; ++i) {
    PdfObject elem = intObj(i);
    arr.arrayAdd(&elem);
  }
  ASSERT_EQ(arr.arrayGetLength(), 100);
  PdfObject got;
  // Covers the values just outside 0..99 and both ends of int. The lowest int is written as a
  // subtraction because 2147483648 does not fit an int literal.
  for (int i : {-1, 100, -2147483647 - 1, 2147483647}) {
    EXPECT_TRUE(arr.arrayGet(i, &got)->isNull()) << i;
    EXPECT_TRUE(arr.arrayGetRaw(i, &got)->isNull()) << i;
  }
  EXPECT_EQ(arr.arrayGet(99, &got)->getInt(), 99);
  EXPECT_EQ(arr.arrayGetRaw(0, &got)->getInt(), 0);
  arr.free();
}

TEST(PdfObject, DictionaryLookupsTakeTheFirstKeyAndTypeAsStored) {
  PdfObject dict;
  dict.initDict(nullptr);
  PdfObject one = intObj(1), two = intObj(2), typeRef, subtype;
  dict.dictAdd(dupCString("A"), &one);
  // A repeated key is stored as well, not merged: lookups find the first value, 1, yet the entry
  // takes a slot, which puts Subtype at index 3 and makes 4 the first index out of range.
  dict.dictAdd(dupCString("A"), &two);
  dict.dictAdd(dupCString("Type"), typeRef.initRef(5, 0));
  dict.dictAdd(dupCString("Subtype"), subtype.initName("Image"));
  PdfObject got;
  EXPECT_EQ(dict.dictLookup("A", &got)->getInt(), 1);
  EXPECT_EQ(dict.dictLookupRaw("A", &got)->getInt(), 1);
  EXPECT_TRUE(dict.dictLookup("B", &got)->isNull());
  // Without a table a reference stays a reference.
  EXPECT_TRUE(dict.dictLookup("Type", &got)->isRef());
  EXPECT_EQ(got.getRefNum(), 5);
  // The type test looks at Type, which is an unresolved reference here; a matching Subtype does
  // not count.
  EXPECT_FALSE(dict.isDict("Image"));
  EXPECT_FALSE(dict.getDict()->isType("Image"));
  EXPECT_STREQ(dict.dictGetKey(3), "Subtype");
  EXPECT_EQ(dict.dictGetKey(4), nullptr);
  EXPECT_TRUE(dict.dictGetVal(4, &got)->isNull());
  EXPECT_TRUE(dict.dictGetValRaw(3, &got)->isName("Image"));
  // The name fetched last is a copy of its own and has to be released.
  got.free();

  PdfObject typed, name;
  typed.initDict(nullptr);
  typed.dictAdd(dupCString("Type"), name.initName("XObject"));
  EXPECT_TRUE(typed.isDict("XObject"));
  // The whole name must match, not just a prefix.
  EXPECT_FALSE(typed.isDict("XObjec"));
  typed.free();
  dict.free();
}

TEST(PdfObject, ShorthandsOnTheWrongKindAreHarmless) {
  PdfObject num = intObj(4), got, elem = intObj(1);
  EXPECT_EQ(num.arrayGetLength(), 0);
  EXPECT_TRUE(num.arrayGet(0, &got)->isNull());
  EXPECT_TRUE(num.dictLookup("A", &got)->isNull());
  // Adding to something that is not an array still takes the element from the caller, who is left
  // with an empty object.
  num.arrayAdd(&elem);
  EXPECT_TRUE(elem.isNone());
  PdfObject name;
  // The key and the value are given up here too, although there is no dictionary to hold them.
  num.dictAdd(dupCString("K"), name.initName("leaked unless freed"));
  EXPECT_EQ(num.getName(), nullptr);
  EXPECT_EQ(num.getDict(), nullptr);
  EXPECT_DOUBLE_EQ(num.getNum(), 4.0);
  EXPECT_FALSE(num.isName("x"));
  EXPECT_FALSE(num.isCmd("x"));
}

// The parser bounds nesting (256 levels); printing and freeing recurse once per level and must
// stay well inside the stack there, also under the sanitizers.
TEST(PdfObject, DeepNestingPrintsAndFrees) {
  // Counts arrays, 1024 of them, with a dictionary between each pair, so the real nesting is
  // nearly twice as deep.
  const int depth = 4 * 256;
  PdfObject top;
  top.initArray(nullptr);
  PdfArray *inner = top.getArray();
  for (int i = 1; i < depth; ++i) {
    PdfObject child;
    child.initDict(nullptr);
    // The inner pointer is taken before the add, which empties child. It stays valid because the
    // container itself does not move, only the object that refers to it.
    PdfDict *dict = child.getDict();
    inner->add(&child);
    PdfObject arr;
    arr.initArray(nullptr);
    PdfArray *next = arr.getArray();
    dict->add(dupCString("K"), &arr);
    inner = next;
  }
  std::string text = printed(top);
  // Each array adds its two brackets, and each dictionary 9 characters: 6 for "<< /K " and 3 for "
  // >>". That makes 2 * 1024 + 9 * 1023 = 11255.
  EXPECT_EQ(text.size(), size_t(2 * depth + 9 * (depth - 1)));
  EXPECT_EQ(text.substr(0, 12), "[<< /K [<< /");
  top.free();
}

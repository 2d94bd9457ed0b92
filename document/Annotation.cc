/*
 * Picks, for each annotation of a page, the stream that shows its normal state, and draws it
 * scaled to the annotation's rectangle. The constructor stores an unresolved reference, and the
 * list keeps the annotations for which one was found. Painting resolves that reference and skips
 * anything that is not a stream. A text field can instead get a stream built from its DA and V
 * entries. That stream reads bytes held in builtContent, so the two are replaced and released
 * together.
 */
#include "document/Annotation.h"

#include <cstdio>
#include <cstdlib>

#include "document/DocCatalog.h"
#include "document/PageInterpreter.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

namespace {

// The annotation list grows by this many slots at a time.
constexpr int listGrowth = 16;

// The white-space characters of PDF syntax. NUL is one of them, so a zero byte ends a token too.
bool isPdfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The number token before the last "Tf" of `da`: [*start, *end), or false when there is none.
// Every backward step stops at index 0.
bool findFontSizeToken(const DynString &da, int *start, int *end) {
  const char *s = da.text();
  // Starts at the last index where s[i + 1] is still inside the text; a text shorter than two
  // bytes starts below 0 and gives false. In "/Helv 12 Tf" the operator is found at 9 and the
  // token is [6, 8), "12".
  int i = da.length() - 2;
  while (i >= 0 && !(s[i] == 'T' && s[i + 1] == 'f'))
    --i;
  if (i < 0)
    return false;
  int j = i - 1;
  while (j >= 0 && isPdfSpace(s[j]))
    --j;
  *end = j + 1;
  while (j >= 0 && !isPdfSpace(s[j]))
    --j;
  *start = j + 1;
  return *start < *end;
}

// Appends one line of a text value as the bytes of a PDF string.
void appendEscapedLine(DynString *out, const char *bytes, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '(' || c == ')' || c == '\\') {
      out->appendChar('\\');
      out->appendChar(static_cast<char>(c));
    } else if (c >= 0x20 && c <= 0x7f) {
      out->appendChar(static_cast<char>(c));
    } else {
      char buf[8];
      // Three octal digits, zero-filled, so a digit that follows in the text cannot be read as
      // part of the escape: byte 0x0a becomes \012.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out->append(buf);
    }
  }
}

// Adds `value` (taken over) under `key` to the dictionary held by `dict`.
void addEntry(PdfObject *dict, const char *key, PdfObject *value) {
  dict->dictAdd(dupCString(key), value);
}

} // namespace

Annotation::Annotation(XrefTable *xrefIn, PdfDict *acroForm, PdfDict *dict)
    : xref(xrefIn), builtContent(nullptr), rect(0, 0, 1, 1), ok(0) {
  appearance.initNone();

  PdfObject obj;
  // Without a four-element Rect the unit square set above stays, and the annotation is still
  // usable.
  if (dict->lookup("Rect", &obj)->isArray() && obj.arrayGetLength() == 4) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      PdfObject element;
      obj.arrayGet(i, &element);
      v[i] = element.getNum(); // an element that is not a number counts as 0
      element.free();
    }
    // The corners may come in any order: [100 50 20 80] becomes (20, 50, 100, 80).
    rect = PdfRect(v[0] < v[2] ? v[0] : v[2], v[1] < v[3] ? v[1] : v[3], v[0] < v[2] ? v[2] : v[0],
                   v[1] < v[3] ? v[3] : v[1]);
  }
  obj.free();

  // NeedAppearances and FT change nothing here: only an existing appearance is drawn.

  PdfObject ap;
  if (dict->lookup("AP", &ap)->isDict()) {
    PdfObject as;
    // With an AS name, N has to be a dictionary of states, and the named state is taken from it.
    // The raw lookup leaves the reference unresolved, which is the form the member stores.
    if (dict->lookup("AS", &as)->isName()) {
      PdfObject normal;
      if (ap.dictLookup("N", &normal)->isDict()) {
        PdfObject state;
        if (normal.dictLookupRaw(as.getName(), &state)->isRef()) {
          // The reference moves to the member; emptying the source keeps the later free from
          // releasing what the member now holds.
          appearance = state;
          state.initNone();
        } else {
          state.free();
          // A state that is absent or not a reference falls back to "Off"; without that either,
          // the annotation ends up not ok.
          if (normal.dictLookupRaw("Off", &state)->isRef()) {
            appearance = state;
            state.initNone();
          }
        }
        state.free();
      }
      normal.free();
    } else {
      PdfObject normal;
      // Without AS, N itself must be the reference. What it leads to is not looked at until paint.
      if (ap.dictLookupRaw("N", &normal)->isRef()) {
        appearance = normal;
        normal.initNone();
      }
      normal.free();
    }
    as.free();
  }
  ap.free();
  ok = appearance.isRef();
}

Annotation::~Annotation() {
  appearance.free();
  delete builtContent;
}

void Annotation::paint(PageInterpreter *interpreter) {
  PdfObject obj;
  appearance.fetch(xref, &obj);
  if (obj.isStream())
    interpreter->drawAppearance(&obj, rect.x1, rect.y1, rect.x2, rect.y2);
  obj.free();
}

void Annotation::synthesizeTextFieldAppearance(PdfDict *acroForm, PdfDict *field) {
  PdfObject daObj;
  // Without a DA string, any appearance chosen earlier and the ok flag stay as they were.
  if (!field->lookup("DA", &daObj)->isString()) {
    daObj.free();
    return;
  }
  double width = rect.x2 - rect.x1, height = rect.y2 - rect.y1;
  // A copy, because the object is freed next and the font size may be rewritten in the text.
  DynString da(*daObj.getString());
  daObj.free();

  double fontSize = 10;
  int start, end;
  if (findFontSizeToken(da, &start, &end)) {
    DynString token(da, start, end - start);
    fontSize = std::strtod(token.text(), nullptr);
    // Size 0 asks for a size fitted to the field: a height of 20 gives 13.40. It is written back
    // into the DA text so that the Tf operator and the line positions below agree.
    if (fontSize == 0) {
      fontSize = 0.67 * height;
      char buf[512];
      std::snprintf(buf, sizeof buf, "%.2f", fontSize);
      da.erase(start, end - start);
      da.insert(start, buf);
    }
  }

  DynString *content = new DynString("/Tx BMC\nq BT\n");
  content->append(da);
  content->append("\n");
  PdfObject value;
  if (field->lookup("V", &value)->isString()) {
    char buf[512];
    // Puts the first baseline one font size below the top edge, 2 units in from the left: height
    // 20 and size 12 give "1 0 0 1 2.00 8.00 Tm".
    std::snprintf(buf, sizeof buf, "1 0 0 1 %.2f %.2f Tm\n", 2.0, height - fontSize);
    content->append(buf);
    // The leading is what each T* moves down by, so lines are one font size apart.
    std::snprintf(buf, sizeof buf, "%g TL\n", fontSize);
    content->append(buf);
    const DynString *text = value.getString();
    const char *bytes = text->text();
    int n = text->length();
    int i = 0;
    bool first = true;
    // The body runs at least once, so an empty value still shows an empty string. "a\r\nb" gives
    // two lines, while a line break at the very end adds none.
    do {
      int lineEnd = i;
      while (lineEnd < n && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n')
        ++lineEnd;
      if (!first)
        content->append("T*\n");
      first = false;
      content->append("(");
      appendEscapedLine(content, bytes + i, lineEnd - i);
      content->append(") Tj\n");
      i = lineEnd;
      if (i < n)
        i += bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n' ? 2 : 1;
    } while (i < n);
  }
  value.free();
  content->append("ET Q\n");
  content->append("EMC\n");

  PdfObject dict;
  dict.initDict(xref);
  PdfObject obj;
  // Length is taken after the last append, since it must cover the whole content. The same obj can
  // be filled again and again because addEntry takes over each value.
  addEntry(&dict, "Length", obj.initInt(content->length()));
  addEntry(&dict, "Subtype", obj.initName("Form"));
  PdfObject bbox;
  bbox.initArray(xref);
  // The box has the size of the rectangle but starts at 0 0, matching the text positions above,
  // which are relative to the field's lower left corner.
  bbox.arrayAdd(obj.initReal(0));
  bbox.arrayAdd(obj.initReal(0));
  bbox.arrayAdd(obj.initReal(width));
  bbox.arrayAdd(obj.initReal(height));
  addEntry(&dict, "BBox", &bbox);

  // DR from the field, else the nearest Parent that has one (the walk is bounded, so a Parent
  // cycle ends), else the form's.
  PdfObject dr;
  field->lookup("DR", &dr);
  if (!dr.isDict()) {
    dr.free();
    PdfObject parent;
    field->lookup("Parent", &parent);
    for (int depth = 0; parent.isDict() && depth < limits::maxFieldParentDepth; ++depth) {
      if (parent.dictLookup("DR", &dr)->isDict())
        break;
      dr.free();
      PdfObject next;
      parent.dictLookup("Parent", &next);
      parent.free();
      // The handle moves to the next ancestor without freeing it; the free after the loop releases
      // whichever one the walk stopped at.
      parent = next;
    }
    parent.free();
  }
  if (!dr.isDict() && acroForm) {
    dr.free();
    acroForm->lookup("DR", &dr);
  }
  if (dr.isDict())
    addEntry(&dict, "Resources", &dr);
  else
    dr.free();

  delete builtContent;
  builtContent = content;
  appearance.free();
  // The stream is given a pointer into builtContent, so that string must stay unchanged for as
  // long as the stream is in use.
  appearance.initStream(
      new MemStream(builtContent->text(), 0, static_cast<unsigned>(builtContent->length()), &dict));
  ok = 1;
}

AnnotationList::AnnotationList(XrefTable *xref, DocCatalog *catalog, PdfObject *annots)
    : annotations(nullptr), count(0), capacity(0) {
  PdfDict *acroForm = catalog ? catalog->getAcroForm()->getDict() : nullptr;
  if (!annots->isArray())
    return;
  for (int i = 0; i < annots->arrayGetLength(); ++i) {
    PdfObject obj;
    if (annots->arrayGet(i, &obj)->isDict()) {
      Annotation *annotation = new Annotation(xref, acroForm, obj.getDict());
      if (annotation->isOk()) {
        // Both numbers start at 0, so the first usable annotation makes the first allocation.
        if (count == capacity) {
          capacity += listGrowth;
          annotations = static_cast<Annotation **>(
              memReallocArray(annotations, capacity, sizeof(Annotation *)));
        }
        annotations[count++] = annotation;
      } else {
        delete annotation;
      }
    }
    // The annotation has copied its rectangle and reference and keeps no pointer to the
    // dictionary, so the object can go.
    obj.free();
  }
}

AnnotationList::~AnnotationList() {
  for (int i = 0; i < count; ++i)
    delete annotations[i];
  memFree(annotations);
}

// The link annotations of one page: rectangles with a border and the action they lead to.
#pragma once

#include "document/PdfRect.h"

class DynString;
class LinkAction;
class PdfDict;
class PdfObject;

enum class BorderStyleKind { Solid, Dashed, Beveled, Inset, Underlined };

class LinkBorder {
public:
  // Takes over `dash` (from memAllocArray, `dashLength` entries; may be null).
  LinkBorder(BorderStyleKind style, double width, double *dash, int dashLength, double red,
             double green, double blue);
  ~LinkBorder();
  LinkBorder(const LinkBorder &) = delete;
  LinkBorder &operator=(const LinkBorder &) = delete;

  BorderStyleKind getStyle() const { return style; }
  // 0 draws no border.
  double getWidth() const { return width; }
  // Borrowed; null without a dash pattern.
  const double *getDash() const { return dash; }
  int getDashLength() const { return dashLength; }
  double getRed() const { return red; }
  double getGreen() const { return green; }
  double getBlue() const { return blue; }

private:
  BorderStyleKind style;
  double width;
  double *dash; // owned, from memAllocArray
  int dashLength;
  double red, green, blue;
};

class LinkArea {
public:
  // Reads the link annotation `dict` (borrowed); `baseUri` (borrowed, may be null) is prefixed
  // to relative URIs. A bad rectangle is reported; isOk() tells whether the link has a rectangle
  // and an action.
  LinkArea(PdfDict *dict, DynString *baseUri);
  ~LinkArea();
  LinkArea(const LinkArea &) = delete;
  LinkArea &operator=(const LinkArea &) = delete;

  bool isOk() const { return ok; }
  // Normalised: x1 <= x2, y1 <= y2.
  const PdfRect &getRect() const { return rect; }
  bool contains(double x, double y) const;
  // Borrowed; the border is there once the rectangle was read, the action when isOk().
  LinkBorder *getBorder() { return border; }
  LinkAction *getAction() { return action; }

private:
  void readBorder(PdfDict *dict);

  PdfRect rect;
  LinkBorder *border; // owned
  LinkAction *action; // owned
  bool ok;
};

class PageLinks {
public:
  // The usable Link annotations of the page's Annots object (resolved, borrowed), in order.
  // Anything other than an array gives none.
  PageLinks(PdfObject *annots, DynString *baseUri);
  ~PageLinks();
  PageLinks(const PageLinks &) = delete;
  PageLinks &operator=(const PageLinks &) = delete;

  int getLinkCount() const { return linkCount; }
  // Borrowed; i in 0 .. getLinkCount() - 1.
  LinkArea *getLink(int i) { return linkAreas[i]; }
  // The action (borrowed) of the last link whose rectangle holds (x, y), edges included, or null.
  LinkAction *actionAt(double x, double y);
  // Whether any link rectangle holds (x, y).
  bool hitTest(double x, double y) const;

private:
  LinkArea **linkAreas; // owned, with the links; from memReallocArray
  int linkCount;
  int capacity;
};

// What a link or an outline item leads to: an explicit destination in this document
// (LinkDestination) or one of seven kinds of action. They only describe; nothing here performs
// an action, and no file name or URI read here is ever opened or run.
#pragma once

#include "document/PdfObject.h"

class DynString;
class PdfArray;

enum class ActionKind { GoTo, GoToR, Launch, URI, Named, Movie, Unknown };

enum class DestinationKind { XYZ, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV };

// An explicit destination: a page with the view the kind asks for.
class LinkDestination {
public:
  // Reads a destination array (borrowed). Problems are reported; isOk() tells whether the array
  // was read completely.
  explicit LinkDestination(PdfArray *array);
  // Copies every field; the copy counts as ok.
  LinkDestination(const LinkDestination &other);
  LinkDestination &operator=(const LinkDestination &) = delete;

  bool isOk() const { return ok; }
  DestinationKind getKind() const { return kind; }
  bool isPageRef() const { return pageIsRef; }
  // 1-based, from a page index in the array; it may lie outside the document (even below 1), so
  // users check it against the page count.
  int getPageNum() const { return pageNum; }
  ObjRef getPageRef() const { return pageRef; }
  double getLeft() const { return left; }
  double getBottom() const { return bottom; }
  double getRight() const { return right; }
  double getTop() const { return top; }
  double getZoom() const { return zoom; }
  // XYZ only: the value was given (not null), so the viewer changes it.
  bool getChangeLeft() const { return changeLeft; }
  bool getChangeTop() const { return changeTop; }
  bool getChangeZoom() const { return changeZoom; }

private:
  // The coordinates after the page and the kind (elements 2 on); false (reported) when they do
  // not fit the kind.
  bool readPositions(PdfArray *array);

  DestinationKind kind;
  bool pageIsRef;
  int pageNum;    // when !pageIsRef
  ObjRef pageRef; // when pageIsRef
  double left, bottom, right, top, zoom;
  bool changeLeft, changeTop, changeZoom;
  bool ok;
};

class LinkAction {
public:
  virtual ~LinkAction();
  // Read well enough to be used.
  virtual bool isValid() const = 0;
  virtual ActionKind getActionKind() const = 0;

  // A new GoTo action from a destination object (a Dest entry, borrowed), or null (reported
  // when the object is of no destination kind) when it leads nowhere. The caller owns it.
  static LinkAction *fromDestination(PdfObject *dest);
  // A new action of the kind named by S of the action dictionary `action` (borrowed), or null
  // after a message or when it is not valid. `baseUri` (borrowed, may be null) is prefixed to
  // relative URIs. The caller owns the result.
  static LinkAction *fromActionDict(PdfObject *action, DynString *baseUri);
  // A new string with the file name of a file entry, a string or a file dictionary (borrowed), or
  // null after a message. The caller owns it.
  static DynString *fileSpecToName(PdfObject *fileSpec);
};

class LinkGoTo : public LinkAction {
public:
  // From a destination object (borrowed): a name or string names the destination, an array is
  // one; anything else is reported.
  explicit LinkGoTo(PdfObject *dest);
  ~LinkGoTo() override;

  bool isValid() const override { return dest || namedDest; }
  ActionKind getActionKind() const override { return ActionKind::GoTo; }
  // Borrowed; null when absent.
  LinkDestination *getDest() { return dest; }
  DynString *getNamedDest() { return namedDest; }

private:
  LinkDestination *dest; // owned
  DynString *namedDest;  // owned
};

class LinkGoToR : public LinkAction {
public:
  // From the F (file) and D (destination) entries, both borrowed.
  LinkGoToR(PdfObject *fileSpec, PdfObject *dest);
  ~LinkGoToR() override;

  bool isValid() const override { return fileName && (dest || namedDest); }
  ActionKind getActionKind() const override { return ActionKind::GoToR; }
  // Borrowed; null when absent.
  DynString *getFileName() { return fileName; }
  LinkDestination *getDest() { return dest; }
  DynString *getNamedDest() { return namedDest; }

private:
  DynString *fileName;   // owned
  LinkDestination *dest; // owned
  DynString *namedDest;  // owned
};

class LinkLaunch : public LinkAction {
public:
  // From the action dictionary (borrowed): F, else the Unix dictionary's F and P.
  explicit LinkLaunch(PdfObject *action);
  ~LinkLaunch() override;

  bool isValid() const override { return fileName != nullptr; }
  ActionKind getActionKind() const override { return ActionKind::Launch; }
  // Borrowed; null when absent.
  DynString *getFileName() { return fileName; }
  DynString *getParams() { return params; }

private:
  DynString *fileName; // owned
  DynString *params;   // owned
};

class LinkURI : public LinkAction {
public:
  // From the URI entry (borrowed); a relative URI is joined to `baseUri` (borrowed, may be null).
  LinkURI(PdfObject *uriObj, DynString *baseUri);
  ~LinkURI() override;

  bool isValid() const override { return uri != nullptr; }
  ActionKind getActionKind() const override { return ActionKind::URI; }
  // Borrowed; null when absent.
  DynString *getURI() { return uri; }

private:
  DynString *uri; // owned
};

class LinkNamed : public LinkAction {
public:
  // From the N entry (borrowed); only a name counts.
  explicit LinkNamed(PdfObject *nameObj);
  ~LinkNamed() override;

  bool isValid() const override { return name != nullptr; }
  ActionKind getActionKind() const override { return ActionKind::Named; }
  // Borrowed; null when absent.
  DynString *getName() { return name; }

private:
  DynString *name; // owned
};

class LinkMovie : public LinkAction {
public:
  // From the Annot entry as stored and the T entry (both borrowed).
  LinkMovie(PdfObject *annotObj, PdfObject *titleObj);
  ~LinkMovie() override;

  bool isValid() const override { return annotRef.num >= 0 || title; }
  ActionKind getActionKind() const override { return ActionKind::Movie; }
  bool hasAnnotRef() const { return annotRef.num >= 0; }
  ObjRef getAnnotRef() const { return annotRef; }
  // Borrowed; null when absent.
  DynString *getTitle() { return title; }

private:
  ObjRef annotRef;  // object number -1 when absent
  DynString *title; // owned
};

class LinkUnknown : public LinkAction {
public:
  // Keeps a copy of the S name `actionName`.
  explicit LinkUnknown(const char *actionName);
  ~LinkUnknown() override;

  bool isValid() const override { return true; }
  ActionKind getActionKind() const override { return ActionKind::Unknown; }
  // Borrowed.
  DynString *getAction() { return actionName; }

private:
  DynString *actionName; // owned
};

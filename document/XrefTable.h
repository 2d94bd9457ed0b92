// The cross-reference table of one PDF file: where every indirect object lies, read from
// cross-reference tables and streams or rebuilt by scanning the file, and the fetch of objects
// by number, also out of object streams.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "document/PdfObject.h"

class BaseStream;
class PdfObjectStream;
class PdfParser;
class Stream;

// Why a document could not be loaded.
enum DocErrorCode {
  DocErrorNone = 0,       // loaded
  DocErrorOpen = 1,       // the file cannot be opened
  DocErrorCatalog = 2,    // the catalog is not usable
  DocErrorDamaged = 3,    // the cross-reference table can be neither read nor rebuilt
  DocErrorEncryption = 4, // the Encrypt dictionary cannot be handled or no password fits
};

enum XrefEntryKind {
  XrefEntryFree = 0,         // a free entry (also every slot no section has set)
  XrefEntryUncompressed = 1, // an object in the file at `offset`
  XrefEntryCompressed = 2,   // object number `gen` of the object stream `offset`
};

// What a higher layer derives from the file's objects and keeps while the file is open (the fonts
// keep what they read of embedded font files); the table deletes it with itself.
class XrefAttachment {
public:
  virtual ~XrefAttachment() = default;
};

struct XrefRecord {
  uint32_t offset; // kind 1: offset from the header; kind 2: object-stream number
  int gen;         // kind 0 and 1: generation; kind 2: index in the object stream
  XrefEntryKind kind;
};

class XrefTable {
public:
  // An offset that no section has set yet.
  static constexpr uint32_t unsetOffset = 0xFFFFFFFF;

  // Reads or rebuilds the table of the file under `str` (borrowed; it must outlive the table).
  // Damage is reported; isOk() and getErrorCode() tell the result.
  explicit XrefTable(BaseStream *str);
  ~XrefTable();
  XrefTable(const XrefTable &) = delete;
  XrefTable &operator=(const XrefTable &) = delete;

  bool isOk() const { return ok; }
  DocErrorCode getErrorCode() const { return errCode; }

  // Fills `dest` (overwritten, not freed) with object (num, gen) and returns it; a null object
  // when the object does not exist, does not match or cannot be read. Reports only, once, when
  // object streams have been built again too often. The caller frees the result.
  PdfObject *fetch(int num, int gen, PdfObject *dest);

  // The trailer's Info entry, resolved or as stored, into `dest`.
  PdfObject *getDocInfo(PdfObject *dest);
  PdfObject *getDocInfoRaw(PdfObject *dest);

  // Called once by the document after authentication: from then on fetched objects are
  // decrypted with this key (at most 16 bytes are kept).
  void setEncryption(const unsigned char *key, int length, int version);

  // True with the first "endstream" position at or after `start`, when a rebuild recorded one.
  // Both positions are absolute stream positions.
  bool findStreamEnd(uint32_t start, uint32_t *end) const;

  int getRootNum() const { return rootNum; }
  int getRootGen() const { return rootGen; }
  // The trailer dictionary (kind none when there is none), owned by the table.
  PdfObject *getTrailerDict() { return &trailer; }
  int getSize() const { return static_cast<int>(entries.size()); }
  // The entry of object `num`, or null when `num` is out of range.
  const XrefRecord *getEntry(int num) const;
  uint32_t getLastXrefPos() const { return lastXrefPos; }
  // The one attachment, lent, or null; setAttachment takes over `data`, deleting an earlier one.
  XrefAttachment *getAttachment() const { return attachment.get(); }
  void setAttachment(XrefAttachment *data) { attachment.reset(data); }
  bool isEncrypted() const { return encrypted; }
  const unsigned char *getFileKey() const { return fileKey; }
  int getKeyLength() const { return keyLength; }
  int getEncryptionVersion() const { return encryptionVersion; }

private:
  friend class PdfObjectStream;

  uint32_t findStartXref();
  static uint32_t parseOffset(const unsigned char *p, const unsigned char *end);
  bool readSection(uint32_t *pos);
  bool readTableSection(PdfParser *parser, uint32_t *pos);
  bool readStreamSection(PdfObject *xrefStream, uint32_t *pos);
  bool readStreamSubsection(Stream *str, const int *widths, int first, int count);
  bool rebuild();
  // An object line that a rebuild scan found, with the names its dictionary may hold.
  struct ScannedObject {
    int num, gen;
    uint32_t pos;      // absolute position of its "num gen obj" line
    uint32_t end;      // where the next object line starts, or 0 for the last one
    unsigned nameHint; // which of the names a rebuild looks for its text mentions
    uint32_t dictEnd;  // where its "stream" or "endobj" stands, or 0 when not seen
    bool hasData;      // that keyword was "stream"
  };
  // Notes the names of `text` (standing at `textPos`) in `obj`, up to the object's data or
  // end; false once that was met.
  static bool noteObjectText(char *text, uint32_t textPos, ScannedObject *obj);
  // Keeps `dict` (a dictionary) as the trailer when its Root, as stored, is a reference.
  bool takeTrailerWithRoot(PdfObject *dict);
  // Parses the dictionary (or other value) of a scanned object into `dest` (the caller frees
  // it); false, with a null object, when its header does not read "num gen obj".
  bool parseScannedObject(const ScannedObject &found, PdfObject *dest);
  // Whether the table's slot for the object's number holds this very object.
  bool ownsSlot(const ScannedObject &found) const;
  // The last cross-reference stream of the scan with a Root becomes the trailer; true if any.
  bool takeXrefStreamTrailer(const std::vector<ScannedObject> &found);
  // Fills the slots the scan left unset with the members of these object streams.
  void fillFromObjectStreams(const std::vector<int> &streamNums);
  // The last catalog (else the last dictionary whose Pages is a page tree) becomes the Root of
  // a new trailer of Root and Size; false when there is none.
  bool takeCatalogAsRoot(const std::vector<ScannedObject> &found,
                         const std::vector<int> &streamNums);
  bool leadsToPageTree(PdfObject *dict);
  // Makes slot `num` exist (new slots unset); false when `num` is beyond what the table holds.
  bool ensureEntry(int64_t num);
  bool isSetEntry(int num) const { return entries[num].offset != unsetOffset; }
  PdfObject *fetchObjectStreamMember(const XrefRecord &entry, int num, PdfObject *dest);
  // The cached object stream `streamNum`, made the most recently used; null when not cached.
  PdfObjectStream *findCachedObjectStream(int streamNum);
  // Caches `built` as the most recently used, dropping the least recently used streams beyond
  // the cache's bounds (never `built` itself); gives it back.
  PdfObjectStream *keepObjectStream(std::unique_ptr<PdfObjectStream> built);
  void clearObjectStreamCache();

  BaseStream *baseStream;          // the document's stream over the file, borrowed
  uint32_t start;                  // where "%PDF-" was found; kind-1 offsets count from here
  std::vector<XrefRecord> entries; // object numbers 0 .. size-1, grown as entries are read
  int rootNum, rootGen;            // the catalog reference
  bool ok;
  DocErrorCode errCode;
  PdfObject trailer;                      // the newest trailer dictionary, or kind none
  uint32_t lastXrefPos;                   // the offset found after "startxref"
  std::vector<uint32_t> streamEnds;       // "endstream" positions found by a rebuild, ascending
  std::vector<int> pendingObjectStreams;  // object streams of an encrypted rebuilt file, read
                                          // once the key is known
  std::set<uint32_t> sectionsRead;        // offsets of sections read, to stop Prev/XRefStm loops
  bool readingXRefStm;                    // a section named by an XRefStm is being read
  std::vector<int> objectStreamsBuilding; // object streams under construction, innermost last
  int fetchDepth;                         // nesting of fetch calls in progress
  int nestedFetches;                      // fetches made under the outermost one in progress
  std::vector<int> fetchesInProgress;     // objects being parsed from the file, innermost last
  bool encrypted;
  unsigned char fileKey[16];
  int keyLength; // 0..16
  int encryptionVersion;

  // Object streams kept between fetches, the least recently used first, and the decoded bytes
  // they were built from.
  std::vector<std::unique_ptr<PdfObjectStream>> objectStreamCache;
  int64_t cachedObjectStreamBytes;
  std::set<int> objectStreamsBuilt;   // every object stream built so far
  int64_t objectStreamRebuildBytes;   // decoded bytes read to build streams built before
  int64_t objectStreamRebuildMembers; // and the objects parsed there
  bool objectStreamRebuildsStopped;   // that budget is spent (and was reported)
  std::unique_ptr<XrefAttachment> attachment;
};

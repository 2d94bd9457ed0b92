// Bounds on values read from untrusted files. Every size, count and depth that comes from a PDF
// file is checked against one of these before it sizes an allocation, a loop or an index.
#pragma once

#include <cstdint>

namespace limits {

// Image and bitmap sides: large enough for A0 scans at 2400 dpi, small enough that a row index
// times a row length stays far inside 64 bits.
constexpr int64_t maxImageSide = int64_t(1) << 24;

// Samples in one image row (width x components): keeps one row buffer under 256 MiB.
constexpr int64_t maxRowSamples = int64_t(1) << 28;

// Pixels of one image (width x height): a PPM of this many pixels stays below 2^31 bytes, the
// largest file size the tool promises to write; a few bytes of data cannot ask for more.
constexpr int64_t maxImagePixels = int64_t(1) << 29;

// One buffer sized from file data: anything larger is a damaged value, not a real file.
constexpr int64_t maxBufferBytes = int64_t(1) << 30;

// Fax rows (CCITTFax Columns): over a million columns is 87 m of paper at 300 dpi; the bound keeps
// the two change lists of a fax decoder at 8 MiB.
constexpr int maxFaxColumns = 1 << 20;

// Filters in one decoding chain: real files use one to three.
constexpr int maxFilters = 32;

// Coefficient planes of a progressive or multi-scan JPEG frame, all components together: a
// 10000 x 10000 4:2:0 image needs 600 MiB; a header that claims more is damaged or hostile.
constexpr int64_t maxDctCoefficientBytes = int64_t(1) << 30;

// Scans in one JPEG frame: encoders write at most a few dozen; each scan walks the whole frame,
// so a flood of tiny scan headers must not multiply that work without bound.
constexpr int maxDctScans = 256;

// Times the scans of a frame may cover each coefficient, all together: a valid file covers one
// at most 14 times (a first scan and 13 refinements); scans beyond the budget are skipped, so
// refinement scans of end-of-band runs, which cost a few bytes each, cannot walk a large frame
// hundreds of times.
constexpr int maxDctCoverage = 16;

// Saved graphics states ("q" without "Q"): real content nests a few dozen deep; each level costs
// a state copy, so a stream of repeated "q" must not grow the stack until memory runs out.
constexpr int maxGraphicsStateDepth = 4096;

// Content runs nested inside each other (forms, tiling cells, Type 3 procedures, appearances):
// well above real files, far below what the call stack holds.
constexpr int maxContentRunDepth = 64;

// Elements of one array or entries of one dictionary: far above real files (a few thousand at
// most); a decompressed bomb of "0 0 0 ..." stops here instead of at the allocator's fatal size.
constexpr int maxContainerLength = 1 << 24;

// Colour spaces nested in one another (Indexed base, ICCBased/Separation/DeviceN alternate,
// Pattern underlying): real files nest two or three; the bound stops self-references.
constexpr int maxColorSpaceDepth = 8;

// Functions nested through stitching functions: real files nest one or two; the bound stops a
// Functions entry that refers back to its own function.
constexpr int maxFunctionDepth = 8;

// Functions built for one function object, subfunctions of all levels together: real stitching
// functions have a few dozen; subfunctions shared by reference would otherwise multiply level by
// level (16 references per level, 8 levels deep, are 2^32 functions).
constexpr int maxFunctionNodes = 1 << 14;

// Samples (outputs x positions) of one sampled function: a 3-input tint transform of 256 steps
// per input and 2 outputs has 2^25; the cap is the one-buffer rule (2^27 samples of 8 bytes are
// 1 GiB). Only the samples the stream delivers are stored.
constexpr int64_t maxFunctionSamples = maxBufferBytes / 8;

// Nesting of arrays and dictionaries in one parsed object: real files stay below ten levels; the
// parser recurses once per level, so this also bounds its stack use.
constexpr int maxObjectNesting = 256;

// Highest object number the cross-reference table accepts: the format's own implementation limit.
// A single damaged entry can then size the table at about 100 MiB at most.
constexpr int maxObjectNumber = 8388607;

// Nested XrefTable::fetch calls (an indirect Length, an object stream, its N or First): real
// files need two or three; the bound stops reference cycles and long chains before the stack does.
constexpr int maxFetchDepth = 32;

// Fetches that one fetch makes in turn, at all levels together: real files need a few (a Length,
// an object stream with its Length); references that fan out (two streams in an object whose
// Lengths both refer to the next such object) would otherwise multiply level by level.
constexpr int maxNestedFetches = 1024;

// Levels of Pages nodes above a page: balanced trees of a million pages are a few levels deep,
// and each level of the walk is one call frame.
constexpr int maxPageTreeDepth = 256;

// Pages and nodes one page-tree walk visits, at most: a tree that lists a shared node twice on
// every level would otherwise multiply its pages beyond any memory. The walk's budget is a few
// visits per cross-reference entry plus a margin, and never more than this.
constexpr int64_t maxPageTreeVisits = int64_t(1) << 20;
constexpr int pageTreeVisitsPerObject = 4;
constexpr int pageTreeVisitMargin = 1024;

// Levels of a name tree searched for one name.
constexpr int maxNameTreeDepth = 64;

// Form XObjects drawn by "Do" inside each other: the format's own bound (the page counts as 0);
// deeper forms are skipped silently.
constexpr int maxFormDepth = 21;

// Forms, appearances and pattern cells run on one page, in total: the depth bound alone lets a
// form that draws itself twice run 2^21 times and write an image file each time. Real pages run
// a few thousand at most.
constexpr int64_t maxNestedRunsPerPage = 100000;

// Operators run inside forms, appearances and pattern cells on one page, all runs together: the
// run budget alone lets a file of a few hundred bytes draw a form of 100000 operators 100000
// times, hours of work. The largest real pages run a few million.
constexpr int64_t maxNestedOperationsPerPage = int64_t(1) << 26;

// Parent links followed from a form field to find inherited entries: real forms nest a few
// levels; the bound stops a Parent cycle.
constexpr int maxFieldParentDepth = 64;

// CMap and code-to-Unicode readers. usecmap chains: real CMaps use one or two levels; the bound
// stops a CMap that uses itself through others before the stack or the file handles run out.
constexpr int maxUseCMapDepth = 16;

// Sub-tables of one CMap's code tree (1 KiB each): Adobe's 4-byte UTF-32 CMaps need about 4400;
// a code-space range over all four-byte codes would ask for 16 million (16 GiB).
constexpr int maxCMapSubTables = 1 << 14;

// Highest code a code-to-Unicode map holds: character codes of fonts have at most two bytes and
// re-mapped Unicode values end at 0x10FFFF; a larger code would size a table of gigabytes.
constexpr uint32_t maxMappedCode = 0x10FFFF;

// Code mappings one ToUnicode CMap may store, its usecmap files included: a full two-byte map
// stores 65536; a flood of 25-byte lines that each map the whole range again stops here (16 full
// maps, a few milliseconds), not after hours.
constexpr int64_t maxToUnicodeStores = int64_t(1) << 20;

// Outline items read from one First/Next chain: real outlines hold a few thousand at one level;
// the outline is read at every load, so a chain of a million items costs a bounded fraction of a
// second and a few MiB, and a Next that leads back stops at its first repeat.
constexpr int maxOutlineItems = 1 << 16;

// Levels of outline items: real outlines nest a few deep; items at the last level get no
// children, so a First that leads back to an ancestor cannot make a tree walk endless.
constexpr int maxOutlineDepth = 64;

// Unicode values kept of one outline title, and of all titles of one chain together: titles are
// a line of text; one long title shared by every item of a long chain would otherwise cost
// gigabytes (the rest of a title is dropped).
constexpr int maxOutlineTitleLength = 4096;
constexpr int64_t maxOutlineChainTitleValues = int64_t(1) << 22;

// Configuration files included inside each other: real setups nest one or two; the bound stops a
// file that includes itself before the stack or the open files run out.
constexpr int maxConfigIncludeDepth = 16;

// Font files written as PostScript font programs (the CFF converters):
// Subroutine calls nested in one charstring: the Type 2 charstring format's own limit.
constexpr int maxCharstringSubrDepth = 10;
// Converted bytes of one glyph: real glyphs take a few kilobytes; nested subroutine calls could
// otherwise multiply a few bytes of input to gigabytes.
constexpr int maxConvertedGlyphBytes = 1 << 16;
// Converted bytes of one font's glyphs, all together: the largest CID-keyed fonts take tens of
// megabytes; glyphs past the budget are left out.
constexpr int64_t maxConvertedFontBytes = int64_t(1) << 28;

// PostScript calculator functions. Blocks nested in one another: real programs nest a few levels;
// compiling and running recurse once per level.
constexpr int maxPsCalcBlockDepth = 100;

// Code entries of one calculator program: real programs have a few hundred, the largest generated
// ones a few thousand. Every evaluation may walk the whole program, and an image evaluates it once
// per distinct sample value, so a decompressed bomb of operators must not grow it without bound.
constexpr int maxPsCalcCodeEntries = 1 << 16;

// Bytes kept of one calculator token: no operator name has more than 8, and a number longer than
// this gives the same value as its first bytes do (integers saturate). The rest is read and dropped.
constexpr int maxPsCalcTokenLength = 256;

// Shadings and patterns. Vertices of one triangle mesh and patches of one patch mesh: the whole
// mesh is held in memory (about 150 bytes a vertex, 800 a patch), so a small compressed stream
// must not ask for gigabytes; real meshes have a few thousand.
constexpr int maxMeshVertices = 1 << 20;
constexpr int maxMeshPatches = 1 << 17;

// Tiles of one tiling fill: each runs the cell, and writes the images in it, once. Real fills
// cover a page with a few hundred; a tiny step would otherwise ask for billions.
constexpr int64_t maxTilesPerFill = 100000;

// Tiling steps below this, in pattern space, are refused: no real pattern repeats at a
// millionth of a unit, and the tile range of smaller steps leaves every countable size.
constexpr double minTilingStep = 1e-6;

// Tiling fills inside the cells of other tiling fills: real files nest one or two; each level
// multiplies the tiles of the one above.
constexpr int maxTilingDepth = 8;

// Object streams kept parsed between fetches, and the decoded bytes they were built from, all
// together: objects of one stream tend to be fetched together, but an outline or a page tree
// whose items alternate between streams would otherwise decode and parse a whole stream at every
// step. Real streams hold a few hundred objects in tens of KiB; the parsed objects take a few
// times their bytes; the newest stream is kept whatever its size.
constexpr int maxCachedObjectStreams = 64;
constexpr int64_t maxCachedObjectStreamBytes = int64_t(1) << 23;

// Decoded bytes read and objects parsed, over the life of one document, to build object streams
// again after they left the cache: real files build few streams again, and those rarely; more
// streams than the cache keeps, visited in rotation, would repeat the work without bound. Either
// measure alone can be defeated (a few huge objects, or masses of tiny ones); together they bound
// the work to a few seconds. Past either, objects of streams no longer kept are null.
constexpr int64_t maxObjectStreamRebuildBytes = int64_t(1) << 27;
constexpr int64_t maxObjectStreamRebuildMembers = int64_t(1) << 20;

// JPEG 2000 (JPX) codestreams.
// Components of one image: the format's own maximum.
constexpr int maxJpxComponents = 16384;
// Tiles of one image: a tile-part addresses its tile by a 16-bit index.
constexpr int maxJpxTiles = 65535;
// Wavelet decomposition levels of a component: the format's own maximum.
constexpr int maxJpxLevels = 32;
// Tile components, precincts and code-blocks set up for one image, all tiles together: real
// files need a few thousand of each (a 24-megapixel photograph has about 20000 code-blocks, and
// precincts of 16 x 16 give it some 400000); a few bytes of tile-part headers must not ask for
// billions of structures (each costs a few hundred bytes at most).
constexpr int64_t maxJpxTileComponents = int64_t(1) << 18;
constexpr int64_t maxJpxPrecincts = int64_t(1) << 20;
constexpr int64_t maxJpxCodeBlocks = int64_t(1) << 21;
// Sample bytes of the decoded image (4 per sample, all tiles and components): the single-buffer
// bound, since the whole image is decoded before its first row is delivered.
constexpr int64_t maxJpxSampleBytes = maxBufferBytes;

// JBIG2 decoding.
// Bytes of one JBIG2 bitmap (page, region, symbol, pattern or plane): 2^31 pixels, a 600 dpi page
// of 1.9 x 1.9 m; a segment that asks for more is damaged, and its bitmap has no data.
constexpr int64_t maxJbig2BitmapBytes = int64_t(1) << 28;
// Symbols known to one symbol dictionary or text region, input and new together: real
// dictionaries hold a few thousand. The bound keeps symbol codes at 20 bits, the symbol-ID
// contexts at 2 MiB, and symbol tables far from any size overflow.
constexpr int64_t maxJbig2Symbols = int64_t(1) << 20;
// Patterns of one pattern dictionary: halftones use up to 256 gray levels, rarely 4096; each
// pattern is a bitmap of its own.
constexpr int64_t maxJbig2Patterns = int64_t(1) << 16;
// Rows of one code table segment: the standard tables have at most 22, an encoder's own a few
// dozen; decoding searches the rows one by one.
constexpr int maxJbig2TableRows = 1 << 12;
// Pixels all region and dictionary decoders of one reading of a JBIG2 stream may decode: a
// multiple of the page area (real pages decode it once or twice, refinements included), and
// floors for what comes before any page size is known: 16M pixels for the globals (ten thousand
// symbols of 40 x 40), 1M for the page data until its page information. A segment header of a
// few bytes can ask for a region of 2^31 pixels; without a bound a handful of them take minutes.
constexpr int64_t jbig2WorkPerPagePixel = 8;
constexpr int64_t minJbig2GlobalsWork = int64_t(1) << 24;
constexpr int64_t minJbig2PageWork = int64_t(1) << 20;

// Fonts. Bytes read of one embedded font file or ToUnicode stream: the largest real fonts (CID
// fonts of East Asian scripts) take some tens of megabytes; a small compressed bomb must not fill
// memory. A longer stream is reported and the font goes on without it.
constexpr int maxFontStreamBytes = 1 << 26;
// What one document keeps of its decoded font files and ToUnicode maps; past it, fonts read their
// streams again each time they are built, as if nothing were kept.
constexpr int64_t maxFontCacheBytes = int64_t(1) << 27;
// CIDToGIDMap entries: CIDs stop at 65535, so a longer map is damaged; the rest is not read.
constexpr int maxCidToGlyphEntries = 1 << 16;
// Entries of one CID font's W or W2 array: one per CID at most is of any use, so a few times
// 65536 is plenty; repeated references to one large array must not fill memory.
constexpr int maxCidMetricEntries = 1 << 18;

} // namespace limits

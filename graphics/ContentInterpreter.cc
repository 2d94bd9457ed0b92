/*
 * Runs page content: operands are gathered from the parser until an operator arrives, which is
 * looked up in a sorted table, has its operands checked and is passed to a member handler. Streams
 * can run inside one another, so the parser, the graphics state stack and the operation counters
 * are shared by nested runs, and each run marks where its own saves begin. The device is told of
 * each state push and pop, and is flushed as operations add up. Depth caps and a budget for nested
 * operators bound the work one page can cause.
 */
#include "graphics/ContentInterpreter.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "graphics/ResourceSet.h"
#include "settings/GlobalSettings.h"
#include "stream/Stream.h"

namespace {

// Operand slots collected before an operator.
constexpr int maxOperands = 8;
// The device is flushed when the operation counter passes this.
constexpr int64_t flushInterval = 19999;
// The abort callback is asked after more than this many operations since the last poll.
constexpr int64_t pollInterval = 10;

// Short names that keep each table row on one line. They are undefined right after the table,
// since names such as N would otherwise replace identifiers in the code below.
#define N checkNothing
#define NUM checkNumber
#define COL checkColorOperand
#define CI &ContentInterpreter::

} // namespace

// Sorted by byte-wise comparison of the names; findOperator searches it.
const OperatorEntry ContentInterpreter::operatorTable[] = {
    {"\"", 3, {NUM, NUM, checkString}, CI handleSpacingNextLineShowText},
    {"'", 1, {checkString}, CI handleNextLineShowText},
    {"B", 0, {N}, CI handleFillStroke},
    {"B*", 0, {N}, CI handleEoFillStroke},
    {"BDC", 2, {checkName, checkProps}, CI handleBeginMarkedContent},
    {"BI", 0, {N}, CI handleBeginImage},
    {"BMC", 1, {checkName}, CI handleBeginMarkedContent},
    {"BT", 0, {N}, CI handleBeginText},
    {"BX", 0, {N}, CI handleBeginCompat},
    {"CS", 1, {checkName}, CI handleSetStrokeColorSpace},
    {"DP", 2, {checkName, checkProps}, CI handleMarkPoint},
    {"Do", 1, {checkName}, CI handleDrawXObject},
    {"EI", 0, {N}, CI handleEndImage},
    {"EMC", 0, {N}, CI handleEndMarkedContent},
    {"ET", 0, {N}, CI handleEndText},
    {"EX", 0, {N}, CI handleEndCompat},
    {"F", 0, {N}, CI handleFill},
    {"G", 1, {NUM}, CI handleSetStrokeGray},
    {"ID", 0, {N}, CI handleImageData},
    {"J", 1, {checkInt}, CI handleSetLineCap},
    {"K", 4, {NUM, NUM, NUM, NUM}, CI handleSetStrokeCmyk},
    {"M", 1, {NUM}, CI handleSetMiterLimit},
    {"MP", 1, {checkName}, CI handleMarkPoint},
    {"Q", 0, {N}, CI handleRestore},
    {"RG", 3, {NUM, NUM, NUM}, CI handleSetStrokeRgb},
    {"S", 0, {N}, CI handleStroke},
    {"SC", -4, {NUM, NUM, NUM, NUM}, CI handleSetStrokeColor},
    {"SCN", -5, {COL, COL, COL, COL, COL}, CI handleSetStrokeColorN},
    {"T*", 0, {N}, CI handleNextLine},
    {"TD", 2, {NUM, NUM}, CI handleMoveTextSetLeading},
    {"TJ", 1, {checkArray}, CI handleShowSpacedText},
    {"TL", 1, {NUM}, CI handleSetTextLeading},
    {"Tc", 1, {NUM}, CI handleSetCharSpacing},
    {"Td", 2, {NUM, NUM}, CI handleMoveText},
    {"Tf", 2, {checkName, NUM}, CI handleSetFont},
    {"Tj", 1, {checkString}, CI handleShowText},
    {"Tm", 6, {NUM, NUM, NUM, NUM, NUM, NUM}, CI handleSetTextMatrix},
    {"Tr", 1, {checkInt}, CI handleSetTextRender},
    {"Ts", 1, {NUM}, CI handleSetTextRise},
    {"Tw", 1, {NUM}, CI handleSetWordSpacing},
    {"Tz", 1, {NUM}, CI handleSetHorizScaling},
    {"W", 0, {N}, CI handleClip},
    {"W*", 0, {N}, CI handleEoClip},
    {"b", 0, {N}, CI handleCloseFillStroke},
    {"b*", 0, {N}, CI handleCloseEoFillStroke},
    {"c", 6, {NUM, NUM, NUM, NUM, NUM, NUM}, CI handleCurveTo},
    {"cm", 6, {NUM, NUM, NUM, NUM, NUM, NUM}, CI handleConcatMatrix},
    {"cs", 1, {checkName}, CI handleSetFillColorSpace},
    {"d", 2, {checkArray, NUM}, CI handleSetDash},
    {"d0", 2, {NUM, NUM}, CI handleSetCharWidth},
    {"d1", 6, {NUM, NUM, NUM, NUM, NUM, NUM}, CI handleSetCacheDevice},
    {"f", 0, {N}, CI handleFill},
    {"f*", 0, {N}, CI handleEoFill},
    {"g", 1, {NUM}, CI handleSetFillGray},
    {"gs", 1, {checkName}, CI handleSetExtGState},
    {"h", 0, {N}, CI handleClosePath},
    {"i", 1, {NUM}, CI handleSetFlatness},
    {"j", 1, {checkInt}, CI handleSetLineJoin},
    {"k", 4, {NUM, NUM, NUM, NUM}, CI handleSetFillCmyk},
    {"l", 2, {NUM, NUM}, CI handleLineTo},
    {"m", 2, {NUM, NUM}, CI handleMoveTo},
    {"n", 0, {N}, CI handleEndPath},
    {"q", 0, {N}, CI handleSave},
    {"re", 4, {NUM, NUM, NUM, NUM}, CI handleRectangle},
    {"rg", 3, {NUM, NUM, NUM}, CI handleSetFillRgb},
    {"ri", 1, {checkName}, CI handleSetRenderingIntent},
    {"s", 0, {N}, CI handleCloseStroke},
    {"sc", -4, {NUM, NUM, NUM, NUM}, CI handleSetFillColor},
    {"scn", -5, {COL, COL, COL, COL, COL}, CI handleSetFillColorN},
    {"sh", 1, {checkName}, CI handleShadingFill},
    {"v", 4, {NUM, NUM, NUM, NUM}, CI handleCurveToFromCurrent},
    {"w", 1, {NUM}, CI handleSetLineWidth},
    {"y", 4, {NUM, NUM, NUM, NUM}, CI handleCurveToEndControl},
};

#undef N
#undef NUM
#undef COL
#undef CI

// Taken from the table itself, so adding a row needs no second edit. It is also the exclusive
// upper bound of the search in findOperator.
const int ContentInterpreter::operatorCount =
    static_cast<int>(sizeof(operatorTable) / sizeof(operatorTable[0]));

// Sets up a whole page: the device decides the vertical direction, and isSubPage at 0 makes the
// destructor finish the page that initialize begins.
ContentInterpreter::ContentInterpreter(XrefTable *xrefIn, OutputDev *deviceIn, int pageNum,
                                       PdfDict *resourcesDict, double hDPI, double vDPI,
                                       const PdfRect &box, const PdfRect *cropBox, int rotate,
                                       AbortCheckCallback abortCheckIn, void *abortCheckDataIn) {
  isSubPage = 0;
  initialize(xrefIn, deviceIn, resourcesDict, hDPI, vDPI, box, cropBox, rotate,
             deviceIn->isTopDown(), abortCheckIn, abortCheckDataIn, true, pageNum);
}

// Sets up content drawn as part of something else: 72 dpi on both axes, no rotation, and no
// beginPage call. The destructor sees isSubPage and leaves finishPage out as well, so the device's
// page calls stay paired.
ContentInterpreter::ContentInterpreter(XrefTable *xrefIn, OutputDev *deviceIn,
                                       PdfDict *resourcesDict, const PdfRect &box,
                                       const PdfRect *cropBox, AbortCheckCallback abortCheckIn,
                                       void *abortCheckDataIn) {
  isSubPage = 1;
  initialize(xrefIn, deviceIn, resourcesDict, 72, 72, box, cropBox, 0, false, abortCheckIn,
             abortCheckDataIn, false, 0);
}

void ContentInterpreter::initialize(XrefTable *xrefIn, OutputDev *deviceIn, PdfDict *resourcesDict,
                                    double hDPI, double vDPI, const PdfRect &box,
                                    const PdfRect *cropBox, int rotate, bool upsideDown,
                                    AbortCheckCallback abortCheckIn, void *abortCheckDataIn,
                                    bool beginPage, int pageNum) {
  xref = xrefIn;
  printCommands = globalSettings && globalSettings->getPrintCommands();
  resources = new ResourceSet(xref, resourcesDict, nullptr);
  device = deviceIn;
  opCounter = 0;
  state = new GraphicsState(hDPI, vDPI, box, rotate, upsideDown);
  fontChanged = 0;
  pendingClip = clipNone;
  ignoreUndef = 0;
  if (beginPage) {
    device->beginPage(pageNum, state);
    device->setDefaultTransform(state->getCtm());
    device->syncAll(state);
  }
  // Copied before any content runs, so it keeps the starting transform whatever later "cm"
  // operators do to the state.
  for (int i = 0; i < 6; ++i)
    baseMatrix[i] = state->getCtm()[i];
  formDepth = 0;
  tilingDepth = 0;
  abortCheck = abortCheckIn;
  abortCheckData = abortCheckDataIn;
  parser = nullptr;
  stateDepth = 0;
  skippedSaves = 0;
  runBaseDepth = 0;
  runBaseSkipped = 0;
  runDepth = 0;
  reportedDeepSave = 0;
  nestedRuns = 0;
  reportedRunBudget = 0;
  nestedOperations = 0;
  // The allowance covers all nested runs of this interpreter together; runLoop counts against it
  // and does not reset the count when a new run starts.
  nestedOperationBudget = limits::maxNestedOperationsPerPage;

  // The crop box becomes the first clip, given to both the state and the device. No state is saved
  // before it, so no "Q" can take it away. The path is cleared at the end, or its four corners
  // would become part of the first path the content builds.
  if (cropBox) {
    state->moveTo(cropBox->x1, cropBox->y1);
    state->lineTo(cropBox->x2, cropBox->y1);
    state->lineTo(cropBox->x2, cropBox->y2);
    state->lineTo(cropBox->x1, cropBox->y2);
    state->closePath();
    state->clipToPath();
    device->clipPath(state);
    state->clearPath();
  }
}

// The order matters: saved states are popped while the device still has its page open, then the
// page is finished, and only then are the resource sets and the last state freed. This also clears
// up the saves a top-level run left open.
ContentInterpreter::~ContentInterpreter() {
  while (state->hasSaves())
    popState();
  if (!isSubPage)
    device->finishPage();
  while (resources)
    popResources();
  delete state;
}

// The device hears of the push while the old state is still current; after that the pointer moves
// to the one save returned. Code that kept the earlier pointer would no longer be working on the
// current state.
void ContentInterpreter::pushState() {
  device->pushState(state);
  state = state->save();
  ++stateDepth;
}

// The reverse order of pushState: the state is restored first, so the device receives the one that
// is now in force. With nothing saved, the depth stays as it is and the device is still called,
// with the unchanged state.
void ContentInterpreter::popState() {
  if (state->hasSaves()) {
    state = state->restore();
    --stateDepth;
  }
  device->popState(state);
}

void ContentInterpreter::pushResources(PdfDict *resourcesDict) {
  resources = new ResourceSet(xref, resourcesDict, resources);
}

// The outer set must be read before the inner one is deleted. Popping the last set leaves null,
// which is what ends the loop in the destructor.
void ContentInterpreter::popResources() {
  if (!resources)
    return;
  ResourceSet *outer = resources->getNext();
  delete resources;
  resources = outer;
}

// Gives the position in the innermost running stream, for error messages. It is -1 when no stream
// runs, and positions that do not fit an int are given as INT_MAX.
int ContentInterpreter::getStreamPos() {
  if (!parser)
    return -1;
  int64_t pos = parser->getLexer()->getPos();
  return pos > INT_MAX ? INT_MAX : static_cast<int>(pos);
}

// Adds without overflowing: the test subtracts n from the maximum instead of adding first, and a
// sum that would not fit stays at INT64_MAX.
void ContentInterpreter::countOperations(int64_t n) {
  if (n > 0 && opCounter > INT64_MAX - n)
    opCounter = INT64_MAX;
  else
    opCounter += n;
}

void ContentInterpreter::runContent(PdfObject *content, bool topLevel) {
  // All elements are checked before anything runs, so an array with one wrong element draws
  // nothing at all. These early returns come before the marks, the parser and runDepth are
  // changed, and so have nothing to undo.
  if (content->isArray()) {
    PdfArray *array = content->getArray();
    for (int i = 0; i < array->getLength(); ++i) {
      PdfObject element;
      array->get(i, &element);
      bool isStream = element.isStream();
      element.free();
      if (!isStream) {
        reportError(-1, "Weird page contents");
        return;
      }
    }
  } else if (!content->isStream()) {
    reportError(-1, "Weird page contents");
    return;
  }
  if (runDepth >= limits::maxContentRunDepth) {
    reportError(getStreamPos(), "Content streams nested too deeply");
    return;
  }

  // A run may pop only the states it pushed itself; the outer run's marks come back at the end.
  int outerBaseDepth = runBaseDepth;
  int outerBaseSkipped = runBaseSkipped;
  // Entered with stateDepth 3, a nested stream holding "q Q Q" goes to 4 and back to 3; its second
  // "Q" finds the depth equal to the mark and leaves the outer run's state alone.
  runBaseDepth = stateDepth;
  runBaseSkipped = skippedSaves;
  PdfParser *outerParser = parser;
  ++runDepth;

  parser = new PdfParser(xref, new PdfLexer(xref, content));
  runLoop(topLevel);
  delete parser;
  parser = outerParser;

  // A nested stream that ends with open saves is brought back to its starting depth, so its caller
  // goes on with the state it had. This must happen before the outer marks return, since the loop
  // compares with this run's own mark. Top-level saves stay until the destructor.
  if (!topLevel) {
    while (stateDepth > runBaseDepth)
      popState();
    skippedSaves = runBaseSkipped;
  }
  --runDepth;
  runBaseDepth = outerBaseDepth;
  runBaseSkipped = outerBaseSkipped;
}

void ContentInterpreter::runLoop(bool topLevel) {
  PdfObject args[maxOperands];
  int numArgs = 0;
  int64_t pollMark = 0;
  // The counter is shared with the outer run, which goes on from whatever value a nested run
  // leaves behind. A mark taken earlier by the outer loop can thus be higher than the counter.
  opCounter = 0;

  PdfObject obj;
  parser->parseObject(&obj);
  while (!obj.isEof()) {
    if (obj.isCmd()) {
      if (printCommands) {
        obj.print(stdout);
        for (int i = 0; i < numArgs; ++i) {
          std::fputc(' ', stdout);
          args[i].print(stdout);
        }
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      execOperator(&obj, args, numArgs);
      obj.free();
      for (int i = 0; i < numArgs; ++i)
        args[i].free();
      numArgs = 0;

      countOperations(1);
      // Forms drawing forms multiply their operators: past the page's budget every nested run
      // ends and none starts again.
      if (!topLevel && ++nestedOperations > nestedOperationBudget) {
        // The flag keeps this to one message per interpreter, since each enclosing nested run also
        // passes the budget after its next operator and stops here in turn.
        if (!reportedRunBudget) {
          reportError(getStreamPos(), "Too many forms drawn on one page; the rest are skipped");
          reportedRunBudget = 1;
        }
        nestedRuns = limits::maxNestedRunsPerPage;
        break;
      }
      if (opCounter > flushInterval) {
        device->flushOutput();
        opCounter = 0;
      }
      if (abortCheck) {
        // A flush or a nested run may have set the counter back below the mark; without this the
        // difference would stay negative and the callback would not be asked for a long time. From
        // a mark of 0, the first poll comes at 11.
        if (opCounter < pollMark)
          pollMark = 0;
        if (opCounter - pollMark > pollInterval) {
          if ((*abortCheck)(abortCheckData))
            break;
          pollMark = opCounter;
        }
      }
    } else if (numArgs < maxOperands) {
      args[numArgs++] = obj; // moved in: the slot now owns what obj held
      // Without this the next parse or free would act on a value the slot owns, and it would be
      // released twice.
      obj.initNone();
    } else {
      reportError(getStreamPos(), "Too many args in content stream");
      if (printCommands) {
        std::fputs("throwing away arg: ", stdout);
        obj.print(stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
      obj.free();
    }
    parser->parseObject(&obj);
  }
  obj.free();

  if (numArgs > 0) {
    reportError(getStreamPos(), "Leftover args in content stream");
    if (printCommands) {
      std::printf("%d leftovers:", numArgs);
      for (int i = 0; i < numArgs; ++i) {
        std::fputc(' ', stdout);
        args[i].print(stdout);
      }
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    for (int i = 0; i < numArgs; ++i)
      args[i].free();
  }

  // Only the outermost run flushes at its end; operations of a nested run stay in the counter for
  // the outer one.
  if (topLevel && opCounter > 0)
    device->flushOutput();
}

void ContentInterpreter::execOperator(PdfObject *cmd, PdfObject *args, int numArgs) {
  const char *name = cmd->getCmd();
  const OperatorEntry *op = findOperator(name);
  if (!op) {
    if (ignoreUndef == 0)
      reportError(getStreamPos(), "Unknown operator '%s'", name);
    return;
  }
  PdfObject *argp = args;
  // A negative count means "up to that many": "SC" with -4 takes 0 to 4 operands and its handler
  // gets the actual number. Other operators need at least their count, and surplus operands are
  // dropped from the front, so "1 2 3 l" draws to (2, 3).
  if (op->operandCount < 0) {
    if (numArgs > -op->operandCount) {
      reportError(getStreamPos(), "Too many (%d) args to '%s' operator", numArgs, name);
      return;
    }
  } else {
    if (numArgs < op->operandCount) {
      reportError(getStreamPos(), "Too few (%d) args to '%s' operator", numArgs, name);
      return;
    }
    if (numArgs > op->operandCount) {
      argp += numArgs - op->operandCount;
      numArgs = op->operandCount;
    }
  }
  // Each operand is matched with the check at the same index, counted after any surplus was
  // skipped. One mismatch drops the whole operator, so handlers can rely on the operand types.
  for (int i = 0; i < numArgs; ++i) {
    if (!checkOperand(argp[i], op->checks[i])) {
      reportError(getStreamPos(), "Arg #%d to '%s' operator is wrong type (%s)", i, name,
                  argp[i].kindName());
      return;
    }
  }
  (this->*op->handler)(argp, numArgs);
}

const OperatorEntry *ContentInterpreter::findOperator(const char *name) {
  // Both bounds are exclusive: names at or below lo sort before the wanted one, names at or above
  // hi after it. Starting at -1 and operatorCount keeps mid inside the table. A match sets both
  // bounds to mid, which ends the loop with cmp at 0; otherwise cmp keeps the sign of the last
  // comparison.
  int lo = -1;
  int hi = operatorCount;
  int cmp = 1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    cmp = std::strcmp(operatorTable[mid].name, name); // strcmp compares bytes as unsigned
    if (cmp < 0)
      lo = mid;
    else if (cmp > 0)
      hi = mid;
    else
      lo = hi = mid;
  }
  return cmp == 0 ? &operatorTable[lo] : nullptr;
}

bool ContentInterpreter::checkOperand(const PdfObject &operand, OperandCheck check) {
  switch (check) {
  case checkBool:
    return operand.isBool();
  case checkInt:
    return operand.isInt();
  case checkNumber:
    return operand.isNum();
  case checkString:
    return operand.isString();
  case checkName:
    return operand.isName();
  case checkArray:
    return operand.isArray();
  // A property list may be written in place as a dictionary or given by name.
  case checkProps:
    return operand.isDict() || operand.isName();
  // The names are for patterns, which "SCN" and "scn" take after any numbers.
  case checkColorOperand:
    return operand.isNum() || operand.isName();
  // checkNothing ends up here and fails, which does no harm in rows with a count of 0 because
  // their checks are not consulted.
  default:
    return false;
  }
}

void ContentInterpreter::handleSave(PdfObject *args, int numArgs) {
  // Past the cap a "q" is only counted, and its "Q" only uncounts it, so balanced content
  // behaves the same while memory stays bounded.
  if (stateDepth >= limits::maxGraphicsStateDepth) {
    if (!reportedDeepSave) {
      reportError(getStreamPos(), "Too many nested graphics states");
      reportedDeepSave = 1;
    }
    ++skippedSaves;
    return;
  }
  pushState();
}

void ContentInterpreter::handleRestore(PdfObject *args, int numArgs) {
  // Counted saves are the innermost ones, so they must be used up before a real state is popped.
  // If two "q" were skipped at the cap, the next two "Q" only lower the count and the third pops.
  // Comparing with runBaseSkipped keeps a nested run from using up the outer run's skipped saves.
  if (skippedSaves > runBaseSkipped) {
    --skippedSaves;
    return;
  }
  if (stateDepth > runBaseDepth) {
    popState();
    return;
  }
  // Nothing of this run's own to pop: the state stays, as it does without any saved state.
  device->popState(state);
}

// A counter, not a flag, so that sections can nest: unknown operators are reported again only once
// every open "BX" has met its "EX".
void ContentInterpreter::handleBeginCompat(PdfObject *args, int numArgs) {
  ++ignoreUndef;
}

void ContentInterpreter::handleEndCompat(PdfObject *args, int numArgs) {
  // A stray "EX" is ignored; a negative count would silence execOperator, which reports only at
  // exactly 0.
  if (ignoreUndef > 0)
    --ignoreUndef;
}

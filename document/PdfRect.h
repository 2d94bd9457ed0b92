// A rectangle of default user space: page boxes, annotation and link rectangles.
#pragma once

struct PdfRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // lower-left and upper-right corners

  PdfRect() = default;
  PdfRect(double x1In, double y1In, double x2In, double y2In)
      : x1(x1In), y1(y1In), x2(x2In), y2(y2In) {}
};

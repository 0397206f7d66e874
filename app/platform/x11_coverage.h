#pragma once
// Tells which of this process's top-level windows another window covers entirely (X11
// visibility events on Qt's own display connection). A fully covered window carries the
// dynamic property "qbCovered" = true; the kit's animations read it and stop drawing.

class QWidget;

// Starts watching `window` (a top-level window), also through its native window being made
// again; X11 only.
void watchWindowCoverage(QWidget* window);

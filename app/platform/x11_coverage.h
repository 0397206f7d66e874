#pragma once
// Tells which of this process's top-level windows another window covers entirely (X11
// visibility events on Qt's own display connection). A fully covered window carries the
// dynamic property "qbCovered" = true; the kit's animations read it and stop drawing.

// Starts watching every top-level window of the application; once per process, X11 only.
void watchWindowCoverage();

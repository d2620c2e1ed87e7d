// The screen column at which Orvane.efi draws a picture's left edge (row 0 is
// its top). The application draws there; the host tools leave the columns
// left of it out of the screen a picture must fit; the test suites read the
// number from this file (Tests/Support/picture_tools.py).
#ifndef ORVANE_DRAW_COLUMN_H_
#define ORVANE_DRAW_COLUMN_H_

#define ORVANE_DRAW_COLUMN 320

#endif  // ORVANE_DRAW_COLUMN_H_

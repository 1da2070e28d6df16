#pragma once

class QWidget;

// Puts a top-level window, frame included, in the middle of the primary screen's available
// area: now, and once more when it is first exposed, by which time the window manager has
// given it its frame (X11 knows the frame only then; Windows as soon as the window exists).
void centreOnScreen(QWidget &window);

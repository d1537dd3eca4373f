#pragma once

class QAbstractItemView;

namespace platform {

// Under a dark palette some styles draw an unticked box of a list row in nearly the colour of the
// list's background. This draws the view's tick boxes there in the palette's text colour on its
// base; under a light palette they stay the style's own.
void keepTickBoxesVisible(QAbstractItemView *view);

} // namespace platform

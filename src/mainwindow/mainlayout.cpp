#include "mainwindow/mainlayout.h"

namespace mainwindow {

namespace {
constexpr double ListMargin = 4; // between the list and the window's edges and the picker
constexpr double ButtonsRightMargin = 8;
constexpr double ButtonGap = 64; // between two command buttons
constexpr double FilterGap = 32; // between the filter boxes and the first button
} // namespace

LayoutResult ComputeLayout(const LayoutInput &in)
{
    LayoutResult r;
    r.list.x = ListMargin;
    r.list.y = in.pickerTop + in.pickerHeight + ListMargin;
    r.list.width = in.innerWidth - 2 * ListMargin;
    r.list.height = in.innerHeight - r.list.y - in.statusHeight;

    r.syncLeft = in.innerWidth - ButtonsRightMargin - in.syncWidth;
    r.booksLeft = r.syncLeft - ButtonGap - in.booksWidth;
    r.clearLeft = r.booksLeft - ButtonGap - in.clearWidth;
    r.refreshLeft = r.clearLeft - ButtonGap - in.refreshWidth;
    r.filterWidth = r.refreshLeft - in.txtALeft - FilterGap;

    r.labelLeft = r.list.x + (r.list.width - in.labelWidth) / 2;
    r.labelTop = r.list.y + (r.list.height - in.labelHeight) / 2;
    return r;
}

OuterSize ClampOuterSize(OuterSize outer)
{
    if (outer.width < design::MinimumOuterWidth)
        outer.width = design::MinimumOuterWidth;
    if (outer.height < design::MinimumOuterHeight)
        outer.height = design::MinimumOuterHeight;
    return outer;
}

} // namespace mainwindow

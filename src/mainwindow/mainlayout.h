#pragma once

// Geometry of the main window in twips, computed without any widget so that every rule can be
// checked with plain numbers.
namespace mainwindow {

// Places of the controls as designed (x, y, width, height).
struct TwipsRect {
    double x = 0, y = 0, width = 0, height = 0;
};

namespace design {
constexpr double InnerWidth = 8745;
constexpr double InnerHeight = 6570;
constexpr double MinimumOuterWidth = 6000;
constexpr double MinimumOuterHeight = 6000;
constexpr double ColumnWidth = 1440;        // every column of the result list at start
constexpr double CountPanelMinWidth = 1440; // status panel "kBooks"

constexpr TwipsRect txtA{1200, 0, 3255, 285};
constexpr TwipsRect txtT{1200, 300, 3255, 285};
constexpr TwipsRect txtS{1200, 600, 3255, 285};
constexpr TwipsRect objDTPicker{1200, 900, 3255, 315};
constexpr TwipsRect Label1{660, 60, 495, 255};
constexpr TwipsRect Label2{0, 360, 1155, 255};
constexpr TwipsRect Label3{660, 660, 495, 255};
constexpr TwipsRect Label4{660, 960, 495, 255};
constexpr TwipsRect cmdRefresh{4500, 0, 915, 1215};
constexpr TwipsRect cmdClear{5460, 0, 915, 1215};
constexpr TwipsRect cmdBooks{6420, 0, 915, 1215};
constexpr TwipsRect cmdSync{7380, 0, 915, 1215};
constexpr TwipsRect objStatus{0, 6255, 8745, 315};
} // namespace design

// What one layout pass reads: the window's inner size and the sizes it does not change.
struct LayoutInput {
    double innerWidth = design::InnerWidth;
    double innerHeight = design::InnerHeight;
    double txtALeft = design::txtA.x;
    double pickerTop = design::objDTPicker.y;
    double pickerHeight = design::objDTPicker.height;
    double statusHeight = design::objStatus.height;
    double refreshWidth = design::cmdRefresh.width;
    double clearWidth = design::cmdClear.width;
    double booksWidth = design::cmdBooks.width;
    double syncWidth = design::cmdSync.width;
    double labelWidth = 0; // Label5 sized to its text
    double labelHeight = 0;
};

// What it sets.
struct LayoutResult {
    TwipsRect list; // lstBooks
    double syncLeft = 0;
    double booksLeft = 0;
    double clearLeft = 0;
    double refreshLeft = 0;
    double filterWidth = 0; // txtA, then txtS, txtT and the date picker
    double labelLeft = 0;   // Label5, centred over the list's area
    double labelTop = 0;
};

// The list fills the space between the filter area and the status bar, the buttons keep to the
// top right corner, the filter boxes stretch up to the buttons. Each value is computed from the
// ones before it, in that order.
LayoutResult ComputeLayout(const LayoutInput &in);

struct OuterSize {
    double width = 0;
    double height = 0;
};

// The outer size after the minimum of 6000 x 6000 is applied; each direction on its own.
OuterSize ClampOuterSize(OuterSize outer);

} // namespace mainwindow

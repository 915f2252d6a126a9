/*
 * Fills the bar in two parts and paints the text once for each, at the same origin but clipped to
 * that part. A letter that crosses the boundary thus changes colour exactly there.
 */
#include "progress_bar.h"

namespace {

void PaintTextPart(TDC& dc, const TRect& clip, TColor color, const TPoint& origin, const std::string& text)
{
    // An empty part, as at 0 or 100 percent, has nothing to paint.
    if (clip.Width() <= 0)
        return;
    int saved = dc.SaveDC();
    dc.IntersectClipRect(clip);
    dc.SetTextColor(color);
    dc.TextOut(origin.x, origin.y, text);
    dc.RestoreDC(saved);
}

} // namespace

void PaintProgressBar(TDC& dc, const TRect& area, int percent, const std::string& text)
{
    const TSize extent = dc.GetTextExtent(text);
    const TPoint origin((area.left + area.right - extent.cx) / 2, (area.top + area.bottom - extent.cy) / 2);
    const int savedMode = dc.SetBkMode(TRANSPARENT);
    TRect edge = area;
    dc.DrawEdge(edge, EDGE_SUNKEN, BF_RECT | BF_SOFT);
    TRect inner = area.InflatedBy(-2, -2);
    // The fraction is cut off: 150 pixels at 33 percent give 49. Percent must lie within 0 to 100
    // for both parts to fit.
    int filled = int(inner.Width() * percent * 0.01);
    TRect done(inner.left, inner.top, inner.left + filled, inner.bottom);
    TRect rest(inner.left + filled, inner.top, inner.right, inner.bottom);
    dc.FillRect(done, TBrush(TColor(0, 0, 255)));
    dc.FillRect(rest, TBrush(TColor::White));
    PaintTextPart(dc, done, TColor::White, origin, text);
    PaintTextPart(dc, rest, TColor(0, 0, 255), origin, text);
    dc.SetBkMode(savedMode);
}

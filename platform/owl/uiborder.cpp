/*
 * Draws a raised edge around Frame, sunken for style ButtonDn.
 */
#include "owl/uiborder.h"

void TUIBorder::Paint(TDC& dc) const
{
    TRect rect = Frame;
    UINT edge = Style == ButtonDn ? EDGE_SUNKEN : EDGE_RAISED;
    dc.DrawEdge(rect, edge, BF_RECT);
}

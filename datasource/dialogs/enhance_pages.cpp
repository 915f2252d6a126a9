// The pages at the enhancement dialog's tab positions 1 to 4.
#include "dlgadjust2.h"
#include "dlgbalance.h"
#include "dlgcurve.h"
#include "enhance_page.h"

UDialog* CreateEnhancePage(int32_t tab, TWindow* parent)
{
    switch (tab) {
    case 1:
        return new UDlgCurve(parent);
    case 2:
        return new UDlgNeutralize(parent);
    case 3:
        return new UDlgAdjust2(parent);
    case 4:
        return new UDlgBalance(parent);
    default:
        return nullptr;
    }
}

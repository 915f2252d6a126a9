/*
 * Passes a page's value change on to the running enhancement dialog.
 */
#include "enhance_page.h"

UEnhancePageOwner* CurrentEnhanceDialog = nullptr;

void NotifyEnhanceDialog()
{
    if (CurrentEnhanceDialog)
        CurrentEnhanceDialog->UpdateSamples(0);
}

// The enhancement dialog as its pages see it: the one notification a page
// sends after a change of its values, and the neutralize page's picker.
#pragma once

class UEnhancePageOwner {
public:
    virtual ~UEnhancePageOwner() = default;
    // allSamples 0: store the pages into the chosen sample and redraw it;
    // 1: redraw both samples.
    virtual void UpdateSamples(int allSamples) = 0;
    // Starts picking a neutral colour on the chosen sample.
    virtual void StartPicker() = 0;
};

// The enhancement dialog while it runs; null otherwise. Pages do nothing
// towards it while it is null.
extern UEnhancePageOwner* CurrentEnhanceDialog;

// UpdateSamples(0) on the current dialog, when there is one.
void NotifyEnhanceDialog();

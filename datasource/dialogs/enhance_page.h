// The page protocol of the enhancement dialog: what the dialog calls on its
// five pages, and what a page calls on the running dialog.
//
// Tab positions: 0 levels (331), 1 curves (332), 2 neutralize (337),
// 3 colour adjustment (336), 4 balance (333). Every page derives from
// UDialog (made without a module, the tab control as its parent window) and
// from the protocol class of its role below:
//   UDlgLevel      : UDialog, UEnhanceLevelPage
//   UDlgCurve      : UDialog, UEnhanceCurvePage
//   UDlgBalance    : UDialog, UEnhanceBalancePage
//   UDlgAdjust2    : UDialog, UEnhanceAdjustPage            (colour adjustment)
//   UDlgNeutralize : UDlgAdjust2, UEnhanceNeutralizePicker  (neutralize)
#pragma once

#include <owl/window.h>

#include <cstdint>

#include "jobs/scan_job.h"
#include "tone/histogram.h"

class UDialog;

// The side of the enhancement dialog its pages see (UDlgEnhance derives
// from it).
class UEnhancePageOwner {
public:
    // After each change of a page's values by the user (typing, dragging,
    // Auto, Load) a page calls UpdateSamples(0).
    virtual void UpdateSamples(int32_t allSamples) = 0;
    // The neutralize page's picker button.
    virtual void StartPicker() = 0;

protected:
    ~UEnhancePageOwner() = default;
};

// The running enhancement dialog, set and cleared by the enhancement
// commands; pages do nothing through it when it is null.
inline UEnhancePageOwner* CurrentEnhanceDialog = nullptr;

// Levels: channel order of the five arrays 0 red, 1 green, 2 blue, 3 master,
// 4 gray. SetHistograms / SetHistogram fix the channel count and come before
// SetLevels.
class UEnhanceLevelPage {
public:
    virtual void SetHistograms(const UHistogram& master, const UHistogram& red,
                               const UHistogram& green, const UHistogram& blue) = 0;
    virtual void SetHistogram(const UHistogram& gray) = 0;
    virtual void SetLevels(const ChannelValues& highlight, const ChannelValues& shadow,
                           const ChannelValues& gamma, const ChannelValues& outHighlight,
                           const ChannelValues& outShadow) = 0;
    virtual void GetLevels(ChannelValues& highlight, ChannelValues& shadow, ChannelValues& gamma,
                           ChannelValues& outHighlight, ChannelValues& outShadow) = 0;

protected:
    ~UEnhanceLevelPage() = default;
};

// Curves: a single-channel job keeps its gray curve in the job's master
// curve (SetCurve / GetCurve); colour jobs use SetCurves / GetCurves.
class UEnhanceCurvePage {
public:
    virtual void SetCurves(const UCurve& master, const UCurve& red, const UCurve& green,
                           const UCurve& blue) = 0;
    virtual void SetCurve(const UCurve& master) = 0;
    virtual void GetCurves(UCurve& master, UCurve& red, UCurve& green, UCurve& blue) = 0;
    virtual void GetCurve(UCurve& master) = 0;

protected:
    ~UEnhanceCurvePage() = default;
};

// Balance: nine values, value[tone + 3 * axis] as UBalance keeps them.
class UEnhanceBalancePage {
public:
    virtual void SetBalance(const int32_t values[9], int32_t tone) = 0;
    virtual void GetBalance(int32_t values[9]) = 0;

protected:
    ~UEnhanceBalancePage() = default;
};

// Colour adjustment and neutralize: hue 0..359, saturation 0..100,
// lightness 0..200 (UAdjust2).
class UEnhanceAdjustPage {
public:
    virtual void SetValues(int32_t hue, int32_t saturation, int32_t lightness) = 0;
    virtual void GetValues(int32_t& hue, int32_t& saturation, int32_t& lightness) = 0;

protected:
    ~UEnhanceAdjustPage() = default;
};

// The neutralize page's picked colour, 0x00BBGGRR.
class UEnhanceNeutralizePicker {
public:
    virtual uint32_t GetPickedColor() = 0;
    virtual void SetPickedColor(uint32_t color) = 0;

protected:
    ~UEnhanceNeutralizePicker() = default;
};

// Makes the page object of tab 1..4 (not its window): curves, neutralize,
// colour adjustment or balance, with `parent` (the tab control) as parent
// window; null for another tab. Defined beside the pages themselves.
UDialog* CreateEnhancePage(int32_t tab, TWindow* parent);

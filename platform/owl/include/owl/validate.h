// Input validators of edit controls.
#pragma once

#include <bitset>
#include <string>

class TWindow;

class TValidator {
public:
    virtual ~TValidator() = default;
    // Input as it is typed: false refuses the change.
    virtual bool IsValidInput(const std::string& input, bool suppressFill) { return true; }
    // The finished input.
    virtual bool IsValid(const std::string& input) { return IsValidInput(input, false); }
    // Tells the user about refused input.
    virtual void Error(TWindow* owner);
};

// Accepts only characters of a set written as single characters and ranges:
// "0-9", "-0-9" (a minus sign first or last is itself), "0-9.", "+-*" (a
// reversed range: its two ends only), "\\-" (a backslash makes the next
// character literal).
class TFilterValidator : public TValidator {
public:
    explicit TFilterValidator(const char* validChars);
    bool IsValidInput(const std::string& input, bool suppressFill) override;
    bool IsValidChar(unsigned char c) const { return ValidChars[c]; }

private:
    std::bitset<256> ValidChars;
};

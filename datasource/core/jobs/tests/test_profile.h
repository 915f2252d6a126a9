// A profile reference record for the tests of the profile keys: four texts
// and a list index, -1 when none is chosen.
#pragma once

#include <cstdint>
#include <string>

struct TestProfile {
    std::string manufacturer, model, setting, description;
    int32_t index = -1;

    const char* GetManufacturer() const { return manufacturer.c_str(); }
    const char* GetModel() const { return model.c_str(); }
    const char* GetSetting() const { return setting.c_str(); }
    const char* GetDescription() const { return description.c_str(); }
    void SetManufacturer(const char* t) { manufacturer = t; }
    void SetModel(const char* t) { model = t; }
    void SetSetting(const char* t) { setting = t; }
    void SetDescription(const char* t) { description = t; }
    int32_t GetIndex() const { return index; }
    void SetIndex(int32_t i) { index = i; }
};

// List box, check box, radio button and group box controls.
#pragma once

#include <string>

#include "owl/controls.h"

class TListBox : public TControl {
public:
    TListBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TListBox(TWindow* parent, int resourceId, TModule* module = nullptr);
    const char* GetClassName() override { return "LISTBOX"; }

    // Index of the new string, or a negative value on failure.
    int AddString(const std::string& text);
    int InsertString(const std::string& text, int index);
    int DeleteString(int index);
    void ClearList();
    int GetCount() const;
    // The text of an item; empty for an index outside the list.
    std::string GetString(int index) const;
    int FindExactString(const std::string& text, int startIndex = -1) const;
    // -1 when nothing is selected.
    int GetSelIndex() const;
    int SetSelIndex(int index);
};

// A combo box; the drop-down list style when created by its parent.
class TComboBox : public TControl {
public:
    TComboBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    TComboBox(TWindow* parent, int resourceId, TModule* module = nullptr);
    const char* GetClassName() override { return "COMBOBOX"; }

    int AddString(const std::string& text);
    void ClearList();
    int GetCount() const;
    std::string GetString(int index) const;
    int GetSelIndex() const;
    int SetSelIndex(int index);
};

class TCheckBox : public TButton {
public:
    TCheckBox(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module = nullptr);
    TCheckBox(TWindow* parent, int resourceId, TModule* module = nullptr);

    UINT GetCheck() const;
    void SetCheck(UINT state);
    void Check() { SetCheck(BST_CHECKED); }
    void Uncheck() { SetCheck(BST_UNCHECKED); }
    bool IsChecked() const { return GetCheck() == BST_CHECKED; }
};

class TRadioButton : public TCheckBox {
public:
    TRadioButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module = nullptr);
    TRadioButton(TWindow* parent, int resourceId, TModule* module = nullptr);
};

class TGroupBox : public TControl {
public:
    TGroupBox(TWindow* parent, int id, const char* text, int x, int y, int w, int h, TModule* module = nullptr);
    TGroupBox(TWindow* parent, int resourceId, TModule* module = nullptr);
    const char* GetClassName() override { return "BUTTON"; }
};

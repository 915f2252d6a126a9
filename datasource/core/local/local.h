// Localised texts of the data source: one process-wide table of texts by id,
// read from velora40.loc in the Windows folder. A ULocal is a handle on it.
#pragma once

#include <windows.h>

#include <string>

// Ids of the localised texts used by name in the code.
enum LocalTextId : int {
    kTextDlgLocalFont = 20001,
    kTextDlgLocalFontWin16 = 20002,
    kTextDlgLocalFontSize = 20003,
    kTextDlgLocalFontCharSet = 20004,
    kTextMsgError = 21002,
    kTextMsgUdNotFound = 21089,
    kTextMsgFileNotFound = 21218,
};

// Every string resource id whose text is a key of the localisation file, ending in 0.
extern const int LocalKeyIdTable[];

class ULocal {
public:
    ULocal();
    ULocal(const ULocal&);
    ULocal& operator=(const ULocal&) = default;
    ~ULocal();

    // Empties the table and reads velora40.loc from the Windows folder.
    bool Load();
    static void Clear();
    // Adds the texts of one localisation file; keys come from the string
    // resources of keyTable (ids ending in 0).
    bool LoadFile(const int* keyTable, const char* path);

    bool GetText(int id, std::string& text) const;
    std::string Text(int id) const;
    bool CopyText(int id, char* buffer, int size) const;

    std::string FontFace() const;
    long FontPointSize() const;
    void GetDialogFont(LOGFONTA& font) const;

    static int ReferenceCount();
};

// The module whose string resources hold the keys (the one this code is linked into).
HMODULE LocalResourceModule();

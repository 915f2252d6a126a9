/*
 * Holds the localised texts in one process-wide hash table that ULocal objects share; a ULocal has
 * no data of its own and only adds to a reference count. Loading reads the keys from the module's
 * string resources, sorts them, then parses the file and searches for each line's key to learn the
 * id its text is stored under. Lookups go through GetText, on which the copy and font functions
 * build. The table is emptied when the last handle goes.
 */
#include "local.h"

#include "localtext.h"
#include "msgbox.h"
#include "support/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <utility>
#include <vector>

// The closing 0 stops the loop in SortedKeys, so no entry before it may be 0. The array's address
// also tells LocalResourceModule which module it is in.
const int LocalKeyIdTable[] = {
#define LOCAL_KEY(id, key) id,
#include "local_keys.inc"
#undef LOCAL_KEY
    0,
};

namespace {

constexpr char kLocalFileName[] = "velora40.loc";
constexpr char kOpenErrorCaption[] = "Error";
// LoadFile drops the last three bytes, "%s" and the terminator: 21 - 3 leaves the 18 characters
// before the path. The text must therefore end in "%s".
constexpr char kOpenErrorText[] = "Can not open file %s";
constexpr char kDefaultFontFace[] = "MS Sans Serif";
constexpr long kDefaultPointSize = 8;
constexpr long kMaxDialogPointSize = 20;
constexpr int kBucketCount = 99;

struct LocalEntry {
    int id;
    std::string text;
};

// The one table behind every ULocal handle.
struct LocalTable {
    std::forward_list<LocalEntry> buckets[kBucketCount];
    int references = 0;

    void Clear()
    {
        for (auto& bucket : buckets)
            bucket.clear();
    }
    // A repeated id is not replaced but put in front, so Find meets the newest text first and a
    // later line wins. Id 20001 goes to bucket 20001 % 99 = 3.
    void Add(int id, std::string text) { buckets[id % kBucketCount].push_front({id, std::move(text)}); }
    const LocalEntry* Find(int id) const
    {
        for (const auto& entry : buckets[id % kBucketCount])
            if (entry.id == id)
                return &entry;
        return nullptr;
    }
};

LocalTable& Table()
{
    // Built on first use, inside the first ULocal constructor, so it is destroyed after that
    // handle, whose destructor still needs it.
    static LocalTable table;
    return table;
}

// Keeps the table alive while the library is loaded.
const ULocal staticHandle;

using KeyList = std::vector<std::pair<std::string, int>>;

// The keys are this library's own strings: they are read and sorted once per
// key table, not at every open.
const KeyList& SortedKeys(const int* keyTable)
{
    // The cache holds one key table, recognised by its address; asking for another refills the
    // same list, which changes what earlier references see.
    static const int* madeFrom = nullptr;
    static KeyList keys;
    if (madeFrom == keyTable)
        return keys;
    keys.clear();
    HMODULE module = LocalResourceModule();
    for (const int* id = keyTable; *id != 0; ++id) {
        char key[256];
        int length = LoadStringA(module, static_cast<UINT>(*id), key, sizeof key);
        // Ids without a string in the module are left out.
        if (length > 0)
            keys.emplace_back(std::string(key, length), *id);
    }
    // FindKey searches with strcmp too; the two orders must stay the same.
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
    madeFrom = keyTable;
    return keys;
}

// Binary search. 0 means not found, which is free because it ends the key table; an empty list
// starts with high = -1 and skips the loop.
int FindKey(const KeyList& keys, const std::string& key)
{
    int low = 0;
    int high = static_cast<int>(keys.size()) - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = std::strcmp(keys[middle].first.c_str(), key.c_str());
        if (order == 0)
            return keys[middle].second;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return 0;
}

} // namespace

HMODULE LocalResourceModule()
{
    HMODULE module = nullptr;
    // The unchanged reference count means that no caller has to free the module.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&LocalKeyIdTable), &module);
    return module;
}

ULocal::ULocal()
{
    ++Table().references;
}

// Delegates so that a copy is counted too; otherwise its destructor would take away a reference it
// never added.
ULocal::ULocal(const ULocal&) : ULocal() {}

ULocal::~ULocal()
{
    if (--Table().references == 0)
        Table().Clear();
}

int ULocal::ReferenceCount()
{
    return Table().references;
}

void ULocal::Clear()
{
    Table().Clear();
}

bool ULocal::Load()
{
    // Each open reads the file afresh, so a file removed since the last open
    // fails this one, and the table does not grow by a copy per open.
    Clear();
    return LoadFile(LocalKeyIdTable, (WindowsDir() + kLocalFileName).c_str());
}

bool ULocal::LoadFile(const int* keyTable, const char* path)
{
    const KeyList& keys = SortedKeys(keyTable);
    LocalFileRules rules;
    rules.trimTrailingBlanks = true;
    bool read = ReadLocalFile(path, rules, [&](const std::string& key, const std::string& text) {
        if (int id = FindKey(keys, key))
            Table().Add(id, text);
    });
    if (!read) {
        // The path is appended, not formatted: it may hold any character.
        std::string text = std::string(kOpenErrorText, sizeof kOpenErrorText - 3) + (path ? path : "");
        ShowMessageBox(GetFocus(), text.c_str(), kOpenErrorCaption, MB_OK);
        return false;
    }
    return true;
}

bool ULocal::GetText(int id, std::string& text) const
{
    // A negative id would give a negative remainder and so an index before the first bucket.
    if (id < 0)
        return false;
    const LocalEntry* entry = Table().Find(id);
    if (!entry)
        return false;
    text = entry->text;
    return true;
}

std::string ULocal::Text(int id) const
{
    std::string text;
    GetText(id, text);
    return text;
}

bool ULocal::CopyText(int id, char* buffer, int size) const
{
    std::string text;
    if (!buffer || size < 1 || !GetText(id, text))
        return false;
    // Keeps one character less than would fit: size 5 copies 3 and the terminator. Size 1 gives
    // -1, raised to 0 below.
    int count = std::min(size - 2, static_cast<int>(text.size()));
    count = std::max(count, 0);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return true;
}

std::string ULocal::FontFace() const
{
    std::string face;
    if (GetText(GetOsClass() == kOsWin32s ? kTextDlgLocalFontWin16 : kTextDlgLocalFont, face))
        return face;
    return kDefaultFontFace;
}

long ULocal::FontPointSize() const
{
    std::string size;
    if (!GetText(kTextDlgLocalFontSize, size))
        return kDefaultPointSize;
    return std::atol(size.c_str());
}

void ULocal::GetDialogFont(LOGFONTA& font) const
{
    font = LOGFONTA{};
    std::string face = FontFace();
    // Copies at most 31 characters; the terminator comes from the zeroed structure.
    std::strncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    font.lfWeight = 500;

    long size = FontPointSize();
    if (size < 0)
        size = kDefaultPointSize;
    size = std::min(size, kMaxDialogPointSize);
    HDC screen = GetDC(nullptr);
    long pixelsY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Rounds up to whole pixels, then to an even number: 8 points at 96 dpi give 839 / 72 = 11,
    // then 12. The negative sign asks for character height instead of cell height.
    long height = (size * pixelsY + 71) / 72;
    height = (height + 1) / 2 * 2;
    font.lfHeight = -height;

    std::string charSet;
    long set = GetText(kTextDlgLocalFontCharSet, charSet) ? std::atol(charSet.c_str()) : 0;
    // Without the clamp the cast would wrap, turning 300 into 44.
    font.lfCharSet = static_cast<BYTE>(std::clamp(set, 0L, 255L));
}

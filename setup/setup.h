// The setup program's install engine: install data of the source folder, the
// system tests, the copy list, the copy engine and the uninstall log. The
// program is procedural: plain records in globals, functions answering 1 for
// success and 0 for failure.
#pragma once

#include <windows.h>

#include <cstdint>

// --- Install data -------------------------------------------------------------

inline constexpr int kLanguageCount = 15;
inline constexpr int kComponentCount = 5;
inline constexpr int kMaxAdapters = 10;
inline constexpr int kMaxDisks = 100;
inline constexpr int kMaxListFields = 100;
inline constexpr int kListFieldChars = 64;
inline constexpr int kUserPathChars = 512;

enum WindowsKindValue : int { kWindows31 = 1, kWindows9x = 2, kWindowsNT = 4 };

enum LanguageIndex : int {
    kLangEnglish = 0, kLangGerman, kLangFrench, kLangJapanese, kLangChinese, kLangSChinese,
    kLangSpanish, kLangCzech, kLangPolish, kLangKorean, kLangDanish, kLangItalian, kLangDutch,
    kLangPortuguese, kLangSwedish,
};

struct SETTING {
    int WindowsKind;
    BOOL SupportNT;
    BOOL SupportWin31;
    BOOL SupportLocalize;
    BOOL ShowLicense;
    BOOL ShowUserPath;
    BOOL InstallUninstaller;
    BOOL SupportCustomInstall;
    BOOL InstallVedudUzorezu;
    BOOL InstallSCSIDriver;
    BOOL InstallEPPDriver;
    BOOL Install1394Driver;
    BOOL InstallUSBDriver;
    BOOL InstallStiDriver;
    BOOL InstallAllSCSICard;
    BOOL ShowHelp;
    BOOL SupportMMX;
    int Language;
    BOOL LanguageFixed;
    BOOL UseDetectedLanguage;
    BOOL CustomInstall;
    char DsVersion[16];
    char VeloraScan32Ini[32];
    char VeloraScan16Ini[32];
    char IccProfileDir[256];
    char CpDir[256];
    char PtDir[256];
};

// Component indexes of gComponent.
enum ComponentIndex : int { kCompVeloraScan = 0, kCompGuide, kCompMatch, kCompNetwork, kCompAuto };

struct SW_COMPONENT {
    BOOL selected;
    BOOL typical;
    BOOL custom;
    int nameId;
    int descriptionId;
    DWORD size;
};

// Copy operations of copy-list nodes and adapter drivers.
enum CopyOp : int {
    kCopyAlways = 0, kCheckDate, kCheckExist, kCheckVersion32, kCheckVersion16, kCheckInUse,
};

struct DRIVER32 {
    char file[64];
    char secondFile[256];
    char thirdField[64];
    int copyOp;
};

struct ADAPTER {
    char name[32];
    char Description[64];
    char Driver16[32];
    DRIVER32 DriverNT;
    DRIVER32 Driver32;
};

struct ADAPTERINFO {
    int count;
    int defaultIndex;
    int nSelected;  // -1: printer port, no adapter
    ADAPTER adapters[kMaxAdapters];
};

struct DISKINFO {
    int nDisk;
    char label[128];
    char tagFile[128];
    char folder[128];
    HGLOBAL hHandle;
};

struct DISKLIST {
    int count;
    DISKINFO* disks[kMaxDisks];
};

extern HINSTANCE ghInstance;
extern SETTING gSetting;
extern SW_COMPONENT gComponent[kComponentCount];
extern ADAPTERINFO gAdapterInfo;
extern DISKLIST gDiskInfo;
extern char gszSourceDir[MAX_PATH];
extern char gszSetupInf[MAX_PATH];
extern char gszAdapterInf[MAX_PATH];
extern char gszUserPath[kUserPathChars];
extern void* gpBuffer;
extern HGLOBAL ghBuffer;
extern DWORD gdwBufferSize;
extern char gszList[kMaxListFields][kListFieldChars];
extern BOOL gbSetupFailed;
extern BOOL gbRestart;
extern BOOL ScannerFound;
extern char ScannerModelName[64];
extern BOOL DriverLibraryUsable;

// The language keyword of a command line: its language index, or -1.
int FindLanguageKeyword(const char* commandLine);
// Start step 2: a keyword fixes the language and turns the language page off.
void ApplyCommandLineLanguage(const char* commandLine);

void GetSourceDirectory();
// Sets the source folder (a trailing backslash is added).
void SetSourceDirectory(const char* folder);
int LoadSetupInf();
int GetSettingBool(const char* key, const char* defaultText, const char* file);
int GetList(const char* text);
int LoadAdapterList(const char* adapterInf, ADAPTERINFO* info);
void ReadAdapterEntry(ADAPTER* adapter, const char* adapterInf);
int LoadSourceMedia(const char* setupInf, DISKLIST* list);
void FreeSourceMedia(DISKLIST* list);
void FreeSetupData();
int AllocBuffer(HGLOBAL* handle, void** pointer, DWORD bytes);
int FreeBuffer(HGLOBAL* handle, void** pointer);
// The copy operation named by a check-mode text (any case), else 0.
int CopyOpFromName(const char* name);
// The first disk record of that number, or null.
DISKINFO* FindDisk(int nDisk);
// Beep and an error box (caption string 10001) with a string resource
// filled with one text.
void ShowSetupError(int stringId, const char* value);

// --- System tests ---------------------------------------------------------------

using VersionExQuery = BOOL(WINAPI*)(OSVERSIONINFOA*);
using DiskFreeQuery = BOOL(WINAPI*)(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                    LPDWORD freeClusters, LPDWORD totalClusters);

// What the setup asks the system about its version and drives; tests put
// their own answers here. A null version query is found by name in kernel32.
struct SetupSystem {
    DWORD(WINAPI* getVersion)();
    VersionExQuery getVersionEx;
    UINT(WINAPI* getDriveType)(LPCSTR root);
    DiskFreeQuery getDiskFree;
};
SetupSystem& SetupSys();
void ResetSetupSystem();

int GetWindowsKind();
UINT GetDriveKind(int drive);
int IsWindows98SE();
int IsWindowsMillennium();
int IsWindows2000();
int IsStillImageWindows();
int IsMmxProcessor();
int RunAndWait(const char* commandLine);
int GetFileVersionString(const char* path, char* text, UINT size);
int RegisterUninstaller(const char* displayName, const char* command);
int ReadKcmsRegistry(char* drive, DWORD driveSize, char* cpDir, DWORD cpDirSize);
int ReadIccProfileRegistry(char* folder, DWORD size);

// --- Copy list ------------------------------------------------------------------

enum CopyGroup : int {
    kGroupVeloraScan = 0, kGroupMatch = 1, kGroupAuto = 2, kGroupGuide = 3, kGroupNetwork = 4,
    kGroupUninstaller = 5, kGroupAll = 10,
};

struct COPYITEM {
    int nDisk;
    int nGroupId;
    char szSection[64];
    char szSrcFile[512];
    DWORD dwSize;
    BOOL bCompressed;
    char szDesPath[256];
    char szDesFile[256];
    int nCopyOp;
    char szGroup[64];
    char szItem[64];
    char szItemFile[64];
    HGLOBAL hHandle;
    BOOL bCopy;
    COPYITEM* pPrev;
    COPYITEM* pNext;
};

extern COPYITEM* gpCopyList;
extern COPYITEM* gpNextCopyItem;
extern int gnAdapterType;
extern uint64_t gdwTotalSize;
extern uint64_t gdwCopiedSize;

int LoadCopyList(const char* setupInf);
int AddSectionFilesToCopyList(const char* pInfFile, const char* pSection, int nGroupId);
int AddAllFilesToCopyList(const char* pCopyPath, const char* pOffsetPath, const char* pSection, int nGroupId,
                          int nDisk);
int AddFileToCopyList(const char* pDesFile, const char* pSrcFile, int nGroupId, int nCopyOp);
int SetDesPathToCopyList(const char* pSection, const char* pPath);
int ConfirmCopyList();
uint64_t GetGroupSize(int nGroupId);
uint64_t GetTotalRequiredSize();
void SetCopyTagToCopyList(BOOL bCopy);
void SortCopyList(int nKey);
void FreeCopyList();
COPYITEM* NewCopyItem();
void DeleteCopyItem(COPYITEM* item);
void AddCopyItem(COPYITEM* after, COPYITEM* item);
void RemoveCopyItem(COPYITEM* item);
void ExchangeItem(COPYITEM* item);
// Replaces a percent key by its value in the install language's String
// section; 1 when replaced. text holds at least 64 characters.
int GetLocalString(char* text, const char* setupInf);
// The compressed file's name on the source: NAME.DLL -> NAME.DL_.
void MakeCompressedName(char* name, size_t size);

// --- Copy engine ----------------------------------------------------------------

// Messages to the current page dialog while copying.
enum CopyPageMessage : UINT { kMsgSourcePath = 1224, kMsgDestinationPath = 1225, kMsgPercent = 1226 };
// Answers of the insert-disk and copy-error dialogs.
enum CopyDialogAnswer : int { kAnswerAbort = 3, kAnswerRetry = 4, kAnswerIgnore = 5 };

// The page dialog shown now; the copy engine reports to it.
extern HWND ghCurrentPage;

int MyCopyFile(const char* destination, const char* source, int copyOp);
int CopyNextFile();
int IsDiskSpaceEnough();
int IsFileExist(const char* path);
int IsFileInUse(const char* path);
int IsDirectoryExist(const char* path);
int IsDirectoryValid(const char* path);
int MyCreateDirectory(const char* path);
int MyRemoveDirectory(const char* path);
int IsFloppyDrive(int drive);
uint64_t DriveFreeKB(int drive);
void MyGetWindowsDirectory(char* buffer, UINT size);
void MyGetSystemDirectory(char* buffer, UINT size);
void DeleteColorProcessorFiles();
// The two dialogs; each answers 3, 4 or 5. The insert-disk dialog may change
// gszSourceDir.
int ShowInsertDiskDialog(HWND parent, const char* label);
int ShowCopyErrorDialog(HWND parent, const char* path);

// SZDD-compressed files ("SZDD", mode 'A', the expanded length).
inline constexpr size_t kLzHeaderSize = 14;
// True when the file starts with a valid header; expandedLength from it.
bool ReadLzHeader(HANDLE file, uint32_t& expandedLength);

// --- Uninstall log ----------------------------------------------------------------

void CreateUninstallIni();
int CreateGroupUninstallIni(int nGroupId, const char* section, const char* iniPath);

// --- System configuration -------------------------------------------------------

// The ini-file step: driver and data-source ini, help path, colour engine,
// old utility settings, uninstall log. Always 1.
int CreateIniFiles();
int WriteDriverIni();
void WriteHelpPath();
int WriteColorConfig();
int WriteKcmsRegistry(const char* drive, const char* cpDir);
int WriteIccProfileRegistry(const char* folder);
int RemoveOldUtilityIni();
// Line edits of an ini file through SYSTEM.TMP in the Windows folder.
int RemoveIniLine(const char* section, const char* key, const char* value, const char* iniPath);
int InsertIniLine(const char* section, const char* key, const char* value, const char* iniPath);
int AddSystemIniDevice(const ADAPTER* adapter);
int AddConfigSysDevice(const ADAPTER* adapter);
int RegisterAdapter16(const ADAPTER* adapter);
int RunZr27Utility(const ADAPTER* adapter);
// The driver registration step; 1 success, 0 failure.
int RegisterAdapterDrivers();

// --- NT services and restart ------------------------------------------------------

int RegisterAdapterNT(const char* driverName);
int CreateClassService(const char* name);
int CreateMiniportService(const char* name);
int IsServiceRunning(const char* name);
int SetServiceStartType(const char* name, DWORD startType);
int RestartWindows();
int ShutdownSystemNT();
void RemoveOldClassDriver();

// Both restarts end here: ExitWindowsEx(EWX_REBOOT) or the local
// InitiateSystemShutdown with restart. Tests put a recorder in its place.
enum class RestartCall { ExitWindows, InitiateShutdown };
using RestartFunction = BOOL (*)(RestartCall call);
RestartFunction& RestartSeam();
void ResetRestartSeam();

// --- Program groups and scanner search -------------------------------------------

// The DDE service the program groups are made through ("PROGMAN").
const char*& ProgramManagerService();
int CreateProgramGroups(COPYITEM* node);

int FindScanner(char* text);
int QueryScannerName(char* text, const char* libraryPath);
int FindScanner16(char* text);
void MapModelName(char* text);

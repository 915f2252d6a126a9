// The HTML help: a help topic (string resource 2000-2060 of the data
// source's module, a page name with an optional "#anchor") is shown from the
// help folder in the browser registered for ".htm", by DDE.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include "support/ddeclient.h"

#include <string>

// Settings file section and key of the help folder.
inline constexpr char kHtmlHelpSection[] = "VESK_TWAIN";
inline constexpr char kHtmlFolderKey[] = "HTML File";
// The help folder after the Windows folder's drive when the key is missing.
inline constexpr char kDefaultHtmlFolder[] = ":\\VESK\\HELP\\";

// Fixed texts of the launcher's boxes.
inline constexpr char kHelpTopicErrorText[] = "Help topic error";
inline constexpr char kNoViewerText[] = "Cannot find HTML viewer";
inline constexpr char kNotProcessedText[] =
    "DDE Command not processed. Please install Internet Explorer V4.01 or Netscape V4.04.";
inline constexpr char kLauncherErrorCaption[] = "Error";

// Browser registration and DDE exchange.
inline constexpr char kHtmlExtension[] = ".htm";
inline constexpr char kNetscapeClass[] = "NetscapeMarkup";
inline constexpr char kNetscapeService[] = "NETSCAPE";
inline constexpr char kNsShellService[] = "NSShell";
inline constexpr char kDdeApplicationKey[] = "shell\\open\\ddeexec\\application";
inline constexpr char kOpenCommandKey[] = "shell\\open\\command";
inline constexpr char kActivateTopic[] = "WWW_Activate";
inline constexpr char kActivateItem[] = "0xFFFFFFFF,0x0";
inline constexpr char kOpenUrlTopic[] = "WWW_OpenURL";
inline constexpr char kOpenUrlParameters[] = ",,0xFFFFFFFF,0x1,,,";
inline constexpr char kFileUrlPrefix[] = "file:///";

// Waits of the exchange, in ms.
inline constexpr DWORD kBrowserStartWait = 15001;

// Localised texts of the launcher.
enum : int {
    kTextNoHtmlViewer = 24507,
    kTextNoHtmlFile = 24508,
    kTextInstallHtmlFile = 24554,
};

// 1 when the topic has text (whether or not its page could be shown), 0
// when it has none.
int ShowHelpTopic(int topicId);
// 1 when the browser accepted the URL or file, 0 after a message.
int OpenUrlInBrowser(const std::string& target);
// The default value of HKEY_CLASSES_ROOT\key\subKey (subKey may be empty);
// empty and false when the key or its value is missing.
bool ReadClassesRootValue(const std::string& key, const std::string& subKey, std::string& text);

// The help topic's text from the module's string table; empty when none.
std::string HelpTopicText(int topicId);
// The help folder from the settings file (or its default), ending in a
// backslash.
std::string HelpFolder();

// The launcher's DDE callback: answers 0 to everything.
extern "C" HDDEDATA CALLBACK MyDdeCallBack(UINT type, UINT format, HCONV conversation, HSZ string1,
                                           HSZ string2, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

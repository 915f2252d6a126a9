// Resource ids of the setup program.
#pragma once

// Start-up messages and plain texts (English, not localised).
#define IDS_ERROR 10001
#define IDS_NO_SETUP_INF 10002
#define IDS_NO_ADAPTER_INF 10003
#define IDS_NO_LOCAL_FILE 10004
#define IDS_LOCAL_FILE_ERROR 10005
#define IDS_NO_MEMORY 10006
#define IDS_BAD_DISK_INFO 10008
#define IDS_NO_NT 10009
#define IDS_BACK 10016
#define IDS_NEXT 10017
#define IDS_EXIT 10018
#define IDS_NO_WIN31 10019
#define IDS_LANGUAGE_FIRST 10023

// Localised texts used by name.
#define IDT_FONT 20001
#define IDT_FONT_WIN16 20002
#define IDT_FONT_SIZE 20003
#define IDT_FONT_CHARSET 20004
#define IDT_MSG_ERROR 21002
#define IDT_BUTTON_ABORT 22010
#define IDT_INSERT_DISK 24107
#define IDT_INSERT_DISK_LABEL 24108
#define IDT_COPY_ERROR 24113
#define IDT_BUTTON_RETRY 24170
#define IDT_BUTTON_IGNORE 24171

// Dialog controls.
#define IDC_SOURCE_FOLDER 114

// Resource numbers of the skinned controls' pictures and cursors; shared by
// the resource script and the code.
#pragma once

#define IDB_THUMB 720
#define IDB_LEFT_END 721
#define IDB_RIGHT_END 722
#define IDB_THUMB_OFF 723
#define IDB_LEFT_END_OFF 724
#define IDB_RIGHT_END_OFF 725
#define IDB_CHECK 803
#define IDB_TEXTURE 880
#define IDB_ARROW_HOVER 930
#define IDB_ARROW 931

// The pointing hand over every clickable skinned control.
#define IDC_CURSOR_HAND 203
#define IDC_CURSOR_SLIDER 206

// The help mark of a tooltip whose tool has a help topic.
#define IDB_HELP_MARK 806

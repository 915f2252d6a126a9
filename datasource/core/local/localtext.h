// The line format of localisation files, shared by every program that reads
// one: a key, blanks and the text; "//" starts a comment; the two characters
// backslash and n in a text stand for a line break. Free of resources.
#pragma once

#include <functional>
#include <string>

// How a program reads its file.
struct LocalFileRules {
    bool skipBlanksBeforeKey = false;  // else a line starting with a blank is ignored
    bool trimTrailingBlanks = false;
    size_t pieceLength = 0;            // >0: lines are read in pieces of this many characters
};

// "\n" in a text becomes LF CR, so the text keeps its length.
std::string ExpandLineBreaks(const std::string& text);

// True when the line's first non-blank characters are "//".
bool IsLocalCommentLine(const std::string& line);

// Splits one line (its line end already removed) into key and expanded
// text; false for comments and lines without a key or a text.
bool SplitLocalLine(std::string line, const LocalFileRules& rules, std::string& key, std::string& text);

// Reads the file and hands every key and text to add, in file order. False
// when the file cannot be opened.
using LocalLineSink = std::function<void(const std::string& key, const std::string& text)>;
bool ReadLocalFile(const char* path, const LocalFileRules& rules, const LocalLineSink& add);

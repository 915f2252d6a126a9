/*
 * Turns the bytes of a localisation file into key and text pairs. ReadLocalFile loads the whole
 * file, cuts it into lines or shorter pieces and passes each to SplitLocalLine, which drops
 * comments and incomplete lines and expands line breaks in the text. What remains goes to the
 * caller's sink at once, so nothing is kept here between calls.
 */
#include "localtext.h"

#include <cstdio>

std::string ExpandLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += "\n\r";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsLocalCommentLine(const std::string& line)
{
    size_t start = line.find_first_not_of(' ');
    return start != std::string::npos && line.compare(start, 2, "//") == 0;
}

bool SplitLocalLine(std::string line, const LocalFileRules& rules, std::string& key, std::string& text)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (rules.trimTrailingBlanks) {
        size_t end = line.find_last_not_of(' ');
        // A line of blanks only is erased from 0 and becomes empty.
        line.erase(end == std::string::npos ? 0 : end + 1);
    }
    if (IsLocalCommentLine(line))
        return false;
    size_t keyStart = line.find_first_not_of(' ');
    if (keyStart == std::string::npos || (keyStart > 0 && !rules.skipBlanksBeforeKey))
        return false;
    // With trailing blanks trimmed, a key alone has no blank after it and is rejected here.
    size_t blank = line.find(' ', keyStart);
    if (blank == std::string::npos)
        return false;
    size_t textStart = line.find_first_not_of(' ', blank);
    if (textStart == std::string::npos)
        return false;
    key = line.substr(keyStart, blank - keyStart);
    text = ExpandLineBreaks(line.substr(textStart));
    return true;
}

bool ReadLocalFile(const char* path, const LocalFileRules& rules, const LocalLineSink& add)
{
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    std::string content;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        content.append(chunk, got);
    std::fclose(file);

    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        // The rest of a long line is parsed as a line of its own: with pieceLength 10, 25
        // characters become pieces of 10, 10 and 5.
        if (rules.pieceLength > 0 && end - start > rules.pieceLength)
            end = start + rules.pieceLength;
        std::string key, text;
        if (SplitLocalLine(content.substr(start, end - start), rules, key, text))
            add(key, text);
        start = end;
    }
    return true;
}

// Questions the tests ask of a run's trace (one line per platform
// operation) and of its output.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

inline bool StartsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Lines equal to `line`.
inline size_t Count(const std::vector<std::string>& trace, const std::string& line) {
    return static_cast<size_t>(std::count(trace.begin(), trace.end(), line));
}

// Lines that start with `head` (an operation, or an operation and its first
// arguments).
inline size_t CountStarting(const std::vector<std::string>& trace, const std::string& head) {
    return static_cast<size_t>(
        std::count_if(trace.begin(), trace.end(), [&](const std::string& l) { return StartsWith(l, head); }));
}

inline bool Has(const std::vector<std::string>& trace, const std::string& line) {
    return Count(trace, line) != 0;
}

inline bool HasStarting(const std::vector<std::string>& trace, const std::string& head) {
    return CountStarting(trace, head) != 0;
}

// The lines from the first one that starts with `head` to the end.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& trace, const std::string& head) {
    for (size_t i = 0; i < trace.size(); ++i) {
        if (StartsWith(trace[i], head)) return std::vector<std::string>(trace.begin() + i, trace.end());
    }
    return {};
}

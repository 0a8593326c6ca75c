// Questions the tests ask of a run's trace (its events, sim/trace.h) and of
// its output.
//
// An event is named as its trace line begins: the kind, then as many of its
// numbers as matter, "??" for one that may be anything: "OUT8 03FB 83",
// "IN8 03FE ??", "Multiplex 1600" (any registers after AX), "LOOP 1". The
// names and number bases are the formatter's (sim::TraceFormatOf), the
// matching is on the events' numbers.
//
// InOrder checks FileCheck-style that events appear in a given order: each
// pattern is looked for after the last one matched, with any events between;
// Next(...) must be the very next event (nothing else between, where that is
// the behaviour); Not(...) may not appear between the matches around it (or
// after the last match, when it comes last). Exactly(...) is a whole trace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sim/trace.h"

using Events = std::vector<sim::TraceEvent>;

inline bool StartsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class EventPattern {
public:
    EventPattern(const char* text)
        : EventPattern(std::string(text)) {}               // NOLINT: a pattern is written as text
    EventPattern(const std::string& text) : text_(text) {  // NOLINT
        size_t nameLength = 0;
        for (size_t k = 0; k < sim::TRACE_KINDS; ++k) {
            const std::string name = sim::TraceFormatOf(static_cast<sim::TraceKind>(k)).name;
            const bool named =
                StartsWith(text, name) && (text.size() == name.size() || text[name.size()] == ' ');
            if (named && name.size() > nameLength) {
                nameLength = name.size();
                kind_ = static_cast<sim::TraceKind>(k);
            }
        }
        if (nameLength == 0) {
            ADD_FAILURE() << "no trace event is named so: " << text;
            return;
        }
        valid_ = true;
        const std::string rest = text.size() > nameLength ? text.substr(nameLength + 1) : "";
        if (kind_ == sim::TraceKind::FAULT) {
            faultText_ = rest;
            return;
        }
        ParseNumbers(rest);
    }

    bool Matches(const sim::TraceEvent& event) const {
        if (!valid_ || event.kind != kind_ || event.count < numbers_.size()) return false;
        for (size_t i = 0; i < numbers_.size(); ++i) {
            if (numbers_[i] && *numbers_[i] != event.args[i]) return false;
        }
        return StartsWith(event.text, faultText_);
    }
    const std::string& Text() const {
        return text_;
    }

private:
    void ParseNumbers(const std::string& rest) {
        const sim::TraceFormat& format = sim::TraceFormatOf(kind_);
        size_t at = 0;
        while (at < rest.size()) {
            size_t end = rest.find(' ', at);
            if (end == std::string::npos) end = rest.size();
            const std::string token = rest.substr(at, end - at);
            at = end + 1;
            if (numbers_.size() == sim::TRACE_ARGS_MAX) {
                ADD_FAILURE() << "too many numbers: " << text_;
                valid_ = false;
                return;
            }
            if (token.find_first_not_of('?') == std::string::npos) {
                numbers_.emplace_back();
                continue;
            }
            char* stop = nullptr;
            const unsigned long n =
                std::strtoul(token.c_str(), &stop, format.digits[numbers_.size()] ? 16 : 10);
            if (token.empty() || *stop != '\0') {
                ADD_FAILURE() << "not a number: '" << token << "' in " << text_;
                valid_ = false;
                return;
            }
            numbers_.emplace_back(static_cast<uint32_t>(n));
        }
    }

    std::string text_;
    bool valid_ = false;
    sim::TraceKind kind_ = sim::TraceKind::FAULT;
    std::vector<std::optional<uint32_t>> numbers_;
    std::string faultText_;
};

inline size_t Count(const Events& events, const EventPattern& pattern) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                             [&](const sim::TraceEvent& e) { return pattern.Matches(e); }));
}

inline bool Has(const Events& events, const EventPattern& pattern) {
    return Count(events, pattern) != 0;
}

// The events from the first one that matches to the end.
inline Events EventsFrom(const Events& events, const EventPattern& pattern) {
    auto first = std::find_if(events.begin(), events.end(),
                              [&](const sim::TraceEvent& e) { return pattern.Matches(e); });
    return Events(first, events.end());
}

// Events [from, to) as trace lines, for a failure message.
inline std::string TraceText(const Events& events, size_t from = 0, size_t to = SIZE_MAX) {
    std::string text;
    for (size_t i = from; i < events.size() && i < to; ++i) text += "\n  " + sim::FormatTraceEvent(events[i]);
    return text;
}

// One step of InOrder.
struct Check {
    enum class Mode { ANYWHERE, NEXT, NOT };
    Check(const char* text) : mode(Mode::ANYWHERE), pattern(text) {}         // NOLINT
    Check(const std::string& text) : mode(Mode::ANYWHERE), pattern(text) {}  // NOLINT
    Check(Mode m, EventPattern p) : mode(m), pattern(std::move(p)) {}
    Mode mode;
    EventPattern pattern;
};

inline Check Next(EventPattern pattern) {
    return Check(Check::Mode::NEXT, std::move(pattern));
}

inline Check Not(EventPattern pattern) {
    return Check(Check::Mode::NOT, std::move(pattern));
}

namespace trace_queries_detail {

// The first event in [from, to) that a pending Not() matches, or `to`.
inline size_t Forbidden(const Events& events, size_t from, size_t to, const std::vector<const Check*>& nots,
                        const Check*& which) {
    for (size_t i = from; i < to; ++i) {
        for (const Check* n : nots) {
            if (n->pattern.Matches(events[i])) {
                which = n;
                return i;
            }
        }
    }
    return to;
}

}  // namespace trace_queries_detail

inline testing::AssertionResult InOrder(const Events& events, const std::vector<Check>& checks) {
    using trace_queries_detail::Forbidden;
    size_t at = 0;  // the first event after the last match
    size_t lastMatch = SIZE_MAX;
    std::vector<const Check*> nots;
    const auto context = [&](size_t from) {
        const size_t start = from > 3 ? from - 3 : 0;
        return " (events from " + std::to_string(start) + "):" + TraceText(events, start, from + 8);
    };
    for (const Check& check : checks) {
        if (check.mode == Check::Mode::NOT) {
            nots.push_back(&check);
            continue;
        }
        size_t found = at;
        if (check.mode == Check::Mode::NEXT) {
            if (at >= events.size() || !check.pattern.Matches(events[at]))
                return testing::AssertionFailure() << "not right after event " << lastMatch << ": "
                                                   << check.pattern.Text() << context(at);
        } else {
            while (found < events.size() && !check.pattern.Matches(events[found])) ++found;
            if (found == events.size())
                return testing::AssertionFailure() << "not found after event " << lastMatch << ": "
                                                   << check.pattern.Text() << context(at);
        }
        const Check* which = nullptr;
        const size_t bad = Forbidden(events, at, found, nots, which);
        if (bad != found)
            return testing::AssertionFailure() << which->pattern.Text() << " at event " << bad << ", before "
                                               << check.pattern.Text() << context(bad);
        nots.clear();
        lastMatch = found;
        at = found + 1;
    }
    const Check* which = nullptr;
    const size_t bad = Forbidden(events, at, events.size(), nots, which);
    if (bad != events.size())
        return testing::AssertionFailure() << which->pattern.Text() << " at event " << bad << context(bad);
    return testing::AssertionSuccess();
}

// The whole trace is these events, in this order, and nothing else.
inline testing::AssertionResult Exactly(const Events& events, const std::vector<EventPattern>& patterns) {
    for (size_t i = 0; i < patterns.size() && i < events.size(); ++i) {
        if (!patterns[i].Matches(events[i]))
            return testing::AssertionFailure()
                   << "event " << i << " is not " << patterns[i].Text() << ":" << TraceText(events);
    }
    if (events.size() != patterns.size())
        return testing::AssertionFailure()
               << events.size() << " events, not " << patterns.size() << ":" << TraceText(events);
    return testing::AssertionSuccess();
}

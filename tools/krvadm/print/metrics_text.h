// Metric families as the Prometheus text exposition format (version 0.0.4)
// writes them, and as krvadm's JSON shows them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "print/value.h"

namespace krvadm {

// A label's value: in the exposition its JSON form as text (WWNs as 16 hex
// digits, numbers in decimal), in JSON that value itself.
using Labels = std::vector<std::pair<std::string, Value>>;

// A counter keeps its 64 bits exactly; a gauge may be any number.
using SampleValue = std::variant<int64_t, double>;

struct Sample {
    Labels labels;
    SampleValue value = int64_t{0};
};

enum class MetricType { Counter, Gauge };

struct Family {
    std::string name; // the full name, prefix included
    MetricType type = MetricType::Gauge;
    std::string help;
    std::vector<Sample> samples;
};

// The families in the text exposition format: HELP, TYPE and the samples of
// each family that has samples. Label values are escaped as the format
// wants (backslash, double quote, line feed); bytes that are no UTF-8 text
// (overlong forms and encoded surrogates included), and control characters
// (C0, DEL, C1), become U+FFFD. Whole numbers are written as integers,
// however large.
std::string expositionText(const std::vector<Family> &families);

// The same as JSON: an array of {name, type, help, samples: [{labels, value}]},
// families without samples left out as in the exposition.
nlohmann::ordered_json familiesJson(const std::vector<Family> &families);

} // namespace krvadm

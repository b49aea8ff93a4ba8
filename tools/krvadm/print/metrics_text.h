// Metric families as the Prometheus text exposition format (version 0.0.4)
// writes them, and as krvadm's JSON shows them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "print/value.h"

namespace krvadm {

// A label's value: in the exposition its JSON form as text (WWNs as 16 hex
// digits, numbers in decimal), in JSON that value itself.
using Labels = std::vector<std::pair<std::string, Value>>;

struct Sample {
    Labels labels;
    double value = 0;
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
// wants (backslash, double quote, line feed); bytes that are no UTF-8 text,
// and control characters, become U+FFFD.
std::string expositionText(const std::vector<Family> &families);

// The same as JSON: an array of {name, type, help, samples: [{labels, value}]}.
nlohmann::ordered_json familiesJson(const std::vector<Family> &families);

} // namespace krvadm

/*
 * Maps each fault to its command-line name and back through one shared table, so the two
 * directions cannot disagree. parseFault gives nothing for a name outside the table, and faultName
 * falls back to "none" for a value missing from it.
 */
#include "fault.h"

#include <array>
#include <utility>

namespace tarn::sim {

namespace {
constexpr std::array<std::pair<Fault, std::string_view>, 5> kNames{{
    {Fault::None, "none"},
    {Fault::NoAnswer, "no-answer"},
    {Fault::WrongSize, "wrong-size"},
    {Fault::ShortData, "short-data"},
    {Fault::Slow, "slow"},
}};
}  // namespace

std::optional<Fault> parseFault(std::string_view name) {
    for (const auto& [f, n] : kNames)
        if (n == name) return f;
    return std::nullopt;
}

std::string_view faultName(Fault f) {
    for (const auto& [ff, n] : kNames)
        if (ff == f) return n;
    return "none";
}

}  // namespace tarn::sim

#pragma once
// Faults the simulated camera can be told to show on its next requests.
#include <optional>
#include <string_view>

namespace tarn::sim {

enum class Fault {
    None,
    NoAnswer,   // commands are swallowed: no response, no data
    WrongSize,  // the frame response announces a Size other than the one requested
    ShortData,  // the data phase carries only half of the frame
    Slow,       // every transfer is held back past the host's time-out
};

// Command-line names: none, no-answer, wrong-size, short-data, slow.
std::optional<Fault> parseFault(std::string_view name);
std::string_view faultName(Fault f);

}  // namespace tarn::sim

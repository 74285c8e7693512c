#pragma once
// What a run that never ended leaves beside its files: the writer's unfinished file
// ("run.txt.Q3x9TbW2kLm0.part", or "run.txt.part"), all there is of that run. A new run sets it
// aside under a name of its own instead of truncating it or leaving it to be taken for its own.

#include <optional>
#include <string>
#include <vector>

#include "utc_time.h"

namespace vx::core {

// The target an unfinished file's name stands for: "run.txt.part" and, with the writer's random
// part, "run.txt.Q3x9TbW2kLm0.part" stand for "run.txt"; nothing for any other name.
std::optional<std::string> unfinished_target(const std::string& name);

// Where an unfinished file is set aside: run.txt -> run.20270104T061500Z.recovered.txt, named by
// when it was last written.
std::string recovered_name(const std::string& target, UtcMs last_written);

struct SetAside {
    std::string unfinished, kept;
};
// Renames aside every unfinished regular file beside `target` that stands for it (with
// `rotated`, also for its rotated names NAME_<UTC>.ext), in the order of their names, a number
// added where a recovered name is taken. Throws vx::Error naming the file and the reason when one
// cannot be renamed.
std::vector<SetAside> set_aside_unfinished(const std::string& target, bool rotated = false);

// "An earlier run left run.txt.part unfinished; it is kept as run.20270104T061500Z.recovered.txt."
std::string set_aside_text(const SetAside& s);

}  // namespace vx::core

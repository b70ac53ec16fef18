// Which system's tools stand behind the host utilities. The build uses its own system's form;
// tests switch forms so both are exercised on one machine.
#pragma once

#include <optional>

namespace platform {

enum class HostForm { MacOS, Linux };

HostForm CurrentHostForm();

// Tests pick a form; std::nullopt returns to the build's own.
void SetHostFormOverride(std::optional<HostForm> form);

} // namespace platform

#pragma once
// Whether the machine has a network at all: the Friends client says "offline"
// at once instead of waiting out a request that cannot succeed.

namespace varnstar {

// True only when the system is sure that the machine has no network at all;
// false when it has one and also when the question cannot be answered.
bool IsDefinitelyOffline();

}  // namespace varnstar

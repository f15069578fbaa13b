#pragma once
// Writing the Very Hard weights as the C++ source the game is built with.

#include <optional>
#include <string>
#include <vector>

#include "sim/policy.h"

namespace varnstar {

// The whole text of sim/policy_weights.cpp: the comment lines (each given
// without the leading "// ") and every value printed so it reads back exactly.
std::string PolicySource(const PolicyWeights& weights, const std::vector<std::string>& comment);

// The weights of a source PolicySource wrote (the values in their order);
// nothing when the text holds other than 1,829 of them.
std::optional<PolicyWeights> ReadPolicySource(const std::string& text);

// Writes a file through a temporary name and a rename, so a build never
// sees half of it. False on any failure.
bool WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace varnstar

/*
 * Gives GoogleTest readable text for planets and maps when a comparison fails. It finds these
 * PrintTo overloads by argument-dependent lookup, so they have to stay in the namespace of the
 * types, and inline lets several test files include them.
 */
#pragma once
// Readable failure output for the map records.

#include <ostream>

#include "maps/map_code.h"

namespace varnstar {

inline void PrintTo(const Planet& p, std::ostream* os) {
  *os << '"' << p.name << "\" " << p.x << "," << p.y << " owner " << p.owner << " ships " << p.ships
      << " production " << p.production;
}

inline void PrintTo(const GalaxyMap& m, std::ostream* os) {
  *os << (m.generated ? "generated" : "authored") << " \"" << m.name << "\" mode "
      << static_cast<int>(m.mode) << " difficulty " << static_cast<int>(m.difficulty) << " planets "
      << m.planetCount << " crowns " << m.crownCount << " density " << m.density << " rivals " << m.rivalCount
      << " [";
  for (const Planet& p : m.planets) {
    PrintTo(p, os);
    *os << "; ";
  }
  *os << "]";
}

}  // namespace varnstar
